/* lower_series.cpp: the distribution function near 0 as a power series in x,
 * prepared once per parameter set. */
#include <cfloat>
#include <cmath>

#include "exact_internal.h"

namespace exact {
inline namespace EXACT_VARIANT {

/* With the rates divided by sigma, a power of 2 at least the largest of
 * them (so r_i = rate_i / sigma <= 1, exactly), and y = sigma x, the sum of
 * the first k phases has
 *
 *   F_k = r_1 ... r_k  sum_(m >= 0) (-1)^m h_m(r_1, ..., r_k) y^(k+m) / (k+m)!,
 *
 * h_m the complete symmetric polynomial of degree m (from the Laplace
 * transform prod r_i / (s + r_i) / s). Since h_m <= C(m+k-1, m), the
 * magnitudes of the terms of F_k add up to at most its first term times
 * e^y, while F_k itself is at least its first term times e^(-y): the terms
 * cancel by at most e^(2y), for every k. F = sum_k prob_k F_k is then one
 * polynomial in y whose coefficients are prepared in double-double, and
 * where y is small it is summed by the compensated Horner scheme, whose
 * error is a unit of rounding plus the square of one times that growth:
 * F to a few units near 0, where the sums over the exponentials cancel.
 *
 * Truncating F_k after m = M leaves at most its first term times
 * y^(M+1) / (M+1)! e^y, so that F keeps all of its digits with M terms
 * past the last phase when e^(2y) y^(M+1) / (M+1)! is below
 * LOWER_SERIES_TAIL. */

namespace {

const double LOWER_SERIES_TAIL = 0x1p-66;

/* The smallest M at which the series truncated after the M-th power past
 * the last phase keeps F's digits for every y <= reach. */
int tail_terms_for(double reach)
{
    double t = std::exp(2.0 * reach) * reach; /* e^(2y) y^(M+1) / (M+1)! at M = 0 */
    int M = 0;
    while (t > LOWER_SERIES_TAIL) {
        ++M;
        t *= reach / (M + 1);
    }
    return M;
}

/* v 2^e as a double-double; 0 below the doubles' range, Inf above it. A
 * term below
 * 2^-1060 of the first coefficient adds at most 2^-1060 y^(n+M) <= 2^-800
 * of the first term to F (n <= 64, y <= 4), and F is at least the first
 * term times e^-4: no such term can matter. */
dd scaled_dd(dd v, long e)
{
    if (v.hi == 0.0)
        return v;
    int k;
    std::frexp(v.hi, &k);
    if (e + k < -1060)
        return dd{0.0, 0.0};
    const int s = static_cast<int>(std::max(-3000L, std::min(3000L, e)));
    return dd{std::ldexp(v.hi, s), std::ldexp(v.lo, s)};
}

}  // namespace

/* Contract: prob and rate are those of a Coxian whose last phase has
 * prob > 0, n phases. Leaves s unusable above LOWER_SERIES_MAX_PHASES
 * phases, where a scaled rate leaves the normal doubles, or where a
 * coefficient relative to the first is beyond the doubles. */
void lower_series_prepare(lower_series &s, const double *prob, const double *rate, int n)
{
    s.state = LOWER_SERIES_UNUSABLE;
    if (n > LOWER_SERIES_MAX_PHASES)
        return;
    int k0 = 0;
    while (k0 < n && !(prob[k0] > 0.0))
        ++k0;
    if (k0 == n)
        return;
    double rmax = 0.0;
    for (int i = 0; i < n; ++i)
        rmax = std::max(rmax, rate[i]);
    int es;
    if (std::frexp(rmax, &es) == 0.5)
        --es; /* rmax is a power of 2: sigma is rmax itself */
    const double sigma = std::ldexp(1.0, es);
    if (!std::isfinite(sigma))
        return;
    std::vector<double> r(n);
    for (int i = 0; i < n; ++i) {
        r[i] = rate[i] / sigma;
        if (!(r[i] >= DBL_MIN))
            return;
    }
    const int first = k0 + 1;           /* the lowest power of y in F */
    const int M = tail_terms_for(LOWER_SERIES_REACH);
    const int top = n + M;              /* the highest power kept */
    const int count = top - first + 1;

    /* first! / j! for j = first..top */
    std::vector<xdd> down(count);
    xdd q{dd{1.0, 0.0}, 0};
    for (int j = first; j <= top; ++j) {
        if (j > first) {
            q.m = dd_div_d(q.m, static_cast<double>(j));
            xdd_renorm(q);
        }
        down[j - first] = q;
    }

    /* h_m(r_1..r_k), m = 0..M, updated phase by phase; the coefficients of
     * y^j relative to the first phase's, prob_first r_1 ... r_first /
     * first!, accumulated in double-double */
    std::vector<dd> h(M + 1, dd{0.0, 0.0});
    h[0] = dd{1.0, 0.0};
    std::vector<dd> d(count, dd{0.0, 0.0});
    xdd lead{dd{1.0, 0.0}, 0};  /* r_1 ... r_first */
    xdd part{dd{1.0, 0.0}, 0};  /* r_(first+1) ... r_k */
    double dmax = 0.0;
    for (int k = 1; k <= n; ++k) {
        const double rk = r[k - 1];
        for (int m = 1; m <= M; ++m)
            h[m] = dd_add(h[m], dd_mul_d(h[m - 1], rk));
        if (k <= first) {
            lead.m = dd_mul_d(lead.m, rk);
            xdd_renorm(lead);
        } else {
            part.m = dd_mul_d(part.m, rk);
            xdd_renorm(part);
        }
        if (k < first || !(prob[k - 1] > 0.0))
            continue;
        const dd a = dd_mul(dd_div(dd{prob[k - 1], 0.0}, dd{prob[k0], 0.0}), part.m);
        for (int m = 0; m <= M; ++m) {
            const xdd &b = down[k + m - first];
            dd t = dd_mul(dd_mul(a, b.m), h[m]);
            t = scaled_dd(t, part.e + b.e);
            if (m & 1)
                t = dd{-t.hi, -t.lo};
            d[k + m - first] = dd_add(d[k + m - first], t);
        }
    }
    for (int i = 0; i < count; ++i) {
        if (!std::isfinite(d[i].hi))
            return;
        dmax = std::max(dmax, std::fabs(d[i].hi));
    }
    /* the first coefficient: prob_first r_1 ... r_first / first! */
    xdd lc = lead;
    lc.m = dd_mul_d(lc.m, prob[k0]);
    xdd_renorm(lc);
    xdd inv{dd{1.0, 0.0}, 0};
    for (int j = 2; j <= first; ++j) {
        inv.m = dd_div_d(inv.m, static_cast<double>(j));
        xdd_renorm(inv);
    }
    lc.m = dd_mul(lc.m, inv.m);
    lc.e += inv.e;
    s.lead = xdd_round(lc);
    s.first = first;
    s.sigma_exp = es;
    s.coef = d;
    s.coef_max = dmax;
    for (int t = 0; t < LOWER_SERIES_LEVELS; ++t)
        s.top[t] = n + tail_terms_for(std::ldexp(LOWER_SERIES_REACH, -t));
    s.state = LOWER_SERIES_USABLE;
}

/* Contract: s was prepared and is usable, x > 0 finite. */
lower_series_point lower_series_locate(const lower_series &s, double x)
{
    lower_series_point pt;
    int ex;
    pt.mx = fast_frexp(x, ex);
    pt.ey = static_cast<long>(ex) + s.sigma_exp;
    pt.y = fast_ldexp(pt.mx, pt.ey);
    pt.count = 0;
    if (!(pt.y <= LOWER_SERIES_REACH))
        return pt;
    /* Below the normal doubles y is rounded, or 0; its powers are then
     * negligible beside the first term when no coefficient is large. */
    if (pt.ey < -1000 && !(s.coef_max <= 0x1p40))
        return pt;
    int t = 0;
    double reach = 0.5 * LOWER_SERIES_REACH;
    while (t + 1 < LOWER_SERIES_LEVELS && pt.y <= reach) {
        ++t;
        reach *= 0.5;
    }
    pt.count = s.top[t] - s.first + 1;
    return pt;
}

/* Contract: pt is lower_series_locate's for x, with a count above 0. Writes
 * F(x) and returns true; false, leaving F, where the sum is not positive. */
bool lower_series_at(xd &F, const lower_series &s, const lower_series_point &pt, work &w)
{
    const int count = pt.count;
    const double y = pt.y;
    const dd *c = s.coef.data();
    /* compensated Horner: acc carries the sum, err the rounding errors of
     * every step and the coefficients' low parts, multiplied on alongside */
    double acc = c[count - 1].hi, err = c[count - 1].lo;
    for (int i = count - 2; i >= 0; --i) {
        const dd p = two_prod(acc, y);
        const dd u = two_sum(p.hi, c[i].hi);
        acc = u.hi;
        err = err * y + (p.lo + u.lo + c[i].lo);
    }
    const double P = acc + err;
    w.steps += static_cast<unsigned long long>(count);
    if (!(P > 0.0))
        return false;
    const double power = std::pow(pt.mx, static_cast<double>(s.first));
    F = xd_mul(s.lead, xd_norm(power * P, pt.ey * s.first));
    return true;
}

}  // namespace EXACT_VARIANT
}  // namespace exact
