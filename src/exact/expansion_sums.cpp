/* expansion_sums.cpp: the expanded method at a point: the exponentials of the
 * distinct rates at x and the sums of f, S and F over them, with the bounds
 * that decide whether they are taken (their coefficients are prepared in
 * expansion_coefficients.cpp). */
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <numeric>
#include <type_traits>

#include "dd_pairs.h"
#include "exact_internal.h"
#include "sums_wanted.h"

namespace exact {
inline namespace EXACT_VARIANT {

/* Where e^(-(c_g - c_0) x) is below this, a group's terms are bounded
 * through logarithms instead of being formed (they would underflow). */
const double UNDERFLOW_EXPONENT = -700.0;

/* The exponentials of one point: per group the exponent
 * t = -(c_g - c_0) x as hi + lo, and e^t in double-double and in double
 * (or, where t is below UNDERFLOW_EXPONENT, nothing); e^(-c_0 x)
 * likewise. */
struct point_exponentials {
    double t[EXPANSION_MAX_PHASES], t_lo[EXPANSION_MAX_PHASES];
    bool formed[EXPANSION_MAX_PHASES];
    double in_double[EXPANSION_MAX_PHASES];
    dd in_dd[EXPANSION_MAX_PHASES];
    double hi0, lo0;           /* c_0 x exactly */
    double lead_d;             /* e^(-c_0 x), 0 where below e^(-700) */
    dd lead_dd;
    bool lead_coarse;          /* lead_dd holds only lead_d (see below) */
    bool have_dd;              /* the double-double ones are formed */
};

/* Below e^(DD_EXP_FLOOR) the low part of a double-double exponential falls
 * below the normal doubles and keeps fewer digits than DD_EXP_UNIT says:
 * there the double exponential stands in, and its terms are counted with
 * double's unit in the double-double error estimate. */
const double DD_EXP_FLOOR = -650.0;

static void exponentials_in_dd(point_exponentials &p, const expansion &e, bool doubles_too = false);

/* Where there are this many groups or more, the double-double exponentials
 * are formed first, two at a time, and the double ones taken from them;
 * below, a point's few exponentials cost less as doubles, and the
 * double-double ones follow only where the double sums do not suffice. */
const int DD_FIRST_GROUPS = 4;

static void exponentials_at(point_exponentials &p, const expansion &e, double x)
{
    const int G = static_cast<int>(e.c.size());
    /* The exponents are formed from the exact products c x = hi + lo, so
     * that e^t keeps its relative accuracy for large t. */
    p.hi0 = e.c[0] * x;
    p.lo0 = two_prod(e.c[0], x).lo;
    p.t[0] = p.t_lo[0] = 0.0;
    p.formed[0] = true;
    int g = 1;
#if DD_PAIRS
    /* two groups at a time, the same operations lane by lane */
    const v2d xv = {x, x}, h0 = {p.hi0, p.hi0}, l0 = {p.lo0, p.lo0};
    for (; g + 1 < G; g += 2) {
        const dd2 cx = two_prod2(v2d{e.c[g], e.c[g + 1]}, xv);
        const dd2 d = two_sum2(h0, -cx.hi);
        const v2d lo = d.lo + (l0 - cx.lo);
        p.t[g] = d.hi[0];
        p.t[g + 1] = d.hi[1];
        p.t_lo[g] = lo[0];
        p.t_lo[g + 1] = lo[1];
        p.formed[g] = !(d.hi[0] < UNDERFLOW_EXPONENT);
        p.formed[g + 1] = !(d.hi[1] < UNDERFLOW_EXPONENT);
    }
#endif
    for (; g < G; ++g) {
        const dd cx = two_prod(e.c[g], x);
        const dd d = two_sum(p.hi0, -cx.hi);
        p.t[g] = d.hi;
        p.t_lo[g] = d.lo + (p.lo0 - cx.lo);
        p.formed[g] = !(d.hi < UNDERFLOW_EXPONENT);
    }
    p.have_dd = false;
    if (G >= DD_FIRST_GROUPS) {
        exponentials_in_dd(p, e, true);
        return;
    }
    for (int g = 1; g < G; ++g)
        if (p.formed[g])
            p.in_double[g] = std::exp(p.t[g]) * (1 + p.t_lo[g]);
    p.in_double[0] = 1.0;
    p.lead_d = -p.hi0 < UNDERFLOW_EXPONENT ? 0.0 : std::exp(-p.hi0) * (1 - p.lo0);
}

/* The double-double exponentials, all at once, the lead among them, and
 * with doubles_too the double ones as their high parts, rounded as well as
 * a double can be (below DD_EXP_FLOOR the double exponential stands in for
 * both). Without it the double ones, which the double sums took, stay. */
static void exponentials_in_dd(point_exponentials &p, const expansion &e, bool doubles_too)
{
    if (p.have_dd)
        return;
    p.have_dd = true;
    const int G = static_cast<int>(e.c.size());
    double hi[EXPANSION_MAX_PHASES + 1], lo[EXPANSION_MAX_PHASES + 1];
    /* Most points: every exponential formed and above the floor. Slot 0
     * takes the lead (group 0's own is 1), slot g group g, and the
     * results go straight where they are kept. */
    hi[0] = -p.hi0;
    lo[0] = -p.lo0;
    bool all = !(hi[0] < DD_EXP_FLOOR);
    for (int g = 1; g < G; ++g) {
        hi[g] = p.t[g];
        lo[g] = p.t_lo[g];
        all &= p.formed[g] & !(p.t[g] < DD_EXP_FLOOR);
    }
    if (all) {
        dd_exp_n(p.in_dd, hi, lo, G);
        p.lead_coarse = false;
        p.lead_dd = p.in_dd[0];
        p.in_dd[0] = dd{1.0, 0.0};
        if (doubles_too) {
            p.lead_d = p.lead_dd.hi;
            for (int g = 1; g < G; ++g)
                p.in_double[g] = p.in_dd[g].hi;
            p.in_double[0] = 1.0;
        }
        return;
    }
    int which[EXPANSION_MAX_PHASES + 1], count = 0;
    for (int g = 1; g < G; ++g) {
        if (!p.formed[g])
            continue;
        if (p.t[g] < DD_EXP_FLOOR) {
            if (doubles_too)
                p.in_double[g] = std::exp(p.t[g]) * (1 + p.t_lo[g]);
            p.in_dd[g] = dd{p.in_double[g], 0.0};
        } else {
            hi[count] = p.t[g];
            lo[count] = p.t_lo[g];
            which[count++] = g;
        }
    }
    p.lead_coarse = -p.hi0 < DD_EXP_FLOOR;
    if (p.lead_coarse) {
        if (doubles_too)
            p.lead_d = -p.hi0 < UNDERFLOW_EXPONENT ? 0.0 : std::exp(-p.hi0) * (1 - p.lo0);
        p.lead_dd = dd{p.lead_d, 0.0};
    } else {
        hi[count] = -p.hi0;
        lo[count] = -p.lo0;
        which[count++] = G; /* the lead */
    }
    dd out[EXPANSION_MAX_PHASES + 1];
    dd_exp_n(out, hi, lo, count);
    for (int i = 0; i < count; ++i) {
        const int g = which[i];
        if (g == G) {
            p.lead_dd = out[i];
            if (doubles_too)
                p.lead_d = out[i].hi;
        } else {
            p.in_dd[g] = out[i];
            if (doubles_too)
                p.in_double[g] = out[i].hi;
        }
    }
    p.in_dd[0] = dd{1.0, 0.0};
    p.in_double[0] = 1.0;
}

/* The arithmetic of the sums: double, or double-double where double's
 * cancel too much. In double-double the terms are products of pairs and
 * the sum is accumulated as a rounded sum and the sum of its exact
 * rounding errors, whose error is about the unit of double times the sum
 * plus the square of that unit times the sum of the terms' magnitudes. */
struct in_double {
    typedef double real;
    static double coefficient(const dd *, const double *cd, int k) { return cd[k]; }
    static double scale(const point_exponentials &p, int g) { return p.in_double[g]; }
    static double lead(const point_exponentials &p) { return p.lead_d; }
    static double of(double v) { return v; }
    static double zero() { return 0.0; }
    static double horner(double p, double x, double a) { return p * x + a; }
    static double mul(double a, double b) { return a * b; }
    static void accumulate(double &acc, double t) { acc += t; }
    static double sub(double a, double b) { return a - b; }
    static double value(double a) { return a; }
    static double normal(double a) { return a; }
    static constexpr double unit = DBL_EPSILON / 2;
};

struct in_dd {
    typedef dd real;
    static dd coefficient(const dd *c, const double *, int k) { return c[k]; }
    static dd scale(const point_exponentials &p, int g) { return p.in_dd[g]; }
    static dd lead(const point_exponentials &p) { return p.lead_dd; }
    static dd of(double v) { return dd{v, 0.0}; }
    static dd zero() { return dd{0.0, 0.0}; }
    static dd horner(dd p, double x, dd a) { return dd_add(dd_mul_d(p, x), a); }
    /* the product as an unnormalised pair: its low part is what the sum
     * takes as it is */
    static dd mul(dd a, dd b)
    {
        const dd p = two_prod(a.hi, b.hi);
        return dd{p.hi, p.lo + (a.hi * b.lo + a.lo * b.hi)};
    }
    static void accumulate(dd &acc, dd t)
    {
        const dd s = two_sum(acc.hi, t.hi);
        acc.hi = s.hi;
        acc.lo += s.lo + t.lo;
    }
    static dd sub(dd a, dd b) { return dd_add(a, dd{-b.hi, -b.lo}); }
    static double value(dd a) { return a.hi + a.lo; }
    /* the accumulated sum as a normalised pair, for a product */
    static dd normal(dd a) { return two_sum(a.hi, a.lo); }
    /* the exponentials' error dominates the accumulation's */
    static constexpr double unit = DD_EXP_UNIT;
};

/* The bounds of one point's sums: the sums of the magnitudes of their terms
 * and of the products behind their coefficients, and the bounds of the
 * groups too small to be formed. They are the same in both arithmetics:
 * the double sums form them, the double-double sums take them over. */
struct sum_bounds {
    double fa, fm, sa, sm, dropped_f, dropped_s;
    double fa_coarse, sa_coarse; /* the part of fa and sa below DD_EXP_FLOOR */
    bool F_reachable; /* whether F's weight error alone leaves it takeable */
    bool S_rough;     /* S too rough to be taken, but surely at least 1/2 */
};

/* One group's term of a sum: the polynomial with coefficients c (cd in
 * double, mag their magnitudes' bounds) at y, times the group's
 * exponential, added to sum; the first arithmetic also adds to the bounds.
 * With single, every group is one phase and its polynomial a constant. */
template <typename A, bool first, bool single>
static inline void term(typename A::real &sum, double &abs_sum, double &mag_sum, double &coarse_sum,
                        const dd *c, const double *cd, const double *mag, int o, int m_of_group, double y,
                        const typename A::real &scale, double scale_v, bool coarse)
{
    const int m = single ? 1 : m_of_group;
    typename A::real p = A::coefficient(c, cd, o + m - 1);
    for (int s = m - 2; s >= 0; --s)
        p = A::horner(p, y, A::coefficient(c, cd, o + s));
    A::accumulate(sum, A::mul(scale, p));
    if (first) {
        double pabs = single ? std::fabs(cd[o]) : 0, pmag = single ? mag[o] : 0;
        for (int s = single ? -1 : m - 1; s >= 0; --s) {
            pabs = pabs * y + std::fabs(cd[o + s]);
            pmag = pmag * y + mag[o + s];
        }
        abs_sum += scale_v * pabs;
        mag_sum += scale_v * pmag;
        if (coarse)
            coarse_sum += scale_v * pabs;
    }
}

/* f, S and, where F is not null, F = 1 - S at x > 0 in the arithmetic A,
 * only those of f and S that need asks for (F needs S); false where the
 * error estimate of a sum passes EXPANSION_TOLERANCE relative to it, or
 * where it is not positive. The estimate has two parts: the rounding of
 * the sum itself, two units of A times the sum of the magnitudes of its
 * terms, and the error of the coefficients, about n units of extended
 * rounding times the magnitudes of the products behind them. The double
 * sums write the bounds, the double-double ones read them. */
template <typename A, bool single>
static bool sums(xd &f, xd &S, xd *F, double &log_lead, sum_bounds &bd, const expansion &e,
                 const point_exponentials &pe, double x, int need)
{
    typedef typename A::real Real;
    constexpr bool first = std::is_same<A, in_double>::value;
    const double y = e.sigma * x; /* the polynomials' variable */
    const bool want_f = need & NEED_F, want_S = (need & NEED_S) || F;
    if ((want_f && !(e.has & NEED_F)) || (want_S && !(e.has & NEED_S)))
        return false; /* not prepared for it */
    const int G = static_cast<int>(e.c.size());
    Real fs = A::zero(), ss = A::zero();
    if (first)
        bd = sum_bounds{0, 0, 0, 0, 0, 0, 0, 0, true, false};
    for_sums_wanted(want_f, want_S, [&](auto with_f, auto with_S) {
        for (int g = 0; g < G; ++g) {
            const int o = single ? g : e.off[g], m = single ? 1 : e.size[g];
            if (!pe.formed[g]) {
                if (first) {
                    double pmag = 0, pbmag = 0;
                    for (int s = m - 1; s >= 0; --s) {
                        if (with_f)
                            pmag = pmag * y + e.Aa[o + s];
                        if (with_S)
                            pbmag = pbmag * y + e.Ba[o + s];
                    }
                    if (with_f)
                        bd.dropped_f += std::exp(pe.t[g] + std::log(pmag));
                    if (with_S)
                        bd.dropped_s += std::exp(pe.t[g] + std::log(pbmag));
                }
                continue;
            }
            const Real scale = A::scale(pe, g);
            const double scale_v = pe.in_double[g];
            /* f's and S's terms apart, so that each sum stays in registers */
            if (with_f)
                term<A, first, single>(fs, bd.fa, bd.fm, bd.fa_coarse, e.Add.data(), e.Ad.data(), e.Aa.data(), o,
                                       m, y, scale, scale_v, pe.t[g] < DD_EXP_FLOOR);
            if (with_S)
                term<A, first, single>(ss, bd.sa, bd.sm, bd.sa_coarse, e.Bdd.data(), e.Bd.data(), e.Ba.data(), o,
                                       m, y, scale, scale_v, pe.t[g] < DD_EXP_FLOOR);
        }
    });
    const double fa = bd.fa, fm = bd.fm, sa = bd.sa, sm = bd.sm;
    /* the rounding of the terms: A's unit, and double's for the terms
     * whose exponentials are doubles in either arithmetic */
    const double coarse = first ? 0.0 : 2 * in_double::unit;
    const double f_round = 2 * A::unit * fa + coarse * bd.fa_coarse;
    const double s_round = 2 * A::unit * sa + coarse * bd.sa_coarse;
    const double dropped_f = bd.dropped_f, dropped_s = bd.dropped_s;
    /* Sums far below 1 relative to the leading exponential say the slowest
     * groups carry no weight; the chain methods handle those. */
    const double tiny = 1e-250;
    const double coef_unit = e.coef_unit;
    const double tol = EXPANSION_TOLERANCE;
    const double fv = A::value(fs), sv = A::value(ss);
    if (want_f && (!(fv > tiny) || !(fm <= DBL_MAX) ||
                   !(f_round + coef_unit * fm <= tol * fv) || !(dropped_f <= 1e-18 * fv)))
        return false;
    if (want_S && (!(sv > tiny) || !(sm <= DBL_MAX) ||
                   !(s_round + coef_unit * sm <= tol * sv) || !(dropped_s <= 1e-18 * sv))) {
        /* Where F is wanted, S itself is needed only below 1/2: an S that
         * is surely above it, error bound and all, is enough to go on to
         * F. */
        if (!(first && F && sm <= DBL_MAX && pe.lead_d * (sv - s_round - coef_unit * sm) >= 0.5))
            return false;
        bd.S_rough = true;
    }
    /* Beyond HUGE_EXPONENT the leading exponential has no scaled form (its
     * binary exponent passes a long): it is handed back as a logarithm. */
    log_lead = 0.0;
    xd lead = xd{0.5, 1};
    double lead_v = 0.0; /* the lead where it is a double */
    if (pe.hi0 > HUGE_EXPONENT)
        log_lead = -pe.hi0;
    else if (pe.have_dd && !pe.lead_coarse)
        lead_v = pe.lead_dd.hi; /* the point's own, rounded once */
    else if (pe.lead_d >= 0x1p-1000)
        lead_v = pe.lead_d;
    else
        lead = xd_exp_neg(pe.hi0, pe.lo0); /* below the doubles' range */
    /* Products of doubles that stay normal round as the same products of
     * the scaled forms do, and a power of 2 scales exactly: there they are
     * formed in double. */
    auto normal = [](double v) { return v >= 0x1p-1000 && v <= 0x1p1000; };
    if (lead_v != 0.0) {
        const double lf = lead_v * fv, ls = lead_v * sv;
        if (want_f)
            f = normal(lf) && normal(lf * e.sigma) ? xd_of(lf * e.sigma)
                                                     : xd_mul(xd_mul(xd_of(lead_v), xd_of(fv)), xd_of(e.sigma));
        if (want_S)
            S = normal(ls) ? xd_of(ls) : xd_mul(xd_of(lead_v), xd_of(sv));
    } else {
        if (want_f)
            f = xd_mul(xd_mul(lead, xd_of(fv)), xd_of(e.sigma));
        if (want_S)
            S = xd_mul(lead, xd_of(sv));
    }
    if (F) {
        /* F = sum prob - S from the same terms, with the constant among
         * them. The weights of S, the sums w_j of prob from phase j on, are
         * rounded to double, each by d_j with |d_j| <= unit w_j, and their
         * errors stay in F as they are: F takes d_1 (1 - u_1) - sum_(j>=2)
         * d_j u_j, as w_1 is the sum of prob itself, which bounds it by a
         * unit of w_1 (1 - u_1) + (S - w_1 u_1), both small near 0, where F
         * is. (S - w_1 u_1 is formed with a margin for its own rounding.) */
        const Real l = A::lead(pe);
        const double lv = pe.lead_d;
        const double S_v = lv * sv;
        const Real Ft = A::sub(A::of(e.total), A::mul(l, A::normal(ss)));
        const double Ftv = A::value(Ft);
        /* the bound, where its plain form, a unit of sum prob + S, is too
         * wide (near 0; it costs two exponentials) */
        double weight_error = (DBL_EPSILON / 2) * (e.total + S_v) * (1 + 4 * DBL_EPSILON);
        if (!(weight_error <= 0.5 * tol * Ftv)) {
            const double stay = std::exp(-e.rate0 * x);
            weight_error = (DBL_EPSILON / 2) * (e.total * -std::expm1(-e.rate0 * x) +
                                                std::max(0.0, S_v - e.total * stay) +
                                                4 * DBL_EPSILON * (S_v + e.total));
        }
        /* The weights' error does not shrink in the wider arithmetic: where
         * it alone is beyond the tolerance (with room for the double F's
         * own error), the double-double F is not tried. */
        if (first)
            bd.F_reachable = weight_error <= 2 * tol * Ftv;
        if (!(Ftv > 0) ||
            !(2 * A::unit + lv * (s_round + (first || !pe.lead_coarse ? 0.0 : 2 * in_double::unit * sa)) +
                  coef_unit * lv * sm + weight_error <= tol * Ftv))
            *F = xd{-1.0, 0};
        else
            *F = xd_of(Ftv);
    }
    return true;
}

/* expansion_at with the sums compiled for groups of one phase each where
 * single is set. */
template <bool single>
static bool expansion_at_in(xd &f, xd &S, xd *F, double &log_lead, bool &S_rough, const expansion &e, double x,
                            int need)
{
    /* Double arithmetic first, for its speed; double-double where that
     * cancels too much; the double-double F also where only the double F
     * cancels too much. */
    point_exponentials pe;
    exponentials_at(pe, e, x);
    sum_bounds bd;
    S_rough = false;
    if (sums<in_double, single>(f, S, F, log_lead, bd, e, pe, x, need)) {
        S_rough = bd.S_rough;
        if (!F || F->m >= 0.0 || !bd.F_reachable)
            return true;
        exponentials_in_dd(pe, e);
        xd f2, S2;
        double lead2;
        if (sums<in_dd, single>(f2, S2, F, lead2, bd, e, pe, x, NEED_S)) {
            S = S2;
            S_rough = false;
        } else {
            *F = xd{-1.0, 0};
        }
        return true;
    }
    exponentials_in_dd(pe, e);
    return sums<in_dd, single>(f, S, F, log_lead, bd, e, pe, x, need);
}

bool expansion_at(xd &f, xd &S, xd *F, double &log_lead, bool &S_rough, const expansion &e, double x,
                  int need)
{
    const int G = static_cast<int>(e.c.size());
    return e.off[G] == G ? expansion_at_in<true>(f, S, F, log_lead, S_rough, e, x, need)
                         : expansion_at_in<false>(f, S, F, log_lead, S_rough, e, x, need);
}

}  // namespace EXACT_VARIANT
}  // namespace exact
