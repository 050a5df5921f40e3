/* stepped.cpp: the chain's state probabilities at a point by steps of the
 * transition matrix over a short time (the stepped method). */
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numeric>

#include "exact_internal.h"

namespace exact {

/* With L the chain's generator (-rate_i on the diagonal, rate_i above it)
 * and E = exp(L t), t = x / K,
 *
 *   u(x) = e_1' E^K.
 *
 * Row i of E holds the chain started in phase i: its entries are the
 * divided differences of the phases i, i+1, ..., formed by the positive
 * series at the short time t where the rates' spread is small. E has no
 * negative entry, and neither have the sums and products that raise it to
 * the K-th power, so every step keeps the relative accuracy of every
 * entry, in both tails: the method holds where the others cancel (many
 * rates spread over a wide range), at a cost of about n^2 per row step.
 * The relative errors of E's entries add up over the K factors, to about K
 * units of rounding, which bounds the number of steps worth taking.
 * Powers are taken by squaring E while that is cheaper than stepping the
 * row, then by steps of the row. */

namespace {

/* Row i of E(t): out[l] = E[i][i+l], l = 0..n-1-i; false when the series
 * does not reach the spread. */
bool transition_row(xd *out, int i, const double *rate, int n, double t, double spread, work &w)
{
    const int len = n - i;
    std::vector<double> &hi = w.step_hi, &lo = w.step_lo;
    std::vector<int> &asc = w.step_order;
    hi.resize(len);
    lo.resize(len);
    asc.resize(len);
    for (int l = 0; l < len; ++l) {
        hi[l] = rate[i + l] * t;
        lo[l] = std::fma(rate[i + l], t, -hi[l]);
    }
    std::iota(asc.begin(), asc.end(), 0);
    std::stable_sort(asc.begin(), asc.end(), [&hi](int a, int b) { return hi[a] < hi[b]; });
    nodes nd{len, hi.data(), lo.data(), asc.data()};
    if (series_prefix(out, nd, spread, true, w) != 0)
        return false;
    /* out[l] is l! exp[-a_i..-a_(i+l)]: times a_i ... a_(i+l-1) / l!. */
    xd product{0.5, 1};
    for (int l = 0; l < len; ++l) {
        out[l] = xd_mul(out[l], xd_mul(product, w.inv_fact[l]));
        product = xd_mul(product, xd_of(hi[l] + lo[l]));
    }
    return true;
}

/* c = a b for upper-triangular n x n matrices stored by rows. */
void square_into(std::vector<xd> &c, const std::vector<xd> &a, int n)
{
    c.assign(static_cast<size_t>(n) * n, xd{0.0, 0});
    for (int i = 0; i < n; ++i)
        for (int k = i; k < n; ++k) {
            const xd aik = a[static_cast<size_t>(i) * n + k];
            if (aik.m == 0.0)
                continue;
            const xd *bk = a.data() + static_cast<size_t>(k) * n;
            xd *ci = c.data() + static_cast<size_t>(i) * n;
            for (int j = k; j < n; ++j)
                ci[j] = xd_add(ci[j], xd_mul(aik, bk[j]));
        }
}

}  // namespace

bool stepped_u(xd *u, const double *rate, int n, double x, double max_steps, work &w)
{
    const double rmax = *std::max_element(rate, rate + n);
    const double rmin = *std::min_element(rate, rate + n);
    /* K = 2^s steps, each short enough for the wide series. Errors grow
     * with K, so the steps are long and few. */
    const double total = (rmax - rmin) * x;
    int s = 0;
    const double reach = LDBL_MANT_DIG >= 64 ? STEPPED_SPREAD_EXTENDED : STEPPED_SPREAD;
    while (std::ldexp(total, -s) > reach)
        ++s;
    if (s > 60 || std::ldexp(1.0, s) > max_steps)
        return false;
    const double t = std::ldexp(x, -s);
    const double spread = (rmax - rmin) * t;

    std::vector<xd> &E = w.step_matrix, &T = w.step_scratch;
    E.assign(static_cast<size_t>(n) * n, xd{0.0, 0});
    std::vector<xd> row(n);
    for (int i = 0; i < n; ++i) {
        if (!transition_row(row.data(), i, rate, n, t, spread, w))
            return false;
        std::copy(row.begin(), row.begin() + (n - i), E.begin() + static_cast<size_t>(i) * n + i);
    }
    w.steps += static_cast<unsigned long long>(n) * n;
    /* Square while half the remaining row steps cost more than a square. */
    long steps_left = 1L << s;
    while (steps_left > 1 && (steps_left / 2) * 3.0 > n) {
        square_into(T, E, n);
        E.swap(T);
        steps_left /= 2;
        w.steps += static_cast<unsigned long long>(n) * n * n / 6;
    }
    std::vector<xd> v(E.begin(), E.begin() + n), next(n);
    for (long k = 1; k < steps_left; ++k) {
        std::fill(next.begin(), next.end(), xd{0.0, 0});
        for (int i = 0; i < n; ++i) {
            if (v[i].m == 0.0)
                continue;
            const xd *Ei = E.data() + static_cast<size_t>(i) * n;
            for (int j = i; j < n; ++j)
                next[j] = xd_add(next[j], xd_mul(v[i], Ei[j]));
        }
        v.swap(next);
        w.steps += static_cast<unsigned long long>(n) * n / 2;
    }
    std::copy(v.begin(), v.end(), u);
    return true;
}

}  // namespace exact
