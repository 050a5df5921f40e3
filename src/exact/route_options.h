/* route_options.h: the options of one evaluation that the engine's own
 * callers (its tests, the quantile search) may pass: a method forced at
 * every point, and per-call counters of the routes the points took and of
 * the points where no method met its bound. No state outside the struct:
 * each call has its own. One type for every build of the engine
 * (variants.h). Shared by the files of src/exact and the C++ tests only. */
#ifndef SORVANE_EXACT_ROUTE_OPTIONS_H
#define SORVANE_EXACT_ROUTE_OPTIONS_H

namespace exact {

/* The methods, as the router's table (router.cpp) names them. */
enum method {
    METHOD_LIMIT = 0,        /* the value known without work: outside the support, far out */
    METHOD_SERIES = 1,       /* the positive series of the chain's divided differences */
    METHOD_GROUPED = 2,      /* the grouped sums (double, extended, or wide) */
    METHOD_EXPANSION = 3,    /* the sums of exponentials over the distinct rates */
    METHOD_LOWER_SERIES = 4, /* the power series of F near 0 */
    METHOD_MIXTURE = 5,      /* the Poisson mixture of few steps */
    METHOD_MODE = 6,         /* the Poisson mixture about its mode, many steps */
    METHOD_STEPPED = 7,      /* the stepped chain, e_1' exp(L x / K)^K */
    METHOD_COUNT = 8
};

/* route_options.force: every method that the router may choose, or one. */
const int METHOD_ANY = -1;

struct route_options {
    /* METHOD_ANY, or the one method tried at every point x > 0 where the
     * value is not a limit: where it declines, the point is NaN and counted
     * in declined. */
    int force;
    /* how many times each method's results were taken (a point may take
     * f and S from one method and F from another) */
    unsigned long long taken[METHOD_COUNT];
    /* points where the forced method declined */
    long declined;
    /* points where no method met the bound DEGRADED_UNITS: the value is the
     * best the methods gave, its error may pass the bound */
    long degraded;
};

inline route_options route_defaults()
{
    route_options o;
    o.force = METHOD_ANY;
    for (int k = 0; k < METHOD_COUNT; ++k)
        o.taken[k] = 0;
    o.declined = 0;
    o.degraded = 0;
    return o;
}

}  // namespace exact

#endif
