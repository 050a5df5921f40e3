/* evaluate.cpp: coxian_exact, the density, tails, hazard and cumulative
 * hazard of a Coxian distribution at many points. */
#include <algorithm>
#include <limits>
#include <new>
#include <numeric>

#include "exact_internal.h"

namespace exact {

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

const double NaN = std::numeric_limits<double>::quiet_NaN();
const double INF = std::numeric_limits<double>::infinity();

/* A double-double with a binary exponent of its own, for the products of
 * up to a thousand rates. */
struct xdd {
    dd m;
    long e;
};

inline void xdd_renorm(xdd &v)
{
    int k;
    std::frexp(v.m.hi, &k);
    if (k > 200 || k < -200) {
        v.m.hi = std::ldexp(v.m.hi, -k);
        v.m.lo = std::ldexp(v.m.lo, -k);
        v.e += k;
    }
}

inline xd xdd_round(const xdd &v) { return xd_norm(v.m.hi + v.m.lo, v.e); }

struct problem {
    int n;
    const double *prob, *rate;
    std::vector<double> upper;    /* sum_(k>=j) prob_k */
    std::vector<double> flow;     /* prob_k rate_k */
    std::vector<int> asc_u, asc_f; /* ascending node order, without and with 0 */
    std::vector<double> hi, lo;   /* nodes 0, a_1, ..., a_n at the point */
    std::vector<xd> pre;          /* a_1 ... a_(j-1), j = 1..n+1 */
    std::vector<xd> ddu, ddf;     /* the divided differences of both chains */
    double last_rate_min;         /* smallest rate among the reachable phases */
};

/* The divided differences of one chain at the point, as u-like products:
 * out[j-1] = pre[j-1] * exp[nodes 1..j], by the method that suits the
 * nodes. */
void chain(xd *out, const nodes &nd, const xd *pre, work &w)
{
    const int n = nd.n;
    const int lo_i = nd.ascending[0], hi_i = nd.ascending[n - 1];
    const double spread = (nd.hi[hi_i] - nd.hi[lo_i]) + (nd.lo[hi_i] - nd.lo[lo_i]);
    /* Nodes close together: the positive series is short. Otherwise the
     * grouped sums, unless they cancel; then the positive series again, in
     * double precision while it is short enough to keep its digits, in
     * double-double beyond. */
    bool scaled = true;
    if (spread <= SERIES_SPREAD_FIRST) {
        series_prefix(out, nd, spread, false, w);
    } else if (grouped_prefix(out, nd, w) <= GROUPED_MAX_CONDITION) {
        scaled = false;
    } else if (series_prefix(out, nd, spread, false, w) == 0) {
    } else if (series_prefix(out, nd, spread, true, w) == 0) {
    } else {
        /* Neither method suits these nodes fully: many rates spread over a
         * wide range at a point where a long run of them lies at moderate
         * gaps. The grouped sums are taken as they are. */
        grouped_prefix(out, nd, w);
        scaled = false;
    }
    for (int j = 1; j <= n; ++j) {
        xd p = pre[j - 1];
        if (scaled)
            p = xd_mul(p, w.inv_fact[j - 1]);
        out[j - 1] = xd_mul(out[j - 1], p);
    }
}

struct point {
    xd f, S, F;
    bool have_F;
};

/* f and S at x > 0, and F where F <= 1/2 and it is wanted. */
void at(point &r, double x, bool want_F, problem &P, work &w)
{
    const int n = P.n;
    double *hi = P.hi.data(), *lo = P.lo.data();
    hi[0] = 0.0;
    lo[0] = 0.0;
    for (int i = 0; i < n; ++i) {
        double a = P.rate[i] * x;
        hi[i + 1] = a;
        lo[i + 1] = std::isfinite(a) ? std::fma(P.rate[i], x, -a) : 0.0;
    }
    xdd pr{dd{1.0, 0.0}, 0};
    P.pre[0] = xd{0.5, 1};
    for (int j = 1; j <= n; ++j) {
        pr.m = dd_mul(pr.m, dd{hi[j], lo[j]});
        xdd_renorm(pr);
        P.pre[j] = xdd_round(pr);
    }
    nodes nu{n, hi + 1, lo + 1, P.asc_u.data()};
    chain(P.ddu.data(), nu, P.pre.data(), w);
    xd f{0.0, 0}, S{0.0, 0};
    for (int k = 0; k < n; ++k) {
        const xd u = P.ddu[k];
        if (P.flow[k] > 0.0)
            f = xd_add(f, xd_mul(u, xd_of(P.flow[k])));
        if (P.upper[k] > 0.0)
            S = xd_add(S, xd_mul(u, xd_of(P.upper[k])));
    }
    r.f = f;
    r.S = S;
    r.have_F = false;
    if (want_F && xd_value(S) >= 0.5) {
        nodes nf{n + 1, hi, lo, P.asc_f.data()};
        chain(P.ddf.data(), nf, P.pre.data(), w);
        xd F{0.0, 0};
        for (int k = 1; k <= n; ++k)
            if (P.prob[k - 1] > 0.0)
                F = xd_add(F, xd_mul(P.ddf[k], xd_of(P.prob[k - 1])));
        r.F = F;
        r.have_F = true;
    }
}

/* The quantity asked for at a point x > 0. */
double quantity_at(double x, int what, bool give_log, problem &P, work &w)
{
    const bool want_F = what == COXIAN_LOWER || what == COXIAN_CUMHAZ ||
                        (give_log && what == COXIAN_UPPER);
    point r;
    at(r, x, want_F, P, w);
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
        if (r.have_F)
            H = -std::log1p(-xd_value(r.F));
        else
            H = r.S.m > 0 ? -xd_log(r.S) : INF;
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

int run(double *out, const double *x, long n, const double *prob, const double *rate,
        int pn, int what, int give_log, coxian_poll poll, void *context)
{
    problem P;
    P.n = pn;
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
    int last = pn - 1;
    while (last > 0 && !(prob[last] > 0.0))
        --last;
    P.last_rate_min = *std::min_element(rate, rate + last + 1);

    P.asc_u.resize(pn);
    std::iota(P.asc_u.begin(), P.asc_u.end(), 0);
    std::stable_sort(P.asc_u.begin(), P.asc_u.end(),
                     [rate](int a, int b) { return rate[a] < rate[b]; });
    P.asc_f.resize(pn + 1);
    P.asc_f[0] = 0;
    for (int k = 0; k < pn; ++k)
        P.asc_f[k + 1] = P.asc_u[k] + 1;
    P.hi.resize(pn + 1);
    P.lo.resize(pn + 1);
    P.pre.resize(pn + 1);
    P.ddu.resize(pn);
    P.ddf.resize(pn + 1);

    work w;
    w.steps = 0;
    w.inv_fact.resize(pn + 2);
    xdd fact{dd{1.0, 0.0}, 0};
    for (int k = 0; k <= pn + 1; ++k) {
        if (k > 0) {
            fact.m = dd_div_d(fact.m, static_cast<double>(k));
            xdd_renorm(fact);
        }
        w.inv_fact[k] = xdd_round(fact);
    }

    for (long t = 0; t < n; ++t) {
        const double xt = x[t];
        double v;
        if (std::isnan(xt))
            v = xt;
        else if (xt <= 0 || xt == INF)
            v = quantity_outside(xt, what, give_log != 0, P);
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

}  // namespace

}  // namespace exact

extern "C" int coxian_exact(double *out, const double *x, long n, const double *prob,
                            const double *rate, int pn, int quantity, int give_log,
                            coxian_poll poll, void *context)
{
    if (pn < 1 || n < 0 || quantity < COXIAN_DENSITY || quantity > COXIAN_CUMHAZ)
        return COXIAN_BADARG;
    try {
        return exact::run(out, x, n, prob, rate, pn, quantity, give_log, poll, context);
    } catch (const std::bad_alloc &) {
        return COXIAN_NOMEM;
    }
}
