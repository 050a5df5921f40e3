/* expansion.cpp: the distribution as a sum of exponentials with polynomial
 * weights, prepared once per parameter set (the expanded method). */
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <numeric>

#include "exact_internal.h"

namespace exact {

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
 * in extended precision where the platform has it, so that their own
 * cancellation costs nothing at double precision. */
typedef long double real;

void expansion_prepare(expansion &e, const double *rate, int n, const double *flow,
                       const double *upper)
{
    e.usable = false;
    e.n = n;
    if (n > EXPANSION_MAX_PHASES || LDBL_MANT_DIG < 64)
        return;
    std::vector<int> order(n);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [rate](int a, int b) { return rate[a] < rate[b]; });
    std::vector<int> group(n);
    e.c.clear();
    e.size.clear();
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
    const int K = e.off[G];
    /* phi and, beside it, the same recurrence on magnitudes. */
    std::vector<real> phi(K, 0.0L), phia(K, 0.0L);
    std::vector<real> A(K, 0.0L), B(K, 0.0L), Aa(K, 0.0L), Ba(K, 0.0L);
    std::vector<int> count(G, 0);
    for (int g = 0; g < G; ++g)
        phi[e.off[g]] = phia[e.off[g]] = 1.0L;

    real product = 1.0L; /* (-1)^(j-1) rate_1 ... rate_(j-1) */
    for (int j = 0; j < n; ++j) {
        const int h = group[j];
        ++count[h];
        for (int g = 0; g < G; ++g) {
            if (g == h)
                continue;
            const real d = static_cast<real>(e.c[g]) - e.c[h], ad = std::fabs(d);
            real *q = phi.data() + e.off[g], *qa = phia.data() + e.off[g];
            q[0] /= d;
            qa[0] /= ad;
            for (int r = 1; r < e.size[g]; ++r) {
                q[r] = (q[r] - q[r - 1]) / d;
                qa[r] = (qa[r] + qa[r - 1]) / ad;
            }
        }
        const real aproduct = std::fabs(product);
        for (int g = 0; g < G; ++g) {
            const int m = count[g];
            const real *q = phi.data() + e.off[g], *qa = phia.data() + e.off[g];
            real sign_fact = 1.0L; /* (-1)^s / s! */
            for (int s = 0; s < m; ++s) {
                const real coef = product * sign_fact * q[m - 1 - s];
                const real mag = aproduct * std::fabs(sign_fact) * qa[m - 1 - s];
                A[e.off[g] + s] += flow[j] * coef;
                B[e.off[g] + s] += upper[j] * coef;
                Aa[e.off[g] + s] += flow[j] * mag;
                Ba[e.off[g] + s] += upper[j] * mag;
                sign_fact /= -(s + 1.0L);
            }
        }
        product *= -static_cast<real>(rate[j]);
    }
    for (int k = 0; k < K; ++k)
        if (!(Aa[k] <= DBL_MAX) || !(Ba[k] <= DBL_MAX))
            return;
    e.A.assign(A.begin(), A.end());
    e.B.assign(B.begin(), B.end());
    e.Ad.assign(A.begin(), A.end());
    e.Bd.assign(B.begin(), B.end());
    e.Aa.assign(Aa.begin(), Aa.end());
    e.Ba.assign(Ba.begin(), Ba.end());
    e.total = upper[0];
    e.usable = true;
}

/* The coefficients in the arithmetic of Real. */
static inline const double *coefficients(const expansion &e, const double *, bool f)
{
    return f ? e.Ad.data() : e.Bd.data();
}
static inline const long double *coefficients(const expansion &e, const long double *, bool f)
{
    return f ? e.A.data() : e.B.data();
}

/* A sum as a scaled number: extended sums may pass double's range. */
static inline xd scaled(double v) { return xd_of(v); }
static inline xd scaled(long double v)
{
    int e;
    const long double m = std::frexp(v, &e);
    return xd{static_cast<double>(m), e};
}

/* Where e^(-(c_g - c_0) x) is below this, a group's terms are bounded
 * through logarithms instead of being formed (they would underflow). */
const double UNDERFLOW_EXPONENT = -700.0;

/* f, S and, where F is not null, F = 1 - S at x > 0 in the arithmetic of
 * Real, whose unit of rounding is unit; false where the error estimate of
 * a sum passes EXPANSION_TOLERANCE relative to it, or where it is not
 * positive. The estimate has two parts: the rounding of the sum itself, two
 * units times the sum of the magnitudes of its terms, and the error of
 * the coefficients, about n units of extended rounding times the
 * magnitudes of the products behind them. */
