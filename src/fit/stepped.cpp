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
 * increasing order, split so that c h stays at most max_ch; the vector is
 * kept scaled to unit maximum with the logarithm of the scale beside it, so
 * nothing overflows or underflows as a whole.
 *
 * From u, with R_j = sum_(k>=j) prob_k,
 *   f = sum_k prob_k rate_k u_k,   S = sum_j R_j u_j,
 * and the derivatives of coxian_fit.h: df/dprob_k = rate_k u_k,
 * dS/dprob_k = sum_(j<=k) u_j, df/drate_j = (A_j - B_j)/rate_j with B_j from
 * the chain with phase j doubled, propagated the same way. */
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
const double series_eps = 2e-17;
const int max_terms = 400;
/* Beyond this c h a gap is crossed in one exact transition instead of
 * c h / max_ch steps: a fast phase beside slow ones makes c large. */
const double jump_ch = 256.0;
/* The scale of the vector is taken out only when its maximum leaves
 * [1/huge, huge]. */
const double huge = 1e200;

/* The chain without stopping: its rates, and the state at the current time. */
struct chain {
    int m;
    std::vector<double> rate, diag; /* rate_k and c - rate_k */
    double c;
    std::vector<double> u, v, acc;
    double log_scale; /* u times exp(log_scale) is the state */
    double t;

    chain(const double *r, int m_) : m(m_), rate(r, r + m_), diag(m_), u(m_, 0.0), v(m_),
                                     acc(m_), log_scale(0.0), t(0.0)
    {
        c = *std::max_element(rate.begin(), rate.end());
        for (int k = 0; k < m; ++k)
            diag[k] = c - rate[k];
        u[0] = 1.0;
    }

    /* u <- u exp(M h) exp(-c h) with c h <= max_ch, by its Taylor series;
     * then scaled back to unit maximum. */
    void step(double h)
    {
        const double ch = c * h;
        /* A component that is 0 is reached only after as many terms as
         * phases lie before it; once every component is positive the
         * series may stop as soon as each term is negligible. */
        bool reached = true;
        for (int k = 0; k < m; ++k) {
            acc[k] = v[k] = u[k];
            reached = reached && u[k] > 0.0;
        }
        for (int n = 1; n <= max_terms; ++n) {
            const double s = h / n;
            for (int k = m - 1; k > 0; --k)
                v[k] = (v[k] * diag[k] + v[k - 1] * rate[k - 1]) * s;
            v[0] = v[0] * diag[0] * s;
            bool small = (reached || n >= m) && n > ch;
            for (int k = 0; k < m; ++k) {
                acc[k] += v[k];
                if (v[k] > series_eps * acc[k])
                    small = false;
            }
            if (small)
                break;
        }
        double top = 0.0;
        for (int k = 0; k < m; ++k)
            top = std::max(top, acc[k]);
        const double e = std::exp(-ch);
        if (top * e > 1.0 / huge && top * e < huge) {
            for (int k = 0; k < m; ++k)
                u[k] = acc[k] * e;
        } else {
            for (int k = 0; k < m; ++k)
                u[k] = acc[k] / top;
            log_scale += std::log(top) - ch;
        }
    }

    /* u <- u E(h), with E(h)_ik = P(in phase k at h | in phase i at 0) for
     * i <= k, the density at h of the sum of phases i..k over rate_k,
     * evaluated by the exact engine on the log scale. Throws bad_alloc when
     * the engine cannot allocate. */
    void jump(double h)
    {
        std::vector<double> unit(m, 0.0), le(static_cast<size_t>(m) * m, 0.0);
        double top = -HUGE_VAL;
        for (int k = 0; k < m; ++k) {
            for (int i = 0; i <= k; ++i) {
                if (!(u[i] > 0.0))
                    continue;
                double lp;
                if (i == k) {
                    lp = -rate[k] * h;
                } else {
                    const int len = k - i + 1;
                    std::fill(unit.begin(), unit.begin() + len, 0.0);
                    unit[len - 1] = 1.0;
                    if (coxian_exact(&lp, &h, 1, unit.data(), &rate[i], len, COXIAN_DENSITY, 1,
                                     nullptr, nullptr) != COXIAN_OK)
                        throw std::bad_alloc();
                    lp -= std::log(rate[k]);
                }
                le[static_cast<size_t>(k) * m + i] = lp + std::log(u[i]);
                top = std::max(top, le[static_cast<size_t>(k) * m + i]);
            }
        }
        for (int k = 0; k < m; ++k) {
            double s = 0.0;
            for (int i = 0; i <= k; ++i)
                if (u[i] > 0.0)
                    s += std::exp(le[static_cast<size_t>(k) * m + i] - top);
            acc[k] = s;
        }
        for (int k = 0; k < m; ++k)
            u[k] = acc[k];
        log_scale += top;
    }

    /* Moves the state to time x >= t. */
    void advance(double x)
    {
        double gap = x - t;
        if (gap > 0.0 && c * gap > jump_ch) {
            jump(gap);
        } else if (gap > 0.0) {
            const int steps = static_cast<int>(std::ceil(c * gap / max_ch));
            const double h = gap / steps;
            for (int i = 0; i < steps; ++i)
                step(h);
        }
        t = x;
    }
};

/* Visits the points of x (observed) and y (censored), each sorted in
 * increasing order, in one increasing sequence, moving the chain to each
 * and calling visit(observed, index). */
