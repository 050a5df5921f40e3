/* stepped.cpp: coxian_loglik_stepped, the log-likelihood of a Coxian and
 * its gradient by propagating the chain's phase probabilities from one
 * sorted point to the next.
 *
 * With u(t) the row vector of the probabilities that the chain without
 * stopping (rates rate_1..rate_m, each phase passing to the next) is in each
 * phase at time t, and c the largest rate,
 *
 *   u(t + h) = exp(-c h) u(t) exp(M h),  M = S + c I >= 0 elementwise,
 *
 * (uniformization), and the Taylor series of exp(M h) applied to u has only
 * non-negative terms: every component keeps its relative accuracy, whatever
 * the rates (equal, close or far apart). Steps go from point to point in
 * increasing order, split so that c h stays at most max_ch; a gap that a
 * fast phase makes stiff is crossed in one exact transition instead. A head
 * of fast phases whose mass has decayed is dropped once a bound on all it
 * can still add to the later phases is below 2^-60 of them (state): c is
 * then the largest rate left, and the cost follows the phases that carry
 * the mass. The vector carries the logarithm of a common scale beside it,
 * so nothing overflows or underflows as a whole.
 *
 * From u, with R_j = sum_(k>=j) prob_k,
 *   f = sum_k prob_k rate_k u_k,   S = sum_j R_j u_j,
 * and dS/dprob_k = sum_(j<=k) u_j, df/dprob_k = rate_k u_k. The derivatives
 * in the rates come from the adjoint of the propagation (struct adjoint):
 * the forward vectors of a block are kept, and the derivative of the
 * log-likelihood with respect to u is carried back through the same steps,
 * in O(pn) work a step like the propagation itself.
 *
 * The earlier evaluation of those derivatives stays beside it, for the
 * tests (coxian_loglik_stepped_doubled): df/drate_j = (A_j - B_j)/rate_j
 * of coxian_fit.h, with B_j from the chain with phase j doubled. That chain
 * shares its phases 1..j with the original, so only its copy of phase j and
 * the phases after it are propagated, fed by the original's phase j: the
 * original and all the doubled chains form one system of pn + pn(pn+1)/2
 * components in which every component is fed by at most one earlier one,
 * O(pn^2) work a step. Heads are dropped there too, with the doubled
 * chains' own heads, once the bound holds for every one of those chains as
 * well: the two evaluations propagate the same chain and differ in how the
 * derivatives are formed.
 *
 * The points are cut into blocks of a fixed number; every block starts from
 * time 0, so blocks are independent and run on as many threads as asked,
 * and their sums are added in block order: the result does not depend on
 * the number of threads. */
#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#ifdef _OPENMP
#include <omp.h>
#endif

#include "../exact/coxian_exact.h"
#include "coxian_fit.h"

