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
 * fast phase makes stiff is crossed in one exact transition instead. The
 * vector carries the logarithm of a common scale beside it, so nothing
 * overflows or underflows as a whole.
 *
 * From u, with R_j = sum_(k>=j) prob_k,
 *   f = sum_k prob_k rate_k u_k,   S = sum_j R_j u_j,
 * and the derivatives of coxian_fit.h: df/dprob_k = rate_k u_k,
 * dS/dprob_k = sum_(j<=k) u_j, df/drate_j = (A_j - B_j)/rate_j with B_j from
 * the chain with phase j doubled. That chain shares its phases 1..j with
 * the original, so only its copy of phase j and the phases after it are
 * propagated, fed by the original's phase j: the original and all the
 * doubled chains form one system of pn + pn(pn+1)/2 components in which
 * every component is fed by at most one earlier one.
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

/* The largest c h of one step: the series then needs about 40 terms. */
const double max_ch = 8.0;
/* A term smaller than this times its component's sum ends the series. */
const double series_eps = 5e-17;
const int max_terms = 400;
/* Beyond this c h a gap is crossed in one exact transition instead of
 * c h / max_ch steps: a fast phase beside slow ones makes c large. */
const double jump_ch = 256.0;
/* The scale of the vector is taken out only when its maximum leaves
 * [1/huge, huge]. */
const double huge = 1e200;
/* Points per block: the unit of work of a thread. */
const long block_points = 2048;

/* The system of chains: component k has its own rate out, and is fed by
 * component from[k] < k (or none, -1) at that component's rate. */
struct layout {
    int m;
    std::vector<double> own;  /* rate out of component k */
    std::vector<int> from;    /* the component feeding k, or -1 */
    std::vector<int> start;   /* first component of doubled chain j: its copy of phase j */
    double c;
};

layout make_layout(const double *rate, const double *reach, int pn, bool doubled)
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
    L.c = *std::max_element(rate, rate + pn);
    return L;
}

/* The state of the system at time t: u times exp(log_scale). */
struct state {
    const layout &L;
    std::vector<double> diag, feed; /* c - own[k], own[from[k]] (0 if none) */
    std::vector<int> src;           /* from[k], or k itself where feed is 0 */
    std::vector<double> u, v, w, acc;
    double log_scale, t;

    explicit state(const layout &L_) : L(L_), diag(L_.m), feed(L_.m, 0.0), u(L_.m, 0.0),
                                       v(L_.m), w(L_.m), acc(L_.m), log_scale(0.0), t(0.0)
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

    /* u <- u exp(M h) exp(-c h) with c h <= max_ch, by its Taylor series. */
    void step(double h)
    {
        const int m = L.m;
        const double ch = L.c * h;
        /* A component that is 0 is reached only after as many terms as
         * components feed it in turn (at most pn); once every component is
         * positive the series may stop as soon as each term is negligible. */
        bool reached = true;
        for (int k = 0; k < m; ++k) {
            acc[k] = v[k] = u[k];
            reached = reached && u[k] > 0.0;
        }
        /* Two buffers, the previous term and the next: every component of
         * a term is then independent of the others, and the loop has no
         * chain through memory. Component 0 is fed by nothing (feed 0). */
        const int *from = src.data();
        const double *pd = diag.data(), *pf = feed.data();
        double *pa = acc.data(), *prev = v.data(), *next = w.data();
        for (int n = 1; n <= max_terms; ++n) {
            const double s = h / n;
            int above = 0;
            for (int k = 0; k < m; ++k) {
                const double t = (prev[k] * pd[k] + prev[from[k]] * pf[k]) * s;
                next[k] = t;
                pa[k] += t;
                above |= t > series_eps * pa[k];
            }
            std::swap(prev, next);
            if (!above && (reached || n >= m) && n > ch)
                break;
        }
        /* exp(-c h) goes into the scale's logarithm, not into u: u grows
         * as exp(c t) and is scaled back only when it leaves the range. */
        double top = 0.0;
        for (int k = 0; k < m; ++k)
            top = std::max(top, acc[k]);
        log_scale -= ch;
        if (top > 1.0 / huge && top < huge) {
            for (int k = 0; k < m; ++k)
                u[k] = acc[k];
        } else {
            for (int k = 0; k < m; ++k)
                u[k] = acc[k] / top;
            log_scale += std::log(top);
        }
    }

