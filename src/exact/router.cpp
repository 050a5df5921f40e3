/* router.cpp: the choice among the exact engine's methods at each point.
 *
 * The table (ROUTE_TABLE in router.h holds the same limits and bounds as
 * code; the tests read it). Points are tried in this order; a method that
 * declines hands the point to the next that may take it. Lambda is the
 * least power of 2 at least the largest rate; a unit is 2^-53; pn phases.
 *
 * method        domain: where it answers               cost of a point      bound       declines to
 * ------------  -------------------------------------  -------------------  ----------  ------------
 * limit         x <= 0, x = Inf, NaN; smallest rate    O(1)                 exact       (the rest)
 *               times x past the doubles or 2^90
 * mixture       Lambda x <= MIXTURE_MAX_LAMBDA (512),  O(Lambda x) terms    16 units    lower series
 *               its sums within 8 pn + 8 blocks and    (coefficients once
 *               MIXTURE_MAX_WORK, values normal        per call)
 * lower series  F only, pn <= LOWER_SERIES_MAX_PHASES  O(terms), < 100      8 units     expansion
 *               (64), y = 2^s x <= LOWER_SERIES_REACH
 *               (4); taken by default where F <= 1/2
 * expansion     pn <= EXPANSION_MAX_PHASES (128),      O(distinct rates)    32 units    mode
 *               64-bit long double; where its terms'   (O(pn^2) once)
 *               measured cancellation keeps within
 *               EXPANSION_TOLERANCE; not F where S>=1/2
 *               and F cancels
 * mode          MODE_MIN_LAMBDA (64) <= Lambda x <=    O(sqrt(Lambda x))    64 units    series
 *               MODE_WIDE_MAX_LAMBDA (2^20), steps      terms, shared steps
 *               <= MODE_MAX_WORK; by default only
 *               where cheaper than the positive series
 * series        spread of the nodes <=                 O(pn e spread)       64 units    grouped
 *               SERIES_SPREAD_EXTENDED (4000; 1350
 *               where long double is double); first
 *               choice up to SERIES_SPREAD_FIRST (6)
 * grouped       nodes in groups whose sums' measured   O(pn^2)              its growth  series (wide),
 *               growth <= GROUPED_MAX_CONDITION (16;   (budget: the         (<= 16;     stepped
 *               extended form: 64 units of 2^-64       series' cost)        64 units
 *               beside; wide form: where it cancels                         bound)
 *               less); F of a chain that starts slow
 *               also from the slow prefix's positive
 *               series and the rest's phase
 *               probabilities (lower_split.cpp), where
 *               its bound is <= 16 units
 * stepped       steps K <= STEPPED_MAX_STEPS (1e12);   O(pn^3 log K) or     K units     none: the
 *               by default where the chain's sums      O(pn K)                          point is
 *               grew past GROWTH_TRUSTED (64) and it                                    degraded
 *               costs at most STEPPED_CHEAP (up to
 *               STEPPED_AFFORDABLE, the further the
 *               sums may miss: GROWTH_BOUND,
 *               GROWTH_DOUBTFUL, GROWTH_HOPELESS)
 *
 * Every method answers or declines in one form (the adapters below, and the
 * methods that already answer true or false). The non-negative methods
 * (mixture, lower series, mode, series, stepped) have no cancellation; the
 * expansion and the grouped sums have terms of both signs and are taken
 * only where their own measure of it holds. Where the value a point takes
 * may err by more than DEGRADED_UNITS (900 units, about 1e-13: the chain's
 * sums grew past it and the stepped method was too costly or declined) the
 * point is counted in route_options.degraded, which coxian_exact_report
 * hands on and R turns into a warning.
 *
 * route_options.force makes every point x > 0 that is not a limit go to
 * one method alone, over its whole domain (the default route's preferences
 * by cost left out); where it declines the point is NaN and counted. The
 * tests force each method against MPFR references over its row's domain. */
#include <algorithm>
#include <cfloat>
#include <limits>
#include <numeric>

#include "router.h"

