/* grouped.cpp: divided differences of exp over the prefixes of a node set,
 * by groups of close nodes (the grouped method). */
#include <algorithm>
#include <cfloat>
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
 * C(k+m-1, k) max(r/R, r/k)^k where the outside nodes lie apart. Returns
 * -1 when they would not fall below the rounding unit within a few
 * hundred terms. Many outside nodes close together fall more slowly; the
 * sums measure what their last terms leave off. */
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

/* The part of ln 2 that LN2_HI and LN2_LO leave, so that k ln 2 is known
 * to 2^-120 of itself for the k below 2^21. */
const double LN2_TAIL = 0x1.cc01f97b57a08p-87;

/* e^-(hi + lo) for hi >= 0 as a double-double with an exponent, to about
 * DD_EXP_UNIT of itself where hi is below 2^21 ln 2 (above, to the
 * accuracy of xd_exp_neg; such a factor is e^-1.4e6 of the group nearest
 * and cannot count). Beyond 600, hi + lo = k ln 2 + r with r near 300:
 * hi - k LN2_HI is exact (k LN2_HI has 53 bits and lies within a factor 2
 * of hi), k LN2_LO is formed exactly, and what is left of k ln 2 is below
 * 2^-100. */
xdd exp_neg_dd(double hi, double lo)
{
    xdd v{dd{0.0, 0.0}, 0};
    if (hi <= 600.0) {
        v.m = dd_exp(-hi, -lo);
    } else if (hi < 1.4e6) {
        const double k = std::floor((hi - 300.0) / 0.6931471805599453);
        const double r1 = hi - k * LN2_HI;
        const dd p = two_prod(k, LN2_LO);
        dd r = two_sum(r1, -p.hi);
        r = two_sum(r.hi, r.lo + (lo - p.lo - k * LN2_TAIL));
        v.m = dd_exp(-r.hi, -r.lo);
        v.e = -static_cast<long>(k);
    } else {
        const xd e = xd_exp_neg(hi, lo);
        v.m = dd{e.m, 0.0};
        v.e = e.e;
    }
    xdd_renorm(v);
    return v;
}

/* A group's factor in the sums, in the arithmetic of Real: the mantissa
 * and its binary exponent. */
template <typename Real> void round_factor(Real &m, long &e, const xdd &v);
template <> void round_factor<double>(double &m, long &e, const xdd &v)
{
    const xd r = xdd_round(v);
    m = r.m;
    e = r.e;
}
template <> void round_factor<long double>(long double &m, long &e, const xdd &v)
{
    int k;
    const double f = std::frexp(v.m.hi, &k);
    m = static_cast<long double>(f) + std::ldexp(static_cast<long double>(v.m.lo), -k);
    e = v.e + k;
}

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
    static std::vector<double> &mult(work &w) { return w.mult; }
};
template <> struct storage<long double> {
    static std::vector<long double> &q(work &w) { return w.q_ld; }
    static std::vector<long double> &qa(work &w) { return w.qa_ld; }
    static std::vector<long double> &h(work &w) { return w.h_ld; }
    static std::vector<long double> &mult(work &w) { return w.mult_ld; }
};

/* Terms of the positive series for nodes spread over r: the k-th is at
 * most r^k / k! of the first (as in series.cpp). */
int positive_terms(double r)
{
    if (!(r > 0.0))
        return 1;
    double log_t = 0.0;
    const double log_r = std::log(r), log_small = std::log(1e-18);
    int k = 0;
    while (k < 1 || log_t > log_small || k < 2.0 * r) {
        ++k;
        log_t += log_r - std::log(static_cast<double>(k));
    }
    return k + 1;
}

/* Where the sums are asked for with a wide first group: the ascending
 * position of that group's last node. The group runs from the smallest
 * node to the widest gap between neighbours that begins within reach of
 * it; -1 where every node is within reach (the positive series takes
 * them all), or where the nodes beyond lie too close for the group's
 * series to keep its signs: each at a distance D past the group's last
 * node, spread over r, multiplies the terms' magnitudes against their sum
 * by about e^(2 r / D), and the product of these may not pass
 * e^log_growth; and the nearest may lie no closer than the series' length
 * L, beyond which its terms' magnitudes grow without bound as (k / D)^k.
 * (A test of n steps that spares the sums' n L.) */
int wide_group_end(const nodes &nd, double reach, double log_growth)
{
    const int n = nd.n;
    const int first = nd.ascending[0];
    int end = -1;
    double widest = -1.0;
    for (int s = 0; s + 1 < n; ++s) {
        const int i = nd.ascending[s], next = nd.ascending[s + 1];
        if ((nd.hi[i] - nd.hi[first]) + (nd.lo[i] - nd.lo[first]) > reach)
            break;
        const double gap = (nd.hi[next] - nd.hi[i]) + (nd.lo[next] - nd.lo[i]);
        if (gap > widest) {
            widest = gap;
            end = s;
        }
    }
    const int last = nd.ascending[n - 1];
    if (end < 0 || (nd.hi[last] - nd.hi[first]) + (nd.lo[last] - nd.lo[first]) <= reach)
        return -1;
    const int b = nd.ascending[end];
    const double r = (nd.hi[b] - nd.hi[first]) + (nd.lo[b] - nd.lo[first]);
    const int next = nd.ascending[end + 1];
    if (!((nd.hi[next] - nd.hi[b]) + (nd.lo[next] - nd.lo[b]) > positive_terms(r)))
        return -1;
    double inverse = 0.0;
    for (int s = end + 1; s < n; ++s) {
        const int i = nd.ascending[s];
        inverse += 1.0 / ((nd.hi[i] - nd.hi[b]) + (nd.lo[i] - nd.lo[b]));
    }
    return 2.0 * r * inverse <= log_growth ? end : -1;
}

