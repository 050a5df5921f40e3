/* quantile.cpp: coxian_quantile, the quantiles of a Coxian distribution by
 * a safeguarded Newton iteration on the logarithm of one of its tails, each
 * evaluation a call of the exact engine on all the points still searching.
 *
 * Each point searches on the tail that is at most 1/2 at its quantile (the
 * other is 1 minus it, and near 1 it has no digits to compare): the lower
 * tail F solved as log F(x) = r in z = log x, where log F grows about
 * linearly (F is a power of x near 0); the upper tail S solved as
 * log S(x) = r in x, where log S falls about linearly (with slope minus the
 * hazard). g, the difference from r signed to grow with x, is kept negative
 * at the lower end of a bracket and non-negative at its upper end. Newton's
 * step is taken where it stays inside the bracket and is at most half the
 * step before the last, as in the safeguarded Newton of Numerical Recipes
 * (rtsafe); the bracket is bisected otherwise, at its geometric mean while
 * its ends are more than a factor 2 apart. Where the engine's rounding
 * keeps a short Newton step from halving, the step is taken twice over,
 * across the quantile, at most every other time, so that the bracket closes
 * from both sides. A point is done when g is within a few rounding units,
 * when Newton's step is within a few units of the last place of x (or,
 * converging quadratically, the next one would be below the rounding
 * unit), or when the bracket is that narrow. Bisection alone ends in about
 * 75 rounds; Newton's steps take 2 to 5 from the first guesses, a gamma
 * distribution of the same mean and variance in the body and the forms of
 * the tails beyond.
 *
 * The first bracket comes from bounds that hold for every Coxian: the time
 * is at least its first phase, and at least the sum of the phases up to the
 * first one it can end after, whose distribution function lies below
 * prod rate x^m / m!; it is at most the sum of all the phases it can reach,
 * each at most an exponential time at the smallest of their rates, a gamma
 * time whose tails are bounded in closed form. The bounds are widened by a
 * relative 2^-20, for the rounding of the engine and of the bounds; should
 * an end that was never evaluated still prove wrong when the bracket has
 * closed on it, it is moved out and the search goes on. */
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <new>
#include <vector>

#include "coxian_quantile.h"