    /* u <- u E(h), with E(h)_ab the probability of being in component b at
     * h after being in a, for a on the chain of components that feeds b:
     * the density at h of the sum of the phases from a to b over b's rate,
     * evaluated by the exact engine on the log scale. Throws bad_alloc when
     * the engine cannot allocate. */
    void jump(double h)
    {
        const int m = L.m;
        std::vector<double> path, unit, terms;
        std::vector<double> out(m);
        std::vector<std::vector<double> > logs(m);
        double top = -HUGE_VAL;
        for (int b = 0; b < m; ++b) {
            path.clear();
            for (int a = b; a >= 0; a = L.from[a]) {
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
                    if (coxian_exact(&lp, &h, 1, unit.data(), rates.data(), len, COXIAN_DENSITY,
                                     1, nullptr, nullptr) != COXIAN_OK)
                        throw std::bad_alloc();
                    lp -= std::log(L.own[b]);
                }
                logs[b].push_back(lp + std::log(u[a]));
                top = std::max(top, logs[b].back());
            }
        }
        for (int b = 0; b < m; ++b) {
            double s = 0.0;
            for (double l : logs[b])
                s += std::exp(l - top);
            out[b] = s;
        }
        u = out;
        log_scale += top;
    }

    /* Moves the state to time x >= t. */
    void advance(double x)
    {
        const double gap = x - t;
        if (gap > 0.0 && L.c * gap > jump_ch) {
            jump(gap);
        } else if (gap > 0.0) {
            const int steps = static_cast<int>(std::ceil(L.c * gap / max_ch));
            const double h = gap / steps;
            for (int i = 0; i < steps; ++i)
                step(h);
        }
        t = x;
    }
};

/* The points of both kinds in one increasing sequence. */
struct point {
    double t, w;
    bool observed;
};

/* One block of points: its log-likelihood into sum[0] and, when grad, the
 * derivatives in prob into sum[1..pn], the A_j / f parts of those in rate
 * into sum[1+pn..2pn] and the B_j / f parts into sum[1+2pn..3pn]. */
void block(double *sum, const point *p, long n, const layout &L, const double *prob,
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
        double s = 0.0;
        if (p[i].observed) {
            for (int k = 0; k < pn; ++k)
                s += flow[k] * u[k];
        } else {
            for (int k = 0; k < pn; ++k)
                s += reach[k] * u[k];
        }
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

}  // namespace

extern "C" int coxian_loglik_stepped(double *value, double *grad, const double *x,
                                     const double *w, long nx, const double *y, const double *v,
                                     long ny, const double *prob, const double *rate, int pn,
                                     int threads)
{
    if (pn < 1 || nx < 0 || ny < 0)
        return COXIAN_FIT_BADARG;
    try {
        std::vector<double> reach(pn + 1, 0.0);
        for (int k = pn - 1; k >= 0; --k)
            reach[k] = reach[k + 1] + prob[k];
        const layout L = make_layout(rate, reach.data(), pn, grad != nullptr);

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
                block(&sums[static_cast<size_t>(b) * width], &pts[first], m, L, prob, rate,
                      reach.data(), pn, grad != nullptr);
            } catch (const std::bad_alloc &) {
                status[b] = COXIAN_FIT_NOMEM;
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
                grad[pn + k] = (total[1 + pn + k] - total[1 + 2 * pn + k]) / rate[k];
            }
    } catch (const std::bad_alloc &) {
        return COXIAN_FIT_NOMEM;
    }
    return COXIAN_FIT_OK;
}
