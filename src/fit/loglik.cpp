/* loglik.cpp: coxian_loglik, the log-likelihood of a Coxian for censored,
 * weighted data and its gradient, by blocks of points on one or more
 * threads. The method is described in coxian_fit.h. */
#include <cmath>
#include <limits>
#include <new>
#include <vector>

#ifdef _OPENMP
#include <omp.h>
#endif

#include "../exact/coxian_exact.h"
#include "coxian_fit.h"

namespace {

/* Points per block: the unit of work of a thread, fixed so that the order of
 * the sums never depends on the number of threads. */
const long block_points = 256;

const double NEG_INF = -std::numeric_limits<double>::infinity();

/* log(exp(a) + exp(b)), either may be -Inf. */
inline double log_add(double a, double b)
{
    if (a == NEG_INF)
        return b;
    if (b == NEG_INF)
        return a;
    return a > b ? a + std::log1p(std::exp(b - a)) : b + std::log1p(std::exp(a - b));
}

/* One block: points t[0..m-1] with weights wt[0..m-1], all observed
 * (quantity COXIAN_DENSITY) or all censored (COXIAN_UPPER). Writes the
 * block's weighted log-likelihood into sum[0] and, when grad, its gradient
 * into sum[1..2pn] (layout of coxian_loglik). Returns a coxian_exact
 * status. */
int block_loglik(double *sum, const double *t, const double *wt, long m, int quantity,
                 const double *prob, const double *rate, int pn, bool grad)
{
    std::vector<double> out(m);
    if (!grad) {
        int status = coxian_exact(out.data(), t, m, prob, rate, pn, quantity, 1, nullptr, nullptr);
        if (status != COXIAN_OK)
            return status;
        double s = 0.0;
        for (long i = 0; i < m; ++i)
            s += wt[i] * out[i];
        sum[0] = s;
        return COXIAN_OK;
    }

    /* lg[k*m + i]: log g_k at point i, the sum of the first k+1 phases. */
    std::vector<double> lg(static_cast<size_t>(pn) * m);
    std::vector<double> unit(pn, 0.0);
    for (int k = 0; k < pn; ++k) {
        if (k > 0)
            unit[k - 1] = 0.0;
        unit[k] = 1.0;
        int status = coxian_exact(&lg[static_cast<size_t>(k) * m], t, m, unit.data(), rate, k + 1,
                                  quantity, 1, nullptr, nullptr);
        if (status != COXIAN_OK)
            return status;
    }

    /* la[j*m + i]: log A_j = log sum_(k>=j) prob_k g_k, built from the end,
     * a sum of non-negative terms; log f is la at j = 0. */
    std::vector<double> la(static_cast<size_t>(pn) * m), lp(pn);
    for (int k = 0; k < pn; ++k)
        lp[k] = prob[k] > 0.0 ? std::log(prob[k]) : NEG_INF;
    for (long i = 0; i < m; ++i) {
        double acc = NEG_INF;
        for (int k = pn - 1; k >= 0; --k) {
            if (prob[k] > 0.0)
                acc = log_add(acc, lp[k] + lg[static_cast<size_t>(k) * m + i]);
            la[static_cast<size_t>(k) * m + i] = acc;
        }
    }

    double value = 0.0;
    for (long i = 0; i < m; ++i)
        value += wt[i] * la[i];
    sum[0] = value;
    for (int k = 0; k < pn; ++k) {
        double s = 0.0;
        for (long i = 0; i < m; ++i)
            s += wt[i] * std::exp(lg[static_cast<size_t>(k) * m + i] - la[i]);
        sum[1 + k] = s;
    }

    /* B_j: the chain with phase j doubled, stopping as the original after
     * phases j..pn-1 (shifted by one), normalised by R_j = sum_(k>=j)
     * prob_k so that its probabilities sum to 1. */
    std::vector<double> p2(pn + 1), r2(pn + 1);
    double reach = 0.0;
    std::vector<double> tail(pn);
    for (int k = pn - 1; k >= 0; --k) {
        reach += prob[k];
        tail[k] = reach;
    }
    for (int j = 0; j < pn; ++j) {
        if (!(tail[j] > 0.0)) {
            sum[1 + pn + j] = 0.0;
            continue;
        }
        int last = pn - 1; /* the last phase that can stop: trailing zeros are dropped */
        while (last > j && prob[last] == 0.0)
            --last;
        int n2 = last + 2;
        for (int k = 0; k <= j; ++k) {
            p2[k] = 0.0;
            r2[k] = rate[k];
        }
        r2[j + 1] = rate[j];
        for (int k = j; k <= last; ++k) {
            p2[k + 1] = prob[k] / tail[j];
            if (k > j)
                r2[k + 1] = rate[k];
        }
        int status = coxian_exact(out.data(), t, m, p2.data(), r2.data(), n2, quantity, 1,
                                  nullptr, nullptr);
        if (status != COXIAN_OK)
            return status;
        const double lr = std::log(tail[j]);
        double s = 0.0;
        for (long i = 0; i < m; ++i) {
            const double lf = la[i];
            s += wt[i] * (std::exp(la[static_cast<size_t>(j) * m + i] - lf) - std::exp(lr + out[i] - lf));
        }
        sum[1 + pn + j] = s / rate[j];
    }
    return COXIAN_OK;
}

}  // namespace

