/* coxian_quantile.h: the quantile function of a Coxian distribution, by a
 * safeguarded root finder over the exact engine (coxian_exact.h).
 *
 * Like the engine, it keeps no state between calls, touches only its
 * arguments and the memory it allocates for the call, may run on several
 * threads at once, and needs neither R nor Rcpp. */
#ifndef SORVANE_COXIAN_QUANTILE_H
#define SORVANE_COXIAN_QUANTILE_H

#include "coxian_exact.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Writes into out[0..n-1] the quantile of the Coxian distribution at the
 * probabilities p[0..n-1]: of the lower tail F when lower_tail is non-zero,
 * of the upper tail S otherwise, with p its natural logarithm when log_p is
 * non-zero. out and p may be the same array. The parameters are those of
 * coxian_exact, checked by the caller.
 *
 * The quantile of a lower-tail probability p is the smallest double x with
 * F(x) >= p as the engine evaluates F, found to within a few units of the
 * last place of x; in the upper tail, the smallest x with S(x) <= p. So
 * p = 0 gives 0 and p = 1 gives Inf in the lower tail (the reverse in the
 * upper), a p that needs a quantile beyond the largest double gives Inf,
 * and a positive p below what the smallest positive double reaches gives
 * that double, never 0. A p outside [0, 1] (above 0 on the log scale) gives
 * NaN, a NaN p itself.
 *
 * The search runs for all points at once, each in its own bracket that
 * always holds its quantile; its every evaluation is a call of coxian_exact
 * on all the points still searching.
 *
 * Returns COXIAN_OK, COXIAN_STOPPED (poll asked to stop; out is partly
 * written), COXIAN_NOMEM, or COXIAN_BADARG (pn < 1 or n < 0). Where the
 * engine gives no value of the tail at a point the search needs, the
 * quantile is NaN and *failed, if failed is not null, counts it. */
int coxian_quantile(double *out, const double *p, long n, const double *prob, const double *rate,
                    int pn, int lower_tail, int log_p, long *failed, coxian_poll poll,
                    void *context);

#ifdef __cplusplus
}
#endif

#endif
