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

/* The quantity asked for at a point x > 0 that is neither far beyond the
 * doubles nor far_apart (evaluate.cpp): the router's choice of method, or
 * the method route->force names. */
double quantity_at(double x, int what, bool give_log, problem &P, work &w);

}  // namespace EXACT_VARIANT
}  // namespace exact

#endif
