/* series.cpp: divided differences of exp over the prefixes of a node set,
 * as sums of non-negative terms (the positive method). */
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "exact_internal.h"

namespace exact {
inline namespace EXACT_VARIANT {

/* With b the largest node a, v_i = b - a_i >= 0 and the nodes -a_i = -b + v_i,
 *
 *   exp[-a_0..-a_(j-1)] = e^(-b) sum_m h_m(v_0..v_(j-1)) / (m + j - 1)!,
 *
 * h_m the complete homogeneous symmetric polynomial of degree m: every term
 * is non-negative, so the sum keeps its relative accuracy whatever the
 * nodes. The row T_m = (j-1)! h_m / (m + j - 1)! obeys
 *
 *   T_m(j) = ((j - 1) T_m(j - 1) + v_(j-1) T_(m-1)(j)) / (m + j - 1),
 *
 * with T_0 = 1, and stays below e^spread; the terms beyond m are at most
 * spread^m / m! of T_0, which fixes the length of the row. */
static int terms_for(double spread, work *w)
{
    /* log of spread^m / m!, which overflows as a number for wide spreads;
     * log m is kept in the work space, where there is one, for the next
     * points (a hundred logarithms a point at a spread of 40) */
    const double log_spread = std::log(spread), log_small = std::log(1e-18);
    double log_t = 0.0;
    int m = 0;
    while (m < 1 || log_t > log_small || m < 2.0 * spread) {
        ++m;
        double log_m;
        if (w) {
            std::vector<double> &logs = w->log_int;
            while (static_cast<int>(logs.size()) <= m)
                logs.push_back(std::log(static_cast<double>(logs.size())));
            log_m = logs[m];
        } else {
            log_m = std::log(static_cast<double>(m));
        }
        log_t += log_spread - log_m;
    }
    return m + 1;
}

template <typename Num> struct ops;

template <> struct ops<double> {
    static double one() { return 1.0; }
    static double scaled_one(int e) { return std::ldexp(1.0, -e); }
    static double gap(double hh, double hl, double ih, double il) { return (hh - ih) + (hl - il); }
    static double step(double prev, double k, double v, double left, double, long double rdiv)
    {
        return (k * prev + v * left) * static_cast<double>(rdiv);
    }
    static double first(double left, double v, double m) { return left * v / m; }
    static double add(double a, double b) { return a + b; }
    static xd value(double a) { return xd_of(a); }
};

template <> struct ops<long double> {
    typedef long double ld;
    static ld one() { return 1.0L; }
    static ld scaled_one(int e) { return std::ldexp(1.0L, -e); }
    static ld gap(double hh, double hl, double ih, double il)
    {
        return (static_cast<ld>(hh) - ih) + (static_cast<ld>(hl) - il);
    }
    static ld step(ld prev, double k, ld v, ld left, double, ld rdiv) { return (k * prev + v * left) * rdiv; }
    static ld first(ld left, ld v, double m) { return left * v / m; }
    static ld add(ld a, ld b) { return a + b; }
    static xd value(ld a)
    {
        int e;
        const ld m = std::frexp(a, &e);
        return xd{static_cast<double>(m), e};
    }
};

template <> struct ops<dd> {
    static dd one() { return dd{1.0, 0.0}; }
    static dd scaled_one(int e) { return dd{std::ldexp(1.0, -e), 0.0}; }
    static dd gap(double hh, double hl, double ih, double il)
    {
        return dd_add(two_sum(hh, -ih), two_sum(hl, -il));
    }
    static dd step(dd prev, double k, dd v, dd left, double div, long double)
    {
        return dd_div_d(dd_add(dd_mul_d(prev, k), dd_mul(v, left)), div);
    }
    static dd first(dd left, dd v, double m) { return dd_div_d(dd_mul(left, v), m); }
    static dd add(dd a, dd b) { return dd_add(a, b); }
    static xd value(dd a) { return xd_of(a.hi + a.lo); }
};

/* The row is held scaled by 2^-scale_exp, so that its entries, each at
 * most spread^m / m! <= e^spread, stay below 2^1000 and their sum and the
 * products of the recurrence below the largest double. The sum is at least
 * T_0 = 2^-scale_exp, which keeps both parts of a double-double normal
 * (above 2^-960) while spread is at most SERIES_SPREAD_WIDE. */
static int scale_exponent(double spread)
{
    const double bits = spread * 1.4426950408889634; /* log2 e^spread */
    return bits > 1000.0 ? static_cast<int>(std::ceil(bits - 1000.0)) : 0;
}

template <typename Num>
static void run(xd *out, const nodes &nd, int terms, int scale_exp, std::vector<Num> &row, work &w)
{
    typedef ops<Num> op;
    const int n = nd.n;
    const int top = nd.ascending[n - 1];
    const double bh = nd.hi[top], bl = nd.lo[top];
    const xd shift = xd_exp_neg(bh, bl);
    if (static_cast<int>(row.size()) < terms)
        row.resize(terms);
    /* The recurrence divides by m + j - 1 at every term; a multiplication
     * by its reciprocal, rounded once in long double, is shorter on the
     * chain of dependent operations, which bounds the speed of the row. */
    std::vector<long double> &recip = w.recip;
    if (static_cast<int>(recip.size()) < terms + n) {
        const int from = static_cast<int>(recip.size());
        recip.resize(terms + n);
        for (int d = std::max(from, 1); d < terms + n; ++d)
            recip[d] = 1.0L / d;
    }
    const Num one = op::scaled_one(scale_exp);
    auto finish = [&](int i, const Num &sum) {
        xd total = op::value(sum);
        total.e += scale_exp;
        out[i] = xd_mul(shift, total);
    };
    int j = 1;
    {
        const Num v = op::gap(bh, bl, nd.hi[0], nd.lo[0]);
        Num sum = one;
        row[0] = one;
        for (int m = 1; m < terms; ++m) {
            row[m] = op::first(row[m - 1], v, static_cast<double>(m));
            sum = op::add(sum, row[m]);
        }
        finish(0, sum);
        ++j;
    }
    /* Two rows at a time, the second one term behind the first: each term
     * of a row waits for the one before it, and the two chains of
     * dependent operations then overlap (a third of the time saved at 32
     * and 128 phases; written out for two, which the compiler keeps in
     * registers, where arrays of rows were slower). Every term is formed
     * and summed as in the row-by-row loop below, so the results are the
     * same. */
    if (terms > 1) {
        for (; j + 1 <= n; j += 2) {
            const int i = j - 1;
            const Num v1 = op::gap(bh, bl, nd.hi[i], nd.lo[i]);
            const Num v2 = op::gap(bh, bl, nd.hi[i + 1], nd.lo[i + 1]);
            const double k1 = static_cast<double>(j - 1), k2 = static_cast<double>(j);
            Num sum1 = one, sum2 = one;
            Num a = one; /* T_(m-1)(j) */
            Num b = one; /* T_(m-2)(j+1) */
            for (int m = 1; m < terms; ++m) {
                const Num t1 = op::step(row[m], k1, v1, a, static_cast<double>(m + j - 1), recip[m + j - 1]);
                sum1 = op::add(sum1, t1);
                if (m >= 2) {
                    const Num t2 = op::step(a, k2, v2, b, static_cast<double>(m - 1 + j), recip[m - 1 + j]);
                    row[m - 1] = t2;
                    sum2 = op::add(sum2, t2);
                    b = t2;
                }
                a = t1;
            }
            const Num t2 = op::step(a, k2, v2, b, static_cast<double>(terms - 1 + j), recip[terms - 1 + j]);
            row[terms - 1] = t2;
            sum2 = op::add(sum2, t2);
            finish(i, sum1);
            finish(i + 1, sum2);
        }
    }
    for (; j <= n; ++j) {
        const int i = j - 1;
        const Num v = op::gap(bh, bl, nd.hi[i], nd.lo[i]);
        const double k = static_cast<double>(j - 1);
        Num sum = one;
        row[0] = one;
        for (int m = 1; m < terms; ++m) {
            row[m] = op::step(row[m], k, v, row[m - 1], static_cast<double>(m + j - 1), recip[m + j - 1]);
            sum = op::add(sum, row[m]);
        }
        finish(i, sum);
    }
    w.steps += static_cast<unsigned long long>(n) * terms;
}

/* About as many terms as terms_for counts, for a cost estimate: where the
 * spread is wide the count is not summed term by term (a thousand
 * logarithms and more, a point) but found where log(spread^m / m!) meets
 * log 1e-18 by Newton's iteration on m. That logarithm is concave and falls
 * beyond m = spread, so the iterates approach its root from above: the
 * estimate is never short of the count by more than the rounding of
 * log m! (a term now and then). */
static double terms_estimate(double spread, work *w)
{
    /* log Gamma(z) for z > 64 by Stirling's series, within 1e-15 relative
     * there: the C library's lgamma writes its global signgam, which
     * threads evaluating at once would race on. */
    auto log_gamma = [](double z) {
        const double r = 1.0 / z, r2 = r * r;
        return (z - 0.5) * std::log(z) - z + 0.91893853320467274178 +
               r * (1.0 / 12.0 - r2 * (1.0 / 360.0 - r2 * (1.0 / 1260.0)));
    };
    if (spread <= 64.0)
        return terms_for(spread, w);
    const double log_spread = std::log(spread), log_small = std::log(1e-18);
    double m = 2.0 * spread;
    for (int it = 0; it < 8; ++it) {
        const double g = m * log_spread - log_gamma(m + 1.0) - log_small;
        const double slope = log_spread - std::log(m + 0.5);
        const double next = m - g / slope;
        if (!(next > m - 0.5 && next < m + 0.5)) {
            m = next;
            continue;
        }
        m = next;
        break;
    }
    return std::max(std::ceil(2.0 * spread), std::ceil(m)) + 1.0;
}

double series_cost(int n, double spread, work *w)
{
    const bool extended_wide = LDBL_MANT_DIG >= 64 && LDBL_MAX_EXP >= 16384;
    if (!(spread <= (extended_wide ? SERIES_SPREAD_EXTENDED : SERIES_SPREAD_WIDE)))
        return HUGE_VAL;
    /* a step in extended precision costs about two in double, one in
     * double-double about six */
    const double per_term = spread <= SERIES_SPREAD ? 1.0 : extended_wide ? 2.0 : 6.0;
    return per_term * n * (spread == 0.0 ? 1.0 : terms_estimate(spread, w));
}

/* The series where every node but the first lies at the largest, b (a
 * chain of equal rates behind the node 0 of F's chain): h_m = v_0^m, and
 * with P_j = sum_m v_0^m (j-1)! / (m+j-1)!, the scaled row sum,
 *
 *   P_j = 1 + (v_0 / j) P_(j+1),
 *
 * non-negative terms again. P_n is summed term by term up to its last
 * significant term, the rest follow by the recurrence downwards: n + some
 * e v_0 - n steps in place of n rows of e v_0 terms. In extended precision,
 * where the recurrence's roundings, a few units of 2^-64 a step, stay far
 * below double's over thousands of steps. Returns false, out untouched,
 * where the nodes are not so or the platform has no extended precision. */
static bool series_one_apart(xd *out, const nodes &nd, int terms, work &w)
{
    const int n = nd.n;
    if (!(LDBL_MANT_DIG >= 64 && LDBL_MAX_EXP >= 16384) || n < 3)
        return false;
    const int top = nd.ascending[n - 1];
    const double bh = nd.hi[top], bl = nd.lo[top];
    if (top == 0 || nd.ascending[0] != 0)
        return false;
    for (int i = 1; i < n; ++i)
        if (nd.hi[i] != bh || nd.lo[i] != bl)
            return false;
    typedef long double ld;
    const ld v = (static_cast<ld>(bh) - nd.hi[0]) + (static_cast<ld>(bl) - nd.lo[0]);
    /* P_n to its last significant term */
    const ld small = std::ldexp(1.0L, -70);
    ld t = 1.0L, P = 1.0L;
    int m = 1;
    for (; m <= terms; ++m) {
        t = t * v / static_cast<ld>(m + n - 1);
        P += t;
        if (m + n - 1 > v && t <= small * P)
            break;
    }
    if (m > terms)
        return false;
    const xd shift = xd_exp_neg(bh, bl);
    auto put = [&](int i, ld value) {
        int e;
        const ld f = std::frexp(value, &e);
        out[i] = xd_mul(shift, xd{static_cast<double>(f), e});
    };
    put(n - 1, P);
    for (int j = n - 1; j >= 1; --j) {
        P = 1.0L + v / static_cast<ld>(j) * P;
        put(j - 1, P);
    }
    w.steps += static_cast<unsigned long long>(n + m);
    return true;
}

int series_prefix(xd *out, const nodes &nd, double spread, bool wide, work &w)
{
    /* The wide series runs in extended precision where the platform has a
     * 64-bit significand and a 15-bit exponent, which reaches further than
     * double-double and costs less; in double-double elsewhere. */
    const bool extended_wide = LDBL_MANT_DIG >= 64 && LDBL_MAX_EXP >= 16384;
    const double reach = !wide ? SERIES_SPREAD : extended_wide ? SERIES_SPREAD_EXTENDED : SERIES_SPREAD_WIDE;
    if (!(spread <= reach))
        return 1;
    const int terms = spread == 0.0 ? 1 : terms_for(spread, &w);
    if (terms > 1 && series_one_apart(out, nd, terms, w))
        return 0;
    if (!wide)
        run(out, nd, terms, scale_exponent(spread), w.row, w);
    else if (extended_wide)
        run(out, nd, terms, 0, w.row_ld, w); /* e^spread is within its range */
    else
        run(out, nd, terms, scale_exponent(spread), w.row_dd, w);
    return 0;
}

}  // namespace EXACT_VARIANT
}  // namespace exact
