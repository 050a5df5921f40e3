/* mul.cpp: product of digit strings through the real FFT. */
#include "dloat.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "../fail.h"

/* How far from an integer a convolution sum, as it comes out of the inverse
 * transform, may lie before the product is declared inexact. Rounding to the
 * nearest integer is right while the error stays below 0.5; the measured
 * error grows smoothly with the length, so a margin of 0.25 stops well
 * before rounding could go wrong, while no length that is exact in practice
 * comes near it (see the README for the measurements). */
static const double inexact_margin = 0.25;

/* Carry pass, least significant first. y[k]/p is the convolution sum
 * c_(k-1) up to rounding error; adding 0.5 makes the truncation below a
 * rounding to the nearest integer, so the fraction left in y[k] is 0.5 plus
 * that error. p is a power of two, so multiplying by 1/p divides exactly. */
int d_inner_carry(unsigned char *r, double *y, size_t n, size_t p, long long nr)
{
    const double inv_p = 1.0 / static_cast<double>(p);
    double q = 0.0;
    bool inexact = false;
    for (size_t k = n; k >= 1; k--) {
        const double t = q + (y[k] * inv_p + 0.5);
        q = std::trunc(t * 0.00390625);
        const double d = t - 256.0 * q;
        y[k] = d;
        /* Written so that a NaN counts as inexact too. */
        inexact |= !(std::fabs(d - std::trunc(d) - 0.5) <= inexact_margin);
    }
    if (inexact)
        return -1;

    r[1] = static_cast<unsigned char>(static_cast<long long>(q) & 255);
    for (long long m = 2; m <= nr; m++)
        r[m] = static_cast<unsigned char>(static_cast<long long>(y[m - 1]) & 255);
    return 0;
}

void d_inner_mul(unsigned char *r, unsigned char *a, unsigned char *b, int na, int nb)
{
    const int longest = na > nb ? na : nb;
    /* P: the least power of two not below the longer length (1 for lengths
     * up to 1); N = 2P reals hold the linear convolution without wrap-around. */
    if (longest > (1 << 30))
        sorvane_fail("Error: cannot multiply digit strings of %d digits: the transform would exceed 2^31 points\n",
                     longest);
    size_t P = 1;
    while (P < static_cast<size_t>(longest))
        P <<= 1;
    const size_t N = 2 * P;

    /* X and Y, both addressed from 1, in one block of 2N + 1 doubles. */
    double *X = static_cast<double *>(std::malloc((2 * N + 1) * sizeof(double)));
    if (X == nullptr)
        sorvane_fail("Error: cannot allocate memory of %llu*sizeof(double) for a product\n",
                     static_cast<unsigned long long>(2 * N + 1));
    double *Y = X + N;

    const size_t la = na > 0 ? static_cast<size_t>(na) : 0;
    const size_t lb = nb > 0 ? static_cast<size_t>(nb) : 0;
    for (size_t k = 1; k <= la; k++)
        X[k] = a[k];
    std::memset(X + la + 1, 0, (N - la) * sizeof(double));
    ddfun5(X, static_cast<unsigned int>(N), 1);

    /* A square would transform the same reals twice, and the second
     * transform would repeat the first bit for bit: its result is copied. */
    if (a == b && na == nb) {
        std::memcpy(Y + 1, X + 1, N * sizeof(double));
    } else {
        for (size_t k = 1; k <= lb; k++)
            Y[k] = b[k];
        std::memset(Y + lb + 1, 0, (N - lb) * sizeof(double));
        ddfun5(Y, static_cast<unsigned int>(N), 1);
    }

    /* Pointwise product of the packed spectra: two real values, then P - 1
     * complex ones. */
    Y[1] *= X[1];
    Y[2] *= X[2];
    for (size_t k = 3; k < N; k += 2) {
        const double xr = X[k], xi = X[k + 1];
        const double yr = Y[k], yi = Y[k + 1];
        Y[k] = yr * xr - yi * xi;
        Y[k + 1] = yr * xi + yi * xr;
    }

    ddfun5(Y, static_cast<unsigned int>(N), -1);

    if (d_inner_carry(r, Y, N, P, (long long)na + nb) != 0) {
        std::free(X);
        sorvane_fail("Error: the product of digit strings of %d and %d digits is beyond the exactness of the FFT\n",
                     na, nb);
    }
    std::free(X);
}
