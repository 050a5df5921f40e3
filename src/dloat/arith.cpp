/* arith.cpp: signed arithmetic on dloat numbers: add, multiply, reciprocal, compare, sum of products. */
#include "dloat.h"
#include "../fail.h"

#include <climits>
#include <cstdlib>
#include <cstring>

/* Up to this precision the product and reciprocal strings live on the stack;
 * above it they come from the heap, so that a large precision cannot
 * overrun the stack. */
static const int stack_digits = 512;

/* An exponent as it is stored. Exponents are formed in 64 bits so that
 * operands already outside the range cannot overflow an int; what lies
 * beyond the int range is held at its edge. */
static int clamp_exponent(long long e)
{
    if (e > INT_MAX)
        return INT_MAX;
    if (e < INT_MIN)
        return INT_MIN;
    return static_cast<int>(e);
}

/* The range rules of dadd and dmul, applied to a result whose digits are in
 * place: below the range it becomes the canonical zero, above it the value
 * stays and the flag says so. */
static void finish(int *flag, struct dloat *r, int sign, long long e)
{
    *flag = 0;
    if (e < DLOAT_EXP_MIN) {
        letitbe0(r);
        return;
    }
    if (e > DLOAT_EXP_MAX)
        *flag = -1;
    r->sign = sign;
    r->exponent = clamp_exponent(e);
}

/* A scratch string of n + 1 bytes (element 0 unused): the caller's stack
 * buffer when it is large enough, otherwise the heap, which is reported in
 * the library's way when it cannot be had. */
static unsigned char *scratch(unsigned char *local, long long n)
{
    if (n <= 2LL * stack_digits)
        return local;
    unsigned char *s = static_cast<unsigned char *>(std::malloc(static_cast<size_t>(n + 1)));
    if (s == nullptr)
        sorvane_fail("Error: cannot allocate memory of %lld*sizeof(unsigned char)\n", n + 1);
    return s;
}

static void release(unsigned char *s, unsigned char *local)
{
    if (s != local)
        std::free(s);
}

/* The sum or difference is formed straight in r's digits from the last digit
 * up, reading digit k of the larger operand and digit k - d of the smaller
 * one before digit k of r is written. Every digit read later lies at a lower
 * index, so the operands are intact where they are still read even when r
 * is one of them; sign and exponent are taken before anything is written. */
void dadd(int *flag, struct dloat *r, struct dloat *a, struct dloat *b)
{
    const int p = d_inner_precision;
    if (b->digits[1] == 0) {
        *flag = 0;
        dcopy(r, a);
        return;
    }
    if (a->digits[1] == 0) {
        *flag = 0;
        dcopy(r, b);
        return;
    }

    /* The larger magnitude is L; of two equal ones, a. */
    struct dloat *big = a, *small = b;
    if (b->exponent > a->exponent || (b->exponent == a->exponent && !d_inner_cmp(a, b))) {
        big = b;
        small = a;
    }
    const int sign = big->sign;
    const bool same_sign = big->sign == small->sign;
    long long e = big->exponent;
    const long long d = e - small->exponent;
    if (d >= p) {
        /* The smaller operand lies wholly below the last digit of the larger. */
        *flag = 0;
        dcopy(r, big);
        return;
    }

    const unsigned char *l = big->digits, *s = small->digits;
    unsigned char *o = r->digits;
    const int shift = static_cast<int>(d);
    int k = p;
    if (same_sign) {
        unsigned int carry = 0;
        for (; k > shift; k--) {
            unsigned int t = l[k] + s[k - shift] + carry; /* 0 .. 511 */
            o[k] = static_cast<unsigned char>(t & 255u);
            carry = t >> 8;
        }
        for (; k >= 1; k--) {
            unsigned int t = l[k] + carry;
            o[k] = static_cast<unsigned char>(t & 255u);
            carry = t >> 8;
        }
        if (carry) {
            /* A carry out of digit 1 makes a new leading 1; the last digit
             * of the sum falls off. */
            std::memmove(o + 2, o + 1, static_cast<size_t>(p - 1));
            o[1] = 1;
            e += 1;
        }
    } else {
        /* g is the no-borrow bit; since L is the larger, none leaves digit 1. */
        unsigned int g = 1;
        for (; k > shift; k--) {
            unsigned int t = g + l[k] + 255u - s[k - shift];
            o[k] = static_cast<unsigned char>(t & 255u);
            g = t >> 8;
        }
        for (; k >= 1; k--) {
            unsigned int t = g + l[k] + 255u;
            o[k] = static_cast<unsigned char>(t & 255u);
            g = t >> 8;
        }
        int z = 0;
        while (z < p && o[z + 1] == 0)
            z++;
        if (z == p) {
            /* Total cancellation: zero, whatever the signs were. */
            *flag = 0;
            letitbe0(r);
            return;
        }
        if (z > 0) {
            std::memmove(o + 1, o + 1 + z, static_cast<size_t>(p - z));
            std::memset(o + p - z + 1, 0, static_cast<size_t>(z));
            e -= z;
        }
    }
    finish(flag, r, sign, e);
}