namespace {

/* What the exact engine's refusal of a point throws, where it is not for
 * want of memory (bad_alloc stands for that): reported as itself. */
struct engine_failure {
    int status;
};

void engine_check(int status)
{
    if (status == COXIAN_NOMEM)
        throw std::bad_alloc();
    if (status != COXIAN_OK)
        throw engine_failure{status};
}

/* The largest c h of one step: the series then needs about 40 terms. */
const double max_ch = 8.0;
/* A term smaller than this times its component's sum ends the series. */
const double series_eps = 5e-17;
const int max_terms = 400;
/* Beyond this c h a gap is crossed in one exact transition instead of
 * c h / max_ch steps: a fast phase beside slow ones makes c large. */
const double jump_ch = 256.0;
/* The jump costs some pn^2 evaluations by the engine of chains of up to pn
 * phases, a step O(pn) work: beyond 4 phases, the c h from which a gap is
 * crossed in one jump grows with pn (at 64 phases, 4096: 512 steps), and
 * the jumps that remain are the gaps a fast phase makes stiff. */
double jump_threshold(int pn)
{
    return jump_ch * std::max(1, pn / 4);
}
/* The scale of the vector is taken out only when its maximum leaves
 * [1/huge, huge]. */
const double huge = 1e200;
const double log_huge = std::log(huge);
/* Points per block: the unit of work of a thread. */
const long block_points = 2048;
/* A decayed head of the chain is dropped once the bound on its share of
 * every later component (see state::drop_bound) is below this: 2^-60, so
 * that every value and derivative moves by a small fraction of a rounding
 * unit. */
const double drop_eps = 1.0 / 1152921504606846976.0;

/* The system of chains: component k has its own rate out, and is fed by
 * component from[k] < k (or none, -1) at that component's rate. */
struct layout {
    int m;
    std::vector<double> own;  /* rate out of component k */
    std::vector<int> from;    /* the component feeding k, or -1 */
    std::vector<int> start;   /* first component of doubled chain j: its copy of phase j */
    bool chain;               /* no doubled chains: component k is fed by k - 1 */
    double c;
    double jump_at;           /* the c h beyond which a gap is crossed in one jump */
    /* Dropping decayed heads of the chain (and of the doubled chains
     * beside it): with the phases before lo dropped, c_from[lo] is the
     * largest rate left; drop_to[lo] is where the next head that lowers it
     * would end (-1 for none): the first phase j after the last one at
     * rate c_from[lo] with a rate at most half of every one of lo..j-1
     * (or, where there is none, the first one below them all), and
     * drop_decay[lo] the smallest of those minus rate_j, the rate at which
     * the head's share decays. */
    bool drops;
    std::vector<double> c_from, drop_decay;
    std::vector<int> drop_to;
};

layout make_layout(const double *rate, const double *reach, int pn, bool doubled, bool drops)
{
    layout L;
    for (int k = 0; k < pn; ++k) {
        L.own.push_back(rate[k]);
        L.from.push_back(k - 1);
    }
    L.start.assign(pn, -1);
    if (doubled)
        for (int j = 0; j < pn; ++j) {
            if (!(reach[j] > 0.0))
                continue;
            L.start[j] = static_cast<int>(L.own.size());
            L.own.push_back(rate[j]);
            L.from.push_back(j);
            for (int k = j + 1; k < pn; ++k) {
                L.own.push_back(rate[k]);
                L.from.push_back(static_cast<int>(L.own.size()) - 2);
            }
        }
    L.m = static_cast<int>(L.own.size());
    L.chain = L.m == pn;
    L.c = *std::max_element(rate, rate + pn);
    L.jump_at = jump_threshold(pn);
    L.drops = drops;
    L.c_from.assign(pn, 0.0);
    L.drop_decay.assign(pn, 0.0);
    L.drop_to.assign(pn, -1);
    double top = 0.0;
    for (int lo = pn - 1; lo >= 0; --lo)
        L.c_from[lo] = top = std::max(top, rate[lo]);
    if (L.drops)
        for (int lo = 0; lo < pn; ++lo) {
            int p = lo;
            for (int k = lo; k < pn; ++k)
                if (rate[k] == L.c_from[lo])
                    p = k;
            double low = *std::min_element(rate + lo, rate + p + 1);
            for (int j = p + 1; j < pn; ++j) {
                if (rate[j] < low) {
                    /* The first phase slower than the head before it;
                     * but where the head is a cluster of nearly equal
                     * rates (where fits often end) and that phase is one
                     * of them, the head would decay at their difference,
                     * that is never: the head then runs on to the first
                     * phase at most half as fast as all before it. */
                    if (L.drop_to[lo] < 0) {
                        L.drop_to[lo] = j;
                        L.drop_decay[lo] = low - rate[j];
                    }
                    if (rate[j] <= 0.5 * low) {
                        L.drop_to[lo] = j;
                        L.drop_decay[lo] = low - rate[j];
                        break;
                    }
                }
                low = std::min(low, rate[j]);
            }
        }
    return L;
}

/* The forward record of a block for its adjoint: the vector before every
 * step or jump (its m components in a row) and what the move was. */
struct move {
    double h;     /* the length of the move */
    double shift; /* the state's last_shift after it */
    int terms;    /* the state's last_terms after a step */
    int lo;       /* the first live component during it */
    bool jump;
};
struct tape {
    std::vector<double> u;
    std::vector<move> moves;
};

/* The state of the system at time t: u times exp(log_scale).
 *
 * Dropping a decayed head. The chain has no way back, so the phases
 * lo..j-1 (the head) only feed phase j and what follows it. Let every head
 * phase with mass be faster than phase j. The mass that enters phase j at
 * t + tau goes on as e_j P(sigma - tau) at t + sigma, and since the mass in
 * phase j at t stays there until t + tau with probability e^(-rate_j tau),
 * e_j P(sigma) >= e^(-rate_j tau) e_j P(sigma - tau) componentwise. So all
 * that the head adds to any later component is at most
 *
 *   K e_j P(sigma),  K = sum_(lo<=a<j) u_a prod_(a<=i<j) rate_i / (rate_i - rate_j),
 *
 * (K is the integral of the head's flow into phase j weighted by
 * e^(rate_j tau), the Laplace transforms of the times from a through the
 * head at -rate_j), while the rest already gives at least u_j e_j P(sigma).
 * Setting the head to 0 then lowers every later component, and with it
 * every density, survival function and derivative formed from them, by at
 * most the fraction K / u_j, at all later times at once. The head is
 * dropped when that bound, times c / rate_j for the derivatives in the
 * probabilities of the head's fast phases, is below drop_eps; from then on
 * the steps are sized by the largest rate left (c_from[lo]), which is what
 * makes a chain whose fast phases have decayed as cheap as a slow one. The
 * adjoint sees the same chain, whose head is set to 0 at that time; its
 * gradient is that of the dropped chain, within the same fraction. */
struct state {
    const layout &L;
    std::vector<double> diag, feed; /* c - own[k], own[from[k]] (0 if none) */
    std::vector<int> src;           /* from[k], or k itself where feed is 0 */
    std::vector<double> u, v, w, acc;
    double log_scale, t;
    /* The first live component (those before it are 0 and stay 0) and the
     * rate the steps are sized by: L.c until a head is dropped. */
    int lo;
    double c;
    std::vector<char> dead; /* the components dropped (for the doubled chains) */
    /* What the last step did, for the adjoint: the terms of its series
     * beyond the first, and the logarithm of the factor the vector was
     * divided by (0 when it stayed in range; for a jump, the logarithm
     * added to the scale). */
    int last_terms;
    double last_shift;

    explicit state(const layout &L_) : L(L_), diag(L_.m), feed(L_.m, 0.0), u(L_.m, 0.0),
                                       v(L_.m, 0.0), w(L_.m, 0.0), acc(L_.m), log_scale(0.0),
                                       t(0.0), lo(0), c(L_.c), dead(L_.m, 0), last_terms(0),
                                       last_shift(0.0)
    {
        src.resize(L.m);
        for (int k = 0; k < L.m; ++k) {
            diag[k] = L.c - L.own[k];
            src[k] = L.from[k] >= 0 ? L.from[k] : k;
            if (L.from[k] >= 0)
                feed[k] = L.own[L.from[k]];
        }
        u[0] = 1.0;
    }

