/* poisson_mode.cpp: f, S and F as Poisson mixtures over many steps of the
 * chain at one uniform rate, the weights formed about their mode. */
#include <cfloat>
#include <cmath>
#include <limits>

#include "poisson_mode.h"

namespace exact {
inline namespace EXACT_VARIANT {

/* The chain and its coefficients are those of poisson_mixture.cpp (see
 * there): with Lambda a power of 2 at least the largest rate, v_m the
 * chain's distribution after m steps in which phase j stays with
 * probability 1 - rate_j / Lambda and passes on with rate_j / Lambda,
 *
 *   a_m = sum_j prob_j rate_j v_mj,  s_m = sum_j upper_j v_mj,
 *   b_m = sum_j lower_j v_mj,
 *
 * all of them non-negative. s_m does not grow with m (mass moves down the
 * chain, where upper is smaller), b_m does not shrink, and a_m is at most
 * the largest prob_j rate_j times the mass left in the chain, which does
 * not grow. These bound what the sums leave off on either side:
 *
 *   beyond the last index R taken, the weights fall faster than the
 *   geometric series of ratio lambda / (R + 2), and the coefficients are
 *   at most s_R, flow_max mass_R and the sum of prob;
 *
 *   below the first index L taken, the weights fall faster than the
 *   series of ratio (L - 1) / lambda, and the coefficients are at most
 *   the sum of prob (s_0), the largest a_k with k < L, and b_(L-1).
 *
 * The sums go out from the mode until both remainders are below MODE_TAIL
 * of what they hold: about 9.5 standard deviations (sqrt(lambda)) either
 * side in the body, more in the tails where the value is small beside the
 * weights left off.
 *
 * Rounding. The mode's weight comes from Stirling's series and the
 * deviance of lambda from floor(lambda), both below 0.02 and each rounded
 * once to double, so that their exponential is within 2^-58 of itself
 * (formed in double-double); the weights outward from it and the
 * sums in extended precision, whose roundings (2^-64) are far below
 * double's. The chain's steps are those of poisson_mixture.cpp: every entry
 * of a step is a sum of non-negative terms, its share that stays taken
 * exactly as hi + lo, so that m steps move an entry by at most 2m units of
 * double rounding and, as the roundings go either way, by some sqrt(m) in
 * practice; each coefficient adds a rounding of its own, and the sums
 * average these over the terms they take. Beyond MODE_MAX_LAMBDA steps
 * the same steps run in long double (poisson_mode_wide), where its 64-bit
 * significand makes each rounding 2^-64. Where long double is double the
 * weights and sums carry double's units too, and the wide form is not
 * used. */

namespace {

/* 2 pi as hi + lo */
const double TWO_PI_HI = 6.283185307179586;
const double TWO_PI_LO = 2.4492935982947064e-16;

/* v (hi + lo) + in, the product taken exactly before the one rounding of
 * the sum, as in poisson_mixture.cpp; in long double the product with hi
 * is rounded once (2^-64), that with lo added to the rest. */
inline double mode_stay_step(double v, double hi, double lo, double in)
{
    const dd t = two_prod(v, hi);
    return t.hi + ((t.lo + v * lo) + in);
}

inline long double mode_stay_step(long double v, long double hi, long double lo, long double in)
{
    return v * hi + (v * lo + in);
}

/* 1 - r as hi + lo with hi rounded and lo exact */
inline void split_stay(double r, double &hi, double &lo)
{
    const dd st = two_sum(1.0, -r);
    hi = st.hi;
    lo = st.lo;
}

/* in long double, hi = 1 - r rounded; 1 - hi and (1 - hi) - r are
 * differences of numbers within a factor 2 of each other, both exact */
inline void split_stay(double r, long double &hi, long double &lo)
{
    const long double rl = r;
    hi = 1.0L - rl;
    lo = (1.0L - hi) - rl;
}

/* The coefficients for m = p.done..top, and the chain after top + 1 steps,
 * in one pass over the phases from the last down (v[j - 1] is still the
 * previous step's where v[j] takes it). */
template <bool WF, typename T>
void mode_steps(poisson_mode_of<T> &p, int top)
{
    const int n = p.n;
    T *v = p.v.data();
    const T *stay = p.stay.data(), *stay_lo = p.stay_lo.data(), *pass = p.pass.data();
    const T *flow = p.flow.data(), *upper = p.upper.data(), *lower = p.lower.data();
    for (int m = p.done; m <= top; ++m) {
        T a = 0, s = 0, b = 0, mass = 0;
        if (WF) {
            /* the phase after the last holds what has left the chain */
            b = lower[n] * v[n];
            v[n] = v[n] + v[n - 1] * pass[n - 1];
        }
        for (int j = std::min(n - 1, m + 1); j > 0; --j) {
            const T old = v[j];
            a += flow[j] * old;
            s += upper[j] * old;
            if (WF)
                b += lower[j] * old;
            mass += old;
            v[j] = mode_stay_step(old, stay[j], stay_lo[j], v[j - 1] * pass[j - 1]);
        }
        const T old = v[0];
        a += flow[0] * old;
        s += upper[0] * old;
        mass += old;
        v[0] = mode_stay_step(old, stay[0], stay_lo[0], T(0));
        p.a[m] = a;
        p.s[m] = s;
        if (WF)
            p.b[m] = b;
        p.mass[m] = mass;
        p.amax[m] = m > 0 ? std::max(p.amax[m - 1], a) : a;
    }
    p.done = top + 1;
}

template <typename T>
void mode_extend(poisson_mode_of<T> &p, int top)
{
    const std::size_t len = static_cast<std::size_t>(top) + 1;
    if (p.a.size() < len) {
        const std::size_t grown = std::max(len, 2 * p.a.size());
        p.a.resize(grown);
        p.s.resize(grown);
        p.mass.resize(grown);
        p.amax.resize(grown);
        if (p.has_F)
            p.b.resize(grown);
    }
    p.has_F ? mode_steps<true, T>(p, top) : mode_steps<false, T>(p, top);
}

/* The terms the sums may take either side of the mode at lambda. */
int mode_window(double lambda)
{
    return static_cast<int>(MODE_MAX_SIGMAS * std::sqrt(lambda)) + MODE_EXTRA_TERMS;
}

/* A positive extended value as a scaled number, rounded once. */
xd xd_of_extended(long double v)
{
    int e;
    const long double m = std::frexp(v, &e);
    return xd_norm(static_cast<double>(m), e);
}

}  // namespace

dd poisson_mode_weight(double lambda)
{
    const double m = std::floor(lambda);
    const double delta = lambda - m; /* exact */
    const double t = delta / lambda;
    /* lambda - m + m log(m / lambda) = lambda (t + (1 - t) log(1 - t))
     * = delta t sum_(k >= 2) t^(k-2) / (k (k - 1)), t < 1/64: the terms
     * past t^12 are below 2^-72 of the first */
    double series = 0.0;
    for (int k = 14; k >= 2; --k)
        series = series * t + 1.0 / (k * (k - 1.0));
    const double bd0 = delta * t * series;
    /* log m! - (m log m - m + log(2 pi m) / 2), m >= 64: the next term of
     * the series is below 10^-20 */
    const double r = 1.0 / m, r2 = r * r;
    const double stirling =
        r * (1.0 / 12 - r2 * (1.0 / 360 - r2 * (1.0 / 1260 - r2 * (1.0 / 1680 - r2 / 1188))));
    /* w = e^(-(bd0 + stirling)) / sqrt(2 pi m) */
    const dd e = dd_exp(-(bd0 + stirling), 0.0);
    const dd q = dd_mul_d(dd{TWO_PI_HI, TWO_PI_LO}, m);
    const double s = std::sqrt(q.hi);
    const dd ss = two_prod(s, s);
    const dd root = two_sum(s, (((q.hi - ss.hi) - ss.lo) + q.lo) / (2.0 * s));
    return dd_div(e, root);
}

template <typename T>
void poisson_mode_prepare(poisson_mode_of<T> &p, const double *rate, int n, const double *flow,
                          const double *upper, const double *lower, bool want_F)
{
    p.state = MODE_UNUSABLE;
    const bool wide = sizeof(T) > sizeof(double);
    if (wide && !MODE_HAS_WIDE)
        return;
    p.lambda_min = wide ? MODE_MAX_LAMBDA : MODE_MIN_LAMBDA;
    p.lambda_max = wide ? MODE_WIDE_MAX_LAMBDA : MODE_MAX_LAMBDA;
    p.step_cost = wide ? MODE_WIDE_STEP_COST : MODE_STEP_COST;
    p.n = n;
    p.has_F = want_F;
    p.states = want_F ? n + 1 : n;
    double rmax = 0.0, rmin = HUGE_VAL;
    for (int j = 0; j < n; ++j) {
        rmax = std::max(rmax, rate[j]);
        rmin = std::min(rmin, rate[j]);
    }
    if (n < 2 || !(rmax > 0.0) || !(rmax <= 0x1p1000))
        return;
    int k;
    std::frexp(rmax, &k);
    p.rate_scale = std::ldexp(1.0, k) == 2.0 * rmax ? rmax : std::ldexp(1.0, k);
    /* every share passed on is a normal double, rate / Lambda exactly */
    if (!(rmin >= 0x1p-1000 * p.rate_scale))
        return;
    p.stay.resize(p.states);
    p.stay_lo.resize(p.states);
    p.pass.resize(p.states);
    p.flow.resize(n);
    p.upper.resize(n);
    p.lower.resize(p.states);
    T fmax = 0;
    for (int j = 0; j < n; ++j) {
        const double r = rate[j] / p.rate_scale;
        p.pass[j] = r;
        split_stay(r, p.stay[j], p.stay_lo[j]);
        p.flow[j] = flow[j];
        p.upper[j] = upper[j];
        fmax = std::max(fmax, p.flow[j]);
    }
    for (int j = 0; j < p.states; ++j)
        p.lower[j] = lower[j];
    if (want_F) {
        p.pass[n] = 0;
        p.stay[n] = 1;
        p.stay_lo[n] = 0;
    }
    p.flow_max = fmax;
    p.upper0 = upper[0];
    p.total = lower[n];
    p.v.assign(p.states, 0);
    p.v[0] = 1;
    p.done = 0;
    p.a.clear();
    p.s.clear();
    p.b.clear();
    p.mass.clear();
    p.amax.clear();
    p.state = MODE_USABLE;
}

template <typename T>
double poisson_mode_cost(const poisson_mode_of<T> &p, double x)
{
    if (p.state != MODE_USABLE)
        return HUGE_VAL;
    const double lambda = p.rate_scale * x;
    if (!(lambda >= p.lambda_min) || !(lambda <= p.lambda_max))
        return HUGE_VAL;
    const double sigma = std::sqrt(lambda);
    const double top = lambda + mode_window(lambda);
    if (!((top + 1) * p.states <= MODE_MAX_WORK))
        return HUGE_VAL;
    /* the steps to the body's reach, and the body's terms */
    return p.step_cost * (lambda + 12.0 * sigma + 1) * p.states + 4.0 * 20.0 * sigma;
}

template <typename T>
bool poisson_mode_at(xd &f, xd &S, xd &F, bool &have_F, poisson_mode_of<T> &p, double x,
                     unsigned long long &steps)
{
    const double lambda = p.rate_scale * x;
    const int m0 = static_cast<int>(std::floor(lambda));
    const int reach = mode_window(lambda);
    const int right_end = m0 + reach, left_end = std::max(0, m0 - reach);
    const dd w_mode = poisson_mode_weight(lambda);
    const long double L = lambda, w0 = static_cast<long double>(w_mode.hi) + w_mode.lo;
    const long double eps = MODE_TAIL;
    const bool WF = p.has_F;
    long double sf = 0, ss = 0, sb = 0;
    const int done_before = p.done;
    /* from the mode up */
    long double w = w0;
    bool met = false;
    int m = m0;
    for (;; ++m) {
        if (m >= p.done)
            mode_extend(p, std::min(right_end, std::max(m + 255, p.done + p.done / 4)));
        sf += w * p.a[m];
        ss += w * p.s[m];
        if (WF)
            sb += w * p.b[m];
        const long double wn = w * L / (m + 1);
        /* what is left beyond m, per unit of the largest coefficient */
        const long double rem = wn / (1 - L / (m + 2));
        if (p.flow_max * p.mass[m] * rem <= eps * sf && p.s[m] * rem <= eps * ss &&
            (!WF || p.total * rem <= eps * sb)) {
            met = true;
            break;
        }
        if (m == right_end)
            break;
        w = wn;
    }
    steps += static_cast<unsigned long long>(m - m0 + 1) +
             static_cast<unsigned long long>(p.done - done_before) * p.states;
    if (!met)
        return false;
    /* from the mode down */
    met = m0 == 0;
    w = w0;
    int k = m0;
    while (k > 0) {
        w = w * k / L; /* the weight of k - 1 */
        --k;
        sf += w * p.a[k];
        ss += w * p.s[k];
        if (WF)
            sb += w * p.b[k];
        if (k == 0) {
            met = true;
            break;
        }
        const long double wn = w * k / L;
        const long double rem = wn / (1 - (k - 1) / L);
        if (p.amax[k - 1] * rem <= eps * sf && p.upper0 * rem <= eps * ss &&
            (!WF || p.b[k - 1] * rem <= eps * sb)) {
            met = true;
            break;
        }
        if (k == left_end)
            break;
    }
    steps += static_cast<unsigned long long>(m0 - k);
    if (!met)
        return false;
    /* The chain's entries are doubles: an entry that falls below the
     * normal range loses digits, by at most 2^-1075 absolutely a step, and
     * as every step moves the mass without adding to it, these losses add
     * up to at most steps times states times 2^-1075 in any coefficient.
     * Values of 2^-900 and more (relative to the largest prob_j rate_j for
     * f, to the sum of prob for F) keep all their digits; smaller ones are
     * left to the other methods. */
    const long double tiny = MODE_MIN_VALUE;
    if (!(sf >= p.flow_max * tiny) || !(ss >= tiny))
        return false;
    have_F = WF && ss >= 0.5;
    if (have_F && !(sb >= p.total * tiny))
        return false;
    f = xd_of_extended(sf);
    S = xd_of_extended(ss);
    if (have_F)
        F = xd_of_extended(sb);
    return true;
}

template void poisson_mode_prepare(poisson_mode &, const double *, int, const double *, const double *,
                                   const double *, bool);
template void poisson_mode_prepare(poisson_mode_wide &, const double *, int, const double *, const double *,
                                   const double *, bool);
template double poisson_mode_cost(const poisson_mode &, double);
template double poisson_mode_cost(const poisson_mode_wide &, double);
template bool poisson_mode_at(xd &, xd &, xd &, bool &, poisson_mode &, double, unsigned long long &);
template bool poisson_mode_at(xd &, xd &, xd &, bool &, poisson_mode_wide &, double, unsigned long long &);

}  // namespace EXACT_VARIANT
}  // namespace exact
