/* record.cpp: numbers and their storage: create, free, zero, copy, 1-based vectors of numbers. */
#include "dloat.h"

#include <cstdlib>
#include <cstring>

#include "../fail.h"

int d_inner_precision = 0;

/* A digit array always has element 0, so even a working precision of 0 or
 * less gives a block of one byte (malloc(0) may legitimately return null,
 * which must not be taken for a failure). The count is formed in a wider
 * type so that the largest int precision does not overflow it. */
static unsigned char *new_digits(void)
{
    long long count = (d_inner_precision > 0 ? (long long)d_inner_precision : 0) + 1;
    unsigned char *d = static_cast<unsigned char *>(std::malloc(static_cast<size_t>(count)));
    if (d == nullptr)
        sorvane_fail("Error: cannot allocate memory of %lld*sizeof(unsigned char) for the digits of a number\n",
                     count);
    return d;
}

struct dloat *create_dloat(void)
{
    struct dloat *v = static_cast<struct dloat *>(std::malloc(sizeof(struct dloat)));
    if (v == nullptr)
        sorvane_fail("Error: cannot allocate memory of %d*sizeof(struct dloat)\n", 1);
    try {
        v->digits = new_digits();
    } catch (...) {
        std::free(v);
        throw;
    }
    return v;
}

void free_dloat(struct dloat *v)
{
    if (v == nullptr)
        return;
    std::free(v->digits);
    std::free(v);
}

void letitbe0(struct dloat *v)
{
    v->exponent = 0;
    v->sign = 1;
    if (d_inner_precision > 0)
        std::memset(v->digits + 1, 0, static_cast<size_t>(d_inner_precision));
}

void dcopy(struct dloat *dst, struct dloat *src)
{
    dst->sign = src->sign;
    dst->exponent = src->exponent;
    /* memmove: a number copied onto itself stays as it was. */
    if (d_inner_precision > 0 && dst->digits != src->digits)
        std::memmove(dst->digits + 1, src->digits + 1, static_cast<size_t>(d_inner_precision));
}

struct dloat **create_dloat_vector(int n)
{
    long long slots = (n > 0 ? (long long)n : 0) + 1;
    struct dloat **v = static_cast<struct dloat **>(std::malloc(static_cast<size_t>(slots) * sizeof(struct dloat *)));
    if (v == nullptr)
        sorvane_fail("Error: cannot allocate memory of %lld*sizeof(struct dloat *)\n", slots);
    for (int i = 1; i <= n; i++) {
        try {
            v[i] = create_dloat();
        } catch (...) {
            /* Release what this call made so far before the error leaves. */
            free_dloat_vector(v, i - 1);
            throw;
        }
    }
    return v;
}

void free_dloat_vector(struct dloat **v, int n)
{
    if (v == nullptr)
        return;
    for (int i = n; i >= 1; i--) {
        std::free(v[i]->digits);
        std::free(v[i]);
    }
    std::free(v);
}
