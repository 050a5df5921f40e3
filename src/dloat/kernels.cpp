/* kernels.cpp: digit-string kernels: add, subtract, complement, move, compare, double vectors. */
#include "dloat_internal.h"

#include <cstring>

/* Every string kernel is one pass from the least significant digit n up to
 * digit 1 with a single integer of carry or borrow state. */

void d_inner_add(unsigned char *r, unsigned char *a, unsigned char *b, int n)
{
    unsigned int carry = 0;
    for (int k = n; k >= 1; k--) {
        unsigned int s = a[k] + b[k] + carry; /* 0 .. 511 */
        r[k + 1] = static_cast<unsigned char>(s & 255u);
        carry = s >> 8;
    }
    r[1] = static_cast<unsigned char>(carry);
}

void d_inner_sub(int *borrow, unsigned char *r, unsigned char *a, unsigned char *b, int n)
{
    /* g is the no-borrow bit: a[k] - b[k] - (1 - g) is computed as
     * g + a[k] + 255 - b[k], which never goes negative. */
    unsigned int g = 1;
    for (int k = n; k >= 1; k--) {
        unsigned int s = g + a[k] + 255u - b[k]; /* 0 .. 511 */
        r[k] = static_cast<unsigned char>(s & 255u);
        g = s >> 8;
    }
    *borrow = static_cast<int>(g) - 1;
}

void ddfun1(unsigned char *a, int n)
{
    unsigned int g = 1;
    for (int k = n; k >= 1; k--) {
        unsigned int s = g + 255u - a[k];
        a[k] = static_cast<unsigned char>(s & 255u);
        g = s >> 8;
    }
}

void d_inner_mov(unsigned char *dst, unsigned char *src, int n)
{
    if (n > 0)
        std::memmove(dst + 1, src + 1, static_cast<size_t>(n));
}

int d_inner_cmp(struct dloat *x, struct dloat *y)
{
    /* The no-borrow bit of x - y over the working precision: 1 when x >= y. */
    const unsigned char *a = x->digits;
    const unsigned char *b = y->digits;
    unsigned int g = 1;
    for (int k = d_inner_precision; k >= 1; k--)
        g = (g + a[k] + 255u - b[k]) >> 8;
    return static_cast<int>(g);
}

double *ddfun2(int lo, int hi)
{
    /* One block of hi - lo + 1 doubles, handed out shifted so that index lo
     * falls on its first double. An empty range still gets one double so
     * that a successful call never returns null. */
    long long count = (long long)hi - (long long)lo + 1;
    if (count < 1)
        count = 1;
    scratch_buffer<double> block(count);
    return block.release() - lo;
}

void ddfun3(double *v, int lo)
{
    if (v == nullptr)
        return;
    std::free(v + lo);
}
