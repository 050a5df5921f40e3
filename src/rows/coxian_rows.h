/* coxian_rows.h: exact evaluation of many Coxian distributions, one per row
 * of a parameter matrix, each at its own points.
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

#ifdef __cplusplus
}
#endif

#endif