template <typename Real>
static bool sums(xd &f, xd &S, xd *F, double &log_lead, const expansion &e, double x, double unit)
{
    const int G = static_cast<int>(e.c.size());
    const double c0 = e.c[0];
    const Real X = x;
    const Real *A = coefficients(e, static_cast<const Real *>(nullptr), true);
    const Real *B = coefficients(e, static_cast<const Real *>(nullptr), false);
    Real fs = 0, fa = 0, fm = 0, ss = 0, sa = 0, sm = 0;
    double dropped_f = 0, dropped_s = 0; /* bounds of the groups not formed */
    /* The exponents -(c_g - c_0) x are formed from the exact products
     * c x = hi + lo, so that e^t keeps its relative accuracy for large t. */
    const double hi0 = c0 * x, lo0 = std::fma(c0, x, -hi0);
    for (int g = 0; g < G; ++g) {
        const int o = e.off[g];
        const double hig = e.c[g] * x, lo_g = std::fma(e.c[g], x, -hig);
        const dd d = two_sum(hi0, -hig);
        const double t = d.hi, t_lo = d.lo + (lo0 - lo_g);
        Real pa = 0, pabs = 0, pmag = 0, pb = 0, pbbs = 0, pbmag = 0;
        if (t < UNDERFLOW_EXPONENT) {
            for (int s = e.size[g] - 1; s >= 0; --s) {
                pmag = pmag * X + e.Aa[o + s];
                pbmag = pbmag * X + e.Ba[o + s];
            }
            dropped_f += std::exp(t + std::log(static_cast<double>(pmag)));
            dropped_s += std::exp(t + std::log(static_cast<double>(pbmag)));
            continue;
        }
        for (int s = e.size[g] - 1; s >= 0; --s) {
            pa = pa * X + A[o + s];
            pabs = pabs * X + std::fabs(A[o + s]);
            pmag = pmag * X + e.Aa[o + s];
            pb = pb * X + B[o + s];
            pbbs = pbbs * X + std::fabs(B[o + s]);
            pbmag = pbmag * X + e.Ba[o + s];
        }
        const Real scale = g > 0 ? std::exp(static_cast<Real>(t)) * (1 + static_cast<Real>(t_lo)) : Real(1);
        fs += scale * pa;
        fa += scale * pabs;
        fm += scale * pmag;
        ss += scale * pb;
        sa += scale * pbbs;
        sm += scale * pbmag;
    }
    /* Sums far below 1 relative to the leading exponential say the slowest
     * groups carry no weight; the chain methods handle those. */
    const Real tiny = 1e-250;
    const Real coef_unit = static_cast<Real>(e.n) * EXTENDED_UNIT;
    const Real tol = EXPANSION_TOLERANCE;
    const Real big = std::numeric_limits<Real>::max();
    if (!(fs > tiny) || !(ss > tiny) || !(fm < big) || !(sm < big) ||
        !(2 * unit * fa + coef_unit * fm <= tol * fs) ||
        !(2 * unit * sa + coef_unit * sm <= tol * ss) ||
        !(dropped_f <= 1e-18 * fs) || !(dropped_s <= 1e-18 * ss))
        return false;
    /* Beyond HUGE_EXPONENT the leading exponential has no scaled form (its
     * binary exponent passes a long): it is handed back as a logarithm. */
    log_lead = 0.0;
    xd lead = xd{0.5, 1};
    if (hi0 > HUGE_EXPONENT)
        log_lead = -hi0;
    else
        lead = xd_exp_neg(hi0, lo0);
    f = xd_mul(lead, scaled(fs));
    S = xd_mul(lead, scaled(ss));
    if (F) {
        /* F = sum prob - S from the same terms, with the constant among
         * them. The weights of S, the sums of prob from each phase on, are
         * rounded to double: their errors, up to a unit of double rounding
         * of sum prob and of S, stay in F as they are, and where F is small
         * they decide whether it may be taken from here. */
        const Real l = std::exp(-static_cast<Real>(hi0)) * (1 - static_cast<Real>(lo0));
        const Real Fs = static_cast<Real>(e.total) - l * ss;
        const Real weight_unit = DBL_EPSILON / 2;
        if (!(Fs > 0) ||
            !(2 * unit * (1 + l * sa) + coef_unit * l * sm + weight_unit * (1 + l * ss) <= tol * Fs))
            *F = xd{-1.0, 0};
        else
            *F = xd_of(static_cast<double>(Fs));
    }
    return true;
}

bool expansion_at(xd &f, xd &S, xd *F, double &log_lead, const expansion &e, double x)
{
    /* Double arithmetic first, for its speed; extended arithmetic where that
     * cancels too much and the platform has it; the extended F also where
     * only the double F cancels too much. */
    if (sums<double>(f, S, F, log_lead, e, x, DBL_EPSILON / 2)) {
        if (!F || F->m >= 0.0 || LDBL_MANT_DIG < 64)
            return true;
        xd f2, S2;
        double lead2;
        if (!sums<long double>(f2, S2, F, lead2, e, x, LDBL_EPSILON / 2))
            *F = xd{-1.0, 0};
        return true;
    }
    return LDBL_MANT_DIG >= 64 && sums<long double>(f, S, F, log_lead, e, x, LDBL_EPSILON / 2);
}

}  // namespace exact
