// mpfr_digits.h: dloat numbers to and from MPFR, the independent reference
// of the exponential and display tests.
#ifndef SORVANE_TEST_MPFR_DIGITS_H
#define SORVANE_TEST_MPFR_DIGITS_H

#include <mpfr.h>

#include <ostream>
#include <string>
#include <vector>

#include "digits.h"
#include "dloat.h"

// A dloat made at precision p (the working precision is p only while it is
// created), released at the end of the scope.
struct Number {
    dloat *v;
    explicit Number(int p)
    {
        precision_scope prec(p);
        v = create_dloat();
    }
    ~Number() { free_dloat(v); }
    Number(const Number &) = delete;
    Number &operator=(const Number &) = delete;
    dloat *operator->() const { return v; }
    operator dloat *() const { return v; }
};

// An MPFR number released at the end of the scope.
struct Real {
    mpfr_t m;
    explicit Real(mpfr_prec_t bits) { mpfr_init2(m, bits); }
    ~Real() { mpfr_clear(m); }
    Real(const Real &) = delete;
    Real &operator=(const Real &) = delete;
    operator mpfr_ptr() { return m; }
};

// Sign, exponent and the first p base-256 digits of a value, cut off (not
// rounded); zero is sign +1, exponent 0, all digits 0.
struct Digits {
    int sign = 1;
    long exponent = 0;
    std::vector<int> d;
    bool operator==(const Digits &o) const { return sign == o.sign && exponent == o.exponent && d == o.d; }
};

inline std::string to_string(const Digits &x)
{
    std::string s = (x.sign < 0 ? "-" : "+") + std::string("[");
    for (size_t k = 0; k < x.d.size(); k++)
        s += (k ? " " : "") + std::to_string(x.d[k]);
    return s + "] x 256^" + std::to_string(x.exponent);
}

// How gtest shows a Digits in a failure.
inline void PrintTo(const Digits &x, std::ostream *os) { *os << to_string(x); }

// The cut-off base-256 expansion of y to p digits, found with exact MPFR
// operations (scaling by powers of two, taking integer parts).
inline Digits cut_off(mpfr_srcptr y, int p)
{
    Digits out;
    out.d.assign(static_cast<size_t>(p), 0);
    if (mpfr_zero_p(y))
        return out;
    out.sign = mpfr_sgn(y) < 0 ? -1 : 1;
    // |y| = f * 2^ex with 1/2 <= f < 1, so 256^E <= |y| < 256^(E+1) for
    // E = floor((ex - 1) / 8).
    long ex = mpfr_get_exp(y);
    long e = ex - 1 >= 0 ? (ex - 1) / 8 : -((8 - ex) / 8);
    out.exponent = e;
    Real m(mpfr_get_prec(y) + 16);
    mpfr_abs(m, y, MPFR_RNDN);
    mpfr_mul_2si(m, m, -8 * e, MPFR_RNDN);
    for (int k = 0; k < p; k++) {
        Real whole(mpfr_get_prec(y) + 16);
        mpfr_rint_trunc(whole, m, MPFR_RNDZ);
        out.d[k] = static_cast<int>(mpfr_get_ui(whole, MPFR_RNDZ));
        mpfr_sub(m, m, whole, MPFR_RNDN);
        mpfr_mul_2ui(m, m, 8, MPFR_RNDN);
    }
    return out;
}

// The digits of a dloat at precision p, in the same form.
inline Digits digits_of(const dloat *v, int p)
{
    Digits out;
    out.sign = v->sign;
    out.exponent = v->exponent;
    out.d = sorvane_test::digit_values(v, p);
    return out;
}

// y := v read at p digits, exactly when y has at least 8p bits; y keeps its
// precision.
inline void exact_value(mpfr_ptr y, const dloat *v, int p)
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

// The exact value of a dloat of p digits, with the precision set to hold it.
inline void value_of(mpfr_ptr y, const dloat *v, int p)
{
    mpfr_set_prec(y, 8 * static_cast<mpfr_prec_t>(p) + 8);
    exact_value(y, v, p);
}

// v := the cut-off expansion of y to p digits.
inline void set_from(dloat *v, mpfr_srcptr y, int p)
{
    Digits x = cut_off(y, p);
    v->sign = x.sign;
    v->exponent = static_cast<int>(x.exponent);
    for (int k = 1; k <= p; k++)
        v->digits[k] = static_cast<unsigned char>(x.d[k - 1]);
}

// v := the cut-off expansion of a decimal or integer written as text.
inline void set_from(dloat *v, const char *text, int p)
{
    Real y(8 * static_cast<mpfr_prec_t>(p) + 64);
    mpfr_set_str(y, text, 10, MPFR_RNDZ);
    set_from(v, y, p);
}

// v := the cut-off expansion of a / b to p digits.
inline void set_quotient(dloat *v, unsigned long a, unsigned long b, int p)
{
    Real y(8 * static_cast<mpfr_prec_t>(p) + 64);
    mpfr_set_ui(y, a, MPFR_RNDN);
    mpfr_div_ui(y, y, b, MPFR_RNDZ);
    set_from(v, y, p);
}

#endif