namespace exact {
inline namespace EXACT_VARIANT {

namespace {

/* Terms of the power series of F near 0 that cost about what one group of
 * the expansion's sums does. */
const int SERIES_PER_GROUP = 6;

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
/* The methods' divided differences made u-like, out[j-1] times pre[j-1]
 * (and the series' by 1/(j-1)! too, where scaled), their magnitudes
 * likewise where sized, and combined as c asks. */
void finish_chain(xd *out, xd *size, combination &c, int n, const xd *pre, work &w, bool scaled, bool sized)
{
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
}

/* The spread of a node set: its largest node less its smallest. */
double spread_of(const nodes &nd)
{
    const int lo_i = nd.ascending[0], hi_i = nd.ascending[nd.n - 1];
    return (nd.hi[hi_i] - nd.hi[lo_i]) + (nd.lo[hi_i] - nd.lo[lo_i]);
}

/* ---- one form for every method: true where it answers, false where it
 * declines -------------------------------------------------------------------
 * The methods' files keep the forms their callers had (a status of 1, a NaN
 * growth, a term index of -1, a term count of 0); the router sees them only
 * through these, and elsewhere through the methods that already answer
 * true or false (expansion_at, lower_series_at, poisson_mixture_at,
 * poisson_mode_at, stepped_u). Where one declines, what it left in its
 * outputs is not read. */

/* The positive series, in double or (wide) double-double: declines beyond
 * the spread that form takes. */
bool series_answers(xd *out, const nodes &nd, double spread, bool wide, work &w)
{
    return series_prefix(out, nd, spread, wide, w) == 0;
}

/* The grouped sums in one of their forms, growth their own measure of it:
 * decline where the grouping does not suit the nodes or its sums would pass
 * the budget. */
enum grouped_form { GROUPED_DOUBLE, GROUPED_EXTENDED, GROUPED_WIDE };
bool grouped_answers(double &growth, grouped_form form, xd *out, xd *size, const nodes &nd, double budget, work &w)
{
    const double g = form == GROUPED_DOUBLE     ? grouped_prefix(out, size, nd, budget, w)
                     : form == GROUPED_EXTENDED ? grouped_prefix_extended(out, size, nd, budget, w)
                                                : grouped_prefix_wide(out, size, nd, budget, w);
    if (std::isnan(g))
        return false;
    growth = g;
    return true;
}

/* The index of the Poisson mixture's last term at x: declines where the
 * mixture does not take x. */
bool mixture_reaches(int &top, const poisson_mixture &p, double x)
{
    top = poisson_mixture_reach(p, x);
    return top >= 0;
}

/* The lower series' terms at x: declines where the series does not reach. */
bool lower_series_reaches(lower_series_point &pt, const lower_series &s, double x)
{
    pt = lower_series_locate(s, x);
    return pt.count > 0;
}

/* Counts a method's results as taken, where the caller counts. */
void note(problem &P, int m)
{
    if (P.route)
        ++P.route->taken[m];
}

double chain(xd *out, xd *size, combination &c, const nodes &nd, const xd *pre, work &w, int &method)
{
    const int n = nd.n;
    const double spread = spread_of(nd);
    auto finish = [&](bool scaled, bool sized) {
        finish_chain(out, size, c, n, pre, w, scaled, sized);
        method = scaled ? METHOD_SERIES : METHOD_GROUPED;
    };
    double ignored;
    method = METHOD_GROUPED;
    /* Nodes close together: the positive series is short. Otherwise the
     * grouped sums, unless what is taken of them cancels; then the positive
     * series again, in double precision while it is short enough to keep
     * its digits, in double-double beyond. */
    if (spread <= SERIES_SPREAD_FIRST) {
        series_answers(out, nd, spread, false, w); /* within its reach */
        finish(true, false);
        return 1.0;
    }
    double growth = std::numeric_limits<double>::infinity();
    /* The grouped sums are begun only where they cost less than the series,
     * which has no cancellation at all. */
    const double budget = series_cost(n, spread, &w);
    if (grouped_answers(ignored, GROUPED_DOUBLE, out, size, nd, budget, w)) {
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
            grouped_answers(ignored, GROUPED_EXTENDED, out, size, nd, budget, w)) {
            finish(false, true);
            const double g = growth_of(c) / EXTENDED_GAIN;
            if (g <= GROUPED_EXTENDED_MAX_CONDITION)
                return std::max(1.0, g);
            growth = std::min(growth, std::max(1.0, g));
            /* out and c hold the extended sums, the better of the two */
        }
    }
    if (series_answers(out, nd, spread, false, w) || series_answers(out, nd, spread, true, w)) {
        finish(true, false);
        return 1.0;
    }
    /* Beyond the series' reach: the grouped sums with the nodes near the
     * smallest as one group, where they lie far below the rest; taken where
     * they cancel less. Here growth is past GROUPED_MAX_CONDITION: Inf where
     * the grouped sums were not formed, and otherwise above what either of
     * their forms above would take. */
    {
        std::vector<xd> &keep_out = w.keep_out, &keep_size = w.keep_size;
        keep_out.assign(out, out + n);
        keep_size.assign(size, size + n);
        const combination before = c;
        if (grouped_answers(ignored, GROUPED_WIDE, out, size, nd, budget, w)) {
            finish(false, true);
            const double unit = LDBL_MANT_DIG >= 64 && LDBL_MAX_EXP >= 16384 ? EXTENDED_GAIN : 1.0;
            const double g = std::max(1.0, growth_of(c) / unit);
            if (g < growth)
                return g;
        }
        std::copy(keep_out.begin(), keep_out.end(), out);
        std::copy(keep_size.begin(), keep_size.end(), size);
        c = before;
        method = METHOD_GROUPED;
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
    /* The bounds of the errors of f and S, and of F where have_F, in units
     * of double rounding, as far as the router knows them beyond the
     * methods' own checks (1 where a method's own check held): the growth
     * of the chain's sums, or the stepped method's steps. */
    double units_fs, units_F;
    /* f and S came from the stepped method: its F, from the same steps'
     * chain with an absorbing phase, costs about what they cost */
    bool u_stepped;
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

/* The chain's nodes at x, 0 and a_i = rate_i x as hi + lo, and their
 * products pre[j] = a_1 ... a_j, into P (prepared first). */
void chain_nodes(problem &P, double x)
{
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
}

/* f, S and, where S >= 1/2 and F is wanted, F at x from the Poisson mixture
 * about its mode, where it costs less than the chain methods would (their
 * positive series, which bounds what the grouped sums may cost), counting
 * its steps as if x were alone in the call. False where it does not
 * answer. */
template <typename T>
bool mode_answers_in(poisson_mode_of<T> &mode, point &r, double x, bool want_F, bool expanded, problem &P,
                     work &w, bool compete = true)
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
    /* forced (compete false), the mixture is taken wherever it answers */
    if (compete && !(cost <= chain))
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
    r.units_fs = r.units_F = 1.0;
    r.u_stepped = false;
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
            lower_series_reaches(near, P.low, x);
    }
    auto F_from_series = [&]() {
        if (near.count > 0 && lower_series_at(r.F, P.low, near, w) && xd_value(r.F) <= 0.5) {
            r.have_F = true;
            note(P, METHOD_LOWER_SERIES);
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
        note(P, METHOD_EXPANSION);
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
    if (mode_answers(r, x, want_F, expanded, P, w)) {
        note(P, METHOD_MODE);
        return;
    }
    chain_nodes(P, x);
    const int n = P.n;
    double *hi = P.hi.data(), *lo = P.lo.data();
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
        int method_F;
        const double growth_F = chain(P.ddf.data(), P.size.data(), cf, nf, P.pre.data(), w, method_F);
        /* F formed directly errs by about growth * F units of rounding, and
         * 1 - S by about one: the direct form where it is the better. */
        const double Fv = xd_value(cf.value[0]);
        r.F = cf.value[0];
        r.have_F = Fv >= 0.0 && growth_F * Fv < 1.0;
        if (r.have_F) {
            r.units_F = growth_F;
            note(P, method_F);
        }
        /* Where they cancelled, the lower tail of a chain that starts with
         * slow phases comes from those phases' positive series and the
         * phase probabilities of the fast rest (lower_split.cpp), where
         * its error bound is within the grouped sums' own; counted with
         * the grouped sums, whose phase probabilities it takes. */
        if (growth_F > GROUPED_MAX_CONDITION && u_growth < INF) {
            xd Fs{0.0, 0};
            const double gs = lower_split(Fs, nf, P.pre.data(), P.prob, P.upper.data(), w);
            if (gs <= GROUPED_MAX_CONDITION && gs * xd_value(Fs) < 1.0) {
                if (!r.have_F)
                    note(P, METHOD_GROUPED);
                r.F = Fs;
                r.have_F = true;
                r.units_F = gs;
                return;
            }
        }
        /* Where the direct sums cancelled beyond what was asked of them,
         * F comes from the stepped chain with an absorbing phase after the
         * last: F = sum_j u_j lower_j, lower_j the sum of prob before phase
         * j, non-negative terms again. */
        /* Where f and S were stepped already, F is too wherever its sums
         * cancelled: 1 - S would keep none of its digits in the lower
         * tail (geometric chains of 128 phases, 1.1 * 1.25^k, gave F =
         * 6e-10 where it is 3e-68). */
        if (((growth_F > GROUPED_MAX_CONDITION && (stepped_is_cheap(P, x) || r.u_stepped) &&
              stepped_error(P.rate_absorbed.data(), n + 1, x) < growth_F) ||
             redo_stepped(growth_F, P.rate_absorbed.data(), n + 1, x)) &&
            stepped_u(P.ddf.data(), P.rate_absorbed.data(), n + 1, x, STEPPED_MAX_STEPS, w)) {
            xd F{0.0, 0};
            for (int j = 1; j <= n; ++j)
                if (P.lower[j] > 0.0)
                    F = xd_add(F, xd_mul(P.ddf[j], xd_of(P.lower[j])));
            r.F = F;
            r.have_F = true;
            r.units_F = stepped_error(P.rate_absorbed.data(), n + 1, x);
            note(P, METHOD_STEPPED);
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
    int method;
    const double growth = chain(P.ddu.data(), P.size.data(), cu, nu, P.pre.data(), w, method);
    const bool doubtful = !(growth < INF) || redo_stepped(growth, P.rate, n, x);
    r.units_fs = growth;
    r.u_stepped = false;
    if (doubtful && stepped_u(P.ddu.data(), P.rate, n, x, STEPPED_MAX_STEPS, w)) {
        combine(cu, P.ddu.data(), nullptr, n);
        method = METHOD_STEPPED;
        r.units_fs = stepped_error(P.rate, n, x);
        r.u_stepped = true;
    }
    note(P, method);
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

/* The index top of the Poisson mixture's last term at x; false where the
 * mixture does not take x. The mixture is prepared at the first point that
 * asks. */
bool mixture_reach(int &top, double x, int need, bool want_F, problem &P)
{
    if (P.mix.state == MIXTURE_UNPREPARED)
        poisson_mixture_prepare(P.mix, P.rate, P.n, P.flow.data(), P.upper.data(), P.lower.data(), need,
                                want_F);
    return P.mix.state == MIXTURE_USABLE && mixture_reaches(top, P.mix, x);
}

/* The density, the upper tail or the hazard at x from the Poisson mixture,
 * whose values are normal doubles: the commonest case, without the scaled
 * numbers of the other methods. False where the mixture does not answer. */
bool quantity_mixed(double &v, double x, int what, bool give_log, int need, problem &P)
{
    int top;
    double f = 0.0, S = 0.0;
    if (!mixture_reach(top, x, need, false, P) || !poisson_mixture_at((need & NEED_F) ? &f : nullptr, (need & NEED_S) ? &S : nullptr, nullptr,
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
    int top;
    double f = 0.0, S = 0.0, F = -1.0;
    if (!mixture_reach(top, x, need, true, P) || !poisson_mixture_at((need & NEED_F) ? &f : nullptr, &S, &F, P.mix, x, top))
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
    r.units_fs = r.units_F = 1.0;
    r.u_stepped = false;
    return true;
}

/* One chain (the phases' u with weights c, or with the absorbing phase for
 * F) by the one method m of the series, the grouped sums and the stepped
 * method, for a forced route; rate and nr are the chain's rates, for the
 * stepped method. False where m declines: the series beyond its spread,
 * the grouped sums where none of their forms is within its bound. */
bool chain_forced(int m, double &units, xd *out, xd *size, combination &c, const nodes &nd, const xd *pre,
                  const double *rate, int nr, double x, work &w)
{
    const int n = nd.n;
    const double spread = spread_of(nd);
    double ignored;
    units = 1.0;
    switch (m) {
    case METHOD_SERIES:
        if (!series_answers(out, nd, spread, false, w) && !series_answers(out, nd, spread, true, w))
            return false;
        finish_chain(out, size, c, n, pre, w, true, false);
        return true;
    case METHOD_GROUPED:
        if (grouped_answers(ignored, GROUPED_DOUBLE, out, size, nd, HUGE_VAL, w)) {
            finish_chain(out, size, c, n, pre, w, false, true);
            units = growth_of(c);
            if (units <= GROUPED_MAX_CONDITION)
                return true;
        }
        if (LDBL_MANT_DIG >= 64 && n <= GROUPED_EXTENDED_MAX_NODES &&
            grouped_answers(ignored, GROUPED_EXTENDED, out, size, nd, HUGE_VAL, w)) {
            finish_chain(out, size, c, n, pre, w, false, true);
            units = std::max(1.0, growth_of(c) / EXTENDED_GAIN);
            if (units <= GROUPED_EXTENDED_MAX_CONDITION)
                return true;
        }
        return false;
    case METHOD_STEPPED:
        if (!stepped_u(out, rate, nr, x, STEPPED_MAX_STEPS, w))
            return false;
        combine(c, out, nullptr, n);
        units = stepped_error(rate, nr, x);
        return true;
    }
    return false;
}

/* f, S and, where F is wanted, F at x > 0 by the one method m alone: each
 * method over its own domain, for the engine's tests. False where m
 * declines there (or does not form what is asked: the lower series forms F
 * only). */
bool point_forced(point &r, int m, double x, bool want_F, int need, problem &P, work &w)
{
    r.have_F = false;
    r.log_lead = 0.0;
    r.units_fs = r.units_F = 1.0;
    r.u_stepped = false;
    switch (m) {
    case METHOD_LOWER_SERIES: {
        if (!want_F)
            return false;
        if (P.low.state == LOWER_SERIES_UNPREPARED)
            lower_series_prepare(P.low, P.prob, P.rate, P.n);
        lower_series_point near;
        if (P.low.state != LOWER_SERIES_USABLE || !lower_series_reaches(near, P.low, x) ||
            !lower_series_at(r.F, P.low, near, w))
            return false;
        r.have_F = true;
        return true;
    }
    case METHOD_EXPANSION: {
        if (!P.ex_prepared) {
            expansion_prepare(P.ex, P.rate, P.n, P.flow.data(), P.upper.data(), need);
            P.ex_prepared = true;
        }
        bool S_rough = false;
        if (!P.ex.usable || !expansion_at(r.f, r.S, want_F ? &r.F : nullptr, r.log_lead, S_rough, P.ex, x, need))
            return false;
        const bool F_needed = want_F && r.log_lead == 0.0 && xd_value(r.S) >= 0.5;
        if (F_needed && !(r.F.m >= 0.0))
            return false;
        r.have_F = F_needed;
        return !(S_rough && !r.have_F);
    }
    case METHOD_MIXTURE:
        return point_mixed(r, x, need, P);
    case METHOD_MODE:
        if (P.mode.state == MODE_UNPREPARED)
            poisson_mode_prepare(P.mode, P.rate, P.n, P.flow.data(), P.upper.data(), P.lower.data(), want_F);
        if (P.mode.state != MODE_USABLE)
            return false;
        if (P.mode.rate_scale * x <= MODE_MAX_LAMBDA)
            return mode_answers_in(P.mode, r, x, want_F, false, P, w, false);
        return mode_answers_in(P.mode_wide, r, x, want_F, false, P, w, false);
    case METHOD_SERIES:
    case METHOD_GROUPED:
    case METHOD_STEPPED:
        break;
    default:
        return false;
    }
    chain_nodes(P, x);
    const int n = P.n;
    double *hi = P.hi.data(), *lo = P.lo.data();
    nodes nu{n, hi + 1, lo + 1, P.asc_u.data()};
    combination cu{{P.flow.data(), P.upper.data()}, 0, {}, {}};
    if (!chain_forced(m, r.units_fs, P.ddu.data(), P.size.data(), cu, nu, P.pre.data(), P.rate, n, x, w))
        return false;
    r.f = cu.value[0];
    r.S = cu.value[1];
    if (!want_F)
        return true;
    /* F directly, in either tail: sum_k prob_k F_k from the chain with 0
     * among its nodes, or, stepped, sum_j u_j lower_j over the chain with an
     * absorbing phase */
    nodes nf{n + 1, hi, lo, P.asc_f.data()};
    combination cf{{m == METHOD_STEPPED ? P.lower.data() : P.prob, nullptr}, m == METHOD_STEPPED ? 0 : 1, {}, {}};
    if (!chain_forced(m, r.units_F, P.ddf.data(), P.size.data(), cf, nf, P.pre.data(), P.rate_absorbed.data(),
                      n + 1, x, w))
        return false;
    r.F = cf.value[0];
    r.have_F = true;
    return true;
}

/* Whether the value a quantity takes from r may miss the router's bound:
 * the bound of what it is formed from, F's where it is taken and otherwise
 * that of 1 - S relative to itself. */
bool degraded(const point &r, int what, bool give_log)
{
    const bool of_F = what == COXIAN_LOWER || what == COXIAN_CUMHAZ || (give_log && what == COXIAN_UPPER);
    if (!of_F || r.log_lead != 0.0)
        return !(r.units_fs <= DEGRADED_UNITS);
    if (r.have_F)
        return !(r.units_F <= DEGRADED_UNITS);
    const double S = xd_value(r.S), F = 0.5 - S + 0.5;
    return !(r.units_fs * S <= DEGRADED_UNITS * F);
}

/* The quantity from f, S and F at a point. */
double quantity_of(point &r, int what, bool give_log)
{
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
            return INF;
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

}  // namespace

/* The quantity asked for at a point x > 0. Where the chain at its uniform
 * rate takes few steps to x, f, S and F are Poisson mixtures of
 * non-negative terms, the cheapest of the methods; elsewhere at() chooses. */
double quantity_at(double x, int what, bool give_log, problem &P, work &w)
{
    const bool want_F = what == COXIAN_LOWER || what == COXIAN_CUMHAZ ||
                        (give_log && what == COXIAN_UPPER);
    const int need = need_of(what);
    w.degraded = false;
    if (P.route && P.route->force != METHOD_ANY) {
        point r;
        r.f = r.S = xd{0.0, 0};
        if (!point_forced(r, P.route->force, x, want_F, need, P, w)) {
            ++P.route->declined;
            return NaN;
        }
        note(P, P.route->force);
        if (degraded(r, what, give_log))
            ++P.route->degraded;
        return quantity_of(r, what, give_log);
    }
    const bool mixture = P.mix.state != MIXTURE_UNUSABLE;
    double v;
    if (mixture && !want_F && quantity_mixed(v, x, what, give_log, need, P)) {
        note(P, METHOD_MIXTURE);
        return v;
    }
    point r;
    r.f = r.S = xd{0.0, 0};
    if (!(mixture && want_F && point_mixed(r, x, need, P)))
        at(r, x, want_F, need, P, w);
    else
        note(P, METHOD_MIXTURE);
    w.degraded = degraded(r, what, give_log);
    if (P.route && w.degraded)
        ++P.route->degraded;
    return quantity_of(r, what, give_log);
}

}  // namespace EXACT_VARIANT
}  // namespace exact
