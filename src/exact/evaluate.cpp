/* evaluate.cpp: the work of coxian_exact, the density, tails, hazard and
 * cumulative hazard of a Coxian distribution at many points. */
#include <algorithm>
#include <cfloat>
#include <limits>
#include <new>
#include <numeric>

#include "exact_internal.h"
#include "poisson_mode.h"

#include "router.h"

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
bool quantity_dropped(double &v, double x, int what, bool give_log, const problem &P);

int run(double *out, const double *x, long n, const double *prob, const double *rate,
        int pn, int what, int give_log, work &w, route_options *route)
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
    P.route = route;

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
        else {
            v = quantity_at(xt, what, give_log != 0, P, w);
            if (w.degraded && !w.inner && quantity_dropped(v, xt, what, give_log != 0, P) && route)
                --route->degraded;
        }
        if (route && (std::isnan(xt) || xt <= 0 || xt == INF || !(P.last_rate_min * xt < INF)))
            ++route->taken[METHOD_LIMIT];
        out[t] = v;
        w.steps += static_cast<unsigned long long>(pn);
        if (stop_requested(w))
            return COXIAN_STOPPED;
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
double quantity_far_within(double x, int what, bool give_log, const problem &P, double limit,
                           route_options *route);

double quantity_far(double x, int what, bool give_log, const problem &P)
{
    return quantity_far_within(x, what, give_log, P, FAR_RATIO * weight_reach(x, P), P.route);
}

/* Where no method met its bound at x (w.degraded after quantity_at), the
 * phases whose rates times x pass ratio times the nodes that carry weight
 * are left at once as in quantity_far, for ratios 2^50, 2^40 and 2^30:
 * that changes the value by a relative sum_k reach / a_k at most (about
 * ratio^-1 for each phase left, 4.4e-15 for the phases of a geometric
 * chain of ratio 1.25 past 2^50), and the shorter chain, spread less,
 * is within its methods' reach where the whole one was not (200 phases of
 * rates 1.1 * 1.25^k: f 0 and F 1 at a thousandth of the mean). The ratio
 * 2^50 is taken where its chain meets the bound, and the point then meets
 * it too (true). The smaller ones, whose leaving errs by up to some 1e-12
 * and 1e-9, only where v kept no digit (hollow: f 0, F or S 0 or 1, or
 * NaN, where none of those is the quantity's value at x > 0): the first
 * whose chain meets the bound, or else the smallest whose chain answered;
 * the point stays counted as degraded (false). A degraded value with its
 * digits is kept: the bound is a worst case, and such values are often
 * far closer. */
bool quantity_dropped(double &v, double x, int what, bool give_log, const problem &P)
{
    const double reach = weight_reach(x, P);
    const double ratios[] = {0x1p50, 0x1p40, 0x1p30};
    const double none = give_log ? -INF : 0.0, whole = give_log ? 0.0 : 1.0;
    bool hollow = std::isnan(v);
    switch (what) {
    case COXIAN_DENSITY:
    case COXIAN_HAZARD:
        hollow = hollow || v == none;
        break;
    case COXIAN_LOWER:
    case COXIAN_UPPER:
        hollow = hollow || v == none || v == whole;
        break;
    case COXIAN_CUMHAZ:
        hollow = hollow || v == none || v == INF;
        break;
    }
    for (double ratio : ratios) {
        if (P.rate_max * x < ratio * reach || (ratio != ratios[0] && !hollow))
            continue;
        route_options inner = route_defaults();
        const double d = quantity_far_within(x, what, give_log, P, ratio * reach, &inner);
        if (std::isnan(d) || (ratio == ratios[0] && inner.degraded != 0))
            continue;
        v = d;
        if (inner.degraded == 0)
            return ratio == ratios[0];
    }
    return false;
}

/* quantity_far with the phases left at once where their rates times x
 * reach limit, the chain that remains evaluated with route. */
double quantity_far_within(double x, int what, bool give_log, const problem &P, double limit,
                           route_options *route)
{
    const double amin = P.last_rate_min * x;
    if (amin >= ASYMPTOTIC_EXPONENT) {
        if (P.route)
            ++P.route->taken[METHOD_LIMIT];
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
        work inner; /* one point of its own, not polled */
        inner.steps = 0;
        inner.poll = nullptr;
        inner.context = nullptr;
        inner.stopped = false;
        inner.degraded = false;
        inner.inner = true; /* no second leaving of phases within */
        run(&v, &x, 1, prob.data(), rate.data(), m, q, lg, inner, route);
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

/* 1/k! for k = 0..n as double-doubles with exponents, formed at the first
 * point of a call that needs them. */
const xdd *inv_factorials_dd(work &w)
{
    if (w.inv_fact_dd.empty()) {
        w.inv_fact_dd.resize(w.phases + 2);
        xdd fact{dd{1.0, 0.0}, 0};
        for (int k = 0; k <= w.phases + 1; ++k) {
            if (k > 0) {
                fact.m = dd_div_d(fact.m, static_cast<double>(k));
                xdd_renorm(fact);
            }
            w.inv_fact_dd[k] = fact;
        }
    }
    return w.inv_fact_dd.data();
}

const xd *inv_factorials(work &w)
{
    if (w.inv_fact.empty()) {
        /* the double-double ones of the grouped sums, rounded */
        const xdd *fact = inv_factorials_dd(w);
        w.inv_fact.resize(w.phases + 2);
        for (int k = 0; k <= w.phases + 1; ++k)
            w.inv_fact[k] = xdd_round(fact[k]);
    }
    return w.inv_fact.data();
}

int evaluate(double *out, const double *x, long n, const double *prob, const double *rate, int pn,
             int quantity, int give_log, coxian_poll poll, void *context, route_options *route,
             unsigned long long *steps)
{
    if (pn < 1 || n < 0 || quantity < COXIAN_DENSITY || quantity > COXIAN_CUMHAZ)
        return COXIAN_BADARG;
    if (route && !(route->force == METHOD_ANY || (route->force > METHOD_LIMIT && route->force < METHOD_COUNT)))
        return COXIAN_BADARG;
    int status;
    work w;
    /* the count of steps goes on from the caller's, where it keeps one */
    w.steps = steps ? *steps : 0;
    w.poll = poll;
    w.context = context;
    w.stopped = false;
    w.degraded = false;
    w.inner = false;
    try {
        status = run(out, x, n, prob, rate, pn, quantity, give_log, w, route);
    } catch (const std::bad_alloc &) {
        status = COXIAN_NOMEM;
    }
    if (steps)
        *steps = w.steps;
    return status;
}

int evaluate(double *out, const double *x, long n, const double *prob, const double *rate, int pn,
             int quantity, int give_log, coxian_poll poll, void *context, route_options *route)
{
    return evaluate(out, x, n, prob, rate, pn, quantity, give_log, poll, context, route, nullptr);
}

int evaluate(double *out, const double *x, long n, const double *prob, const double *rate, int pn,
             int quantity, int give_log, coxian_poll poll, void *context)
{
    return evaluate(out, x, n, prob, rate, pn, quantity, give_log, poll, context, nullptr);
}

}  // namespace EXACT_VARIANT
}  // namespace exact