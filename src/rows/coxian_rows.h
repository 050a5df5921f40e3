/* coxian_rows.h: exact evaluation of many Coxian distributions, one per row
 * of a parameter matrix, each at its own points; their quantiles; and
 * random draws from them.
 *
 * Each distribution is evaluated by one call of coxian_exact on all of its
 * points, so the engine's set-up for a parameter set is done once per row,
 * however the points of the rows are interleaved. Like the engine, this keeps
 * no state between calls, touches only its arguments and the memory it
 * allocates for the call, and needs neither R nor Rcpp. */
#ifndef SORVANE_COXIAN_ROWS_H
#define SORVANE_COXIAN_ROWS_H

#include "../exact/coxian_exact.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Writes into out[0..n-1] the quantity (as in coxian_exact) at x[i] for the
 * distribution of row row[i], or its logarithm when give_log is non-zero.
 * out may not alias x.
 *
 * prob and rate are rows x pn matrices stored by column (element (r, k) at
 * r + rows * k, as R stores them); row r has phases[r] phases, 1 <= phases[r]
 * <= pn, and its first phases[r] columns must describe a Coxian distribution
 * as coxian_exact requires (the caller checks this). row[i] is in
 * 0..rows-1. Rows that no point uses are not evaluated.
 *
 * Returns COXIAN_OK, COXIAN_STOPPED (poll asked to stop; out is partly
 * written), COXIAN_NOMEM, or COXIAN_BADARG for sizes out of range, a row
 * index or phase count out of range, or an unknown quantity. */
int coxian_rows(double *out, const double *x, const int *row, long n, const double *prob,
                const double *rate, int rows, int pn, const int *phases, int quantity,
                int give_log, coxian_poll poll, void *context);

/* coxian_rows, with *degraded (where degraded is not null) the number of
 * points whose value may miss the engine's bound, as coxian_exact_report
 * counts them, summed over the rows evaluated. */
int coxian_rows_report(double *out, const double *x, const int *row, long n, const double *prob,
                       const double *rate, int rows, int pn, const int *phases, int quantity,
                       int give_log, coxian_poll poll, void *context, long *degraded);

/* Writes into out[0..n-1] the quantile (as coxian_quantile gives it) at
 * p[i] for the distribution of row row[i], of the lower tail when
 * lower_tail is non-zero, with p on the log scale when log_p is non-zero.
 * out may not alias p. The rows as for coxian_rows. *failed, where failed
 * is not null, counts the quantiles the search could not give. Returns as
 * coxian_rows does. */
int coxian_rows_quantile(double *out, const double *p, const int *row, long n, const double *prob,
                         const double *rate, int rows, int pn, const int *phases, int lower_tail,
                         int log_p, long *failed, coxian_poll poll, void *context);

/* A source of random numbers: each call returns the next one. */
typedef double (*coxian_random)(void *random);

/* Writes into out[0..n-1] a random draw from the distribution of row
 * row[i], by following the chain: exp_draw gives standard exponential
 * numbers, unif_draw uniform ones in (0, 1), both from the state random.
 * The rows are taken in order 0..rows-1, the draws of a row in their order
 * in the call, the order in which the numbers are drawn. The rows as for
 * coxian_rows. Returns COXIAN_OK, COXIAN_STOPPED, COXIAN_NOMEM, or
 * COXIAN_BADARG for sizes, a row index or phase count out of range, or a
 * missing source. */
int coxian_rows_draw(double *out, const int *row, long n, const double *prob, const double *rate, int rows,
                     int pn, const int *phases, coxian_random exp_draw, coxian_random unif_draw,
                     void *random, coxian_poll poll, void *context);

#ifdef __cplusplus
}
#endif

#endif
