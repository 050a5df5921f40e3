// model.h: exact models of the arithmetic in GMP integers. Each one follows
// the truncation rules of its operation step by step on whole integers (a
// digit string s[1..n] is the integer s[1]*256^(n-1) + ... + s[n]), so a
// result can be compared digit for digit. None calls the library.
#ifndef SORVANE_FUZZ_MODEL_H
#define SORVANE_FUZZ_MODEL_H

#include <gmpxx.h>

#include <climits>
#include <cmath>
#include <vector>

#include "common.h"

inline mpz_class pow256(long k)
{
    mpz_class r = 1;
    mpz_mul_2exp(r.get_mpz_t(), r.get_mpz_t(), static_cast<mp_bitcnt_t>(8 * k));
    return r;
}

inline mpz_class shr(const mpz_class &x, long digits)
{
    mpz_class r;
    mpz_fdiv_q_2exp(r.get_mpz_t(), x.get_mpz_t(), static_cast<mp_bitcnt_t>(8 * digits));
    return r;
}

inline mpz_class shl(const mpz_class &x, long digits)
{
    mpz_class r;
    mpz_mul_2exp(r.get_mpz_t(), x.get_mpz_t(), static_cast<mp_bitcnt_t>(8 * digits));
    return r;
}

// x mod 256^digits
inline mpz_class low(const mpz_class &x, long digits)
{
    mpz_class r;
    mpz_fdiv_r_2exp(r.get_mpz_t(), x.get_mpz_t(), static_cast<mp_bitcnt_t>(8 * digits));
    return r;
}

inline mpz_class from_digits(const unsigned char *s, int n)
{
    mpz_class r = 0;
    for (int k = 1; k <= n; k++)
        r = shl(r, 1) + s[k];
    return r;
}

inline mpz_class from_digits(const std::vector<unsigned char> &d)
{
    mpz_class r = 0;
    for (unsigned char c : d)
        r = shl(r, 1) + c;
    return r;
}

inline std::vector<unsigned char> to_digits(mpz_class x, int n)
{
    std::vector<unsigned char> d(static_cast<size_t>(n > 0 ? n : 0), 0);
    for (int k = n; k >= 1; k--) {
        d[static_cast<size_t>(k) - 1] = static_cast<unsigned char>(mpz_fdiv_ui(x.get_mpz_t(), 256));
        x = shr(x, 1);
    }
    return d;
}

// The number of base-256 digits of x > 0.
inline long digit_count(const mpz_class &x) { return (static_cast<long>(mpz_sizeinbase(x.get_mpz_t(), 2)) + 7) / 8; }

// A result of the signed arithmetic: its exponent as the exact rules give
// it (64 bits) and the overflow flag.
struct Result {
    int sign = 1;
    long long exponent = 0;
    std::vector<unsigned char> digits;
    int flag = 0;
};

inline Result canonical_zero(int p)
{
    Result r;
    r.digits.assign(static_cast<size_t>(p), 0);
    return r;
}

inline Result copy_of(const dloat *v, int p)
{
    Result r;
    r.sign = v->sign;
    r.exponent = v->exponent;
    r.digits.assign(v->digits + 1, v->digits + 1 + p);
    return r;
}

// An exponent is stored as an int; one beyond (only reachable from operands
// already outside the exponent range) is held at INT_MAX.
inline int stored_exponent(long long e) { return e > INT_MAX ? INT_MAX : static_cast<int>(e); }

// Below the range: the canonical zero; above it: the value kept, flag -1.
inline Result range_rules(Result r, int p)
{
    if (r.exponent < DLOAT_EXP_MIN)
        return canonical_zero(p);
    r.flag = r.exponent > DLOAT_EXP_MAX ? -1 : 0;
    return r;
}

inline Snapshot as_snapshot(const Result &r)
{
    Snapshot s;
    s.sign = r.sign;
    s.exponent = stored_exponent(r.exponent);
    s.digits = r.digits;
    return s;
}

