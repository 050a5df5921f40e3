/* probe.cpp: the high-precision probe run on every call: mymain. */
#include "evaluator.h"
#include "../dloat/dloat_internal.h"

#include <climits>
#include <cmath>

namespace {

/* Just below ln(DBL_MAX), about 709.78: above it exp overflows in double. */
const float extended_threshold = 709.0f;

/* x truncated toward zero, for the conversion into an int. A NaN has no
 * integer part and converts as 0; values beyond the int range are held at
 * its ends, so a huge positive x converts as INT_MAX and a hugely negative
 * one fails as a negative integer, reported as INT_MIN. */
int integer_part(double x)
{
    if (std::isnan(x))
        return 0;
    const double t = std::trunc(x);
    if (t >= static_cast<double>(INT_MAX))
        return INT_MAX;
    if (t <= static_cast<double>(INT_MIN))
        return INT_MIN;
    return static_cast<int>(t);
}

} // namespace

/* Makes two numbers of 42 digits, converts the integer part of x into the
 * first and returns e^x in double. Both numbers are released, and the
 * working precision is as before, also when the conversion fails (for an
 * integer part below 0). */
double mymain(double x)
{
    /* Released in the reverse order, second then first, on every way out. */
    hpn_scratch first(42);
    hpn_scratch second(42);

    int2hpn(integer_part(x), first.get());

    if (static_cast<long double>(x) >= static_cast<long double>(extended_threshold)) {
        /* The extended exponential is computed and dropped, as the double
         * one would overflow here; volatile keeps it from being optimised out. */
        volatile long double dropped = expl(static_cast<long double>(x));
        (void)dropped;
    }
    return std::exp(x);
}