extern "C" int coxian_fit_max_threads(void)
{
#ifdef _OPENMP
    const int procs = omp_get_num_procs(), limit = omp_get_thread_limit();
    return limit >= 1 && limit < procs ? limit : procs;
#else
    return 1;
#endif
}

extern "C" int coxian_loglik(double *value, double *grad, const double *x, const double *w, long nx,
                             const double *y, const double *v, long ny, const double *prob,
                             const double *rate, int pn, int threads)
{
    if (pn < 1 || nx < 0 || ny < 0)
        return COXIAN_FIT_BADARG;
    const long bx = (nx + block_points - 1) / block_points;
    const long by = (ny + block_points - 1) / block_points;
    const long nb = bx + by;
    const int width = grad ? 1 + 2 * pn : 1;
    std::vector<double> sums;
    std::vector<int> status;
    try {
        sums.assign(static_cast<size_t>(nb) * width, 0.0);
        status.assign(nb, COXIAN_OK);
    } catch (const std::bad_alloc &) {
        return COXIAN_FIT_NOMEM;
    }
    if (threads < 1)
        threads = 1;

#ifdef _OPENMP
#pragma omp parallel for num_threads(threads) schedule(dynamic, 1) if (threads > 1 && nb > 1)
#endif
    for (long b = 0; b < nb; ++b) {
        const bool observed = b < bx;
        const long first = (observed ? b : b - bx) * block_points;
        const long total = observed ? nx : ny;
        const long m = total - first < block_points ? total - first : block_points;
        const double *t = (observed ? x : y) + first;
        const double *wt = (observed ? w : v) + first;
        try {
            status[b] = block_loglik(&sums[static_cast<size_t>(b) * width], t, wt, m,
                                     observed ? COXIAN_DENSITY : COXIAN_UPPER, prob, rate, pn,
                                     grad != nullptr);
        } catch (const std::bad_alloc &) {
            status[b] = COXIAN_NOMEM;
        }
    }

    for (long b = 0; b < nb; ++b)
        if (status[b] != COXIAN_OK)
            return status[b] == COXIAN_NOMEM ? COXIAN_FIT_NOMEM : COXIAN_FIT_ENGINE;
    double s = 0.0;
    for (long b = 0; b < nb; ++b)
        s += sums[static_cast<size_t>(b) * width];
    *value = s;
    if (grad)
        for (int q = 0; q < 2 * pn; ++q) {
            double g = 0.0;
            for (long b = 0; b < nb; ++b)
                g += sums[static_cast<size_t>(b) * width + 1 + q];
            grad[q] = g;
        }
    return COXIAN_FIT_OK;
}
