/* router.h: what the router (router.cpp) and the evaluation's loop over the
 * points (evaluate.cpp) share: the problem of one call, the route options
 * through which a caller may force a method and count the routes taken, and
 * the quantity at one point. Shared by the files of src/exact only. */
#ifndef SORVANE_EXACT_ROUTER_H
#define SORVANE_EXACT_ROUTER_H

#include <limits>
#include <vector>

#include "exact_internal.h"
#include "poisson_mode.h"
#include "route_options.h"

namespace exact {
inline namespace EXACT_VARIANT {

const double NaN = std::numeric_limits<double>::quiet_NaN();
const double INF = std::numeric_limits<double>::infinity();

/* The parameter set of one call, with what the methods prepare for it at
 * the first point that asks. */
struct problem {
    int n;
    const double *prob, *rate;
    std::vector<double> upper;    /* sum_(k>=j) prob_k */
    std::vector<double> flow;     /* prob_k rate_k */
    std::vector<double> lower;    /* sum_(k<j) prob_k, j = 0..n */
    std::vector<double> rate_absorbed; /* the rates and a last one of 0 */
    std::vector<int> asc_u, asc_f; /* ascending node order, without and with 0 */
    std::vector<double> hi, lo;   /* nodes 0, a_1, ..., a_n at the point */
    std::vector<xd> pre;          /* a_1 ... a_(j-1), j = 1..n+1 */
    std::vector<xd> ddu, ddf;     /* the divided differences of both chains */
    std::vector<xd> size;         /* the magnitudes behind the grouped ones */
    double last_rate_min;         /* smallest rate among the reachable phases */
    double rate_max;              /* largest rate among them */
    expansion ex;
    bool ex_prepared;             /* ex formed, at the first point that needs it */
    lower_series low;
    poisson_mixture mix;
    poisson_mode mode;           /* the mixture about the mode, for many steps */
    poisson_mode_wide mode_wide; /* the same beyond MODE_MAX_LAMBDA steps */
    route_options *route;        /* the caller's options and counters, or null */
};

/* The router's table as code: per method the limit of its domain that the
 * router and the method test (0 where the domain is the method's own check
 * alone), the bound of its error in units of double rounding where it
 * answers (its own measure where that is larger: the grouped sums' growth,
 * the stepped method's steps), and the method that follows where it
 * declines. The comment at the head of router.cpp states the same. */
struct route_row {
    int method;
    const char *name;
    const char *domain; /* the variable its limit bounds */
    double limit;       /* the domain's limit in that variable */
    double bound_units; /* the error bound where it answers */
    int declines_to;    /* the next method tried; METHOD_COUNT: none (degraded) */
};

const route_row ROUTE_TABLE[] = {
    {METHOD_LIMIT, "limit", "none", 0.0, 1.0, METHOD_MIXTURE},
    {METHOD_MIXTURE, "mixture", "Lambda x <=", MIXTURE_MAX_LAMBDA, 16.0, METHOD_LOWER_SERIES},
    {METHOD_LOWER_SERIES, "lower series", "phases <=", LOWER_SERIES_MAX_PHASES, 8.0, METHOD_EXPANSION},
    {METHOD_EXPANSION, "expansion", "phases <=", EXPANSION_MAX_PHASES, 32.0, METHOD_MODE},
    {METHOD_MODE, "mode", "Lambda x >=", MODE_MIN_LAMBDA, 64.0, METHOD_SERIES},
    {METHOD_SERIES, "series", "spread <=", LDBL_MANT_DIG >= 64 ? SERIES_SPREAD_EXTENDED : SERIES_SPREAD_WIDE,
     64.0, METHOD_GROUPED},
    {METHOD_GROUPED, "grouped", "growth <=", GROUPED_MAX_CONDITION, 4.0 * GROUPED_MAX_CONDITION, METHOD_STEPPED},
    {METHOD_STEPPED, "stepped", "steps <=", STEPPED_MAX_STEPS, 8.0, METHOD_COUNT},
};

/* The quantity asked for at a point x > 0 that is neither far beyond the
 * doubles nor far_apart (evaluate.cpp): the router's choice of method, or
 * the method route->force names. */
double quantity_at(double x, int what, bool give_log, problem &P, work &w);

}  // namespace EXACT_VARIANT
}  // namespace exact

#endif
