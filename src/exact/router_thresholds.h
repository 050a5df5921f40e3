/* router_thresholds.h: the limits of each method's domain and the thresholds
 * by which the router (router.cpp) chooses among the methods; the table at
 * the head of router.cpp states them with each method's cost and bound.
 * Shared by the files of src/exact only. */
#ifndef SORVANE_EXACT_ROUTER_THRESHOLDS_H
#define SORVANE_EXACT_ROUTER_THRESHOLDS_H

#include <cfloat>

#include "variants.h"

namespace exact {
inline namespace EXACT_VARIANT {

/* ---- the positive series (series.cpp) and its place among the methods ---- */

/* Spread of the nodes up to which the positive method is the first choice
 * (its series is short); largest spread it takes in double precision, and
 * in double-double. */
const double SERIES_SPREAD_FIRST = 6.0;
const double SERIES_SPREAD = 40.0;
const double SERIES_SPREAD_WIDE = 1350.0;
const double SERIES_SPREAD_EXTENDED = 4000.0; /* the wide series in 64-bit long double */

/* ---- the grouped sums (grouped.cpp) ---- */

/* Growth of rounding errors above which the grouped method's result is not
 * taken. */
const double GROUPED_MAX_CONDITION = 16.0;

/* The growth, in units of double rounding, up to which the extended sums
 * are taken: their errors are rounding errors of terms of both signs,
 * which the bound counts as if they all added up. */
const double GROUPED_EXTENDED_MAX_CONDITION = 64.0;
const int GROUPED_EXTENDED_MAX_NODES = 129;

/* ---- the expansion (expansion_coefficients.cpp, expansion_sums.cpp) ---- */

const int EXPANSION_MAX_PHASES = 128;

/* ---- the lower series (lower_series.cpp) ---- */

const int LOWER_SERIES_MAX_PHASES = 64;

/* ---- the Poisson mixture (poisson_mixture.cpp) ---- */

const double MIXTURE_MAX_LAMBDA = 512.0;

/* ---- the stepped method (stepped.cpp) and when it redoes the chain's sums ---- */

/* Spread over one step: within the wide series' reach, in double-double
 * and in extended precision. */
const double STEPPED_SPREAD = 1000.0;
const double STEPPED_SPREAD_EXTENDED = 3000.0;
const double STEPPED_MAX_STEPS = 1e12;

/* Growth of the chain's sums beyond which they are formed again by the
 * stepped method where it costs at most STEPPED_CHEAP double steps (some
 * milliseconds; where long double is double, and so the grouped sums have
 * no extended form to fall back on, some tens of milliseconds), and beyond
 * which they have no digit left and it may cost up to STEPPED_AFFORDABLE
 * (a tenth of a second). */
const double GROWTH_DOUBTFUL = 1e4;
/* Growth up to which the chain's sums are taken as they are: beyond, the
 * stepped method replaces them where it costs at most STEPPED_CHEAP and
 * its own error, about a unit of rounding a step, is the smaller. */
const double GROWTH_TRUSTED = 64.0;
/* Growth beyond which the sums may miss a relative 1e-13: there the
 * stepped method replaces them where it is the better and costs at most
 * STEPPED_CHEAP times growth / GROWTH_BOUND (up to STEPPED_AFFORDABLE):
 * the further the sums may miss, the more is spent. The bound is a worst
 * case, and where the sums stand on it they often come far closer (a
 * 64-phase chain of rates log-uniform over four decades at twice its
 * mean: growth 2700, 2e-16 off; the stepped method would cost 60 ms). */
const double GROWTH_BOUND = 900.0;
const double GROWTH_HOPELESS = 1e8;
const double STEPPED_CHEAP = LDBL_MANT_DIG >= 64 ? 2e6 : 3e7;
const double STEPPED_AFFORDABLE = 1e8;

/* The bound, in units of double rounding, that the router holds a value to
 * beyond the methods' own checks: where what a point takes may err by more
 * (the chain's sums grew rounding past it and no method that meets it was
 * affordable, or none answered at all), the point is counted as degraded
 * (route_options.degraded, coxian_report.degraded). About 1e-13. */
const double DEGRADED_UNITS = GROWTH_BOUND;

}  // namespace EXACT_VARIANT
}  // namespace exact

#endif
