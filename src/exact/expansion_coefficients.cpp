/* expansion_coefficients.cpp: the distribution as a sum of exponentials with
 * polynomial weights, the polynomials' coefficients prepared once per
 * parameter set (the expanded method; its sums at a point are in
 * expansion_sums.cpp). */
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <numeric>
#include <type_traits>

#include "dd_pairs.h"
#include "exact_internal.h"
#include "sums_wanted.h"

namespace exact {
inline namespace EXACT_VARIANT {

/* With the distinct rates c_g of multiplicity m_g, u_j is the divided
 * difference in the rates, times (-1)^(j-1) rate_1 ... rate_(j-1), of
 * e^(-rate x): the sum over the groups of
 *
 *   e^(-c_g x) sum_(s < m) (-x)^s / s! phi_(m-1-s),
 *
 * phi the Taylor coefficients at c_g of the product of 1/(rate - c_h)^(m_h)
 * over the other groups, m the multiplicity of c_g among the first j rates.
 * f and S are then the sums over the groups of e^(-c_g x) times a
 * polynomial in x whose coefficients do not depend on x.
 *
 * These terms have both signs and cancel where rates lie close at the scale
 * of 1/x, near 0 above all. Beside each coefficient the sum of the
 * magnitudes of every product that went into it is kept (the coefficients
 * themselves may be differences), and at each point the same polynomial in
 * those magnitudes bounds what rounding can do. The sum is taken only where
 * it is within a small factor of that bound. The coefficients are prepared
 * in double-double, so that their own cancellation costs nothing at double
 * precision, with the rates divided by a power of 2 near their geometric
 * mean (exactly; the polynomials are then taken at that power times x) to
 * keep the products within double's range; where they leave it all the
 * same, in extended precision where the platform has it, whose range is
 * wider and whose digits fewer. */

/* The arithmetic of the preparation: its numbers, the magnitudes beside
 * them, and the unit of one operation's rounding. */
struct prepare_in_dd {
    typedef dd num;
    typedef double mag;
    static dd of(double v) { return dd{v, 0.0}; }
    static dd sub(dd a, dd b) { return dd_add(a, dd{-b.hi, -b.lo}); }
    static dd div(dd a, dd b) { return dd_div(a, b); }
    static dd mul(dd a, dd b) { return dd_mul(a, b); }
    static dd mul_d(dd a, double b) { return dd_mul_d(a, b); }
    static dd add(dd a, dd b) { return dd_add(a, b); }
    static double abs(dd a) { return std::fabs(a.hi); }
    static dd as_dd(dd a) { return a; }
    static constexpr double unit = 0x1p-103;
};

struct prepare_in_extended {
    typedef long double num;
    typedef long double mag;
    static num of(double v) { return v; }
    static num sub(num a, num b) { return a - b; }
    static num div(num a, num b) { return a / b; }
    static num mul(num a, num b) { return a * b; }
    static num mul_d(num a, double b) { return a * b; }
    static num add(num a, num b) { return a + b; }
    static long double abs(num a) { return std::fabs(a); }
    /* a 64-bit significand splits exactly into two doubles */
    static dd as_dd(num a)
    {
        const double hi = static_cast<double>(a);
        return dd{hi, static_cast<double>(a - static_cast<num>(hi))};
    }
    static constexpr double unit = EXTENDED_UNIT;
};

/* Magnitudes of the double-double preparation are 0 (and then so is what
 * they bound) or within these, so that no product of it underflows or
 * loses its low part unseen. */
const double PREPARE_SMALL = 0x1p-900, PREPARE_LARGE = 0x1p900;

/* The coefficients in the arithmetic P with the rates divided by sigma, a
 * power of 2; false, leaving e's coefficients unset, where a magnitude
 * leaves the range in which P keeps its digits. */
/* The sums of one preparation: coefficients and their magnitudes, f's
 * (A) and S's (B), each only where it is wanted. */
template <typename P> struct prepared {
    std::vector<typename P::num> A, B;
    std::vector<typename P::mag> Aa, Ba;
};

/* Adds flow_j coef to A[k] and upper_j coef to B[k], and size to their
 * magnitudes, for what is wanted. */
template <typename P>
static inline void add_term(prepared<P> &out, int k, const typename P::num &coef, typename P::mag size,
                            double flow_j, double upper_j, bool want_f, bool want_S)
{
    if (want_f) {
        out.A[k] = P::add(out.A[k], P::mul_d(coef, flow_j));
        out.Aa[k] += flow_j * size;
    }
    if (want_S) {
        out.B[k] = P::add(out.B[k], P::mul_d(coef, upper_j));
        out.Ba[k] += upper_j * size;
    }
}

/* The coefficients with any multiplicities: phi_g holds the Taylor
 * coefficients at c_g of the product of 1/(rate - c_h) over the other
 * groups among the phases so far, its magnitudes beside it; u_j's terms,
 * times flow_j and upper_j, go into the sums. c are the scaled rates,
 * flow the scaled flows. */
template <typename P, typename InRange>
static bool terms_general(prepared<P> &out, const expansion &e, const std::vector<double> &c, int n,
                          const double *flow, const double *upper, const std::vector<int> &group,
                          bool want_f, bool want_S, InRange in_range)
{
    typedef typename P::num num;
    typedef typename P::mag mag;
    const int G = static_cast<int>(e.c.size());
    const int K = e.off[G];
    std::vector<num> phi(K, P::of(0.0));
    std::vector<mag> phia(K, 0);
    std::vector<int> count(G, 0);
    for (int g = 0; g < G; ++g) {
        phi[e.off[g]] = P::of(1.0);
        phia[e.off[g]] = 1;
    }
    num product = P::of(1.0); /* (-1)^(j-1) rate_1 ... rate_(j-1), scaled */
    for (int j = 0; j < n; ++j) {
        const int h = group[j];
        ++count[h];
        for (int g = 0; g < G; ++g) {
            if (g == h)
                continue;
            const num d = P::add(P::of(c[g]), P::of(-c[h]));
            const mag ad = P::abs(d);
            num *q = phi.data() + e.off[g];
            mag *qa = phia.data() + e.off[g];
            q[0] = P::div(q[0], d);
            qa[0] /= ad;
            if (!in_range(qa[0]))
                return false;
            for (int r = 1; r < e.size[g]; ++r) {
                q[r] = P::div(P::sub(q[r], q[r - 1]), d);
                qa[r] = (qa[r] + qa[r - 1]) / ad;
                if (!in_range(qa[r]))
                    return false;
            }
        }
        const mag aproduct = P::abs(product);
        if (!in_range(aproduct))
            return false;
        for (int g = 0; g < G; ++g) {
            const int m = count[g];
            const num *q = phi.data() + e.off[g];
            const mag *qa = phia.data() + e.off[g];
            num sign_fact = P::of(1.0); /* (-1)^s / s! */
            mag fact = 1;
            for (int s = 0; s < m; ++s) {
                const num coef = P::mul(P::mul(product, sign_fact), q[m - 1 - s]);
                const mag size = aproduct * fact * qa[m - 1 - s];
                if (!in_range(size))
                    return false;
                add_term(out, e.off[g] + s, coef, size, flow[j], upper[j], want_f, want_S);
                sign_fact = P::div(sign_fact, P::of(-(s + 1.0)));
                fact /= s + 1;
            }
        }
        product = P::mul_d(product, -c[h]);
    }
    return true;
}

/* The same where every rate differs from the others: each group is one
 * phase, and its coefficient in u_j, W_g = (-1)^j rate_1 ... rate_(j-1)
 * times the product of 1/(c_g - c_h) over the other phases so far, follows
 * from the one in u_(j-1) by one product and one quotient. */
template <typename P, typename InRange>
static bool terms_distinct(prepared<P> &out, const expansion &e, const std::vector<double> &c, int n,
                           const double *flow, const double *upper, const std::vector<int> &group,
                           bool want_f, bool want_S, InRange in_range)
{
    typedef typename P::num num;
    const int G = static_cast<int>(e.c.size());
    std::vector<num> W(G, P::of(1.0));
    std::vector<char> seen(G, 0);
    for (int j = 0; j < n; ++j) {
        const int h = group[j];
        seen[h] = 1;
        const double step = j > 0 ? -c[group[j - 1]] : 1.0;
        for (int g = 0; g < G; ++g) {
            num w = j > 0 ? P::mul_d(W[g], step) : W[g];
            if (g != h)
                w = P::div(w, P::add(P::of(c[g]), P::of(-c[h])));
            W[g] = w;
            /* W is a product of non-zero factors: 0 is one that fell
             * below the arithmetic's range, which in_range lets pass */
            if (!in_range(P::abs(w)) || P::abs(w) == 0)
                return false;
            if (seen[g])
                add_term(out, g, w, P::abs(w), flow[j], upper[j], want_f, want_S);
        }
    }
    return true;
}

#if DD_PAIRS
/* terms_distinct in double-double, two groups at a time, each pair's
 * recurrence held in registers. With rho_(g,j) = step_j / (c_g - c_(h_j))
 * (step_j alone at g's own phase j_g), g's coefficient in u_j is
 * W_g(j) = rho_(g,0) ... rho_(g,j), and what goes into A_g is
 *
 *   sum_(j >= j_g) flow_j W_g(j) = W_g(j_g) T_g,
 *   T_g = flow_(j_g) + rho_(g,j_g+1) (flow_(j_g+1) + rho_(g,j_g+2) (...)),
 *
 * so W runs forward up to j_g and T backward down to it (Horner's scheme),
 * with upper in place of flow for B_g. Every term passes through at most
 * 3n + 1 roundings, as in the forward sums. The magnitudes follow the same
 * scheme in |rho|. A pair's lanes whose phase lies outside the stretch
 * keep their values (the odd group pairs with itself). */
static bool terms_distinct_pairs(prepared<prepare_in_dd> &out, const expansion &e, const std::vector<double> &c,
                                 int n, const double *flow, const double *upper, const std::vector<int> &group,
                                 bool want_f, bool want_S)
{
    const int G = static_cast<int>(e.c.size());
    std::vector<double> phase_rate(n), step(n);
    std::vector<int> own_phase(G);
    for (int j = 0; j < n; ++j) {
        phase_rate[j] = c[group[j]];
        step[j] = j > 0 ? -c[group[j - 1]] : 1.0;
        own_phase[group[j]] = j;
    }
    const v2d small = {PREPARE_SMALL, PREPARE_SMALL}, large = {PREPARE_LARGE, PREPARE_LARGE};
    const v2d one = {1.0, 1.0}, zero = {0.0, 0.0};
    v2i bad = {0, 0};
    auto out_of_range = [&](v2d a) {
        const v2d m = v2_abs(a);
        return (v2i)((m != 0.0) & ((m < small) | (m > large) | (m != m)));
    };
    for (int g = 0; g < G; g += 2) {
        const int g1 = g + 1 < G ? g + 1 : g;
        const v2d cg = {c[g], c[g1]};
        const v2i jg = {own_phase[g], own_phase[g1]};
        /* rho_(g,j) for both lanes, checked in the lanes that take it */
        auto rho = [&](int j, v2i active) {
            dd2 d = two_sum2(cg, v2d{-phase_rate[j], -phase_rate[j]});
            const v2i own = (jg == j);
            d.hi = v2_select(own, one, d.hi);
            d.lo = v2_select(own, zero, d.lo);
            const dd2 r = dd2_div(dd2{v2d{step[j], step[j]}, zero}, d);
            bad |= active & out_of_range(r.hi);
            return r;
        };
        dd2 W = {one, zero};
        const int last = std::max(jg[0], jg[1]);
        for (int j = 0; j <= last; ++j) {
            const v2i active = (jg >= j);
            const dd2 w = dd2_mul(W, rho(j, active));
            W.hi = v2_select(active, w.hi, W.hi);
            W.lo = v2_select(active, w.lo, W.lo);
            /* a product of non-zero factors: 0 is an underflow, which
             * out_of_range lets pass as an exact 0 */
            bad |= out_of_range(W.hi) | (v2i)(W.hi == zero);
        }
        const v2d fn = {flow[n - 1], flow[n - 1]}, un = {upper[n - 1], upper[n - 1]};
        dd2 TA = {fn, zero}, TB = {un, zero};
        v2d TAa = fn, TBa = un;
        const int first = std::min(jg[0], jg[1]);
        for_sums_wanted(want_f, want_S, [&](auto with_f, auto with_S) {
            for (int j = n - 1; j > first; --j) {
                const v2i active = (jg < j);
                const dd2 r = rho(j, active);
                const v2d ra = v2_abs(r.hi);
                auto step_back = [&](dd2 &T, v2d &Ta, double weight) {
                    const v2d wv = {weight, weight};
                    const dd2 t = dd2_add_d(dd2_mul(r, T), wv);
                    T.hi = v2_select(active, t.hi, T.hi);
                    T.lo = v2_select(active, t.lo, T.lo);
                    Ta = v2_select(active, wv + ra * Ta, Ta);
                    bad |= out_of_range(T.hi);
                };
                if (with_f)
                    step_back(TA, TAa, flow[j - 1]);
                if (with_S)
                    step_back(TB, TBa, upper[j - 1]);
            }
        });
        const v2d Wa = v2_abs(W.hi);
        auto finish = [&](std::vector<dd> &sums, std::vector<double> &mags, const dd2 &T, v2d Ta) {
            const dd2 v = dd2_mul(W, T);
            const v2d m = Wa * Ta;
            bad |= out_of_range(v.hi) | out_of_range(m) | ((v2i)(m == zero) & (v2i)(Ta != zero));
            sums[g] = dd{v.hi[0], v.lo[0]};
            mags[g] = m[0];
            if (g1 != g) {
                sums[g1] = dd{v.hi[1], v.lo[1]};
                mags[g1] = m[1];
            }
        };
        if (want_f)
            finish(out.A, out.Aa, TA, TAa);
        if (want_S)
            finish(out.B, out.Ba, TB, TBa);
    }
    return !(bad[0] || bad[1]);
}
#endif

/* terms_distinct, in pairs where the arithmetic is double-double */
template <typename P, typename InRange>
static bool distinct_terms(prepared<P> &out, const expansion &e, const std::vector<double> &c, int n,
                           const double *flow, const double *upper, const std::vector<int> &group, bool want_f,
                           bool want_S, InRange in_range)
{
    return terms_distinct(out, e, c, n, flow, upper, group, want_f, want_S, in_range);
}

#if DD_PAIRS
template <typename InRange>
static bool distinct_terms(prepared<prepare_in_dd> &out, const expansion &e, const std::vector<double> &c, int n,
                           const double *flow, const double *upper, const std::vector<int> &group, bool want_f,
                           bool want_S, InRange)
{
    return terms_distinct_pairs(out, e, c, n, flow, upper, group, want_f, want_S);
}
#endif

/* The coefficients in the arithmetic P with the rates divided by sigma, a
 * power of 2; false, leaving e's coefficients unset, where a magnitude
 * leaves the range in which P keeps its digits. */
template <typename P>
static bool prepare_in(expansion &e, int n, const double *flow, const double *upper,
                       const std::vector<int> &group, double sigma)
{
    typedef typename P::mag mag;
    constexpr bool checked = std::is_same<P, prepare_in_dd>::value;
    auto in_range = [](mag v) {
        return !checked || v == 0 || (v >= PREPARE_SMALL && v <= PREPARE_LARGE);
    };
    const bool want_f = e.has & NEED_F, want_S = e.has & NEED_S;
    const int G = static_cast<int>(e.c.size());
    const int K = e.off[G];
    std::vector<double> c(G), scaled_flow(n);
    for (int g = 0; g < G; ++g)
        c[g] = e.c[g] / sigma;
    for (int j = 0; j < n; ++j)
        scaled_flow[j] = flow[j] / sigma;
    prepared<P> out;
    out.A.assign(want_f ? K : 0, P::of(0.0));
    out.Aa.assign(want_f ? K : 0, 0);
    out.B.assign(want_S ? K : 0, P::of(0.0));
    out.Ba.assign(want_S ? K : 0, 0);
    const bool ok = G == n ? distinct_terms(out, e, c, n, scaled_flow.data(), upper, group, want_f, want_S, in_range)
                           : terms_general(out, e, c, n, scaled_flow.data(), upper, group, want_f, want_S, in_range);
    if (!ok)
        return false;
    /* The coefficients stay those of the scaled rates: the polynomials are
     * evaluated at sigma x, and f, whose unit is a rate, is multiplied by
     * sigma. So a long run of equal rates has no power of a rate in its
     * coefficients that the doubles could not hold. A magnitude beyond the
     * doubles, or one that the doubles would lose below their normal
     * range, leaves the expansion unusable. */
    auto take = [](std::vector<dd> &v, std::vector<double> &va, const std::vector<typename P::num> &from,
                   const std::vector<mag> &froma) {
        const size_t K2 = from.size();
        v.resize(K2);
        va.resize(K2);
        for (size_t k = 0; k < K2; ++k) {
            v[k] = P::as_dd(from[k]);
            va[k] = static_cast<double>(froma[k]);
            if (!(va[k] <= DBL_MAX) || (froma[k] > 0 && !(va[k] >= PREPARE_SMALL)))
                return false;
        }
        return true;
    };
    std::vector<dd> Add, Bdd;
    std::vector<double> Aad, Bad;
    if (!take(Add, Aad, out.A, out.Aa) || !take(Bdd, Bad, out.B, out.Ba))
        return false;
    e.Add.swap(Add);
    e.Bdd.swap(Bdd);
    e.Aa.swap(Aad);
    e.Ba.swap(Bad);
    e.coef_unit = (3.0 * n + 8.0) * P::unit;
    e.sigma = sigma;
    return true;
}

void expansion_prepare(expansion &e, const double *rate, int n, const double *flow,
                       const double *upper, int need)
{
    e.usable = false;
    e.n = n;
    e.has = need;
    if (n > EXPANSION_MAX_PHASES)
        return;
    std::vector<int> order(n);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [rate](int a, int b) { return rate[a] < rate[b]; });
    std::vector<int> group(n);
    e.c.clear();
    e.size.clear();
    e.c.reserve(n);
    e.size.reserve(n);
    for (int s = 0; s < n; ++s) {
        int i = order[s];
        if (s == 0 || rate[i] != e.c.back()) {
            e.c.push_back(rate[i]);
            e.size.push_back(0);
        }
        group[i] = static_cast<int>(e.c.size()) - 1;
        ++e.size.back();
    }
    const int G = static_cast<int>(e.c.size());
    e.off.resize(G + 1);
    e.off[0] = 0;
    for (int g = 0; g < G; ++g)
        e.off[g + 1] = e.off[g] + e.size[g];
    /* The binary exponents' mean stands in for the logarithms' (a scaling
     * by a power of 2 is exact whichever is taken; it only keeps the
     * products in range). */
    long exponents = 0;
    for (int g = 0; g < G; ++g)
        exponents += std::ilogb(e.c[g]);
    const double sigma = std::ldexp(1.0, static_cast<int>(std::lrint(static_cast<double>(exponents) / G + 0.5)));
    if (!prepare_in<prepare_in_dd>(e, n, flow, upper, group, sigma) &&
        !(LDBL_MANT_DIG >= 64 && prepare_in<prepare_in_extended>(e, n, flow, upper, group, sigma)))
        return;
    e.Ad.resize(e.Add.size());
    e.Bd.resize(e.Bdd.size());
    for (size_t k = 0; k < e.Add.size(); ++k)
        e.Ad[k] = e.Add[k].hi + e.Add[k].lo;
    for (size_t k = 0; k < e.Bdd.size(); ++k)
        e.Bd[k] = e.Bdd[k].hi + e.Bdd[k].lo;
    e.total = upper[0];
    e.rate0 = rate[0];
    e.usable = true;
}

}  // namespace EXACT_VARIANT
}  // namespace exact
