/* stepped.cpp: the chain's state probabilities at a point by steps of the
 * transition matrix over a short time (the stepped method). */
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <numeric>

#include "exact_internal.h"

namespace exact {
inline namespace EXACT_VARIANT {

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
        lo[l] = two_prod(rate[i + l], t).lo;
    }
    std::iota(asc.begin(), asc.end(), 0);
    std::stable_sort(asc.begin(), asc.end(), [&hi](int a, int b) { return hi[a] < hi[b]; });
    nodes nd{len, hi.data(), lo.data(), asc.data()};
    if (series_prefix(out, nd, spread, true, w) != 0)
        return false;
    /* out[l] is l! exp[-a_i..-a_(i+l)]: times a_i ... a_(i+l-1) / l!. */
    xd product{0.5, 1};
    const xd *inv_fact = inv_factorials(w);
    for (int l = 0; l < len; ++l) {
        out[l] = xd_mul(out[l], xd_mul(product, inv_fact[l]));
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

/* v <- v exp(L t) for a vector v of probabilities over the chain's n
 * phases, by uniformization at the largest rate R: with P = I + L / R,
 * whose entries are non-negative and whose rows sum to at most 1,
 *
 *   v exp(L t) = e^(-R t) sum_k (R t)^k / k! v P^k,
 *
 * a sum of non-negative terms again. The sum is formed in long double
 * without the factor e^(-R t), which is applied as a scaled number at the
 * end, so that R t may reach thousands; v enters scaled by its largest
 * entry, and entries below 2^-16000 of it are taken as 0. The terms are
 * added until each entry's own has fallen below 2^-70 of its sum, so that
 * entries reached only after many jumps keep their relative accuracy.
 * A step costs about n (R t + n) operations, against n^2 (R t) for forming
 * the matrix. Returns false when the terms do not fall within their cap. */
bool uniform_step(std::vector<xd> &v, const uniform_chain &c, double t, work &w)
{
    const int n = c.n;
    long top = std::numeric_limits<long>::min();
    for (int i = 0; i < n; ++i)
        if (v[i].m != 0.0)
            top = std::max(top, v[i].e);
    if (top == std::numeric_limits<long>::min())
        return true;
    std::vector<long double> cur(n), acc(n, 0.0L);
    for (int i = 0; i < n; ++i) {
        const long d = v[i].e - top;
        cur[i] = (v[i].m == 0.0 || d < -16000) ? 0.0L : std::ldexp(static_cast<long double>(v[i].m), static_cast<int>(d));
    }
    const double lam_hi = c.rmax * t, lam_lo = two_prod(c.rmax, t).lo;
    const long double lam = static_cast<long double>(lam_hi) + lam_lo;
    const double cap = 2.0 * lam_hi + 60.0 * std::sqrt(lam_hi) + n + 2000.0;
    const long double converged = std::ldexp(1.0L, -70);
    const long double *down = c.down.data(), *across = c.across.data();
    long double coef = 1.0L; /* (R t)^k / k! */
    long k = 0;
    /* Up to lambda + n no entry is checked for convergence: the passes
     * are taken two at a time, each entry's two updates in registers, so
     * that every entry is loaded and stored once for both (the stores of
     * extended numbers bound the speed of the single pass). The
     * operations and their order are those of the single pass below, so
     * the results are the same. */
    for (; n >= 2 && static_cast<double>(k + 1) <= lam_hi + n; k += 2) {
        const long double c0 = coef, c1 = coef * lam / static_cast<long double>(k + 1);
        long double *const v = cur.data(), *const a = acc.data();
        /* the first pass's new value at i, formed at i + 1 */
        long double next_i = v[n - 1] * down[n - 1] + v[n - 2] * across[n - 2];
        for (int i = n - 1; i > 0; --i) {
            const long double old_i = v[i];
            const long double next_below = i >= 2 ? v[i - 1] * down[i - 1] + v[i - 2] * across[i - 2]
                                                  : v[0] * down[0];
            long double ai = a[i];
            ai += c0 * old_i;
            ai += c1 * next_i;
            a[i] = ai;
            v[i] = next_i * down[i] + next_below * across[i - 1];
            next_i = next_below;
        }
        long double a0 = a[0];
        a0 += c0 * v[0];
        a0 += c1 * next_i;
        a[0] = a0;
        v[0] = next_i * down[0];
        coef = c1 * lam / static_cast<long double>(k + 2);
        w.steps += 2 * static_cast<unsigned long long>(n);
    }
    for (;; ++k) {
        /* Past the bulk of the Poisson weights, stop once every entry has
         * settled. */
        if (k > lam_hi + n) {
            bool done = true;
            for (int i = 0; i < n && done; ++i)
                done = !(coef * cur[i] > converged * (acc[i] + coef * cur[i]));
            if (done) {
                for (int i = 0; i < n; ++i)
                    acc[i] += coef * cur[i];
                break;
            }
        }
        if (k > cap)
            return false;
        /* One pass adds the term and moves the mass on: phase i keeps
         * down[i] of it and passes across[i] to phase i + 1; from the last
         * phase down, so that each update reads its predecessor's old
         * mass. */
        for (int i = n - 1; i > 0; --i) {
            const long double ci = cur[i];
            acc[i] += coef * ci;
            cur[i] = ci * down[i] + cur[i - 1] * across[i - 1];
        }
        acc[0] += coef * cur[0];
        cur[0] *= down[0];
        coef = coef * lam / static_cast<long double>(k + 1);
        w.steps += static_cast<unsigned long long>(n);
        if (stop_requested(w))
            return false;
    }
    const xd lead = xd_exp_neg(lam_hi, lam_lo);
    for (int i = 0; i < n; ++i) {
        if (acc[i] == 0.0L) {
            v[i] = xd{0.0, 0};
            continue;
        }
        int e;
        const long double mm = std::frexp(acc[i], &e);
        xd r = xd_mul(lead, xd{static_cast<double>(mm), e});
        r.e += top;
        v[i] = r;
    }
    return true;
}

}  // namespace

int uniform_halvings(double rate_x)
{
    int s = 0;
    while (s <= 60 && !(std::ldexp(rate_x, -s) <= STEPPED_SPREAD_EXTENDED))
        ++s;
    return s;
}

bool stepped_by_vector(double rate_x, int n)
{
    const int s = uniform_halvings(rate_x);
    return LDBL_MANT_DIG >= 64 && s <= 60 && std::ldexp(2.0, s) < n;
}

void uniform_prepare(uniform_chain &c, const double *rate, int n)
{
    c.n = n;
    c.rmax = *std::max_element(rate, rate + n);
    c.down.resize(n);
    c.across.resize(n);
    for (int i = 0; i < n; ++i) {
        const long double r = rate[i], R = c.rmax;
        c.down[i] = (R - r) / R;
        c.across[i] = r / R;
    }
}

/* The number s of halvings of x that bring the spread of the rates times
 * x, total, within the wide series' reach: K = 2^s steps, each short
 * enough for it. Errors grow with K, so the steps are long and few. 61
 * where 60 halvings do not suffice. */
static int step_halvings(double total)
{
    int s = 0;
    const double reach = LDBL_MANT_DIG >= 64 ? STEPPED_SPREAD_EXTENDED : STEPPED_SPREAD;
    while (s <= 60 && !(std::ldexp(total, -s) <= reach))
        ++s;
    return s;
}

double stepped_cost(const double *rate, int n, double x)
{
    const double rmax = *std::max_element(rate, rate + n);
    const double rmin = *std::min_element(rate, rate + n);
    const double total = (rmax - rmin) * x;
    const int s = step_halvings(total);
    if (s > 60)
        return HUGE_VAL;
    if (LDBL_MANT_DIG >= 64 && stepped_by_vector(rmax * x, n)) {
        /* every step runs the Poisson terms at the largest rate over the
         * step, lambda of them and some more, each n extended operations */
        const int sv = uniform_halvings(rmax * x);
        const double lambda = std::ldexp(rmax * x, -sv);
        return std::ldexp(1.0, sv) * (lambda + n + 10.0 * std::sqrt(lambda)) * n * 2.0;
    }
    /* the rows' series, about half of them n long, and the squarings */
    const double rows = 0.5 * n * series_cost(n, std::ldexp(total, -s));
    return rows + s * static_cast<double>(n) * n * n / 6;
}

double stepped_error(const double *rate, int n, double x)
{
    const double rmax = *std::max_element(rate, rate + n);
    const double rmin = *std::min_element(rate, rate + n);
    const int s = step_halvings((rmax - rmin) * x);
    if (s > 60)
        return HUGE_VAL;
    if (LDBL_MANT_DIG >= 64 && stepped_by_vector(rmax * x, n))
        return std::ldexp(1.0, uniform_halvings(rmax * x));
    return std::ldexp(1.0, s);
}

bool stepped_u(xd *u, const double *rate, int n, double x, double max_steps, work &w)
{
    const double rmax = *std::max_element(rate, rate + n);
    const double rmin = *std::min_element(rate, rate + n);
    const double total = (rmax - rmin) * x;
    const int s = step_halvings(total);
    if (s > 60 || std::ldexp(1.0, s) > max_steps)
        return false;
    const double t = std::ldexp(x, -s);
    const double spread = (rmax - rmin) * t;

    /* Few steps along a long chain: the vector is stepped on its own, by
     * steps short enough at the largest rate, and the matrix is never
     * formed. */
    if (LDBL_MANT_DIG >= 64) {
        const int sv = uniform_halvings(rmax * x);
        if (std::ldexp(1.0, sv) <= max_steps && stepped_by_vector(rmax * x, n)) {
            uniform_chain c;
            uniform_prepare(c, rate, n);
            std::vector<xd> v(n, xd{0.0, 0});
            v[0] = xd{0.5, 1};
            const double tv = std::ldexp(x, -sv);
            for (long k = 0; k < (1L << sv); ++k)
                if (!uniform_step(v, c, tv, w))
                    return false;
            std::copy(v.begin(), v.end(), u);
            return true;
        }
    }

    std::vector<xd> &E = w.step_matrix, &T = w.step_scratch;
    E.assign(static_cast<size_t>(n) * n, xd{0.0, 0});
    std::vector<xd> row(n);
    for (int i = 0; i < n; ++i) {
        if (!transition_row(row.data(), i, rate, n, t, spread, w) || stop_requested(w))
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
        if (stop_requested(w))
            return false;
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
        if (stop_requested(w))
            return false;
    }
    std::copy(v.begin(), v.end(), u);
    return true;
}

}  // namespace EXACT_VARIANT
}  // namespace exact
