/* number_types.h: the numbers of the exact engine: double-double pairs,
 * scaled doubles m 2^e and scaled double-doubles, with their arithmetic and
 * exponentials. Shared by the files of src/exact only. */
#ifndef SORVANE_EXACT_NUMBER_TYPES_H
#define SORVANE_EXACT_NUMBER_TYPES_H

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

#include "variants.h"

namespace exact {
inline namespace EXACT_VARIANT {

/* ---- double-double numbers: hi + lo with |lo| <= ulp(hi)/2 --------------- */

struct dd {
    double hi, lo;
};

inline dd two_sum(double a, double b)
{
    double s = a + b;
    double bb = s - a;
    return dd{s, (a - (s - bb)) + (b - bb)};
}

/* a * b = hi + lo exactly. Where the compiler has no fused multiply-add
 * instruction, std::fma is a call into the math library; Dekker's product
 * of halves gives the same exact result inline wherever its partial
 * products neither overflow nor lose digits below the normal range, and
 * the call is kept for the rest. */
#if EXACT_HAS_FMA
inline dd two_prod(double a, double b)
{
    double p = a * b;
    return dd{p, std::fma(a, b, -p)};
}
#else
inline dd two_prod(double a, double b)
{
    const double p = a * b;
    const double ap = std::fabs(p);
    if (!(std::fabs(a) < 0x1p995 && std::fabs(b) < 0x1p995 && ap >= 0x1p-900 && ap < 0x1p1020))
        return dd{p, std::fma(a, b, -p)};
    const double split = 134217729.0; /* 2^27 + 1 */
    const double ta = split * a, a_hi = ta - (ta - a), a_lo = a - a_hi;
    const double tb = split * b, b_hi = tb - (tb - b), b_lo = b - b_hi;
    return dd{p, ((a_hi * b_hi - p) + a_hi * b_lo + a_lo * b_hi) + a_lo * b_lo};
}
#endif

inline dd dd_add(dd a, dd b)
{
    dd s = two_sum(a.hi, b.hi);
    double lo = s.lo + a.lo + b.lo;
    return two_sum(s.hi, lo);
}

inline dd dd_mul(dd a, dd b)
{
    dd p = two_prod(a.hi, b.hi);
    double lo = p.lo + (a.hi * b.lo + a.lo * b.hi);
    return two_sum(p.hi, lo);
}

inline dd dd_mul_d(dd a, double b)
{
    dd p = two_prod(a.hi, b);
    double lo = p.lo + a.lo * b;
    return two_sum(p.hi, lo);
}

/* a / b to about 2^-104: the quotient of the high parts and one
 * correction from the exact remainder. */
inline dd dd_div(dd a, dd b)
{
    const double q1 = a.hi / b.hi;
    const dd p = two_prod(q1, b.hi);
    const double r = (((a.hi - p.hi) - p.lo) + a.lo) - q1 * b.lo;
    const double q2 = r / b.hi;
    const double s = q1 + q2;
    return dd{s, q2 - (s - q1)};
}

inline dd dd_div_d(dd a, double b)
{
    double q1 = a.hi / b;
    dd p = two_prod(q1, b);
    double r = ((a.hi - p.hi) - p.lo + a.lo) / b;
    return two_sum(q1, r);
}

/* e^(hi + lo) for |hi| <= 708 and |lo| <= ulp(hi), as a double-double,
 * with a relative error below DD_EXP_UNIT for hi >= -650 (its terms are
 * bounded in exp_dd.cpp); further down the low part falls below the
 * normal doubles and keeps fewer digits. */
dd dd_exp(double hi, double lo);
/* out[i] = dd_exp(hi[i], lo[i]), i = 0..n-1 */
void dd_exp_n(dd *out, const double *hi, const double *lo, int n);
constexpr double DD_EXP_UNIT = 1e-20;
/* e^t in double for -708 <= t <= 0, within 1.5 units of 2^-53 (its one
 * rounding at the end and a few units of 2^-60 before it). */
double d_exp(double t);

/* ---- scaled numbers: m * 2^e, m = 0 or 0.5 <= |m| < 1 --------------------
 * They carry the values of the engine, which range far beyond the doubles
 * (a survival function of e^(-10^5), a product of a thousand rates). */

struct xd {
    double m;
    long e;
};

/* Binary exponents stay within +-XD_EMAX: below, a value is 0; above, it
 * is infinite. So exponents of products and quotients never overflow a
 * long, whatever the points (e^(-1e300) is 0 here as it is in a double). */
const long XD_EMAX = 1L << 60;

inline long xd_exponent_sum(long a, long b)
{
    if (a > 0 && b > XD_EMAX - a)
        return XD_EMAX + 1;
    if (a < 0 && b < -XD_EMAX - a)
        return -XD_EMAX - 1;
    return a + b;
}

/* frexp and ldexp for the common case, from the bits of a normal double
 * (results identical to the library's; the calls remain for the rest). */
inline double fast_frexp(double m, int &k)
{
    unsigned long long b;
    std::memcpy(&b, &m, sizeof b);
    const int be = static_cast<int>((b >> 52) & 0x7ff);
    if (be == 0 || be == 0x7ff)
        return std::frexp(m, &k);
    k = be - 1022;
    b = (b & ~(0x7ffULL << 52)) | (1022ULL << 52);
    double f;
    std::memcpy(&f, &b, sizeof f);
    return f;
}

/* m 2^e, rounded once, for |m| < 2^53 */
inline double fast_ldexp(double m, long e)
{
    if (e < -1022 || e > 1023)
        return std::ldexp(m, static_cast<int>(std::max(-3000L, std::min(3000L, e))));
    const unsigned long long b = static_cast<unsigned long long>(e + 1023) << 52;
    double p;
    std::memcpy(&p, &b, sizeof p);
    return m * p;
}

inline xd xd_norm(double m, long e)
{
    if (m == 0.0 || !std::isfinite(m))
        return xd{m, m == 0.0 ? 0 : e};
    int k;
    double f = fast_frexp(m, k);
    e = xd_exponent_sum(e, k);
    if (e < -XD_EMAX)
        return xd{0.0 * f, 0};
    if (e > XD_EMAX)
        return xd{f > 0 ? HUGE_VAL : -HUGE_VAL, 0};
    return xd{f, e};
}

inline xd xd_of(double v) { return xd_norm(v, 0); }

inline xd xd_mul(xd a, xd b) { return xd_norm(a.m * b.m, xd_exponent_sum(a.e, b.e)); }

inline xd xd_div(xd a, xd b) { return xd_norm(a.m / b.m, xd_exponent_sum(a.e, -b.e)); }

inline xd xd_add(xd a, xd b)
{
    if (a.m == 0.0)
        return b;
    if (b.m == 0.0)
        return a;
    if (a.e < b.e) {
        xd t = a;
        a = b;
        b = t;
    }
    long d = a.e - b.e;
    if (d > 1100)
        return a;
    return xd_norm(a.m + fast_ldexp(b.m, -d), a.e);
}

/* The value as a double: rounds to a subnormal or 0 below the normal range,
 * Inf above it. */
inline double xd_value(xd a)
{
    if (a.m == 0.0 || !std::isfinite(a.m))
        return a.m;
    if (a.e > 2000)
        return a.m > 0 ? HUGE_VAL : -HUGE_VAL;
    if (a.e < -2000)
        return 0.0 * a.m;
    return fast_ldexp(a.m, a.e);
}

/* A double-double with a binary exponent of its own, for products of up
 * to a thousand rates and for factorials. */
struct xdd {
    dd m;
    long e;
};

inline void xdd_renorm(xdd &v)
{
    int k;
    fast_frexp(v.m.hi, k);
    if (k > 200 || k < -200) {
        v.m.hi = std::ldexp(v.m.hi, -k);
        v.m.lo = std::ldexp(v.m.lo, -k);
        v.e += k;
    }
}

inline xd xdd_round(const xdd &v) { return xd_norm(v.m.hi + v.m.lo, v.e); }

/* ln 2 in two parts; the first has 32 significant bits, so k * LN2_HI is
 * exact for every |k| below 2^21. */
const double LN2_HI = 6.93147180369123816490e-01;
const double LN2_LO = 1.90821492927058770002e-10;

/* The natural logarithm of a positive scaled number. */
inline double xd_log(xd a)
{
    double e = static_cast<double>(a.e);
    return (std::log(a.m) + e * LN2_LO) + e * LN2_HI;
}

/* e^(-(hi + lo)) for hi >= 0 and |lo| <= ulp(hi): the exponent is reduced by
 * a multiple of ln 2 exactly, so the result keeps its relative accuracy for
 * any argument. */
xd xd_exp_neg(double hi, double lo);

}  // namespace EXACT_VARIANT
}  // namespace exact

#endif
