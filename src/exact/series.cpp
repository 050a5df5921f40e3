/* series.cpp: divided differences of exp over the prefixes of a node set,
 * as sums of non-negative terms (the positive method). */
#include "exact_internal.h"

namespace exact {

/* With b the largest node a, v_i = b - a_i >= 0 and the nodes -a_i = -b + v_i,
 *
 *   exp[-a_0..-a_(j-1)] = e^(-b) sum_m h_m(v_0..v_(j-1)) / (m + j - 1)!,
 *
 * h_m the complete homogeneous symmetric polynomial of degree m: every term
 * is non-negative, so the sum keeps its relative accuracy whatever the
 * nodes. The row T_m = (j-1)! h_m / (m + j - 1)! obeys
 *
 *   T_m(j) = ((j - 1) T_m(j - 1) + v_(j-1) T_(m-1)(j)) / (m + j - 1),
 *
 * with T_0 = 1, and stays below e^spread; the terms beyond m are at most
 * spread^m / m! of T_0, which fixes the length of the row. */
static int terms_for(double spread)
{
    double t = 1.0;
    int m = 0;
    while (m < 1 || t > 1e-18 || m < 2.0 * spread) {
        ++m;
        t *= spread / m;
    }
    return m + 1;
}

template <typename Num> struct ops;

template <> struct ops<double> {
    static double one() { return 1.0; }
    static double gap(double hh, double hl, double ih, double il) { return (hh - ih) + (hl - il); }
    static double step(double prev, double k, double v, double left, double div)
    {
        return (k * prev + v * left) / div;
    }
    static double first(double left, double v, double m) { return left * v / m; }
    static double add(double a, double b) { return a + b; }
    static double value(double a) { return a; }
};

template <> struct ops<dd> {
    static dd one() { return dd{1.0, 0.0}; }
    static dd gap(double hh, double hl, double ih, double il)
    {
        return dd_add(two_sum(hh, -ih), two_sum(hl, -il));
    }
    static dd step(dd prev, double k, dd v, dd left, double div)
    {
        return dd_div_d(dd_add(dd_mul_d(prev, k), dd_mul(v, left)), div);
    }
    static dd first(dd left, dd v, double m) { return dd_div_d(dd_mul(left, v), m); }
    static dd add(dd a, dd b) { return dd_add(a, b); }
    static double value(dd a) { return a.hi + a.lo; }
};

template <typename Num>
static void run(xd *out, const nodes &nd, int terms, std::vector<Num> &row, work &w)
{
    typedef ops<Num> op;
    const int n = nd.n;
    const int top = nd.ascending[n - 1];
    const double bh = nd.hi[top], bl = nd.lo[top];
    const xd shift = xd_exp_neg(bh, bl);
    if (static_cast<int>(row.size()) < terms)
        row.resize(terms);
    for (int j = 1; j <= n; ++j) {
        const int i = j - 1;
        Num v = op::gap(bh, bl, nd.hi[i], nd.lo[i]);
        Num sum = op::one();
        row[0] = op::one();
        if (j == 1) {
            for (int m = 1; m < terms; ++m) {
                row[m] = op::first(row[m - 1], v, static_cast<double>(m));
                sum = op::add(sum, row[m]);
            }
        } else {
            const double k = static_cast<double>(j - 1);
            for (int m = 1; m < terms; ++m) {
                row[m] = op::step(row[m], k, v, row[m - 1], static_cast<double>(m + j - 1));
                sum = op::add(sum, row[m]);
            }
        }
        out[i] = xd_mul(shift, xd_of(op::value(sum)));
    }
    w.steps += static_cast<unsigned long long>(n) * terms;
}

int series_prefix(xd *out, const nodes &nd, double spread, bool wide, work &w)
{
    if (!(spread <= (wide ? SERIES_SPREAD_WIDE : SERIES_SPREAD)))
        return 1;
    const int terms = spread == 0.0 ? 1 : terms_for(spread);
    if (wide)
        run(out, nd, terms, w.row_dd, w);
    else
        run(out, nd, terms, w.row, w);
    return 0;
}

}  // namespace exact