// dadd: the smaller operand S is cut to the digit grid of the larger L, the
// two are added or subtracted exactly, a carry drops the last digit, a
// difference is shifted up to normal form.
inline Result model_add(const dloat *a, const dloat *b, int p)
{
    if (b->digits[1] == 0)
        return copy_of(a, p);
    if (a->digits[1] == 0)
        return copy_of(b, p);
    const mpz_class ma = from_digits(a->digits, p), mb = from_digits(b->digits, p);
    bool a_larger = a->exponent != b->exponent ? a->exponent > b->exponent : ma >= mb;
    const dloat *L = a_larger ? a : b, *S = a_larger ? b : a;
    const mpz_class &ml = a_larger ? ma : mb, &ms = a_larger ? mb : ma;
    long long d = static_cast<long long>(L->exponent) - S->exponent;
    if (d >= p)
        return copy_of(L, p);
    const mpz_class t = shr(ms, static_cast<long>(d));
    Result r;
    r.sign = L->sign;
    r.exponent = L->exponent;
    if (L->sign == S->sign) {
        mpz_class s = ml + t;
        if (s >= pow256(p)) {
            s = shr(s, 1);
            r.exponent += 1;
        }
        r.digits = to_digits(s, p);
    } else {
        mpz_class s = ml - t;
        if (s == 0)
            return canonical_zero(p);
        long z = p - digit_count(s);
        r.digits = to_digits(shl(s, z), p);
        r.exponent -= z;
    }
    return range_rules(r, p);
}

// dmul: the exact 2P-digit product of the mantissas, its first P digits
// from the first non-zero one of the two leading places.
inline Result model_mul(const dloat *a, const dloat *b, int p)
{
    if (a->digits[1] == 0 || b->digits[1] == 0)
        return canonical_zero(p);
    const mpz_class w = from_digits(a->digits, p) * from_digits(b->digits, p);
    Result r;
    r.sign = a->sign * b->sign;
    r.exponent = static_cast<long long>(a->exponent) + b->exponent;
    if (w >= pow256(2L * p - 1)) {
        r.digits = to_digits(shr(w, p), p);
        r.exponent += 1;
    } else {
        r.digits = to_digits(shr(w, p - 1), p);
    }
    return range_rules(r, p);
}

// d_inner_inv: the estimate from the first four digits in double precision,
// then Newton passes u <- u (2 - u v) on exact products, each cut to n
// digits, until digits 2..n-1 of 2 - u v are 0 (after one pass when n = 2).
// Returns false if it has not stopped after max_passes.
inline bool model_inner_inv(std::vector<unsigned char> &u_out, int *passes, const unsigned char *v, int n, int m,
                            int max_passes)
{
    const int k = m < 4 ? m : 4;
    bool zero = true;
    for (int i = 1; i <= k; i++)
        zero = zero && v[i] == 0;
    std::vector<unsigned char> u(static_cast<size_t>(n) + 1, 0);
    if (!zero) {
        double x = v[k];
        for (int i = k - 1; i >= 1; i--)
            x = x * 0.00390625 + v[i];
        double y = 1.0 / x;
        for (int j = 1; j <= n; j++) {
            double t = std::trunc(y);
            u[static_cast<size_t>(j)] = static_cast<unsigned char>(static_cast<unsigned long long>(t) & 255u);
            y = (y - t) * 256.0;
        }
    }
    mpz_class U = from_digits(u.data(), n);
    const mpz_class V = from_digits(v, m);
    const mpz_class two = 2 * pow256(n - 1);
    for (*passes = 1; *passes <= max_passes; ++*passes) {
        mpz_class w = low(shr(U * V, m - 1), n);
        w = low(pow256(n) - w, n);
        w = low(w + two, n);
        U = low(shr(w * U, n - 1), n);
        if (n == 2 || shr(low(w, n - 1), 1) == 0) {
            u_out = to_digits(U, n);
            return true;
        }
    }
    return false;
}

#endif
