// exact_value.h: the exact value of a dloat number as an MPFR number, for
// the targets that compare with MPFR.
#ifndef SORVANE_FUZZ_EXACT_VALUE_H
#define SORVANE_FUZZ_EXACT_VALUE_H

#include <mpfr.h>

#include "dloat.h"

// y := v, read at p digits; y needs 8p bits, and gets them exactly.
inline void exact_value(mpfr_t y, const dloat *v, int p)
{
    mpfr_set_ui(y, 0, MPFR_RNDN);
    for (int k = p; k >= 1; k--) {
        mpfr_div_2ui(y, y, 8, MPFR_RNDN);
        mpfr_add_ui(y, y, v->digits[k], MPFR_RNDN);
    }
    mpfr_mul_2si(y, y, 8L * v->exponent, MPFR_RNDN);
    if (v->sign < 0)
        mpfr_neg(y, y, MPFR_RNDN);
}

#endif
