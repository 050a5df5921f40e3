/* coxian_fit.h: the log-likelihood of a Coxian distribution for right-
 * censored, weighted data, with its gradient, for maximum likelihood fits.
 *
 * The Coxian has rates rate[0..pn-1] and stopping probabilities
 * prob[0..pn-1], as in coxian_exact.h. Observed times contribute
 * w log f(x), right-censored times w log S(x).
 *
 * The gradient is exact in the engine's sense: with g_k the density (or
 * survival function) of the sum of the first k phases, f = sum_k prob_k g_k,
 * so df/dprob_k = g_k; and since the Laplace transform of an exponential
 * phase satisfies d/dr [r/(r+s)] = (1/r) [r/(r+s) - (r/(r+s))^2], the
 * derivative of g_k with respect to the rate of one of its phases j is
 * (g_k - g_k^(+j)) / rate_j, where g_k^(+j) has phase j doubled. So
 *
 *   df/drate_j = (A_j - B_j) / rate_j,
 *   A_j = sum_(k>=j) prob_k g_k,  B_j = sum_(k>=j) prob_k g_k^(+j),
 *
 * and B_j is one Coxian of pn + 1 phases, evaluated exactly by coxian_exact
 * even where the doubled rate equals its neighbours. Everything is formed on
 * the log scale, so no term underflows.
 *
 * Reentrant: no state between calls; may run on several threads. */
#ifndef SORVANE_COXIAN_FIT_H
#define SORVANE_COXIAN_FIT_H

#ifdef __cplusplus
extern "C" {
#endif

/* What coxian_loglik returns (the statuses of coxian_exact, same values,
 * and one of its own). */
enum coxian_fit_status {
    COXIAN_FIT_OK = 0,
    COXIAN_FIT_NOMEM = 2,
    COXIAN_FIT_BADARG = 3,
    COXIAN_FIT_ENGINE = 4 /* the exact engine refused a point for a reason
                             other than memory (a fault of this code) */
};

/* Writes the log-likelihood sum_i w_i log f(x_i) + sum_i v_i log S(y_i)
 * into *value, for the observed times x[0..nx-1] with weights w[0..nx-1]
 * and the right-censored times y[0..ny-1] with weights v[0..ny-1].
 *
 * When grad is not null it also writes the partial derivatives of the
 * log-likelihood: grad[0..pn-1] with respect to prob[0..pn-1], taken as
 * free coordinates (the caller applies the constraint that they sum to 1),
 * and grad[pn..2pn-1] with respect to rate[0..pn-1].
 *
 * The parameters must describe a Coxian (as coxian_exact requires); points
 * must be positive and finite, weights finite. threads > 1 evaluates fixed
 * blocks of points on that many threads (where OpenMP is available); the
 * blocks are summed in their order, so the result does not depend on the
 * number of threads.
 *
 * Returns COXIAN_FIT_OK, COXIAN_FIT_NOMEM, COXIAN_FIT_BADARG (pn < 1, a
 * negative count) or COXIAN_FIT_ENGINE. */
int coxian_loglik(double *value, double *grad, const double *x, const double *w, long nx,
                  const double *y, const double *v, long ny, const double *prob,
                  const double *rate, int pn, int threads);

/* The same quantities, with the same arguments and results, computed by
 * propagating the chain's phase probabilities from point to point
 * (uniformization, with a series of non-negative terms in each step): much
 * faster than coxian_loglik on many points, with a relative error of about
 * 1e-16 times the number of steps (some thousands) instead of the rounding
 * unit. Here x[0..nx-1] and y[0..ny-1] must each be sorted in increasing
 * order. The points are cut into blocks of a fixed number, each propagated
 * from time 0; threads > 1 runs the blocks on that many threads and their
 * sums are added in block order, so the result does not depend on the
 * number of threads. */
int coxian_loglik_stepped(double *value, double *grad, const double *x, const double *w, long nx,
                          const double *y, const double *v, long ny, const double *prob,
                          const double *rate, int pn, int threads);

/* The same as coxian_loglik_stepped, with the gradient in the rates from
 * the doubled chains of coxian_loglik's method propagated beside the
 * original (pn + pn(pn+1)/2 components, O(pn^2) work a step, where
 * coxian_loglik_stepped carries the chain's adjoint back through the steps
 * in O(pn)): the earlier evaluation, kept as an independent reference for
 * the tests. */
int coxian_loglik_stepped_doubled(double *value, double *grad, const double *x, const double *w,
                                  long nx, const double *y, const double *v, long ny,
                                  const double *prob, const double *rate, int pn, int threads);

/* The number of threads coxian_loglik can use: the processors OpenMP sees,
 * at most its thread limit (OMP_THREAD_LIMIT); 1 without OpenMP. */
int coxian_fit_max_threads(void);

#ifdef __cplusplus
}
#endif

#endif