/* wide_end < 0: groups of close nodes about their centres. wide_end >= 0:
 * the nodes up to that ascending position form the first group, expanded
 * about its largest node, where exp's own series has non-negative terms
 * and only the nodes outside, far beyond, bring terms of the other sign;
 * the rest are grouped as before. */
template <typename Real>
double run(xd *out, xd *size_out, const nodes &nd, double budget, work &w, int wide_end, int boost,
           double &tail_worst)
{
    const int n = nd.n;
    const double gap_min = std::max(4.0, 2.0 + std::log(static_cast<double>(n)));
    const double inf = std::numeric_limits<double>::infinity();
    const double unsuited = std::numeric_limits<double>::quiet_NaN();

    w.cluster_of.resize(n);
    w.tau.resize(n);
    w.tau_lo.resize(n);
    w.first.clear();
    w.size.clear();
    /* Groups: runs of nodes in ascending order whose neighbours are closer
     * than gap_min. */
    for (int s = 0; s < n; ++s) {
        int i = nd.ascending[s];
        if (s == 0) {
            w.first.push_back(0);
            w.size.push_back(0);
        } else if (s > wide_end) {
            int p = nd.ascending[s - 1];
            double gap = (nd.hi[i] - nd.hi[p]) + (nd.lo[i] - nd.lo[p]);
            if (gap >= gap_min || s == wide_end + 1) {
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
    w.center_lo.resize(G);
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
        const bool wide = g == 0 && wide_end >= 0;
        double c = wide ? nd.hi[b] : w.size[g] == 1 ? nd.hi[a] : nd.hi[a] + 0.5 * (nd.hi[b] - nd.hi[a]);
        /* The centre carries the low part of its first node, so that a
         * lone node, or tied ones, sit at offset 0 however large they are
         * (their low parts pass 1 beyond 2^53); a wide group's, that of
         * its last, where it is centred. */
        const double c_lo = wide ? nd.lo[b] : nd.lo[a];
        double r = 0.0;
        for (int s = lo_s; s <= hi_s; ++s) {
            int i = nd.ascending[s];
            /* The node is -a_i = -(c + c_lo) + tau_i, tau_i held as a pair:
             * c - a_i is not exact where a_i is below c / 2, and in a wide
             * group its rounding (a unit of c) would move the node by far
             * more than the extended sums' unit. */
            const dd apart = two_sum(c, -nd.hi[i]);
            const dd t = two_sum(apart.hi, apart.lo - (nd.lo[i] - c_lo));
            w.tau[i] = t.hi;
            w.tau_lo[i] = t.lo;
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
        /* About its largest node the wide group's series is the positive
         * one, of non-negative terms falling as r^k / k!. */
        int extra = wide ? positive_terms(r) - 1 : extra_terms(w.size[g], r, R);
        if (extra < 0)
            return unsuited;
        if (!wide && extra > 0 && boost > 1)
            extra = std::min(400, extra * boost);
        w.center[g] = c;
        w.center_lo[g] = c_lo;
        w.radius[g] = r;
        w.reach[g] = R;
        w.length[g] = extra + 1;
        w.offset[g] = total_q;
        total_q += w.size[g] + extra;
        hoff[g] = total_h;
        total_h += extra + 1;
        /* the group's exponential relative to that of the first group,
         * whose factor is common to every term and is taken once at the
         * end: it errs by a unit of double rounding once, not once per
         * term of sums that cancel */
        const dd delta = two_sum(c, -w.center[0]);
        const dd gap = two_sum(delta.hi, delta.lo + (c_lo - w.center_lo[0]));
        w.scale[g] = g == 0 ? xdd{dd{1.0, 0.0}, 0} : exp_neg_dd(gap.hi, gap.lo);
    }
    const xd common = xd_exp_neg(w.center[0], w.center_lo[0]);
    const xdd *inv_fact = inv_factorials_dd(w);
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
    std::vector<Real> &mult = storage<Real>::mult(w);
    mult.assign(G, Real(0));
    w.mult_e.assign(G, 0);

    double worst = 1.0;
    for (int j = 1; j <= n; ++j) {
        const int i = j - 1;
        const int gi = w.cluster_of[i];
        /* The new node joins its group's polynomials ... */
        {
            const int m = w.count[gi];
            const Real t = static_cast<Real>(w.tau[i]) + w.tau_lo[i], at = std::fabs(t);
            Real *H = hv + hoff[gi], *A = ha + hoff[gi];
            const int L = w.length[gi];
            H[0] = 1.0;
            A[0] = 1.0;
            for (int k = 1; k < L; ++k) {
                H[k] = (m * H[k] + t * H[k - 1]) / (k + m);
                A[k] = (m * A[k] + at * A[k - 1]) / (k + m);
            }
            w.count[gi] = m + 1;
            /* the group's factor, e^-c / m! of its m + 1 nodes */
            xdd f{dd_mul(w.scale[gi].m, inv_fact[m].m), w.scale[gi].e + inv_fact[m].e};
            xdd_renorm(f);
            round_factor<Real>(mult[gi], w.mult_e[gi], f);
        }
        /* ... and divides the series of every other group. */
        for (int g = 0; g < G; ++g) {
            if (g == gi)
                continue;
            /* the distance from the group's centre c + c_lo: its low part
             * counts (it reaches a unit of c, a relative 1e-13 of a
             * distance of 10 from a centre at 10^4) */
            const Real d = (static_cast<Real>(nd.hi[i]) - w.center[g]) +
                           (static_cast<Real>(nd.lo[i]) - w.center_lo[g]);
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
        accumulator<Real> vsum, ssum, tsum;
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
            const long fe = w.mult_e[g] + w.qexp[g];
            vsum.add(s * mult[g], fe);
            ssum.add(sa * mult[g], fe);
            /* What the terms left off may add, from the magnitudes of the
             * last two taken: the last where they fall by half or more a
             * term, the rest of a geometric series where they fall more
             * slowly, all of it where they do not fall. */
            if (L >= 2) {
                const Real last = QA[L + m - 2] * A[L - 1], before = QA[L + m - 3] * A[L - 2];
                Real tail = last;
                if (last > 0 && !(last <= 0.5 * before))
                    tail = last < before ? last * last / (before - last) : Real(HUGE_VAL);
                tsum.add(tail * mult[g], fe);
            }
        }
        const xd value = xd_mul(vsum.value(), common);
        xd size = xd_mul(ssum.value(), common);
        /* The terms left off count in the magnitudes as the rounding they
         * equal: the caller's growth then tells both. */
        const xd tail = xd_mul(tsum.value(), common);
        if (tail.m > 0.0) {
            /* the unit in which the caller reads the growth of these sums:
             * double's, or EXTENDED_GAIN below it (a 64-bit long double's;
             * a wider one is held to it too) */
            const double unit = (DBL_EPSILON / 2) / (sizeof(Real) > sizeof(double) ? EXTENDED_GAIN : 1.0);
            if (size.m > 0.0)
                tail_worst = std::max(tail_worst, xd_value(xd_div(tail, size)) / unit);
            size = xd_add(size, xd_mul(tail, xd_of(1.0 / unit)));
        }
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

/* The sums, formed again with two and four times the Taylor terms where
 * those left off count for more than a unit of rounding against the
 * terms' magnitudes (outside nodes close together make the terms fall
 * more slowly than extra_terms counts), and their measure. Where the
 * longer series cannot be formed, the shorter one stands, its tail in
 * the magnitudes. */
template <typename Real>
double run_measured(xd *out, xd *size_out, const nodes &nd, double budget, work &w, int wide_end = -1)
{
    double tail = 0.0;
    double result = run<Real>(out, size_out, nd, budget, w, wide_end, 1, tail);
    for (int boost = 2; boost <= 4 && !std::isnan(result) && tail > 1.0; boost *= 2) {
        double longer_tail = 0.0;
        const double longer = run<Real>(out, size_out, nd, budget, w, wide_end, boost, longer_tail);
        if (std::isnan(longer)) {
            tail = 0.0;
            return run<Real>(out, size_out, nd, budget, w, wide_end, boost / 2, tail);
        }
        result = longer;
        tail = longer_tail;
    }
    return result;
}

}  // namespace

double grouped_prefix(xd *out, xd *size, const nodes &nd, double budget, work &w)
{
    return run_measured<double>(out, size, nd, budget, w);
}

double grouped_prefix_extended(xd *out, xd *size, const nodes &nd, double budget, work &w)
{
    return run_measured<long double>(out, size, nd, budget, w);
}

double grouped_prefix_wide(xd *out, xd *size, const nodes &nd, double budget, work &w)
{
    const bool extended = LDBL_MANT_DIG >= 64 && LDBL_MAX_EXP >= 16384;
    const double limit = GROUPED_MAX_CONDITION * (extended ? EXTENDED_GAIN : 1.0);
    const int end = wide_group_end(nd, extended ? SERIES_SPREAD_EXTENDED : SERIES_SPREAD, std::log(limit));
    if (end < 0)
        return std::numeric_limits<double>::quiet_NaN();
    if (extended)
        return run_measured<long double>(out, size, nd, budget, w, end);
    return run_measured<double>(out, size, nd, budget, w, end);
}

}  // namespace EXACT_VARIANT
}  // namespace exact
