/* lower_split.cpp: the distribution function in the lower tail of a chain
 * whose first phases are slow beside 1/x and whose later ones are fast,
 * from the first phases' own sums and the phase probabilities of the rest
 * (the split method). */
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

#include "exact_internal.h"

namespace exact {
inline namespace EXACT_VARIANT {

/* With G_m the probability that the first m phases are passed by x (G_0 =
 * 1) and u_i that of being in phase i at x (0-based, the chain without
 * stops), G_m = G_(m-1) - u_(m-1), so that for any k0
 *
 *   F = sum_(k < k0) prob_k G_(k+1) + upper_k0 G_k0 - sum_(i >= k0) u_i upper_i,
 *
 * upper_i the sum of prob from phase i on. G_m for m <= k0 comes from the
 * positive series over the nodes 0, a_1, ..., a_k0 (a_i = rate_i x), which
 * is short where those nodes lie within its reach; the u_i from the grouped
 * sums over the whole chain, which keep their digits where the nodes are
 * far apart. The one subtraction loses little where the later phases are
 * passed quickly beside x: their u are small beside G_k0. Each part's
 * error is bounded (the series' few roundings, the grouped sums'
 * magnitudes), and their sum against F is returned as the growth, in units
 * of double rounding; the caller takes F where that is small. */

namespace {

/* Rounding units a value of the positive series may carry: its terms are
 * formed by a recurrence of non-negative terms and summed, a few roundings
 * each. */
const double SERIES_UNITS = 4.0;

/* The reaches tried for the slow phases, shortest first: the double series
 * and two lengths of the wide one. */
const double SPLIT_REACH[] = {SERIES_SPREAD, 400.0, SERIES_SPREAD_EXTENDED};
/* How far above the bound a reach's error may be for the next to be tried. */
const double SPLIT_HOPE = 32.0;

}  // namespace

double lower_split(xd &F, const nodes &nf, const xd *pre, const double *prob, const double *upper, work &w)
{
    const double inf = std::numeric_limits<double>::infinity();
    const int n = nf.n - 1; /* phases; node 0 of nf is the absorbing 0 */
    if (n < 2 || nf.hi[0] != 0.0)
        return inf;
    const bool extended_wide = LDBL_MANT_DIG >= 64 && LDBL_MAX_EXP >= 16384;
    const double wide_reach = extended_wide ? SERIES_SPREAD_EXTENDED : SERIES_SPREAD_WIDE;

    /* The phase probabilities u_i from the grouped sums over a_1..a_n, with
     * the magnitudes behind each. */
    std::vector<int> asc(n);
    for (int k = 0; k < n; ++k)
        asc[k] = nf.ascending[k + 1] - 1;
    if (nf.ascending[0] != 0)
        return inf;
    const nodes nu{n, nf.hi + 1, nf.lo + 1, asc.data()};
    std::vector<xd> u(n), usize(n);
    if (std::isnan(grouped_prefix(u.data(), usize.data(), nu, STEPPED_CHEAP, w)))
        return inf;
    /* sum_(i >= k) u_i upper_i and its error bound, from the end */
    std::vector<xd> tail(n + 1), tail_err(n + 1);
    tail[n] = tail_err[n] = xd{0.0, 0};
    for (int i = n - 1; i >= 0; --i) {
        tail[i] = tail[i + 1];
        tail_err[i] = tail_err[i + 1];
        if (!(upper[i] > 0.0))
            continue;
        const xd up = xd_mul(pre[i], xd_of(upper[i]));
        tail[i] = xd_add(tail[i], xd_mul(u[i], up));
        tail_err[i] = xd_add(tail_err[i], xd_mul(usize[i], up));
    }

    const xd *inv_fact = inv_factorials(w);
    std::vector<xd> G(n + 1);
    std::vector<int> order(n + 1);
    double best = inf;
    int k0_done = 0;
    for (double reach : SPLIT_REACH) {
        if (reach > wide_reach)
            reach = wide_reach;
        /* the longest prefix whose nodes lie within reach */
        int k0 = 0;
        double spread = 0.0;
        while (k0 < n && nf.hi[k0 + 1] + nf.lo[k0 + 1] <= reach) {
            spread = std::max(spread, nf.hi[k0 + 1] + nf.lo[k0 + 1]);
            ++k0;
        }
        if (k0 == 0 || k0 == n || k0 <= k0_done)
            continue;
        k0_done = k0;
        std::iota(order.begin(), order.begin() + k0 + 1, 0);
        std::stable_sort(order.begin(), order.begin() + k0 + 1,
                         [&nf](int a, int b) { return nf.hi[a] < nf.hi[b]; });
        const nodes prefix{k0 + 1, nf.hi, nf.lo, order.data()};
        const bool wide = spread > SERIES_SPREAD;
        if (series_prefix(G.data(), prefix, spread, wide, w) != 0)
            continue;
        /* G_m = m! exp[0, -a_1, ..., -a_m] a_1 ... a_m / m! */
        for (int m = 0; m <= k0; ++m)
            G[m] = xd_mul(G[m], xd_mul(pre[m], inv_fact[m]));
        xd kept{0.0, 0};
        for (int k = 0; k < k0; ++k)
            if (prob[k] > 0.0)
                kept = xd_add(kept, xd_mul(G[k + 1], xd_of(prob[k])));
        if (upper[k0] > 0.0)
            kept = xd_add(kept, xd_mul(G[k0], xd_of(upper[k0])));
        const xd value = xd_add(kept, xd{-tail[k0].m, tail[k0].e});
        if (!(value.m > 0.0))
            continue;
        /* the errors in units of double rounding: the series', the grouped
         * sums' magnitudes, and the subtraction's own */
        const xd err = xd_add(xd_mul(kept, xd_of(SERIES_UNITS + 1.0)),
                              xd_add(tail_err[k0], tail[k0]));
        const double g = std::max(1.0, xd_value(xd_div(err, value)));
        if (g < best) {
            best = g;
            F = value;
        }
        /* A longer reach takes more slow phases and leaves a smaller
         * tail, by a factor of some units a tenfold reach; where the bound
         * is far off, its series would cost milliseconds for nothing. */
        if (best <= GROUPED_MAX_CONDITION || !(best <= GROUPED_MAX_CONDITION * SPLIT_HOPE))
            break;
    }
    return best;
}

}  // namespace EXACT_VARIANT
}  // namespace exact