/* The exact 2P-digit product of the mantissas, in [1, 65536), is cut to its
 * first P significant digits: digits 1..P when the 256s digit is set, else
 * digits 2..P+1. */
void dmul(int *flag, struct dloat *r, struct dloat *a, struct dloat *b)
{
    const int p = d_inner_precision;
    *flag = 0;
    if (a->digits[1] == 0 || b->digits[1] == 0) {
        letitbe0(r);
        return;
    }
    const int sign = a->sign == b->sign ? 1 : -1;
    long long e = (long long)a->exponent + b->exponent;

    unsigned char local[2 * stack_digits + 1];
    unsigned char *w = scratch(local, 2LL * p);
    try {
        d_inner_mul(w, a->digits, b->digits, p, p);
    } catch (...) {
        release(w, local);
        throw;
    }
    if (w[1] != 0) {
        std::memcpy(r->digits + 1, w + 1, static_cast<size_t>(p));
        e += 1;
    } else {
        std::memcpy(r->digits + 1, w + 2, static_cast<size_t>(p));
    }
    release(w, local);

    if (r->digits[1] == 0) {
        letitbe0(r);
        return;
    }
    finish(flag, r, sign, e);
}

/* 1/(m * 256^e) = (1/m) * 256^-e with 1/m in (1/256, 1]: P + 1 digits of 1/m
 * whose units digit is 0 except when m is 1. */
void dinv(struct dloat *r, struct dloat *a)
{
    const int p = d_inner_precision;
    const int sign = a->sign;
    const long long e = a->exponent;
    long long re = -e - 1;
    if (re < DLOAT_EXP_MIN) {
        letitbe0(r);
        return;
    }

    unsigned char local[2 * stack_digits + 1];
    unsigned char *v = scratch(local, (long long)p + 1);
    try {
        d_inner_inv(v, a->digits, p + 1, p);
    } catch (...) {
        release(v, local);
        throw;
    }
    if (v[1] != 0) {
        std::memcpy(r->digits + 1, v + 1, static_cast<size_t>(p));
        re = -e;
    } else {
        /* A zero operand ends here too, with zero digits: not the canonical
         * zero, but a number whose digit 1 reads as zero. */
        std::memcpy(r->digits + 1, v + 2, static_cast<size_t>(p));
    }
    release(v, local);
    r->sign = sign;
    r->exponent = clamp_exponent(re);
}

int dabsbig(struct dloat *x, struct dloat *y)
{
    if (y->digits[1] == 0)
        return 1;
    if (x->digits[1] == 0)
        return 0;
    if (x->exponent != y->exponent)
        return x->exponent > y->exponent ? 1 : 0;
    return d_inner_cmp(x, y);
}

/* Slot 1 holds the running total, 2 the product, 3 the new total; after each
 * term slots 1 and 3 trade places instead of copying digits. r is written
 * only at the end, so it may be any of the operands. */
void sum(struct dloat *r, struct dloat **a, struct dloat **b, int n)
{
    struct dloat **t = create_dloat_vector(3);
    int flag;
    try {
        int2d(0, t[1]);
        for (int i = 1; i <= n; i++) {
            dmul(&flag, t[2], a[i], b[i]);
            dadd(&flag, t[3], t[2], t[1]);
            struct dloat *total = t[3];
            t[3] = t[1];
            t[1] = total;
        }
    } catch (...) {
        free_dloat_vector(t, 3);
        throw;
    }
    dcopy(r, t[1]);
    free_dloat_vector(t, 3);
}