    /* The bound of the comment above on what the head lo..drop_to[lo]-1
     * still adds to the rest, relative to it: +Inf where it cannot be had. */
    double drop_bound() const
    {
        const int j = L.drop_to[lo];
        const double rj = L.own[j];
        if (!(u[j] > 0.0))
            return HUGE_VAL;
        double f = 1.0, K = 0.0;
        for (int a = j - 1; a >= lo; --a) {
            f *= L.own[a] / (L.own[a] - rj);
            K += u[a] * f;
        }
        double b = K / u[j];
        /* A doubled chain d < j has a head of its own: its live copies of
         * phases max(d, lo)..j-1 and, for d >= lo, the phases lo..d it
         * shares with the chain (whose path to its copy of j passes phase d
         * twice); it is measured against its copy of j. */
        for (int d = 0; d < j && b == b; ++d) {
            const int at = L.start[d] - d; /* the copy of phase k is at + k */
            if (L.start[d] < 0)
                continue;
            if (!(u[at + j] > 0.0))
                return HUGE_VAL;
            double g = 1.0, Kd = 0.0;
            for (int a = j - 1; a >= std::max(d, lo); --a) {
                g *= L.own[a] / (L.own[a] - rj);
                Kd += u[at + a] * g;
            }
            for (int a = d; a >= lo; --a) {
                g *= L.own[a] / (L.own[a] - rj);
                Kd += u[a] * g;
            }
            b = std::max(b, Kd / u[at + j]);
        }
        b *= c / rj;
        return b == b ? b : HUGE_VAL;
    }

    /* Drops every head the bound allows; true if one was. */
    bool try_drop()
    {
        bool dropped = false;
        while (L.drop_to[lo] >= 0 && drop_bound() <= drop_eps) {
            const int j = L.drop_to[lo];
            for (int k = lo; k < j; ++k) {
                u[k] = v[k] = w[k] = 0.0;
                dead[k] = 1;
            }
            for (int d = 0; d < j; ++d) {
                const int at = L.start[d] - d;
                if (L.start[d] >= 0)
                    for (int a = std::max(d, lo); a < j; ++a) {
                        u[at + a] = v[at + a] = w[at + a] = 0.0;
                        dead[at + a] = 1;
                    }
            }
            lo = j;
            c = L.c_from[lo];
            for (int k = lo; k < L.m; ++k)
                diag[k] = dead[k] ? 0.0 : c - L.own[k];
            dropped = true;
        }
        return dropped;
    }

    /* In a gap stiff for c, whether to take another step of c h = max_ch
     * after waited of them in the hope of a drop rather than jump: while
     * the steps the head's decay predicts, with those taken, stay within
     * what a gap at the jump threshold costs. */
    bool wait_for_drop(int waited) const
    {
        if (L.drop_to[lo] < 0)
            return false;
        const double budget = L.jump_at / max_ch;
        const double b = drop_bound();
        if (b == HUGE_VAL)
            return waited < budget;
        const double steps = c * std::log(b / drop_eps) / L.drop_decay[lo] / max_ch;
        return waited + steps <= budget;
    }

    /* u <- u exp(M h) exp(-c h) with c h <= max_ch, by its Taylor series. */
    void step(double h)
    {
        const int m = L.m;
        const double ch = c * h;
        /* A component that is 0 is reached only after as many terms as
         * components feed it in turn (at most pn); once every component is
         * positive the series may stop as soon as each term is negligible. */
        bool reached = true;
        for (int k = lo; k < m; ++k) {
            acc[k] = v[k] = u[k];
            reached = reached && (u[k] > 0.0 || dead[k]);
        }
        /* Two buffers, the previous term and the next: every component of
         * a term is then independent of the others, and the loop has no
         * chain through memory. Component 0 is fed by nothing (feed 0), and
         * the dropped components are 0 in both buffers and stay 0. */
        const int *from = src.data();
        const double *pd = diag.data(), *pf = feed.data();
        double *pa = acc.data(), *prev = v.data(), *next = w.data();
        int n = 1;
        for (; n <= max_terms; ++n) {
            const double s = h / n;
            int above = 0;
            if (L.chain) {
                /* The chain alone: component k is fed by k - 1, and the
                 * first live one by nothing (its feeder is 0 or dead). */
                const double t0 = prev[lo] * pd[lo] * s;
                next[lo] = t0;
                pa[lo] += t0;
                above |= t0 > series_eps * pa[lo];
                for (int k = lo + 1; k < m; ++k) {
                    const double t = (prev[k] * pd[k] + prev[k - 1] * pf[k]) * s;
                    next[k] = t;
                    pa[k] += t;
                    above |= t > series_eps * pa[k];
                }
            } else {
                for (int k = lo; k < m; ++k) {
                    const double t = (prev[k] * pd[k] + prev[from[k]] * pf[k]) * s;
                    next[k] = t;
                    pa[k] += t;
                    above |= t > series_eps * pa[k];
                }
            }
            std::swap(prev, next);
            if (!above && (reached || n >= m - lo) && n > ch)
                break;
        }
        last_terms = std::min(n, max_terms);
        /* exp(-c h) goes into the scale's logarithm, not into u: u grows
         * as exp(c t) and is scaled back only when it leaves the range. */
        double top = 0.0;
        for (int k = lo; k < m; ++k)
            top = std::max(top, acc[k]);
        log_scale -= ch;
        if (top > 1.0 / huge && top < huge) {
            for (int k = lo; k < m; ++k)
                u[k] = acc[k];
            last_shift = 0.0;
        } else {
            for (int k = lo; k < m; ++k)
                u[k] = acc[k] / top;
            last_shift = std::log(top);
            log_scale += last_shift;
        }
    }

