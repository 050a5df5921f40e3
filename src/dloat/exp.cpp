/* exp.cpp: the exponential of a dloat number: d_exp (series), dexp1 (reduction and squaring), dexp (guard digits). */
#include "dloat_internal.h"

#include <cmath>

/* The Taylor series, each term from the one before: t_k = t_(k-1) * (1/k) * x.
 * For |x| < 1 the terms fall off at least geometrically, so the sum is
 * complete once a term lies P base-256 places below it. */
void d_exp(struct dloat *r, struct dloat *x)
{
    const long long P = d_inner_precision;
    dloat_scratch s(4);
    struct dloat *total = s[1], *term = s[2], *k_inv = s[3], *product = s[4];
    int ignored;

    int2d(1, k_inv);
    dadd(&ignored, total, k_inv, x);
    dcopy(term, x);
    for (int k = 2;; k++) {
        int2d(k, k_inv);
        dinv(k_inv, k_inv);
        dmul(&ignored, product, term, k_inv);
        dmul(&ignored, term, product, x);
        /* A zero term (x = 0, or a product below the exponent range) has
         * exponent 0 and would never pass the distance test; every later
         * term is zero as well, so the sum is already complete. */
        if (term->digits[1] == 0)
            break;
        if (static_cast<long long>(total->exponent) - term->exponent >= P)
            break;
        dadd(&ignored, r, total, term);
        dcopy(total, r);
    }
    dcopy(r, total);
}

/* e^x = (e^T)^(256^(e+1)) with T = x / 256^(e+1): eight passes of e + 1
 * squarings each raise e^T to the power 2^(8(e+1)). */
void dexp1(int *flag, struct dloat *r, struct dloat *x)
{
    *flag = 0;
    if (x->digits[1] == 0) {
        int2d(1, r);
        return;
    }
    const int e = x->exponent;
    if (e < 0) {
        d_exp(r, x);
        return;
    }

    dloat_scratch s(2);
    struct dloat *square = s[1], *base = s[2];
    dcopy(square, x);
    square->exponent = -1;
    d_exp(base, square);

    /* The pass length is counted in long long: e + 1 squarings of an
     * argument whose exponent lies at the top of the int range. */
    const long long per_pass = static_cast<long long>(e) + 1;
    for (int pass = 1; pass <= 8; pass++) {
        for (long long j = 0; j < per_pass; j++) {
            dmul(flag, square, base, base);
            if (*flag != 0)
                break; /* above the exponent range: r gets the square as it is */
            /* Below the exponent range the square is zero, and so is every
             * later one; ending here gives what the remaining squarings would. */
            if (square->digits[1] == 0)
                break;
            dcopy(base, square);
        }
        if (*flag != 0 || square->digits[1] == 0)
            break;
    }
    dcopy(r, square);
}

/* Runs dexp1 at Q = P + g + a + 2 digits and keeps the first P: g guard
 * digits growing with ln P, and a = floor((8|e| + 1) / 256), one digit for
 * each 32 units of the argument's exponent e. Every squaring doubles the
 * relative error of the series value, so the 8(e+1) squarings of dexp1 cost
 * about e + 1 base-256 digits; for the larger exponents that is more than
 * the extra digits hold, and the last digits of the result come out low. */
void dexp(int *flag, struct dloat *r, struct dloat *x)
{
    const int P = d_inner_precision;
    /* For x <= -256^5, e^x < 256^(-1.9e11) lies far below DLOAT_EXP_MIN: the
     * result is the canonical zero with flag 0. dexp1 comes to the same, but
     * only after a series at a working precision raised by e/32 digits, in
     * time quadratic in e. */
    if (x->sign < 0 && x->digits[1] != 0 && x->exponent >= 5) {
        *flag = 0;
        letitbe0(r);
        return;
    }
    const int g = P <= 199 ? 2 : static_cast<int>(std::log(static_cast<double>(P)));
    const int a = static_cast<int>((8.0 * std::fabs(static_cast<double>(x->exponent)) + 1.0) / 256.0);

    precision_scope raised(P + g + a + 2);
    const int Q = d_inner_precision;
    dloat_scratch s(2);
    struct dloat *arg = s[1], *res = s[2];

    arg->sign = x->sign;
    arg->exponent = x->exponent;
    for (int j = 1; j <= Q; j++)
        arg->digits[j] = j <= P ? x->digits[j] : 0;

    dexp1(flag, res, arg);

    r->sign = res->sign;
    r->exponent = res->exponent;
    for (int j = 1; j <= P; j++)
        r->digits[j] = res->digits[j];
}
