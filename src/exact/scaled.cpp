/* scaled.cpp: the exponential of a scaled number, e^(-(hi + lo)). */
#include "exact_internal.h"

namespace exact {
inline namespace EXACT_VARIANT {

/* Writes hi + lo = k ln 2 + r with |r| <= ln 2 / 2, k * LN2_HI exact, and
 * returns e^(-(hi+lo)) = 2^(-k) e^(-r). The reduced argument is formed from
 * the exact product and the tail lo, so its error is a few units of the
 * rounding unit of r, not of hi: e^(-700) and e^(-1e5) are as accurate as
 * e^(-1). */
xd xd_exp_neg(double hi, double lo)
{
    if (hi == 0.0 && lo == 0.0)
        return xd{0.5, 1};
    /* e^(-3e18) = 2^(-4.3e18): the scaled numbers' exponents (long) reach
     * no lower without overflowing when they are multiplied, so beyond this
     * the value is taken as 0. */
    if (!(hi <= 3.0e18))
        return xd{0.0, 0};
    double kd = std::nearbyint(hi / 0.6931471805599453);
    /* Beyond 2^21 the product k * LN2_HI is no longer exact; such arguments
     * (above 1.4e6) are split so that each part is reduced exactly. */
    if (std::fabs(kd) >= 2097152.0) {
        double half = hi * 0.5;
        xd a = xd_exp_neg(half, 0.0);
        /* hi - half is half exactly, so without lo the second part is a
         * again: one recursion a level, not two, keeps the cost linear in
         * log(hi) (it doubled with every level, and e^(-1e200) never
         * ended). */
        xd b = lo == 0.0 ? a : xd_exp_neg(hi - half, lo);
        /* a b, written out as xd_mul has it: this is the inner step of
         * every far node's factor, and the product stays inline here
         * whatever the compiler makes of xd_mul's other callers */
        return xd_norm(a.m * b.m, xd_exponent_sum(a.e, b.e));
    }
    double r = (hi - kd * LN2_HI) - kd * LN2_LO + lo;
    return xd_norm(std::exp(-r), -static_cast<long>(kd));
}

}  // namespace EXACT_VARIANT
}  // namespace exact
