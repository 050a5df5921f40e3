/* arith.cpp: signed arithmetic on dloat numbers: add, multiply, reciprocal, compare, sum of products. */
#include "dloat_internal.h"

#include <climits>
#include <cstring>

/* The scratch string of dmul (2P digits) and of dinv (P + 1 digits), element
 * 0 unused: strings of up to 1024 digits are held on the stack, which keeps
 * an allocation out of the operations that run most often (the product up to
 * P = 512, the reciprocal up to P = 1023); longer ones come from the heap,
 * so that a large precision cannot overrun the stack. */
typedef scratch_buffer<unsigned char, 1024 + 1> digit_scratch;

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

    digit_scratch hold(2LL * p + 1);
    unsigned char *w = hold.get();
    d_inner_mul(w, a->digits, b->digits, p, p);
    if (w[1] != 0) {
        std::memcpy(r->digits + 1, w + 1, static_cast<size_t>(p));
        e += 1;
    } else {
        std::memcpy(r->digits + 1, w + 2, static_cast<size_t>(p));
    }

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

    digit_scratch hold((long long)p + 2);
    unsigned char *v = hold.get();
    d_inner_inv(v, a->digits, p + 1, p);
    if (v[1] != 0) {
        std::memcpy(r->digits + 1, v + 1, static_cast<size_t>(p));
        re = -e;
    } else {
        /* A zero operand ends here too, with zero digits: not the canonical
         * zero, but a number whose digit 1 reads as zero. */
        std::memcpy(r->digits + 1, v + 2, static_cast<size_t>(p));
    }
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

/* Three scratch numbers: the running total, the product and the new total;
 * after each term the total and the new total trade places instead of
 * copying digits. r is written only at the end, so it may be any of the
 * operands. */
void sum(struct dloat *r, struct dloat **a, struct dloat **b, int n)
{
    dloat_scratch s(3);
    struct dloat *total = s[1], *product = s[2], *next = s[3];
    int flag;
    int2d(0, total);
    for (int i = 1; i <= n; i++) {
        dmul(&flag, product, a[i], b[i]);
        dadd(&flag, next, product, total);
        struct dloat *t = next;
        next = total;
        total = t;
    }
    dcopy(r, total);
}