    /* u <- u E(h), with E(h)_ab the probability of being in component b at
     * h after being in a, for a on the chain of components that feeds b:
     * the density at h of the sum of the phases from a to b over b's rate,
     * evaluated by the exact engine on the log scale. Throws as
     * engine_check does. */
    void jump(double h)
    {
        const int m = L.m;
        std::vector<double> path, unit, terms;
        std::vector<double> out(m, 0.0);
        std::vector<std::vector<double> > logs(m);
        double top = -HUGE_VAL;
        for (int b = lo; b < m; ++b) {
            path.clear();
            for (int a = b; a >= lo; a = L.from[a]) {
                path.push_back(L.own[a]);
                if (!(u[a] > 0.0))
                    continue;
                double lp;
                const int len = static_cast<int>(path.size());
                bool equal = true;
                for (int i = 1; i < len; ++i)
                    equal = equal && path[i] == path[0];
                if (equal) {
                    /* All rates equal: the Erlang density, in closed form
                     * (the engine's cost grows with rate times h there). */
                    const double r = path[0];
                    double log_factorial = 0.0; /* log (len - 1)!, without lgamma's global sign */
                    for (int i = 2; i < len; ++i)
                        log_factorial += std::log(static_cast<double>(i));
                    lp = (len - 1) * std::log(r * h) - r * h - log_factorial;
                } else {
                    std::vector<double> rates(path.rbegin(), path.rend());
                    unit.assign(len, 0.0);
                    unit[len - 1] = 1.0;
                    engine_check(coxian_exact(&lp, &h, 1, unit.data(), rates.data(), len,
                                              COXIAN_DENSITY, 1, nullptr, nullptr));
                    lp -= std::log(L.own[b]);
                }
                logs[b].push_back(lp + std::log(u[a]));
                top = std::max(top, logs[b].back());
            }
        }
        for (int b = lo; b < m; ++b) {
            double s = 0.0;
            for (double l : logs[b])
                s += std::exp(l - top);
            out[b] = s;
        }
        u = out;
        log_scale += top;
        last_shift = top;
    }

    /* Moves the state to time x >= t; with a tape, records every move.
     * Where heads may be dropped, it tries before every move, and a gap
     * stiff for c may be entered by steps while the head decays. */
    void advance(double x, tape *tp = nullptr)
    {
        double gap = x - t;
        int waited = 0;
        while (gap > 0.0) {
            if (L.drops)
                try_drop();
            if (c * gap > L.jump_at) {
                if (L.drops && wait_for_drop(waited)) {
                    const double h = max_ch / c;
                    take_step(h, tp);
                    gap -= h;
                    ++waited;
                    continue;
                }
                if (tp)
                    tp->u.insert(tp->u.end(), u.begin(), u.end());
                jump(gap);
                if (tp)
                    tp->moves.push_back(move{gap, last_shift, 0, lo, true});
                break;
            }
            const int steps = static_cast<int>(std::ceil(c * gap / max_ch));
            const double h = gap / steps;
            int i = 0;
            bool dropped = false;
            while (i < steps && !dropped) {
                take_step(h, tp);
                ++i;
                dropped = L.drops && i < steps && L.drop_to[lo] >= 0 && try_drop();
            }
            if (!dropped)
                break;
            gap -= i * h;
        }
        t = x;
    }

