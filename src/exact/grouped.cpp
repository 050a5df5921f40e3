/* grouped.cpp: divided differences of exp over the prefixes of a node set,
 * by groups of close nodes (the grouped method). */
#include <algorithm>
#include <limits>

#include "exact_internal.h"

namespace exact {
inline namespace EXACT_VARIANT {

/* For a node set split into groups C_g, with w_C(z) the product of (z - p)
 * over the nodes p outside C,
 *
 *   exp[all nodes] = sum_g (exp / w_(C_g))[nodes of C_g],
 *
 * which is the contour integral of exp(z) / prod (z - p) split into one
 * contour around each group. Far from a group, exp / w_C is smooth, and its
 * divided difference over the group's nodes follows from its Taylor series
 * about the group's centre c: with the nodes c + tau_i,
 *
 *   (exp / w_C)[group] = sum_k q_k h_(k-m+1)(tau),
 *
 * q_k its Taylor coefficients and h the complete homogeneous symmetric
 * polynomials of the m offsets. Exact ties need the single term k = m - 1;
 * offsets in the last digits need a few more. Between groups the sum has
 * terms of both signs; the gap that separates groups bounds how much they
 * cancel, and the magnitudes are summed beside the values so that the
 * caller can see what cancellation there was.
 *
 * The series are kept scaled: Q_k = k! q_k, which for exp alone is 1, and
 * H_k = (m-1)! h_k / (k+m-1)!, so that the divided difference is
 * (1/(m-1)!) sum_k Q_(k+m-1) H_k, and both stay near 1 for any number of
 * tied nodes. Dividing the series by (d + tau) for an outside node at
 * distance d is Q'_k = (Q_k - k Q'_(k-1)) / d; adding a node tau to the
 * group is H'_k = (m H_k + tau H'_(k-1)) / (k + m). */

/* Extra Taylor terms beyond k = m - 1 for a group of m nodes within r of
 * its centre and a nearest outside node at R: the terms fall at least as
 * C(k+m-1, k) max(r/R, r/k)^k. Returns -1 when they would not fall
 * below the rounding unit within a few hundred terms. */
static int extra_terms(int m, double r, double R)
{
    if (r == 0.0)
        return 0;
    double b = 1.0;
    for (int k = 1; k <= 400; ++k) {
        double rho = std::max(r / R, r / k);
        b *= (static_cast<double>(k + m - 1) / k) * rho;
        if (b < 1e-18 && k >= 2)
            return k;
    }
    return -1;
}

namespace {

/* A sum of scaled numbers in the arithmetic of Real: the mantissa sum and
 * one binary exponent, so that terms of comparable size cancel in Real. */
template <typename Real> struct accumulator {
    Real m = 0;
    long e = 0;
    bool empty = true;
    void add(Real v, long ve)
    {
        if (v == 0)
            return;
        int k;
        v = std::frexp(v, &k);
        ve += k;
        if (empty) {
            m = v;
            e = ve;
            empty = false;
            return;
        }
        if (ve > e) {
            const long d = ve - e;
            m = d > 2000 ? Real(0) : std::ldexp(m, static_cast<int>(-d));
            e = ve;
            m += v;
        } else {
            const long d = e - ve;
            if (d <= 2000)
                m += std::ldexp(v, static_cast<int>(-d));
        }
        if (m != 0) {
            m = std::frexp(m, &k);
            e += k;
        }
    }
    xd value() const { return m == 0 ? xd{0.0, 0} : xd{static_cast<double>(m), e}; }
};

template <typename Real> struct storage;
template <> struct storage<double> {
    static std::vector<double> &q(work &w) { return w.q; }
    static std::vector<double> &qa(work &w) { return w.qa; }
    static std::vector<double> &h(work &w) { return w.h; }
};
template <> struct storage<long double> {
    static std::vector<long double> &q(work &w) { return w.q_ld; }
    static std::vector<long double> &qa(work &w) { return w.qa_ld; }
    static std::vector<long double> &h(work &w) { return w.h_ld; }
};

template <typename Real>
double run(xd *out, xd *size_out, const nodes &nd, double budget, work &w)
{
    const int n = nd.n;
    const double gap_min = std::max(4.0, 2.0 + std::log(static_cast<double>(n)));
    const double inf = std::numeric_limits<double>::infinity();
    const double unsuited = std::numeric_limits<double>::quiet_NaN();

    w.cluster_of.resize(n);
    w.tau.resize(n);
    w.first.clear();
    w.size.clear();
    /* Groups: runs of nodes in ascending order whose neighbours are closer
     * than gap_min. */
    for (int s = 0; s < n; ++s) {
        int i = nd.ascending[s];
        if (s == 0) {
            w.first.push_back(0);
            w.size.push_back(0);
        } else {
            int p = nd.ascending[s - 1];
            double gap = (nd.hi[i] - nd.hi[p]) + (nd.lo[i] - nd.lo[p]);
            if (gap >= gap_min) {
                w.first.push_back(s);
                w.size.push_back(0);
            }
        }
        int g = static_cast<int>(w.size.size()) - 1;
        w.cluster_of[i] = g;
        ++w.size[g];
    }
    const int G = static_cast<int>(w.size.size());
    /* One group is the Taylor series of exp itself about the middle of the
     * nodes, whose terms alternate: the positive method is better there. */
    if (G == 1)
        return unsuited;
    w.center.resize(G);
    w.radius.resize(G);
    w.reach.resize(G);
    w.offset.resize(G + 1);
    w.length.resize(G);
    w.count.assign(G, 0);
    w.qexp.assign(G, 0);
    w.scale.resize(G);

    int total_q = 0, total_h = 0;
    w.hoffset.resize(G + 1);
    int *hoff = w.hoffset.data();
    for (int g = 0; g < G; ++g) {
        const int lo_s = w.first[g], hi_s = lo_s + w.size[g] - 1;
        const int a = nd.ascending[lo_s], b = nd.ascending[hi_s];
        double c = w.size[g] == 1 ? nd.hi[a] : nd.hi[a] + 0.5 * (nd.hi[b] - nd.hi[a]);
        /* The centre carries the low part of its first node, so that a
         * lone node, or tied ones, sit at offset 0 however large they are
         * (their low parts pass 1 beyond 2^53). */
        const double c_lo = nd.lo[a];
        double r = 0.0;
        for (int s = lo_s; s <= hi_s; ++s) {
            int i = nd.ascending[s];
            /* The node is -a_i = -(c + c_lo) + tau_i. */
            w.tau[i] = (c - nd.hi[i]) - (nd.lo[i] - c_lo);
            r = std::max(r, std::fabs(w.tau[i]));
        }
        double R = inf;
        if (lo_s > 0) {
            int p = nd.ascending[lo_s - 1];
            R = std::min(R, (c - nd.hi[p]) - nd.lo[p]);
        }
        if (hi_s < n - 1) {
            int p = nd.ascending[hi_s + 1];
            R = std::min(R, (nd.hi[p] - c) + nd.lo[p]);
        }
        int extra = extra_terms(w.size[g], r, R);
        if (extra < 0)
            return unsuited;
        w.center[g] = c;
        w.radius[g] = r;
        w.reach[g] = R;
        w.length[g] = extra + 1;
        w.offset[g] = total_q;
        total_q += w.size[g] + extra;
        hoff[g] = total_h;
        total_h += extra + 1;
        w.scale[g] = xd_exp_neg(c, c_lo);
    }
    hoff[G] = total_h;
    w.offset[G] = total_q;
    /* Long Taylor series (groups wide against their distance to the next
     * node) can make the sums dearer than the positive series. */
    const double cost = static_cast<double>(n) * (4.0 * G + total_q + 2.0 * total_h) *
                        (sizeof(Real) > sizeof(double) ? 2.0 : 1.0);
    if (cost > budget)
        return unsuited;
    std::vector<Real> &qv = storage<Real>::q(w), &qav = storage<Real>::qa(w), &hvv = storage<Real>::h(w);
    qv.assign(total_q, Real(1));
    qav.assign(total_q, Real(1));
    hvv.assign(2 * total_h, Real(0));
    Real *hv = hvv.data(), *ha = hvv.data() + total_h;

    double worst = 1.0;
    for (int j = 1; j <= n; ++j) {
        const int i = j - 1;
        const int gi = w.cluster_of[i];
        /* The new node joins its group's polynomials ... */
        {
            const int m = w.count[gi];
            const Real t = w.tau[i], at = std::fabs(t);
            Real *H = hv + hoff[gi], *A = ha + hoff[gi];
            const int L = w.length[gi];
            H[0] = 1.0;
            A[0] = 1.0;
            for (int k = 1; k < L; ++k) {
                H[k] = (m * H[k] + t * H[k - 1]) / (k + m);
                A[k] = (m * A[k] + at * A[k - 1]) / (k + m);
            }
            w.count[gi] = m + 1;
        }
        /* ... and divides the series of every other group. */
        for (int g = 0; g < G; ++g) {
            if (g == gi)
                continue;
            const Real d = (static_cast<Real>(nd.hi[i]) - w.center[g]) + nd.lo[i];
            const Real ad = std::fabs(d);
            Real *Q = qv.data() + w.offset[g], *QA = qav.data() + w.offset[g];
            const int K = w.offset[g + 1] - w.offset[g];
            /* Multiplications by the reciprocal, rounded once, in place of
             * divisions: the loop is a chain of dependent operations. */
            const Real rd = 1 / d, rad = 1 / ad;
            Q[0] = Q[0] * rd;
            QA[0] = QA[0] * rad;
            for (int k = 1; k < K; ++k) {
                Q[k] = (Q[k] - k * Q[k - 1]) * rd;
                QA[k] = (QA[k] + k * QA[k - 1]) * rad;
            }
            int e;
            std::frexp(QA[0], &e);
            if (e > 256 || e < -256) {
                const Real f = std::ldexp(Real(1), -e);
                for (int k = 0; k < K; ++k) {
                    Q[k] *= f;
                    QA[k] *= f;
                }
                w.qexp[g] += e;
            }
        }
        w.steps += static_cast<unsigned long long>(G) * 4 + static_cast<unsigned long long>(total_q);
        /* The sum over the groups that hold prefix nodes. */
        accumulator<Real> vsum, ssum;
        for (int g = 0; g < G; ++g) {
            const int m = w.count[g];
            if (m == 0)
                continue;
            const Real *Q = qv.data() + w.offset[g], *QA = qav.data() + w.offset[g];
            const Real *H = hv + hoff[g], *A = ha + hoff[g];
            const int L = w.length[g];
            Real s = 0, sa = 0;
            for (int k = 0; k < L; ++k) {
                s += Q[k + m - 1] * H[k];
                sa += QA[k + m - 1] * A[k];
            }
            xd f = xd_mul(w.scale[g], inv_factorials(w)[m - 1]);
            f.e += w.qexp[g];
            vsum.add(s * f.m, f.e);
            ssum.add(sa * f.m, f.e);
        }
        const xd value = vsum.value(), size = ssum.value();
        if (!std::isfinite(size.m) || !std::isfinite(value.m))
            return unsuited;
        size_out[i] = size;
        if (!(value.m > 0.0)) {
            /* A divided difference lost to cancellation: 0, with the
             * magnitudes that tell the caller what it may have been. */
            out[i] = xd{0.0, 0};
            worst = inf;
            continue;
        }
        double cond = std::ldexp(size.m / value.m, static_cast<int>(std::max(-60L, std::min(60L, size.e - value.e))));
        worst = std::max(worst, cond);
        out[i] = value;
    }
    return worst;
}

}  // namespace

double grouped_prefix(xd *out, xd *size, const nodes &nd, double budget, work &w)
{
    return run<double>(out, size, nd, budget, w);
}

double grouped_prefix_extended(xd *out, xd *size, const nodes &nd, double budget, work &w)
{
    return run<long double>(out, size, nd, budget, w);
}

}  // namespace EXACT_VARIANT
}  // namespace exact
