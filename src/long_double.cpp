/* long_double.cpp: the precision of the long double arithmetic that the
 * library actually gets, for tests that expect the last bits of the x87
 * 80-bit format. */
#include <R.h>
#include <Rinternals.h>

#include "routines.h"

/* Returns, as an R integer, the number of significand bits p of long double
 * arithmetic as it runs: the least p with 1 + 2^-p == 1 in long double,
 * minus one. That is LDBL_MANT_DIG (64 with the x87 format, 53 where long
 * double is double, 113 for quadruple precision) except where the
 * arithmetic is emulated at a lower precision, as valgrind does with the
 * x87 format (53). The operands pass through volatile variables so that the
 * compiler cannot fold the sums at its own precision. */
extern "C" SEXP sorvane_long_double_digits(void)
{
    volatile long double one = 1.0L;
    volatile long double eps = 1.0L;
    int bits = 0;
    for (;;) {
        volatile long double half = eps / 2;
        volatile long double sum = one + half;
        if (sum == one || bits >= 200)
            break;
        eps = half;
        ++bits;
    }
    return Rf_ScalarInteger(bits + 1);
}