namespace {

const double INF = std::numeric_limits<double>::infinity();
const double NaN = std::numeric_limits<double>::quiet_NaN();
const double LN2 = 0.693147180559945309417;
const double UNIT = DBL_EPSILON / 2; /* the rounding unit */

/* log x for the bisection of a bracket whose end is 0 or Inf: a little
 * beyond the smallest positive and the largest double. */
const double Z_MIN = -745.2;
const double Z_MAX = 709.8;

/* The relative amount by which the bounds of the first bracket are
 * widened, and the number of times an end that proved wrong is moved out
 * (by 16 times as much each time) before it is taken to 0 or Inf. */
const double WIDEN = 9.5367431640625e-07; /* 2^-20 */
const int WIDEN_TIMES = 4;

/* Engine work, in points times phases, between polls; every round of a
 * search over long chains polls. */
const double POLL_WORK = 131072.0;
const int POLL_PHASES = 64;

/* A search that has not ended after this many rounds is given up (a
 * bisection alone ends in about 75). */
const int MAX_ROUNDS = 400;

enum { LOWER_REGION = 0, UPPER_REGION = 1 };

/* The distribution as the bounds and the first guesses need it. */
struct summary {
    int reach;           /* phases up to the last one it can end after */
    int first;           /* the first phase it can end after, from 1 */
    double rate0;        /* the first phase's rate */
    double log_rate0;
    double rate_min;     /* the smallest rate among the reachable phases */
    double log_rate_min;
    double head;         /* sum of log rate over the first `first` phases */
    double log_prob_first;
    double log_fact_first, log_fact_reach; /* log first!, log reach! */
    double mean;
    double shape, scale; /* the gamma distribution of the same mean and variance */
};

/* log m! for m >= 0: summed up to 64, Stirling's series beyond (its error
 * there is below 1e-17 relative). */
double log_factorial(double m)
{
    if (m <= 64) {
        double s = 0.0;
        for (int j = 2; j <= static_cast<int>(m); ++j)
            s += std::log(static_cast<double>(j));
        return s;
    }
    const double r = 1.0 / m, r2 = r * r;
    return (m + 0.5) * std::log(m) - m + 0.91893853320467274178 +
           r * (1.0 / 12 - r2 * (1.0 / 360 - r2 / 1260));
}

summary summarise(const double *prob, const double *rate, int pn)
{
    summary s;
    int last = pn - 1;
    while (last > 0 && !(prob[last] > 0.0))
        --last;
    int first = 0;
    while (first < last && !(prob[first] > 0.0))
        ++first;
    s.reach = last + 1;
    s.first = first + 1;
    s.rate0 = rate[0];
    s.log_rate0 = std::log(rate[0]);
    s.rate_min = *std::min_element(rate, rate + s.reach);
    s.log_rate_min = std::log(s.rate_min);
    s.head = 0.0;
    for (int j = 0; j <= first; ++j)
        s.head += std::log(rate[j]);
    s.log_prob_first = std::log(prob[first]);
    s.log_fact_first = log_factorial(s.first);
    s.log_fact_reach = log_factorial(s.reach);
    /* The mean and the second moment, over where the chain ends: the sum
     * of k phases has mean sum 1/rate_j and second moment
     * sum 1/rate_j^2 + (sum 1/rate_j)^2. */
    double m1 = 0.0, v = 0.0, mean = 0.0, second = 0.0;
    for (int k = 0; k <= last; ++k) {
        const double w = 1.0 / rate[k];
        m1 += w;
        v += w * w;
        mean += prob[k] * m1;
        second += prob[k] * (v + m1 * m1);
    }
    s.mean = mean;
    const double var = second - mean * mean;
    if (var > 1e-12 * mean * mean && std::isfinite(var)) {
        s.shape = mean * mean / var;
        s.scale = var / mean;
    } else {
        s.shape = s.scale = NaN;
    }
    return s;
}

/* The standard normal quantile at e^r, r < 0, to about 1e-9 relative
 * (Acklam's rational approximations), for first guesses only. */
double normal_quantile(double r)
{
    const double p = std::exp(r);
    if (p < 0.02425) {
        const double q = std::sqrt(-2 * r);
        return (((((-7.784894002430293e-03 * q - 3.223964580411365e-01) * q - 2.400758277161838e+00) * q -
                  2.549732539343734e+00) * q + 4.374664141464968e+00) * q + 2.938163982698783e+00) /
               ((((7.784695709041462e-03 * q + 3.224671290700398e-01) * q + 2.445134137142996e+00) * q +
                 3.754408661907416e+00) * q + 1);
    }
    const double q = p - 0.5, t = q * q;
    return (((((-3.969683028665376e+01 * t + 2.209460984245205e+02) * t - 2.759285104469687e+02) * t +
              1.383577518672690e+02) * t - 3.066479806614716e+01) * t + 2.506628277459239e+00) * q /
           (((((-5.447609879822406e+01 * t + 1.615858368580409e+02) * t - 1.556989798598866e+02) * t +
              6.680131188771972e+01) * t - 1.328068155288572e+01) * t + 1);
}

/* The quantile of the gamma distribution of the Coxian's mean and
 * variance where its normal score is z, by Wilson and Hilferty's cube;
 * NaN where that has no positive value. */
double gamma_guess(const summary &d, double z)
{
    const double a = d.shape;
    const double c = 1 - 1 / (9 * a) + z / (3 * std::sqrt(a));
    return c > 0 ? a * d.scale * c * c * c : NaN;
}

/* Log tail probabilities down to which the gamma guess is taken; beyond,
 * the tails' own forms. */
const double GUESS_BODY = -10.0;

/* log(1 - e^a) for a < 0, keeping its digits at both ends. */
double log1mexp(double a) { return a > -LN2 ? std::log(-std::expm1(a)) : std::log1p(-std::exp(a)); }

/* The search at one point. */
struct search {
    double r;          /* log of the region's tail at the quantile */
    double target;     /* the same on the natural scale, where that is a
                          normal double and so the tail is compared there */
    double tol;        /* |g| up to which a point is taken */
    double x;          /* the point to evaluate next */
    double lo, hi;     /* the bracket */
    double glo, ghi;   /* g at its ends; NaN at a bound not yet evaluated */
    double step1, step2; /* the last two steps, in log x */
    int widened;       /* how often an end proved wrong */
    bool across;       /* the last step was taken across the quantile */
    bool newton;       /* the last step was Newton's */
    int rounds;
    unsigned char region;
    bool natural;      /* the tail is evaluated on the natural scale */
};

/* The point halfway across the bracket: geometrically while its ends are
 * more than a factor 2 apart, strictly inside it. */
double midpoint(double lo, double hi)
{
    double m;
    if (lo > 0 && hi <= 2 * lo) {
        m = lo + 0.5 * (hi - lo);
    } else {
        const double zl = lo > 0 ? std::log(lo) : Z_MIN, zh = hi < INF ? std::log(hi) : Z_MAX;
        m = std::exp(0.5 * (zl + zh));
    }
    if (!(m > lo))
        m = std::nextafter(lo, INF);
    if (!(m < hi))
        m = std::nextafter(hi, 0.0);
    return m;
}

/* Whether the bracket is a few units of the last place wide: its ends
 * neighbours, or, among normal doubles, within 2^-51 of each other. */
bool narrow(double lo, double hi)
{
    if (hi == INF)
        return lo == DBL_MAX;
    return hi <= std::nextafter(lo, INF) || (lo >= DBL_MIN && hi - lo <= 2 * DBL_EPSILON * hi);
}

/* Sets up the search for one probability strictly inside (0, 1): a is its
 * logarithm on the tail asked for (lower when lower is set), p its natural
 * value where that was given. Returns false, with the quantile in *out,
 * where the bounds alone give it: Inf where even the lower bound is past
 * the largest double, the smallest positive double where even the upper
 * bound is below it. */
bool start(search &s, double a, double p, bool given_natural, bool lower, const summary &d, double *out)
{
    /* The logarithms of both tails at the quantile. */
    const double other = log1mexp(a);
    const double log_F = lower ? a : other, log_S = lower ? other : a;
    s.region = log_F <= -LN2 ? LOWER_REGION : UPPER_REGION;
    s.r = s.region == LOWER_REGION ? log_F : log_S;
    const bool asked = (s.region == LOWER_REGION) == lower;
    /* The region's tail on the natural scale: p itself, 1 - p (exact for
     * p >= 1/2), or from the logarithm. */
    double t;
    if (given_natural)
        t = asked ? p : 0.5 - p + 0.5;
    else
        t = asked ? std::exp(a) : -std::expm1(a);
    s.natural = t >= DBL_MIN;
    s.target = t;
    /* A few rounding units of the tail, relative: on the natural scale at
     * once, on the log scale as an absolute amount of its logarithm. */
    s.tol = 4 * UNIT * (s.natural ? 1.0 : std::fabs(s.r));

    double lo, hi, x;
    if (s.region == LOWER_REGION) {
        const double r = s.r;
        /* F(x) <= 1 - e^(-rate0 x), and F(x) <= prod_(j<=m) rate_j x^m / m!. */
        const double lA = r < -30 ? r + 0.5 * std::exp(r) : std::log(-std::log1p(-std::exp(r)));
        const double z_lo = std::max(lA - d.log_rate0, (r + d.log_fact_first - d.head) / d.first);
        /* A gamma time of `reach` phases at the smallest rate has F(y) >=
         * e^(-y) y^L / L! >= e^(-L) y^L / L! for y <= L, and F(L) > 1/2. */
        const double L = d.reach;
        const double y = std::min(L, std::exp((r + d.log_fact_reach) / L + 1));
        const double z_hi = std::log(y) - d.log_rate_min;
        lo = std::exp(z_lo) * (1 - WIDEN);
        hi = std::exp(z_hi) * (1 + WIDEN);
        /* The first guess: the gamma distribution's quantile in the body,
         * the leading power of F near 0 beyond. */
        const double body = r >= GUESS_BODY ? gamma_guess(d, normal_quantile(r)) : NaN;
        x = body > 0 ? body : std::exp((r + d.log_fact_first - d.head - d.log_prob_first) / d.first);
    } else {
        const double q = -s.r; /* > ln 2 */
        /* S(x) >= e^(-rate0 x); a gamma time of L phases at the smallest
         * rate has S(y) <= (y / L)^L e^(L - y) for y >= L, below e^(-q)
         * from y = 2 (L + q) down to where y = L + q + L log(y / L). */
        const double L = d.reach;
        double y = 2 * (L + q);
        for (int i = 0; i < 3; ++i)
            y = L + q + L * std::log(y / L);
        lo = q / d.rate0 * (1 - WIDEN);
        hi = y / d.rate_min * (1 + WIDEN);
        /* The first guess: the gamma distribution's quantile in the body,
         * and beyond it a tail that falls at the smallest rate. */
        x = gamma_guess(d, -normal_quantile(std::max(s.r, GUESS_BODY)));
        if (!(x > 0))
            x = d.mean;
        x += std::max(0.0, q + GUESS_BODY) / d.rate_min;
    }
    if (lo > DBL_MAX) {
        *out = INF;
        return false;
    }
    if (!(hi >= std::numeric_limits<double>::denorm_min())) {
        *out = std::numeric_limits<double>::denorm_min();
        return false;
    }
    if (!(lo > 0) || lo < DBL_MIN) {
        lo = 0.0;
        s.glo = -INF;
    } else {
        s.glo = NaN;
    }
    if (!(hi < INF) || hi > DBL_MAX) {
        hi = INF;
        s.ghi = INF;
    } else {
        s.ghi = NaN;
    }
    if (!(lo < hi)) {
        /* Rounding of the bounds where both are nearly the quantile (one
         * phase): a bracket around them both. */
        const double m = std::max(lo, std::min(hi, DBL_MAX));
        lo = m * (1 - WIDEN);
        hi = std::min(m * (1 + WIDEN), DBL_MAX);
        s.glo = s.ghi = NaN;
    }
    s.lo = lo;
    s.hi = hi;
    s.x = x > lo && x < hi ? x : midpoint(lo, hi);
    const double zl = lo > 0 ? std::log(lo) : Z_MIN, zh = hi < INF ? std::log(hi) : Z_MAX;
    s.step1 = s.step2 = zh - zl;
    s.widened = 0;
    s.across = false;
    s.newton = false;
    s.rounds = 0;
    return true;
}

/* How far an end that proved wrong is moved out, relative, the k-th time. */
double widening(int k) { return WIDEN * std::ldexp(1.0, 4 * k); }

/* The quantile a search that has ended takes from its bracket: the end
 * where g is nearer 0 (Inf past the largest double). */
double settle(const search &s)
{
    if (s.hi == INF)
        return INF;
    if (s.lo == 0)
        return s.hi;
    const double a = std::fabs(s.glo), b = std::fabs(s.ghi);
    if (std::isnan(a))
        return s.hi;
    if (std::isnan(b))
        return s.lo;
    return a < b ? s.lo : s.hi;
}

enum { SEARCHING = 0, DONE = 1, FAILED = 2 };

/* One step of a search, given the region's tail at s.x (on the scale
 * s.natural says) and log f there. Writes the quantile to *out when the
 * search ends. */
int step(search &s, double tail, double log_f, double *out)
{
    const double x = s.x;
    double g, log_tail;
    if (s.natural) {
        log_tail = tail > 0 ? std::log(tail) : -INF;
        g = tail > 0 ? std::log(tail / s.target) : tail == 0 ? -INF : NaN;
    } else {
        log_tail = tail;
        g = tail - s.r;
    }
    if (s.region == UPPER_REGION)
        g = -g;
    if (std::isnan(g)) {
        *out = NaN;
        return FAILED;
    }
    if (std::fabs(g) <= s.tol) {
        *out = x;
        return DONE;
    }
    /* The bracket. Where x was an end not yet evaluated and g shows the
     * quantile beyond it, that end is moved out. */
    if (g < 0) {
        s.lo = x;
        s.glo = g;
        if (s.hi <= x) {
            s.ghi = NaN;
            if (s.widened >= WIDEN_TIMES) {
                s.hi = INF;
                s.ghi = INF;
            } else {
                s.hi = x * (1 + widening(++s.widened));
                if (!(s.hi <= DBL_MAX)) {
                    s.hi = INF;
                    s.ghi = INF;
                }
            }
        }
    } else {
        s.hi = x;
        s.ghi = g;
        if (s.lo >= x) {
            s.glo = NaN;
            if (s.widened >= WIDEN_TIMES)
                s.lo = 0.0;
            else
                s.lo = x * (1 - widening(++s.widened));
            if (s.lo < DBL_MIN) {
                s.lo = 0.0;
                s.glo = -INF;
            }
        }
    }
    if (narrow(s.lo, s.hi)) {
        /* An end never evaluated is evaluated before it is taken. */
        if (std::isnan(s.glo)) {
            s.x = s.lo;
            return SEARCHING;
        }
        if (std::isnan(s.ghi)) {
            s.x = s.hi;
            return SEARCHING;
        }
        *out = settle(s);
        return DONE;
    }
    if (++s.rounds > MAX_ROUNDS) {
        *out = settle(s);
        return FAILED;
    }
    /* Newton's step: in log x on log F, in x on log S. */
    double next = NaN, dz = NaN;
    if (std::isfinite(log_tail) && std::isfinite(log_f)) {
        if (s.region == LOWER_REGION) {
            const double slope = std::exp(log_f + std::log(x) - log_tail); /* d log F / d log x */
            dz = -g / slope;
            next = x + x * std::expm1(dz);
        } else {
            const double hazard = std::exp(log_f - log_tail); /* -d log S / dx */
            const double dx = -g / hazard;
            next = x + dx;
            dz = dx > -x ? std::log1p(dx / x) : -INF;
        }
    }
    const bool inside = std::isfinite(next) && std::isfinite(dz) && next >= s.lo && next <= s.hi;
    /* A step within a few units of the last place of x: x is the quantile
     * as far as the engine's digits tell. */
    if (inside && std::fabs(next - x) <= 4 * DBL_EPSILON * x) {
        *out = next;
        return DONE;
    }
    bool newton = inside && next > s.lo && next < s.hi && std::fabs(dz) <= 0.5 * s.step2;
    /* Where the last step was a short Newton step too and this one is far
     * shorter, the iteration converges quadratically: the error after this
     * step is about its length cubed over the last one's squared, and where
     * that is below the rounding unit the point is taken unevaluated. (A
     * long last step says nothing of the curvature near the quantile.) */
    if (newton && s.newton) {
        const double a = std::fabs(dz), b = s.step1;
        if (b <= 1e-3 && a <= 1e-2 * b && a * (a / b) * (a / b) <= UNIT) {
            *out = next;
            return DONE;
        }
    }
    s.newton = newton;
    bool across = false;
    if (!newton) {
        /* A short step that no longer halves (the engine's rounding stirs
         * the last digits) is taken twice over, across the quantile, so
         * that the bracket closes around it from both sides; at most every
         * other step, the bisections between keep the search finite. */
        const double beyond = x + 2 * (next - x);
        if (inside && !s.across && beyond > s.lo && beyond < s.hi &&
            std::fabs(next - x) * 16 < s.hi - s.lo) {
            next = beyond;
            across = true;
        } else {
            next = midpoint(s.lo, s.hi);
        }
    }
    s.across = across;
    s.step2 = s.step1;
    s.step1 = std::fabs(std::log(next / x));
    s.x = next;
    return SEARCHING;
}

/* The groups of points evaluated together: each region's tail on each
 * scale. */
struct group {
    int quantity, give_log;
    std::vector<long> who; /* positions among the points searching */
    std::vector<double> x, v;
};

int evaluate(group &g, const double *prob, const double *rate, int pn, coxian_poll poll, void *context)
{
    const long n = static_cast<long>(g.who.size());
    if (!n)
        return COXIAN_OK;
    g.v.resize(static_cast<size_t>(n));
    return coxian_exact(g.v.data(), g.x.data(), n, prob, rate, pn, g.quantity, g.give_log, poll, context);
}

int run(double *out, const double *p, long n, const double *prob, const double *rate, int pn,
        bool lower, bool log_p, long *failed, coxian_poll poll, void *context)
{
    const summary d = summarise(prob, rate, pn);
    std::vector<search> all(static_cast<size_t>(n));
    std::vector<long> active;
    for (long i = 0; i < n; ++i) {
        const double v = p[i];
        const double a = log_p ? v : std::log(v);
        /* the tail's value that makes the quantile 0, and Inf */
        if (std::isnan(v)) {
            out[i] = v;
        } else if (log_p ? v > 0 : (v < 0 || v > 1)) {
            out[i] = NaN;
        } else if (a == -INF || a == 0) {
            out[i] = (a == 0) == lower ? INF : 0.0;
        } else {
            if (start(all[static_cast<size_t>(i)], a, v, !log_p, lower, d, out + i))
                active.push_back(i);
        }
    }
    group groups[4] = {{COXIAN_LOWER, 0, {}, {}, {}}, {COXIAN_LOWER, 1, {}, {}, {}},
                       {COXIAN_UPPER, 0, {}, {}, {}}, {COXIAN_UPPER, 1, {}, {}, {}}};
    std::vector<double> points, tail, log_f;
    std::vector<long> still;
    double work = 0.0;
    while (!active.empty()) {
        for (group &g : groups) {
            g.who.clear();
            g.x.clear();
        }
        const size_t m = active.size();
        points.resize(m);
        for (size_t j = 0; j < m; ++j) {
            const search &s = all[static_cast<size_t>(active[j])];
            group &g = groups[2 * s.region + (s.natural ? 0 : 1)];
            g.who.push_back(static_cast<long>(j));
            g.x.push_back(s.x);
            points[j] = s.x;
        }
        tail.resize(m);
        for (group &g : groups) {
            const int status = evaluate(g, prob, rate, pn, poll, context);
            if (status != COXIAN_OK)
                return status;
            for (size_t k = 0; k < g.who.size(); ++k)
                tail[static_cast<size_t>(g.who[k])] = g.v[k];
        }
        log_f.resize(m);
        const int status = coxian_exact(log_f.data(), points.data(), static_cast<long>(m), prob, rate, pn,
                                        COXIAN_DENSITY, 1, poll, context);
        if (status != COXIAN_OK)
            return status;
        still.clear();
        for (size_t j = 0; j < m; ++j) {
            const long i = active[j];
            const int r = step(all[static_cast<size_t>(i)], tail[j], log_f[j], out + i);
            if (r == SEARCHING)
                still.push_back(i);
            else if (r == FAILED && failed)
                ++*failed;
        }
        active.swap(still);
        work += static_cast<double>(m) * pn * 3;
        if (!active.empty() && (pn >= POLL_PHASES || work >= POLL_WORK)) {
            work = 0.0;
            if (poll && poll(context))
                return COXIAN_STOPPED;
        }
    }
    return COXIAN_OK;
}

}  // namespace

extern "C" int coxian_quantile(double *out, const double *p, long n, const double *prob, const double *rate,
                               int pn, int lower_tail, int log_p, long *failed, coxian_poll poll,
                               void *context)
{
    if (pn < 1 || n < 0)
        return COXIAN_BADARG;
    if (failed)
        *failed = 0;
    try {
        return run(out, p, n, prob, rate, pn, lower_tail != 0, log_p != 0, failed, poll, context);
    } catch (const std::bad_alloc &) {
        return COXIAN_NOMEM;
    }
}