template <class Visit>
void walk(chain &ch, const double *x, long nx, const double *y, long ny, Visit visit)
{
    long i = 0, j = 0;
    while (i < nx || j < ny) {
        if (j >= ny || (i < nx && x[i] <= y[j])) {
            ch.advance(x[i]);
            visit(true, i++);
        } else {
            ch.advance(y[j]);
            visit(false, j++);
        }
    }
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
        std::vector<double> flow(pn);
        for (int k = 0; k < pn; ++k)
            flow[k] = prob[k] * rate[k];

        /* The chain itself: the value, the derivatives in prob, the A_j
         * part of those in rate, and at every point the weight over f or S
         * (as a scaled value and the logarithm of its scale). */
        std::vector<double> qx(grad ? nx : 0), qy(grad ? ny : 0);
        std::vector<double> lqx(grad ? nx : 0), lqy(grad ? ny : 0);
        std::vector<double> gp(pn, 0.0), ga(pn, 0.0), part(pn);
        double total = 0.0;
        chain base(rate, pn);
        walk(base, x, nx, y, ny, [&](bool observed, long i) {
            const std::vector<double> &u = base.u;
            double s = 0.0;
            if (observed) {
                for (int k = 0; k < pn; ++k)
                    s += flow[k] * u[k];
            } else {
                for (int k = 0; k < pn; ++k)
                    s += reach[k] * u[k];
            }
            const double lf = base.log_scale + std::log(s);
            const double wt = observed ? w[i] : v[i];
            total += wt * lf;
            if (!grad)
                return;
            const double q = wt / s;
            (observed ? qx : qy)[i] = q;
            (observed ? lqx : lqy)[i] = -base.log_scale;
            if (observed) {
                /* A_j / f = sum_(k>=j) flow_k u_k / s, from the end. */
                double a = 0.0;
                for (int k = pn - 1; k >= 0; --k) {
                    const double fk = flow[k] * u[k];
                    gp[k] += q * rate[k] * u[k];
                    a += fk;
                    ga[k] += q * a;
                }
            } else {
                /* dS/dprob_k = sum_(j<=k) u_j; A_j / S = sum_i R_max(i,j) u_i / S. */
                double cum = 0.0;
                for (int k = 0; k < pn; ++k) {
                    cum += u[k];
                    gp[k] += q * cum;
                }
                /* sum_i R_max(i,j) u_i = R_j sum_(i<=j) u_i + sum_(i>j) R_i u_i,
                 * the second sum formed from the end. */
                double after = 0.0;
                for (int k = pn - 1; k >= 0; --k) {
                    part[k] = after;
                    after += reach[k] * u[k];
                }
                double below = 0.0;
                for (int k = 0; k < pn; ++k) {
                    below += u[k];
                    ga[k] += q * (reach[k] * below + part[k]);
                }
            }
        });
        *value = total;
        if (!grad)
            return COXIAN_FIT_OK;

        /* B_j for each j, one doubled chain each, on several threads: each
         * sum runs over the points in order, so the threads change nothing. */
        std::vector<double> gb(pn, 0.0);
        std::vector<int> status(pn, COXIAN_FIT_OK);
        if (threads < 1)
            threads = 1;
#ifdef _OPENMP
#pragma omp parallel for num_threads(threads) schedule(dynamic, 1) if (threads > 1 && pn > 1)
#endif
        for (int j = 0; j < pn; ++j) {
            try {
                if (!(reach[j] > 0.0))
                    continue;
                /* Phases 0..j, the copy of j, then j+1..pn-1; the copy and
                 * the phases after it stop as phases j.. of the original. */
                std::vector<double> r2(pn + 1), flow2(pn + 1, 0.0), reach2(pn + 1);
                for (int k = 0; k <= j; ++k)
                    r2[k] = rate[k];
                for (int k = j; k < pn; ++k) {
                    r2[k + 1] = rate[k];
                    flow2[k + 1] = flow[k];
                }
                for (int k = 0; k <= pn; ++k)
                    reach2[k] = k <= j + 1 ? reach[j] : reach[k - 1];
                chain twin(r2.data(), pn + 1);
                double b = 0.0;
                /* exp(log scale of the twin - log scale of the chain), kept
                 * while neither scale changes. */
                double last_twin = 0.0, last_base = 0.0, factor = 1.0;
                walk(twin, x, nx, y, ny, [&](bool observed, long i) {
                    const std::vector<double> &u = twin.u;
                    double s = 0.0;
                    if (observed) {
                        for (int k = j + 1; k <= pn; ++k)
                            s += flow2[k] * u[k];
                    } else {
                        for (int k = 0; k <= pn; ++k)
                            s += reach2[k] * u[k];
                    }
                    const double lq = observed ? lqx[i] : lqy[i];
                    if (twin.log_scale != last_twin || lq != last_base) {
                        last_twin = twin.log_scale;
                        last_base = lq;
                        factor = std::exp(last_twin + last_base);
                    }
                    b += (observed ? qx[i] : qy[i]) * s * factor;
                });
                gb[j] = b;
            } catch (const std::bad_alloc &) {
                status[j] = COXIAN_FIT_NOMEM;
            }
        }
        for (int j = 0; j < pn; ++j)
            if (status[j] != COXIAN_FIT_OK)
                return status[j];
        for (int k = 0; k < pn; ++k) {
            grad[k] = gp[k];
            grad[pn + k] = (ga[k] - gb[k]) / rate[k];
        }
    } catch (const std::bad_alloc &) {
        return COXIAN_FIT_NOMEM;
    }
    return COXIAN_FIT_OK;
}
