/* evaluate.cpp: the work of coxian_exact, the density, tails, hazard and
 * cumulative hazard of a Coxian distribution at many points. */
#include <algorithm>
#include <cfloat>
#include <limits>
#include <new>
#include <numeric>

#include "exact_internal.h"
#include "poisson_mode.h"

namespace exact {
inline namespace EXACT_VARIANT {

/* With u_j(x) the probability that the chain of rates rate_1, rate_2, ...
 * (no stopping) is in phase j at time x, and a_i = rate_i x,
 *
 *   u_j = a_1 ... a_(j-1) exp[-a_1, ..., -a_j]     (divided differences),
 *   F_k = a_1 ... a_k     exp[0, -a_1, ..., -a_k]  (the sum of k phases),
 *
 * and the distribution is the mixture over where it stops:
 *
 *   f = sum_k prob_k rate_k u_k,   S = sum_j u_j sum_(k>=j) prob_k,
 *   F = sum_k prob_k F_k.
 *
 * All of these are sums of non-negative terms. S is formed from the u_j and
 * F from the F_k, each directly, so that neither tail is 1 minus the other
 * where it is small; only the tail that is at least 1/2 is formed as 1 minus
 * the other, where that costs no relative accuracy. */

namespace {

/* Terms of the power series of F near 0 that cost about what one group of
 * the expansion's sums does. */
const int SERIES_PER_GROUP = 6;

const double NaN = std::numeric_limits<double>::quiet_NaN();
const double INF = std::numeric_limits<double>::infinity();

struct problem {
    int n;
    const double *prob, *rate;
    std::vector<double> upper;    /* sum_(k>=j) prob_k */
    std::vector<double> flow;     /* prob_k rate_k */
    std::vector<double> lower;    /* sum_(k<j) prob_k, j = 0..n */
    std::vector<double> rate_absorbed; /* the rates and a last one of 0 */
    std::vector<int> asc_u, asc_f; /* ascending node order, without and with 0 */
    std::vector<double> hi, lo;   /* nodes 0, a_1, ..., a_n at the point */
    std::vector<xd> pre;          /* a_1 ... a_(j-1), j = 1..n+1 */
    std::vector<xd> ddu, ddf;     /* the divided differences of both chains */
    std::vector<xd> size;         /* the magnitudes behind the grouped ones */
    double last_rate_min;         /* smallest rate among the reachable phases */
    double rate_max;              /* largest rate among them */
    expansion ex;
    bool ex_prepared;             /* ex formed, at the first point that needs it */
    lower_series low;
    poisson_mixture mix;
    poisson_mode mode;           /* the mixture about the mode, for many steps */
    poisson_mode_wide mode_wide; /* the same beyond MODE_MAX_LAMBDA steps */
};

/* The combinations of one chain's divided differences that a quantity
 * takes: sum_j weight_j out_j for up to two weight vectors. */
struct combination {
    const double *weight[2]; /* indexed like out; null when unused */
    int from;                /* first index of out that the weights cover */
    xd value[2], size[2];    /* the sums and the sums of the magnitudes */
};

void combine(combination &c, const xd *out, const xd *size, int n)
{
    for (int q = 0; q < 2; ++q) {
        c.value[q] = c.size[q] = xd{0.0, 0};
        const double *wt = c.weight[q];
        if (!wt)
            continue;
        for (int j = c.from; j < n; ++j) {
            const double v = wt[j - c.from];
            if (v > 0.0) {
                c.value[q] = xd_add(c.value[q], xd_mul(out[j], xd_of(v)));
                if (size)
                    c.size[q] = xd_add(c.size[q], xd_mul(size[j], xd_of(v)));
            }
        }
        if (!size)
            c.size[q] = c.value[q];
    }
}

/* The factor by which rounding may have grown in the combinations: the
 * ratio of the magnitudes to the value, Inf where a value is not positive. */
double growth_of(const combination &c)
{
    double g = 1.0;
    for (int q = 0; q < 2; ++q) {
        if (!c.weight[q])
            continue;
        const xd v = c.value[q], a = c.size[q];
        if (!(v.m > 0.0) || !std::isfinite(a.m))
            return std::numeric_limits<double>::infinity();
        const long de = std::max(-60L, std::min(60L, a.e - v.e));
        g = std::max(g, std::ldexp(a.m / v.m, static_cast<int>(de)));
    }
    return g;
}

/* One chain's divided differences at the point, as u-like products
 * out[j-1] = pre[j-1] * exp[nodes 1..j], combined as c asks, by the method
 * that suits the nodes. Returns the factor by which rounding errors may
 * have grown in the combinations: 1 for the positive series, the measured
 * cancellation for the grouped sums. */
double chain(xd *out, xd *size, combination &c, const nodes &nd, const xd *pre, work &w)
{
    const int n = nd.n;
    const int lo_i = nd.ascending[0], hi_i = nd.ascending[n - 1];
    const double spread = (nd.hi[hi_i] - nd.hi[lo_i]) + (nd.lo[hi_i] - nd.lo[lo_i]);
    auto finish = [&](bool scaled, bool sized) {
        const xd *inv_fact = scaled ? inv_factorials(w) : nullptr;
        for (int j = 1; j <= n; ++j) {
            xd p = pre[j - 1];
            if (scaled)
                p = xd_mul(p, inv_fact[j - 1]);
            out[j - 1] = xd_mul(out[j - 1], p);
            if (sized)
                size[j - 1] = xd_mul(size[j - 1], p);
        }
        combine(c, out, sized ? size : nullptr, n);
    };
    /* Nodes close together: the positive series is short. Otherwise the
     * grouped sums, unless what is taken of them cancels; then the positive
     * series again, in double precision while it is short enough to keep
     * its digits, in double-double beyond. */
    if (spread <= SERIES_SPREAD_FIRST) {
        series_prefix(out, nd, spread, false, w);
        finish(true, false);
        return 1.0;
    }
    double growth = std::numeric_limits<double>::infinity();
    /* The grouped sums are begun only where they cost less than the series,
     * which has no cancellation at all. */
    const double budget = series_cost(n, spread, &w);
    if (!std::isnan(grouped_prefix(out, size, nd, budget, w))) {
        finish(false, true);
        growth = growth_of(c);
        if (growth <= GROUPED_MAX_CONDITION)
            return growth;
        /* In extended precision the same sums may cancel by EXTENDED_GAIN
         * more for the same error. Long chains skip it: their sums cost
         * the square of the chain's length, and they cancel by more. */
        /* The growth is that of the terms' magnitudes, which the wider
         * arithmetic does not change: where it is too large for the
         * extended sums too, they are skipped when the series can follow. */
        const bool hopeless = growth < INF && growth > EXTENDED_GAIN * GROUPED_EXTENDED_MAX_CONDITION * 2.0 &&
                              budget < HUGE_VAL;
        if (LDBL_MANT_DIG >= 64 && n <= GROUPED_EXTENDED_MAX_NODES && !hopeless &&
            !std::isnan(grouped_prefix_extended(out, size, nd, budget, w))) {
            finish(false, true);
            const double g = growth_of(c) / EXTENDED_GAIN;
            if (g <= GROUPED_EXTENDED_MAX_CONDITION)
                return std::max(1.0, g);
            growth = std::min(growth, std::max(1.0, g));
            /* out and c hold the extended sums, the better of the two */
        }
    }
    if (series_prefix(out, nd, spread, false, w) == 0 || series_prefix(out, nd, spread, true, w) == 0) {
        finish(true, false);
        return 1.0;
    }
    /* Beyond the series' reach: the grouped sums with the nodes near the
     * smallest as one group, where they lie far below the rest; taken where
     * they cancel less. */
    if (growth > GROUPED_MAX_CONDITION) {
        std::vector<xd> &keep_out = w.keep_out, &keep_size = w.keep_size;
        keep_out.assign(out, out + n);
        keep_size.assign(size, size + n);
        const combination before = c;
        const double gw = grouped_prefix_wide(out, size, nd, budget, w);
        if (!std::isnan(gw)) {
            finish(false, true);
            const double unit = LDBL_MANT_DIG >= 64 && LDBL_MAX_EXP >= 16384 ? EXTENDED_GAIN : 1.0;
            const double g = std::max(1.0, growth_of(c) / unit);
            if (g < growth)
                return g;
        }
        std::copy(keep_out.begin(), keep_out.end(), out);
        std::copy(keep_size.begin(), keep_size.end(), size);
        c = before;
    }
    /* Neither method suits these nodes fully: a long run of nodes at
     * moderate gaps over a spread beyond the series' reach. out and c hold
     * the grouped sums, if they could be formed, and their growth is told;
     * Inf when they could not. */
    return growth;
}

struct point {
    xd f, S, F;
    bool have_F;
    double log_lead; /* the values are f and S times e^(log_lead) */
};

double chain_u(point &r, double x, problem &P, work &w);

/* Whether the stepped method costs little here: few steps of the vector
 * (where long double is extended), or a short chain, whose matrix powers
 * are cheap; otherwise its n^3 squarings would cost seconds a point. */
bool stepped_is_cheap(const problem &P, double x)
{
    return P.n + 1 <= 64 || stepped_by_vector(P.rate_max * x, P.n + 1);
}

/* Whether sums whose rounding grew by growth are formed again by the
 * stepped method over the n phases with these rates. */
bool redo_stepped(double growth, const double *rate, int n, double x)
{
    if (!(growth > GROWTH_TRUSTED))
        return false;
    const double cost = stepped_cost(rate, n, x);
    /* where the sums may miss the bound, the stepped method may cost the
     * more the further they may miss it */
    const double within = std::min(STEPPED_AFFORDABLE, STEPPED_CHEAP * growth / GROWTH_BOUND);
    if ((cost <= STEPPED_CHEAP || (growth > GROWTH_BOUND && cost <= within)) && stepped_error(rate, n, x) < growth)
        return true;
    return growth > GROWTH_DOUBTFUL &&
           (cost <= STEPPED_CHEAP || (growth > GROWTH_HOPELESS && cost <= STEPPED_AFFORDABLE));
}

/* The chain's work space and node orders, formed at the first point that
 * needs the chain (where the expansion answers, no point does). */
void chain_prepare(problem &P)
{
    if (!P.hi.empty())
        return;
    const int pn = P.n;
    const double *rate = P.rate;
    P.rate_absorbed.assign(rate, rate + pn);
    P.rate_absorbed.push_back(0.0);
    P.asc_u.resize(pn);
    std::iota(P.asc_u.begin(), P.asc_u.end(), 0);
    std::stable_sort(P.asc_u.begin(), P.asc_u.end(), [rate](int a, int b) { return rate[a] < rate[b]; });
    P.asc_f.resize(pn + 1);
    P.asc_f[0] = 0;
    for (int k = 0; k < pn; ++k)
        P.asc_f[k + 1] = P.asc_u[k] + 1;
    P.hi.resize(pn + 1);
    P.lo.resize(pn + 1);
    P.pre.resize(pn + 1);
    P.ddu.resize(pn);
    P.ddf.resize(pn + 1);
    P.size.resize(pn + 1);
}

/* f, S and, where S >= 1/2 and F is wanted, F at x from the Poisson mixture
 * about its mode, where it costs less than the chain methods would (their
 * positive series, which bounds what the grouped sums may cost), counting
 * its steps as if x were alone in the call. False where it does not
 * answer. */
template <typename T>
bool mode_answers_in(poisson_mode_of<T> &mode, point &r, double x, bool want_F, bool expanded, problem &P,
                     work &w)
{
    if (mode.state == MODE_UNUSABLE)
        return false;
    if (mode.state == MODE_UNPREPARED)
        poisson_mode_prepare(mode, P.rate, P.n, P.flow.data(), P.upper.data(), P.lower.data(), want_F);
    const double cost = poisson_mode_cost(mode, x);
    if (!(cost < HUGE_VAL))
        return false;
    double chain = 0.0;
    if (!expanded)
        chain += series_cost(P.n, (P.rate_max - P.last_rate_min) * x, &w);
    if (want_F)
        chain += series_cost(P.n + 1, P.rate_max * x, &w);
    /* Where the series does not reach, the chain methods' cost is not
     * known beforehand (the grouped sums may answer at once): the mixture
     * in double, whose steps its range bounds (MODE_MAX_LAMBDA times the
     * states), is taken; the wide one, whose steps may run to millions
     * along long chains, is held to what a redo by the stepped method may
     * cost. */
    if (!(chain < HUGE_VAL) && sizeof(T) > sizeof(double))
        chain = STEPPED_CHEAP;
    if (!(cost <= chain))
        return false;
    xd f, S, F{0.0, 0};
    bool have_F = false;
    if (!poisson_mode_at(f, S, F, have_F, mode, x, w.steps))
        return false;
    r.f = f;
    r.S = S;
    r.F = F;
    r.have_F = have_F;
    r.log_lead = 0.0;
    return true;
}

/* The form of the mixture by the number of steps to x: entries in double
 * up to MODE_MAX_LAMBDA, in long double beyond. */
bool mode_answers(point &r, double x, bool want_F, bool expanded, problem &P, work &w)
{
    if (P.mode.state == MODE_UNPREPARED)
        poisson_mode_prepare(P.mode, P.rate, P.n, P.flow.data(), P.upper.data(), P.lower.data(), want_F);
    if (P.mode.state != MODE_USABLE)
        return false;
    if (P.mode.rate_scale * x <= MODE_MAX_LAMBDA)
        return mode_answers_in(P.mode, r, x, want_F, expanded, P, w);
    return mode_answers_in(P.mode_wide, r, x, want_F, expanded, P, w);
}

/* f and S at x > 0, and F where F <= 1/2 and it is wanted. Where the
 * expansion answers, only what need asks for of f and S is formed (the
 * other is left as it was); the chain methods form both. */
void at(point &r, double x, bool want_F, int need, problem &P, work &w)
{
    r.have_F = false;
    r.log_lead = 0.0;
    /* Near 0, F comes from its power series, where it is at most 1/2
     * (beyond, 1 - S keeps as many digits): at once where the series is
     * short beside the expansion's sums (about six of its terms cost what
     * one group of the expansion does), and otherwise where the expansion
     * cannot give F. The series is prepared where the first point asks for
     * it. */
    lower_series_point near{0.0, 0.0, 0, 0};
    if (want_F && P.low.state != LOWER_SERIES_UNUSABLE) {
        if (P.low.state == LOWER_SERIES_UNPREPARED)
            lower_series_prepare(P.low, P.prob, P.rate, P.n);
        if (P.low.state == LOWER_SERIES_USABLE)
            near = lower_series_locate(P.low, x);
    }
    auto F_from_series = [&]() {
        if (near.count > 0 && lower_series_at(r.F, P.low, near, w) && xd_value(r.F) <= 0.5) {
            r.have_F = true;
            return true;
        }
        near.count = 0; /* tried */
        return false;
    };
    if (!P.ex_prepared) {
        expansion_prepare(P.ex, P.rate, P.n, P.flow.data(), P.upper.data(), need);
        P.ex_prepared = true;
    }
    const int groups = P.ex.usable ? static_cast<int>(P.ex.c.size()) : 0;
    if (near.count > 0 && (groups == 0 || near.count <= SERIES_PER_GROUP * groups) && F_from_series())
        return;
    /* The expansion answers at once where its terms do not cancel, which is
     * everywhere but near 0 and where rates lie close at the scale of 1/x. */
    bool S_rough = false;
    const bool expanded = P.ex.usable &&
                          expansion_at(r.f, r.S, want_F ? &r.F : nullptr, r.log_lead, S_rough, P.ex, x, need);
    if (expanded) {
        w.steps += P.ex.c.size();
        /* F is wanted where S >= 1/2; where the expansion's F cancels,
         * the chain of F follows below with f and S kept. */
        const bool F_needed = want_F && r.log_lead == 0.0 && xd_value(r.S) >= 0.5;
        if (!F_needed || r.F.m >= 0.0) {
            r.have_F = F_needed;
            return;
        }
    }
    if (F_from_series())
        return;
    if (mode_answers(r, x, want_F, expanded, P, w))
        return;
    chain_prepare(P);
    const int n = P.n;
    double *hi = P.hi.data(), *lo = P.lo.data();
    hi[0] = 0.0;
    lo[0] = 0.0;
    for (int i = 0; i < n; ++i) {
        double a = P.rate[i] * x;
        hi[i + 1] = a;
        lo[i + 1] = std::isfinite(a) ? two_prod(P.rate[i], x).lo : 0.0;
    }
    xdd pr{dd{1.0, 0.0}, 0};
    P.pre[0] = xd{0.5, 1};
    for (int j = 1; j <= n; ++j) {
        /* factors beyond 2^500 are scaled first, so that the product of
         * the normalised mantissa and the factor stays finite; factors
         * below 2^-500 are formed again from the rate and x, each scaled
         * up by 2^600 where it is below 2^-300, so that the product stays
         * between 2^-948 and 2^600 and keeps its digits (a rate of 1e-295
         * at x = 1e-291) */
        dd a{hi[j], lo[j]};
        if (std::fabs(a.hi) > 0x1p500) {
            a.hi = std::ldexp(a.hi, -600);
            a.lo = std::ldexp(a.lo, -600);
            pr.e += 600;
        } else if (std::fabs(a.hi) < 0x1p-500) {
            double r = P.rate[j - 1], t = x;
            if (r < 0x1p-300) {
                r = std::ldexp(r, 600);
                pr.e -= 600;
            }
            if (t < 0x1p-300) {
                t = std::ldexp(t, 600);
                pr.e -= 600;
            }
            a = two_prod(r, t);
        }
        pr.m = dd_mul(pr.m, a);
        xdd_renorm(pr);
        P.pre[j] = xdd_round(pr);
    }
    /* the growth of the grouped sums of u where they were formed here */
    double u_growth = 0.0;
    if (!expanded) {
        /* Where the smallest reachable rate times x passes HUGE_EXPONENT,
         * e^(-that) has no scaled form: the nodes are shifted by it (the
         * divided differences of exp shift by its factor) and the factor
         * is handed on as a logarithm. The products above stay unshifted. */
        const double amin = P.last_rate_min * x;
        if (amin > HUGE_EXPONENT) {
            const double m_lo = two_prod(P.last_rate_min, x).lo;
            for (int i = 1; i <= n; ++i) {
                const dd d = two_sum(hi[i], -amin);
                const dd s = two_sum(d.hi, d.lo + (lo[i] - m_lo));
                hi[i] = s.hi;
                lo[i] = s.lo;
            }
            r.log_lead = -amin;
        }
        u_growth = chain_u(r, x, P, w);
        if (r.log_lead != 0.0)
            return;
    }
    r.have_F = false;
    if (want_F && xd_value(r.S) >= 0.5) {
        nodes nf{n + 1, hi, lo, P.asc_f.data()};
        combination cf{{P.prob, nullptr}, 1, {}, {}};
        const double growth_F = chain(P.ddf.data(), P.size.data(), cf, nf, P.pre.data(), w);
        /* F formed directly errs by about growth * F units of rounding, and
         * 1 - S by about one: the direct form where it is the better. */
        const double Fv = xd_value(cf.value[0]);
        r.F = cf.value[0];
        r.have_F = Fv >= 0.0 && growth_F * Fv < 1.0;
        /* Where they cancelled, the lower tail of a chain that starts with
         * slow phases comes from those phases' positive series and the
         * phase probabilities of the fast rest (lower_split.cpp), where
         * its error bound is within the grouped sums' own. */
        if (growth_F > GROUPED_MAX_CONDITION && u_growth < INF) {
            xd Fs{0.0, 0};
            const double gs = lower_split(Fs, nf, P.pre.data(), P.prob, P.upper.data(), w);
            if (gs <= GROUPED_MAX_CONDITION && gs * xd_value(Fs) < 1.0) {
                r.F = Fs;
                r.have_F = true;
                return;
            }
        }
        /* Where the direct sums cancelled beyond what was asked of them,
         * F comes from the stepped chain with an absorbing phase after the
         * last: F = sum_j u_j lower_j, lower_j the sum of prob before phase
         * j, non-negative terms again. */
        if (((growth_F > GROUPED_MAX_CONDITION && stepped_is_cheap(P, x) &&
              stepped_error(P.rate_absorbed.data(), n + 1, x) < growth_F) ||
             redo_stepped(growth_F, P.rate_absorbed.data(), n + 1, x)) &&
            stepped_u(P.ddf.data(), P.rate_absorbed.data(), n + 1, x, STEPPED_MAX_STEPS, w)) {
            xd F{0.0, 0};
            for (int j = 1; j <= n; ++j)
                if (P.lower[j] > 0.0)
                    F = xd_add(F, xd_mul(P.ddf[j], xd_of(P.lower[j])));
            r.F = F;
            r.have_F = true;
        }
    }
    /* An S taken roughly for F's sake is formed properly where F, after
     * all, is not taken. */
    if (S_rough && !r.have_F)
        chain_u(r, x, P, w);
}

/* f and S at x > 0 from the chain's u, with the nodes and their products
 * in P already set for x. Returns the growth of the chain's sums, Inf
 * where they could not be formed or cancelled entirely. */
double chain_u(point &r, double x, problem &P, work &w)
{
    const int n = P.n;
    double *hi = P.hi.data(), *lo = P.lo.data();
    nodes nu{n, hi + 1, lo + 1, P.asc_u.data()};
    combination cu{{P.flow.data(), P.upper.data()}, 0, {}, {}};
    /* Where the grouped sums could not be formed at all, the stepped method
     * replaces them. Where they were formed with cancellation, their growth
     * bounds their error (in units of double rounding), and the stepped
     * method's is about its number of steps: they are replaced where the
     * stepped method is the better and costs little, where the sums may
     * miss 1e-13 and it costs some milliseconds, and, the growth past 1e4,
     * where it is cheap or the growth leaves no digit and it is affordable
     * (a chain of 64 phases with three far-apart runs of equal rates had
     * 6.6e14 and f wrong by ten orders of magnitude). The bound is a worst
     * case: on random chains the sums come far closer than it says. */
    const double growth = chain(P.ddu.data(), P.size.data(), cu, nu, P.pre.data(), w);
    const bool doubtful = !(growth < INF) || redo_stepped(growth, P.rate, n, x);
    if (doubtful && stepped_u(P.ddu.data(), P.rate, n, x, STEPPED_MAX_STEPS, w))
        combine(cu, P.ddu.data(), nullptr, n);
    r.f = cu.value[0];
    r.S = cu.value[1];
    return growth;
}

/* The quantity where f and S are known only relative to e^(log_lead), a
 * factor far below the doubles: f, S and their logarithms follow from it,
 * the hazard is their ratio, in which it cancels, F is 1. */
double quantity_beyond(const point &r, int what, bool give_log)
{
    const double log_S = r.S.m > 0 ? r.log_lead + xd_log(r.S) : -INF;
    switch (what) {
    case COXIAN_DENSITY:
        return give_log ? (r.f.m > 0 ? r.log_lead + xd_log(r.f) : -INF) : 0.0;
    case COXIAN_UPPER:
        return give_log ? log_S : 0.0;
    case COXIAN_LOWER:
        return give_log ? 0.0 : 1.0;
    case COXIAN_HAZARD: {
        if (r.f.m == 0.0)
            return give_log ? -INF : 0.0;
        if (r.S.m == 0.0)
            return INF;
        const xd h = xd_div(r.f, r.S);
        return give_log ? xd_log(h) : xd_value(h);
    }
    case COXIAN_CUMHAZ:
        return give_log ? std::log(-log_S) : -log_S;
    }
    return NaN;
}

/* What of f and S a quantity takes where the expansion gives it. */
int need_of(int what)
{
    return what == COXIAN_DENSITY ? NEED_F : what == COXIAN_HAZARD ? NEED_F | NEED_S : NEED_S;
}

/* The Poisson mixture's terms to x, or -1 where it does not take x; the
 * mixture is prepared at the first point that asks. */
int mixture_reach(double x, int need, bool want_F, problem &P)
{
    if (P.mix.state == MIXTURE_UNPREPARED)
        poisson_mixture_prepare(P.mix, P.rate, P.n, P.flow.data(), P.upper.data(), P.lower.data(), need,
                                want_F);
    return P.mix.state == MIXTURE_USABLE ? poisson_mixture_reach(P.mix, x) : -1;
}

/* The density, the upper tail or the hazard at x from the Poisson mixture,
 * whose values are normal doubles: the commonest case, without the scaled
 * numbers of the other methods. False where the mixture does not answer. */
bool quantity_mixed(double &v, double x, int what, bool give_log, int need, problem &P)
{
    const int top = mixture_reach(x, need, false, P);
    double f = 0.0, S = 0.0;
    if (top < 0 || !poisson_mixture_at((need & NEED_F) ? &f : nullptr, (need & NEED_S) ? &S : nullptr, nullptr,
                                       P.mix, x, top))
        return false;
    S = std::min(S, 1.0);
    const double q = what == COXIAN_DENSITY ? f : what == COXIAN_UPPER ? S : f / S;
    /* Below the normal doubles the mixture's terms have lost digits or
     * vanished (lambda^m underflows where Lambda x is tiny: an Erlang
     * density there came out 0, its logarithm -Inf): the scaled methods
     * follow. */
    if (!(q >= DBL_MIN))
        return false;
    v = give_log ? std::log(q) : q;
    return true;
}

/* f, S and, where S >= 1/2, F at x from the Poisson mixture, for the
 * quantities that take F. False where the mixture does not answer. */
bool point_mixed(point &r, double x, int need, problem &P)
{
    const int top = mixture_reach(x, need, true, P);
    double f = 0.0, S = 0.0, F = -1.0;
    if (top < 0 || !poisson_mixture_at((need & NEED_F) ? &f : nullptr, &S, &F, P.mix, x, top))
        return false;
    /* values below the normal doubles, as in quantity_mixed */
    if (((need & NEED_F) && !(f >= DBL_MIN)) || !(S >= DBL_MIN) || (F >= 0.0 && !(F >= DBL_MIN)))
        return false;
    r.f = xd_of(f);
    r.S = xd_of(S);
    r.have_F = F >= 0.0;
    if (r.have_F)
        r.F = xd_of(F);
    r.log_lead = 0.0;
    return true;
}

/* The quantity asked for at a point x > 0. Where the chain at its uniform
 * rate takes few steps to x, f, S and F are Poisson mixtures of
 * non-negative terms, the cheapest of the methods; elsewhere at() chooses. */
double quantity_at(double x, int what, bool give_log, problem &P, work &w)
{
    const bool want_F = what == COXIAN_LOWER || what == COXIAN_CUMHAZ ||
                        (give_log && what == COXIAN_UPPER);
    const int need = need_of(what);
    const bool mixture = P.mix.state != MIXTURE_UNUSABLE;
    double v;
    if (mixture && !want_F && quantity_mixed(v, x, what, give_log, need, P))
        return v;
    point r;
    r.f = r.S = xd{0.0, 0};
    if (!(mixture && want_F && point_mixed(r, x, need, P)))
        at(r, x, want_F, need, P, w);
    if (r.log_lead != 0.0)
        return quantity_beyond(r, what, give_log);
    /* Rounding may carry a tail a unit past 1; a probability stays in [0, 1]. */
    if (xd_value(r.S) > 1.0)
        r.S = xd_of(1.0);
    if (r.have_F && xd_value(r.F) > 1.0)
        r.F = xd_of(1.0);
    const double S = xd_value(r.S);
    switch (what) {
    case COXIAN_DENSITY:
        return give_log ? (r.f.m > 0 ? xd_log(r.f) : -INF) : xd_value(r.f);
    case COXIAN_UPPER:
        if (!give_log)
            return S;
        if (r.have_F)
            return std::log1p(-xd_value(r.F));
        return r.S.m > 0 ? xd_log(r.S) : -INF;
    case COXIAN_LOWER:
        if (r.have_F)
            return give_log ? (r.F.m > 0 ? xd_log(r.F) : -INF) : xd_value(r.F);
        return give_log ? std::log1p(-S) : 0.5 - S + 0.5;
    case COXIAN_HAZARD: {
        if (r.f.m == 0.0)
            return give_log ? -INF : 0.0;
        if (r.S.m == 0.0)
            return give_log ? INF : INF;
        xd h = xd_div(r.f, r.S);
        return give_log ? xd_log(h) : xd_value(h);
    }
    case COXIAN_CUMHAZ: {
        double H;
        if (r.have_F) {
            const double Fv = xd_value(r.F);
            /* H = F + F^2/2 + ...: where F is small its log comes from the
             * scaled F, which keeps it when F is below double's range. */
            if (give_log && Fv < 1e-8)
                return r.F.m > 0 ? xd_log(r.F) + 0.5 * Fv : -INF;
            H = -std::log1p(-Fv);
        } else {
            H = r.S.m > 0 ? -xd_log(r.S) : INF;
        }
        return give_log ? std::log(H) : H;
    }
    }
    return NaN;
}

/* The quantity at x <= 0 or x = Inf, where it is known without work. */
double quantity_outside(double x, int what, bool give_log, const problem &P)
{
    double v;
    if (x < 0) {
        v = what == COXIAN_UPPER ? 1.0 : 0.0;
    } else if (x == 0) {
        double f0 = P.prob[0] * P.rate[0];
        v = (what == COXIAN_DENSITY || what == COXIAN_HAZARD) ? f0
            : what == COXIAN_UPPER ? 1.0 : 0.0;
    } else {
        v = what == COXIAN_LOWER ? 1.0
            : what == COXIAN_HAZARD ? P.last_rate_min
            : what == COXIAN_CUMHAZ ? INF : 0.0;
    }
    return give_log ? std::log(v) : v;
}

double quantity_far(double x, int what, bool give_log, const problem &P);
bool far_apart(double x, const problem &P);

int run(double *out, const double *x, long n, const double *prob, const double *rate,
        int pn, int what, int give_log, coxian_poll poll, void *context)
{
    /* Phases after the last one where the chain may stop are never
     * reached: they carry no weight in any quantity, and only the phases up
     * to it are evaluated (their rates would also mislead the expansion's
     * leading exponential and cost time). */
    int last = pn - 1;
    while (last > 0 && !(prob[last] > 0.0))
        --last;
    pn = last + 1;
    problem P;
    P.n = pn;
    P.low.state = LOWER_SERIES_UNPREPARED;
    P.mix.state = MIXTURE_UNPREPARED;
    P.mode.state = MODE_UNPREPARED;
    P.mode_wide.state = MODE_UNPREPARED;
    P.prob = prob;
    P.rate = rate;
    P.upper.resize(pn);
    P.flow.resize(pn);
    dd acc{0.0, 0.0};
    for (int k = pn - 1; k >= 0; --k) {
        acc = dd_add(acc, dd{prob[k], 0.0});
        P.upper[k] = acc.hi + acc.lo;
        P.flow[k] = prob[k] * rate[k];
    }
    P.last_rate_min = *std::min_element(rate, rate + last + 1);
    P.rate_max = *std::max_element(rate, rate + last + 1);
    P.lower.assign(pn + 1, 0.0);
    acc = dd{0.0, 0.0};
    for (int k = 0; k < pn; ++k) {
        acc = dd_add(acc, dd{prob[k], 0.0});
        P.lower[k + 1] = acc.hi + acc.lo;
    }

    P.ex_prepared = false;

    work w;
    w.steps = 0;
    w.phases = pn;

    for (long t = 0; t < n; ++t) {
        const double xt = x[t];
        double v;
        if (std::isnan(xt))
            v = xt;
        else if (xt <= 0 || xt == INF)
            v = quantity_outside(xt, what, give_log != 0, P);
        else if (!(P.last_rate_min * xt < INF))
            /* the smallest reachable rate times x is past the doubles: the
             * limit at infinity, as far as any double can tell */
            v = quantity_outside(INF, what, give_log != 0, P);
        else if (far_apart(xt, P))
            v = quantity_far(xt, what, give_log != 0, P);
        else
            v = quantity_at(xt, what, give_log != 0, P, w);
        out[t] = v;
        w.steps += static_cast<unsigned long long>(pn);
        if (w.steps > 10000000ULL) {
            w.steps = 0;
            if (poll && poll(context))
                return COXIAN_STOPPED;
        }
    }
    return COXIAN_OK;
}

/* Beyond this product of the smallest reachable rate and x, every quantity
 * is its limit at large x to the last bit. The chain's phase probabilities
 * are e^(-rate_min x) times a polynomial in x whose logarithm is at most
 * some 40 n + 710 m (n phases, m of them at the smallest rate), and every
 * other rate's exponential lies a further 2^-53 rate_min x at least below:
 * log S and log f are -rate_min x, the hazard is rate_min and the
 * cumulative hazard rate_min x, each within 2^-60 of itself for chains of
 * up to 10^6 phases. */
const double ASYMPTOTIC_EXPONENT = 0x1p90;

/* A phase whose rate times x is FAR_RATIO times the nodes that carry
 * weight or more is passed at once at the scale of x (see quantity_far).
 * The nodes that carry weight lie within about 1000 + 40 n of the smallest
 * reachable one: beyond, their terms are below e^(-1000) of the others. */
const double FAR_RATIO = 0x1p70;

double weight_reach(double x, const problem &P)
{
    return P.last_rate_min * x + 1000.0 + 40.0 * P.n;
}

/* Whether some reachable rate times x is far beyond the nodes that carry
 * weight, or past the doubles: the methods' sums over the nodes (their
 * products, their gaps) would overflow or lose those nodes' terms. */
bool far_apart(double x, const problem &P)
{
    return !(P.rate_max * x < FAR_RATIO * weight_reach(x, P));
}

/* The quantity at a point x where far_apart holds. Far out, the limits
 * above. Otherwise every phase whose rate times x, a_k, is far_apart from
 * the nodes that carry weight is left at once: it changes the terms of
 * those nodes a' by factors a_k / (a_k - a') = 1 + a' / a_k, within 2^-70
 * of 1, and the others by nothing that counts; its ending, prob_k, is an
 * ending of the phase before it (or, before every phase that remains, a
 * point mass at 0 that F counts from the start). The chain without them is
 * evaluated as it stands, and as a chain of total 1 where the point mass
 * takes some of it. */
double quantity_far(double x, int what, bool give_log, const problem &P)
{
    const double amin = P.last_rate_min * x;
    if (amin >= ASYMPTOTIC_EXPONENT) {
        switch (what) {
        case COXIAN_DENSITY:
        case COXIAN_UPPER:
            return give_log ? -amin : 0.0;
        case COXIAN_LOWER:
            return give_log ? 0.0 : 1.0;
        case COXIAN_HAZARD:
            return give_log ? std::log(P.last_rate_min) : P.last_rate_min;
        case COXIAN_CUMHAZ:
            return give_log ? std::log(amin) : amin;
        }
        return NaN;
    }
    std::vector<double> prob, rate;
    double at_zero = 0.0; /* the point mass at 0 */
    const double limit = FAR_RATIO * weight_reach(x, P);
    for (int k = 0; k < P.n; ++k) {
        if (P.rate[k] * x < limit) {
            prob.push_back(P.prob[k]);
            rate.push_back(P.rate[k]);
        } else if (prob.empty()) {
            at_zero += P.prob[k];
        } else {
            prob.back() += P.prob[k];
        }
    }
    const int m = static_cast<int>(rate.size());
    auto eval = [&](int q, bool lg) {
        double v;
        run(&v, &x, 1, prob.data(), rate.data(), m, q, lg, nullptr, nullptr);
        return v;
    };
    if (!(at_zero > 0.0))
        return eval(what, give_log);
    /* the chain that remains, as a distribution of its own: the quantity
     * is kept times its own, at_zero added to F */
    dd kept_dd{0.0, 0.0};
    for (int k = 0; k < m; ++k)
        kept_dd = dd_add(kept_dd, dd{prob[k], 0.0});
    const double kept = kept_dd.hi + kept_dd.lo;
    for (int k = 0; k < m; ++k)
        prob[k] /= kept;
    const double log_kept = std::log(kept);
    switch (what) {
    case COXIAN_DENSITY:
    case COXIAN_UPPER: {
        const double v = eval(what, give_log);
        return give_log ? v + log_kept : v * kept;
    }
    case COXIAN_HAZARD:
        return eval(what, give_log);
    case COXIAN_CUMHAZ: {
        const double H = eval(COXIAN_CUMHAZ, false) - log_kept;
        return give_log ? std::log(H) : H;
    }
    case COXIAN_LOWER: {
        if (!give_log)
            return at_zero + kept * eval(COXIAN_LOWER, false);
        /* log(at_zero + kept F) from log F, which stays finite where F
         * itself underflows */
        const double a = std::log(at_zero), b = log_kept + eval(COXIAN_LOWER, true);
        const double hi = std::max(a, b), lo = std::min(a, b);
        return hi + std::log1p(std::exp(lo - hi));
    }
    }
    return NaN;
}

}  // namespace

const xd *inv_factorials(work &w)
{
    if (w.inv_fact.empty()) {
        w.inv_fact.resize(w.phases + 2);
        xdd fact{dd{1.0, 0.0}, 0};
        for (int k = 0; k <= w.phases + 1; ++k) {
            if (k > 0) {
                fact.m = dd_div_d(fact.m, static_cast<double>(k));
                xdd_renorm(fact);
            }
            w.inv_fact[k] = xdd_round(fact);
        }
    }
    return w.inv_fact.data();
}

int evaluate(double *out, const double *x, long n, const double *prob, const double *rate, int pn,
             int quantity, int give_log, coxian_poll poll, void *context)
{
    if (pn < 1 || n < 0 || quantity < COXIAN_DENSITY || quantity > COXIAN_CUMHAZ)
        return COXIAN_BADARG;
    try {
        return run(out, x, n, prob, rate, pn, quantity, give_log, poll, context);
    } catch (const std::bad_alloc &) {
        return COXIAN_NOMEM;
    }
}

}  // namespace EXACT_VARIANT
}  // namespace exact