    void take_step(double h, tape *tp)
    {
        if (tp)
            tp->u.insert(tp->u.end(), u.begin(), u.end());
        step(h);
        if (tp)
            tp->moves.push_back(move{h, last_shift, last_terms, lo, false});
    }
};

/* The points of both kinds in one increasing sequence. */
struct point {
    double t, w;
    bool observed;
};

/* A point's term before its log: the density sum_k flow_k u_k of an
 * observed time, or the survival sum_k reach_k u_k of a censored one, from
 * the chain's state u there (on its running scale). */
inline double point_sum(const point &at, const double *flow, const double *reach, const double *u, int pn)
{
    const double *c = at.observed ? flow : reach;
    double s = 0.0;
    for (int k = 0; k < pn; ++k)
        s += c[k] * u[k];
    return s;
}

/* One block of points by the doubled chains: its log-likelihood into sum[0] and, when grad, the
 * derivatives in prob into sum[1..pn], the A_j / f parts of those in rate
 * into sum[1+pn..2pn] and the B_j / f parts into sum[1+2pn..3pn]. */
void block_doubled(double *sum, const point *p, long n, const layout &L, const double *prob,
           const double *rate, const double *reach, int pn, bool grad)
{
    std::vector<double> flow(pn);
    for (int k = 0; k < pn; ++k)
        flow[k] = prob[k] * rate[k];
    std::vector<double> part(pn);
    state st(L);
    double total = 0.0;
    double *gp = sum + 1, *ga = sum + 1 + pn, *gb = sum + 1 + 2 * pn;
    for (long i = 0; i < n; ++i) {
        st.advance(p[i].t);
        const double *u = st.u.data();
        const double wt = p[i].w;
        const double s = point_sum(p[i], flow.data(), reach, u, pn);
        total += wt * (st.log_scale + std::log(s));
        if (!grad)
            continue;
        const double q = wt / s;
        if (p[i].observed) {
            /* A_j / f = sum_(k>=j) flow_k u_k / f, from the end. */
            double a = 0.0;
            for (int k = pn - 1; k >= 0; --k) {
                gp[k] += q * rate[k] * u[k];
                a += flow[k] * u[k];
                ga[k] += q * a;
            }
            /* B_j = sum_(k>=j) flow_k times the doubled chain's phase k+1. */
            for (int j = 0; j < pn; ++j) {
                const int at = L.start[j];
                if (at < 0)
                    continue;
                double b = 0.0;
                for (int k = j; k < pn; ++k)
                    b += flow[k] * u[at + k - j];
                gb[j] += q * b;
            }
        } else {
            /* dS/dprob_k = sum_(i<=k) u_i; A_j = sum_i R_max(i,j) u_i, with
             * sum_(i>j) R_i u_i formed from the end. */
            double after = 0.0;
            for (int k = pn - 1; k >= 0; --k) {
                part[k] = after;
                after += reach[k] * u[k];
            }
            double below = 0.0;
            for (int k = 0; k < pn; ++k) {
                below += u[k];
                gp[k] += q * below;
                ga[k] += q * (reach[k] * below + part[k]);
            }
            /* B_j = R_j (sum_(i<=j) u_i + copy) + sum_(k>j) R_k phase k. */
            below = 0.0;
            for (int j = 0; j < pn; ++j) {
                below += u[j];
                const int at = L.start[j];
                if (at < 0)
                    continue;
                double b = reach[j] * (below + u[at]);
                for (int k = j + 1; k < pn; ++k)
                    b += reach[k] * u[at + k - j];
                gb[j] += q * b;
            }
        }
    }
    sum[0] = total;
}

/* log sum_k q[k] g_k(h), with g_k the density at h of the sum of the first
 * k + 1 phases of rates[0..len-1], q[k] >= 0 and q[len-1] > 0: a weighted
 * sum of the partial sums of a chain, evaluated by the exact engine as one
 * Coxian with probabilities q / sum q, or in closed form where every rate is
 * the same (the engine's cost grows with rate times h there). Throws as
 * engine_check does. */
double log_mixture(const std::vector<double> &rates, const std::vector<double> &q, double h,
                   std::vector<double> &work)
{
    const int len = static_cast<int>(rates.size());
    bool equal = true;
    for (int i = 1; i < len; ++i)
        equal = equal && rates[i] == rates[0];
    if (equal) {
        /* g_k = r (r h)^k e^(-r h) / k!. */
        const double r = rates[0], lrh = std::log(r * h);
        work.assign(len, -HUGE_VAL);
        double top = -HUGE_VAL, log_factorial = 0.0;
        for (int k = 0; k < len; ++k) {
            if (k >= 2)
                log_factorial += std::log(static_cast<double>(k));
            if (q[k] > 0.0) {
                work[k] = std::log(q[k]) + k * lrh - log_factorial;
                top = std::max(top, work[k]);
            }
        }
        double s = 0.0;
        for (int k = 0; k < len; ++k)
            if (q[k] > 0.0)
                s += std::exp(work[k] - top);
        return top + std::log(s) + std::log(r) - r * h;
    }
    double z = 0.0;
    for (int k = 0; k < len; ++k)
        z += q[k];
    work.resize(len);
    for (int k = 0; k < len; ++k)
        work[k] = q[k] / z;
    double lf;
    engine_check(coxian_exact(&lf, &h, 1, work.data(), rates.data(), len, COXIAN_DENSITY, 1, nullptr,
                              nullptr));
    return std::log(z) + lf;
}

/* The adjoint of the propagation. With u(t) the phase probabilities and
 * lam(t) the derivative of the log-likelihood with respect to u(t) (the
 * points at t and after, each contributing w c / s, c = flow or reach, and
 * carried back to t by the transition matrix: lam(t) = P(t' - t) lam(t')
 * plus the points between), the derivative in rate_j of the generator's
 * two entries in row j (-rate_j on the diagonal, rate_j beside it) gives
 *
 *   dL/drate_j = int u_j (lam_(j+1) - lam_j) dt + (direct part of c),
 *
 * and the first part of the integral is a sum over the points: the mass
 * that left phase j and is in phase k > j at a point t is u_k(t), so
 * rate_j int u_j lam_(j+1) dt = sum_points (w / s) sum_(k>j) c_k u_k. With
 * the direct part of the density (prob_j u_j), that is A_j of the doubled
 * chains for an observed point, and sum_(k>j) R_k u_k for a censored one:
 *
 *   dL/drate_j = (sum_points (w / s) A'_j) / rate_j - G_j,
 *   G_j = int u_j lam_j dt,
 *
 * both parts sums of non-negative terms. G comes from the forward vectors
 * of the block, kept on a tape, and lam, carried back through the same
 * moves: for a step, u' = e^(-c h) sum_n T_n with T_n = T_(n-1) M h / n,
 * lam is carried back by Horner's rule, B_N = lam, B_(n-1) = lam +
 * (h / n) M B_n, lam' = e^(-c h) B_0, and the step's share of G_j is
 * e^(-c h) sum_n (h / n) T_(n-1),j B_n,j, the exact derivative of the
 * truncated series in its diagonal entry (M >= 0, and lam >= 0 where the
 * weights are, so every term is non-negative). For a jump, lam' = P(h) lam and the share of G_j is
 *
 *   sum_(a<=j<=b) u_a lam_b int_0^h P_aj(s) P_jb(h - s) ds,
 *
 * where the integral is the transition from a to the copy of b in the chain
 * with phase j doubled, over rate_j: for each (a, j) one weighted sum of
 * the partial sums of that chain (log_mixture), on the log scale.
 *
 * lam is held as exp(nu - log_scale(t)) lamh, with log_scale(t) the forward
 * scale at t: u(t) lam(t) is then the weight of the points from t on, and
 * lamh has a range of its own through nu. */
struct adjoint {
    const state &st; /* the forward state, for its layout and step's coefficients */
    const double *rate, *flow, *reach;
    int pn;
    double flow_max;
    std::vector<double> lam, terms, b1, b2, g;
    std::vector<double> diag; /* c - rate_k for the moves with first live component diag_lo */
    int diag_lo;
    double nu, factor; /* factor = exp(nu) */
    std::vector<double> rates, q, work, logs, lg_pos, lc_pos, lg_neg, lc_neg;

