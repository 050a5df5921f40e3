/* record.cpp: numbers and their storage: create, free, zero, copy, 1-based vectors of numbers. */
#include "dloat_internal.h"

#include <cstdlib>
#include <cstring>

int d_inner_precision = 0;

/* A digit array always has element 0, so even a working precision of 0 or
 * less gives a block of one byte (malloc(0) may legitimately return null,
 * which must not be taken for a failure). The count is formed in a wider
 * type so that the largest int precision does not overflow it. */
static unsigned char *new_digits(void)
{
    long long count = (d_inner_precision > 0 ? (long long)d_inner_precision : 0) + 1;
    scratch_buffer<unsigned char> d(count, "the digits of a number");
    return d.release();
}

/* The record is had first and given up again if its digits cannot be. */
struct dloat *create_dloat(void)
{
    scratch_buffer<struct dloat> v(1);
    v->digits = new_digits();
    return v.release();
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

dloat_scratch::dloat_scratch(int count) : dloat_scratch()
{
    /* The empty holder is complete here, so an error below runs the
     * destructor, which releases the numbers made so far and the slots. */
    long long slots = (count > 0 ? (long long)count : 0) + 1;
    scratch_buffer<struct dloat *> hold(slots);
    v_ = hold.release();
    for (int i = 1; i <= count; i++) {
        v_[i] = create_dloat();
        n_ = i;
    }
}

struct dloat **create_dloat_vector(int n)
{
    dloat_scratch made(n);
    return made.release();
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
