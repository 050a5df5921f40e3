/* weights.cpp: mixture weights of the Coxian as a sum of exponentials.
 *
 * With distinct rates beta_1..beta_pn, the sum of the first k phase durations
 * (a hypoexponential variable) has density sum_j K(k, j) beta_j e^(-beta_j x)
 * with K(k, j) = prod_{m <= k, m != j} beta_m / (beta_m - beta_j). Mixing over
 * the stopping probabilities gives w_j = sum_{k >= j} p_k K(k, j).
 *
 * Row k of K follows from row k - 1:
 *   K(k, k) = prod_{m < k} beta_m / (beta_m - beta_k),
 *   K(k, j) = K(k - 1, j) beta_k / (beta_k - beta_j) for j < k.
 * Only the previous row is needed, so two rows are kept and each row's terms
 * p_k K(k, j) are added to the weights as soon as it is formed; the additions
 * to w_j still run over k = j, j + 1, ..., pn in this order. */
#include "evaluator_internal.h"

#include <utility>

void weightv_ini(void)
{
    int n = pn;
    if (n < 1)
        return;

    /* Two rows of K and the weight accumulators, slots 1..n. */
    const long long slots = static_cast<long long>(n) + 1;
    scratch_buffer<double> prev_row(slots), this_row(slots);
    scratch_buffer<long double> sums(slots);
    sums.zero(slots);
    double *prev = prev_row.get(), *row = this_row.get();
    long double *acc = sums.get();

    for (int j = 1; j <= n; j++) {
        long double bj = betav[j];
        long double diag = 1.0L;
        if (j >= 2) {
            for (int k = 1; k <= j - 1; k++) {
                long double bk = betav[k];
                diag *= bk / (bk - bj);
            }
            for (int k = 1; k <= j - 1; k++)
                row[k] = static_cast<double>((static_cast<long double>(prev[k]) * bj)
                                             / (bj - static_cast<long double>(betav[k])));
        }
        row[j] = static_cast<double>(diag);

        long double p = pbv[j];
        for (int k = 1; k <= j; k++)
            acc[k] += p * static_cast<long double>(row[k]);
        std::swap(prev, row);
    }

    for (int j = 1; j <= n; j++)
        weightv[j] = static_cast<double>(acc[j]);

}