    adjoint(const state &s, const double *rate_, const double *flow_, const double *reach_,
            int pn_)
        : st(s), rate(rate_), flow(flow_), reach(reach_), pn(pn_),
          flow_max(*std::max_element(flow_, flow_ + pn_)), lam(pn_, 0.0),
          terms(static_cast<size_t>(max_terms + 1) * pn_), b1(pn_), b2(pn_), g(pn_),
          diag(pn_, 0.0), diag_lo(-1), nu(0.0), factor(1.0)
    {
    }

    void set_nu(double value)
    {
        nu = value;
        factor = std::exp(nu);
    }

    /* A point at the current time with w / s = qw, observed or censored:
     * lamh gains qw exp(-nu) c, and where that would leave the range (u
     * and lamh are scaled inversely, so w / s may be near the ends of it),
     * nu moves to the point's own scale first. */
    void point(double qw, bool observed)
    {
        const double *c = observed ? flow : reach;
        const double cmax = observed ? flow_max : 1.0; /* reach_0 = 1 */
        if (qw == 0.0)
            return;
        double top = 0.0;
        for (int k = 0; k < pn; ++k)
            top = std::max(top, std::fabs(lam[k]));
        double a = std::fabs(nu) < log_huge ? qw / factor : 0.0;
        if (!(top > 0.0 && std::fabs(a) * cmax < huge && std::fabs(a) > 0.0)) {
            const double la = std::log(std::fabs(qw)) - nu;
            if (top == 0.0 || la + std::log(cmax) > log_huge) {
                /* The new scale: the larger of lamh and the point's share. */
                const double l = top == 0.0 ? la + std::log(cmax)
                                            : std::max(std::log(top), la + std::log(cmax));
                if (top > 0.0) {
                    const double d = std::exp(-l);
                    for (int k = 0; k < pn; ++k)
                        lam[k] *= d;
                }
                set_nu(nu + l);
                a = (qw < 0.0 ? -1.0 : 1.0) * std::exp(la - l);
            } else {
                a = (qw < 0.0 ? -1.0 : 1.0) * std::exp(la);
            }
        }
        for (int k = 0; k < pn; ++k)
            lam[k] += a * c[k];
    }

    /* G[k] += exp(nu + extra) gs[k], where the exponential alone may leave
     * the range. */
    void add_g(double *G, const double *gs, double extra) const
    {
        if (extra == 0.0 && std::fabs(nu) < log_huge) {
            for (int k = 0; k < pn; ++k)
                G[k] += factor * gs[k];
        } else {
            for (int k = 0; k < pn; ++k)
                if (gs[k] != 0.0)
                    G[k] += std::copysign(std::exp(nu + extra + std::log(std::fabs(gs[k]))), gs[k]);
        }
    }

    /* Keeps lamh in range. */
    void rescale()
    {
        double top = 0.0;
        for (int k = 0; k < pn; ++k)
            top = std::max(top, std::fabs(lam[k]));
        if (top > 0.0 && !(top > 1.0 / huge && top < huge)) {
            for (int k = 0; k < pn; ++k)
                lam[k] /= top;
            set_nu(nu + std::log(top));
        }
    }

    /* The coefficients c - rate_k of the moves with first live component
     * lo. */
    void set_diag(int lo)
    {
        if (lo == diag_lo)
            return;
        const double c = st.L.c_from[lo];
        for (int k = lo; k < pn; ++k)
            diag[k] = c - rate[k];
        diag_lo = lo;
    }

    /* Back through the step that took u0 forward; adds its share to G.
     * The components before mv.lo were 0 then and are dropped: their lamh
     * goes to 0. */
    void step(const double *u0, const move &mv, double *G)
    {
        const int N = mv.terms;
        const double h = mv.h;
        const int lo = mv.lo;
        set_diag(lo);
        for (int k = 0; k < lo; ++k)
            lam[k] = 0.0;
        const double *pd = diag.data(), *pf = st.feed.data();
        double *T = terms.data();
        /* u and lamh are scaled each by its own range, so their products
         * may leave the doubles: where they might, u is brought near 1 by
         * a power of 2 for this step, and its exponent goes to G. */
        double umax = 0.0, lmax = 0.0;
        for (int k = lo; k < pn; ++k) {
            umax = std::max(umax, u0[k]);
            lmax = std::max(lmax, std::fabs(lam[k]));
        }
        double extra = 0.0;
        if (umax > 0.0 && !(umax * lmax > 1e-250 && umax * lmax < 1e250)) {
            const int e2 = std::ilogb(umax);
            const double sc = std::ldexp(1.0, -e2);
            extra = e2 * std::log(2.0);
            for (int k = lo; k < pn; ++k)
                T[k] = u0[k] * sc;
        } else {
            for (int k = lo; k < pn; ++k)
                T[k] = u0[k];
        }
        /* Component lo is fed by nothing live. */
        for (int n = 1; n <= N; ++n) {
            const double s = h / n;
            const double *prev = T + static_cast<size_t>(n - 1) * pn;
            double *next = T + static_cast<size_t>(n) * pn;
            next[lo] = prev[lo] * pd[lo] * s;
            for (int k = lo + 1; k < pn; ++k)
                next[k] = (prev[k] * pd[k] + prev[k - 1] * pf[k]) * s;
        }
        double *bn = b1.data(), *bm = b2.data(), *gs = g.data();
        const double *lm = lam.data();
        for (int k = 0; k < pn; ++k) {
            bn[k] = lm[k];
            gs[k] = 0.0;
        }
        const int last = pn - 1;
        for (int n = N; n >= 1; --n) {
            const double s = h / n;
            const double *tp = T + static_cast<size_t>(n - 1) * pn;
            for (int k = lo; k < last; ++k) {
                gs[k] += s * tp[k] * bn[k];
                bm[k] = lm[k] + s * (pd[k] * bn[k] + rate[k] * bn[k + 1]);
            }
            gs[last] += s * tp[last] * bn[last];
            bm[last] = lm[last] + s * pd[last] * bn[last];
            std::swap(bn, bm);
        }
        /* The step's e^(-c h) and its rescaling of u both go into nu. */
        set_nu(nu - mv.shift);
        add_g(G, gs, extra);
        double top = 0.0;
        for (int k = 0; k < lo; ++k)
            lam[k] = 0.0;
        for (int k = lo; k < pn; ++k) {
            lam[k] = bn[k];
            top = std::max(top, std::fabs(bn[k]));
        }
        if (top > 0.0 && !(top > 1.0 / huge && top < huge)) {
            for (int k = lo; k < pn; ++k)
                lam[k] /= top;
            set_nu(nu + std::log(top));
        }
    }

    /* One non-negative part of lamh through the jump from u0 over h: the
     * logarithm of its share of G_j (before exp(nu - shift)) into lg[j],
     * that of the part carried back into lc[a]; -Inf where they are 0. */
    void jump_part(const double *u0, const double *part, double h, int lo,
                   std::vector<double> &lg, std::vector<double> &lc)
    {
        lg.assign(pn, -HUGE_VAL);
        lc.assign(pn, -HUGE_VAL);
        int end = pn - 1;
        while (end >= 0 && !(part[end] > 0.0))
            --end;
        for (int j = lo; j <= end; ++j) {
            logs.clear();
            double top = -HUGE_VAL;
            for (int a = lo; a <= j; ++a) {
                if (!(u0[a] > 0.0))
                    continue;
                /* The chain a..j, its copy of j, j+1..end: the copy of
                 * phase b (j itself for b = j) ends its first b - a + 2
                 * phases. */
                rates.assign(rate + a, rate + j + 1);
                q.assign(j - a + 1, 0.0);
                for (int b = j; b <= end; ++b) {
                    rates.push_back(rate[b]);
                    q.push_back(part[b] / (rate[j] * rate[b]));
                }
                logs.push_back(std::log(u0[a]) + log_mixture(rates, q, h, work));
                top = std::max(top, logs.back());
            }
            if (top == -HUGE_VAL)
                continue;
            double s = 0.0;
            for (double l : logs)
                s += std::exp(l - top);
            lg[j] = top + std::log(s);
        }
        for (int a = lo; a <= end; ++a) {
            rates.assign(rate + a, rate + end + 1);
            q.clear();
            for (int b = a; b <= end; ++b)
                q.push_back(part[b] / rate[b]);
            lc[a] = log_mixture(rates, q, h, work);
        }
    }

    /* Back through the jump that took u0 forward; adds its share to G.
     * The engine takes non-negative weights: lamh, which has the signs of
     * the points' weights, goes through in its positive and its negative
     * part. */
    void jump(const double *u0, const move &mv, double *G)
    {
        for (int k = 0; k < mv.lo; ++k)
            lam[k] = 0.0;
        bool positive = false, negative = false;
        for (int k = 0; k < pn; ++k) {
            positive = positive || lam[k] > 0.0;
            negative = negative || lam[k] < 0.0;
        }
        if (!positive && !negative)
            return;
        std::vector<double> part(pn);
        if (positive) {
            for (int k = 0; k < pn; ++k)
                part[k] = std::max(lam[k], 0.0);
            jump_part(u0, part.data(), mv.h, mv.lo, lg_pos, lc_pos);
        } else {
            lg_pos.assign(pn, -HUGE_VAL);
            lc_pos.assign(pn, -HUGE_VAL);
        }
        if (negative) {
            for (int k = 0; k < pn; ++k)
                part[k] = std::max(-lam[k], 0.0);
            jump_part(u0, part.data(), mv.h, mv.lo, lg_neg, lc_neg);
        } else {
            lg_neg.assign(pn, -HUGE_VAL);
            lc_neg.assign(pn, -HUGE_VAL);
        }
        const double base = nu - mv.shift;
        double top = -HUGE_VAL;
        for (int k = 0; k < pn; ++k) {
            G[k] += std::exp(base + lg_pos[k]) - std::exp(base + lg_neg[k]);
            top = std::max(top, std::max(lc_pos[k], lc_neg[k]));
        }
        if (top == -HUGE_VAL) {
            std::fill(lam.begin(), lam.end(), 0.0);
            return;
        }
        for (int k = 0; k < pn; ++k)
            lam[k] = std::exp(lc_pos[k] - top) - std::exp(lc_neg[k] - top);
        set_nu(base + top);
    }
};

/* One block of points by the adjoint: its log-likelihood into sum[0] and,
 * when grad, the derivatives in prob into sum[1..pn], sum_points (w / s) A'_j
 * into sum[1+pn..2pn] and G_j into sum[1+2pn..3pn] (see adjoint). */
void block_adjoint(double *sum, const point *p, long n, const layout &L, const double *prob,
                   const double *rate, const double *reach, int pn, bool grad)
{
    std::vector<double> flow(pn);
    for (int k = 0; k < pn; ++k)
        flow[k] = prob[k] * rate[k];
    std::vector<double> part(pn);
    state st(L);
    tape tp;
    std::vector<long> mark;
    std::vector<double> qs;
    if (grad) {
        mark.reserve(n);
        qs.reserve(n);
    }
    double total = 0.0;
    double *gp = sum + 1, *ga = sum + 1 + pn, *gg = sum + 1 + 2 * pn;
    for (long i = 0; i < n; ++i) {
        st.advance(p[i].t, grad ? &tp : nullptr);
        const double *u = st.u.data();
        const double wt = p[i].w;
        const double s = point_sum(p[i], flow.data(), reach, u, pn);
        total += wt * (st.log_scale + std::log(s));
        if (!grad)
            continue;
        const double q = wt / s;
        mark.push_back(static_cast<long>(tp.moves.size()));
        qs.push_back(q);
        if (p[i].observed) {
            /* A_j = sum_(k>=j) flow_k u_k, from the end. */
            double a = 0.0;
            for (int k = pn - 1; k >= 0; --k) {
                gp[k] += q * rate[k] * u[k];
                a += flow[k] * u[k];
                ga[k] += q * a;
            }
        } else {
            /* dS/dprob_k = sum_(i<=k) u_i; A'_j = sum_(i>j) R_i u_i. */
            double after = 0.0;
            for (int k = pn - 1; k >= 0; --k) {
                part[k] = after;
                after += reach[k] * u[k];
            }
            double below = 0.0;
            for (int k = 0; k < pn; ++k) {
                below += u[k];
                gp[k] += q * below;
                ga[k] += q * part[k];
            }
        }
    }
    sum[0] = total;
    if (!grad)
        return;
    adjoint ad(st, rate, flow.data(), reach, pn);
    for (long i = n - 1; i >= 0; --i) {
        ad.point(qs[i], p[i].observed);
        ad.rescale();
        const long first = i > 0 ? mark[i - 1] : 0;
        for (long k = mark[i] - 1; k >= first; --k) {
            const double *u0 = &tp.u[static_cast<size_t>(k) * pn];
            if (tp.moves[k].jump)
                ad.jump(u0, tp.moves[k], gg);
            else
                ad.step(u0, tp.moves[k], gg);
        }
    }
}

/* Both stepped evaluations: the gradient by the adjoint, or with doubled
 * true by the doubled chains. */
int stepped(double *value, double *grad, const double *x, const double *w, long nx,
            const double *y, const double *v, long ny, const double *prob, const double *rate,
            int pn, int threads, bool doubled)
{
    if (pn < 1 || nx < 0 || ny < 0)
        return COXIAN_FIT_BADARG;
    try {
        std::vector<double> reach(pn + 1, 0.0);
        for (int k = pn - 1; k >= 0; --k)
            reach[k] = reach[k + 1] + prob[k];
        const layout L = make_layout(rate, reach.data(), pn, doubled && grad != nullptr, true);

        std::vector<point> pts;
        pts.reserve(static_cast<size_t>(nx + ny));
        for (long i = 0, j = 0; i < nx || j < ny;) {
            if (j >= ny || (i < nx && x[i] <= y[j])) {
                pts.push_back(point{x[i], w[i], true});
                ++i;
            } else {
                pts.push_back(point{y[j], v[j], false});
                ++j;
            }
        }
        const long n = static_cast<long>(pts.size());
        const long nb = (n + block_points - 1) / block_points;
        const int width = 1 + 3 * pn;
        std::vector<double> sums(static_cast<size_t>(nb) * width, 0.0);
        std::vector<int> status(nb, COXIAN_FIT_OK);
        if (threads < 1)
            threads = 1;
#ifdef _OPENMP
#pragma omp parallel for num_threads(threads) schedule(dynamic, 1) if (threads > 1 && nb > 1)
#endif
        for (long b = 0; b < nb; ++b) {
            const long first = b * block_points;
            const long m = std::min(block_points, n - first);
            try {
                (doubled ? block_doubled : block_adjoint)(&sums[static_cast<size_t>(b) * width],
                                                          &pts[first], m, L, prob, rate,
                                                          reach.data(), pn, grad != nullptr);
            } catch (const std::bad_alloc &) {
                status[b] = COXIAN_FIT_NOMEM;
            } catch (const engine_failure &) {
                status[b] = COXIAN_FIT_ENGINE;
            }
        }
        for (long b = 0; b < nb; ++b)
            if (status[b] != COXIAN_FIT_OK)
                return status[b];
        std::vector<double> total(width, 0.0);
        for (long b = 0; b < nb; ++b)
            for (int q = 0; q < width; ++q)
                total[q] += sums[static_cast<size_t>(b) * width + q];
        *value = total[0];
        if (grad)
            for (int k = 0; k < pn; ++k) {
                grad[k] = total[1 + k];
                grad[pn + k] = doubled ? (total[1 + pn + k] - total[1 + 2 * pn + k]) / rate[k]
                                       : total[1 + pn + k] / rate[k] - total[1 + 2 * pn + k];
            }
    } catch (const std::bad_alloc &) {
        return COXIAN_FIT_NOMEM;
    } catch (const engine_failure &) {
        return COXIAN_FIT_ENGINE;
    }
    return COXIAN_FIT_OK;
}

}  // namespace

extern "C" int coxian_loglik_stepped(double *value, double *grad, const double *x,
                                     const double *w, long nx, const double *y, const double *v,
                                     long ny, const double *prob, const double *rate, int pn,
                                     int threads)
{
    return stepped(value, grad, x, w, nx, y, v, ny, prob, rate, pn, threads, false);
}

extern "C" int coxian_loglik_stepped_doubled(double *value, double *grad, const double *x,
                                             const double *w, long nx, const double *y,
                                             const double *v, long ny, const double *prob,
                                             const double *rate, int pn, int threads)
{
    return stepped(value, grad, x, w, nx, y, v, ny, prob, rate, pn, threads, true);
}
