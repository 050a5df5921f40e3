/* mul.cpp: product of digit strings through the real FFT. */
#include "dloat_internal.h"

#include <cmath>
#include <cstring>

/* How far from an integer a convolution sum, as it comes out of the inverse
 * transform, may lie before the product is declared inexact. Rounding to the
 * nearest integer is right while the error stays below 0.5, but only the
 * distance to the nearest integer can be seen, and an error past 0.5 looks
 * like a small one of the other sign.
 *
 * The margin rests on measurements against exact products; these are the
 * figures, stated here only. The worst distance grows with the length, 2 to
 * 5 times per doubling near the limit: all-255 factors, the worst case,
 * 0.028 up to 2^23 digits per factor, 0.038 at 2^24, 0.19 at 2^25, 0.498 at
 * 2^26, and wrong digits at 2^27; random factors 0.047 at 2^25, 0.12 at
 * 2^26, 0.22 at 2^27. Over millions of sums some always fall between 0.25
 * and 0.5 before any passes 0.5. So 0.25 refuses a product before rounding
 * can go wrong, and passes every product that stays clear of it: all-255
 * factors up to 2^25 digits, random ones up to 2^27. */
static const double inexact_margin = 0.25;

/* Carry pass, least significant first. y[k]/p is the convolution sum
 * c_(k-1) up to rounding error, and adding 0.5 before truncating rounds it
 * to the nearest integer; p is a power of two, so multiplying by 1/p divides
 * exactly. The carry itself runs in integers: that gives the same digits as
 * carrying in doubles, t = q + (y/p + 0.5), q = trunc(t/256), digit
 * trunc(t - 256 q), whenever the fractions are as far from 0 and 1 as the
 * margin demands, and it keeps the slow float-to-integer conversions out of
 * the chain from one digit to the next. */
int d_inner_carry(unsigned char *r, double *y, size_t n, size_t p, long long nr)
{
    const double inv_p = 1.0 / static_cast<double>(p);
    bool inexact = false;
    long long carry = 0;
    for (size_t k = n; k >= 1; k--) {
        double c = y[k] * inv_p + 0.5;
        /* A sum cannot be negative, and a NaN or a value past 2^62 has no
         * integer to convert to: all count as inexact. */
        if (!(c >= 0.0 && c < 4.6e18)) {
            inexact = true;
            c = 0.0;
        }
        const long long whole = static_cast<long long>(c);
        const double frac = c - static_cast<double>(whole);
        inexact |= !(std::fabs(frac - 0.5) <= inexact_margin);
        /* Far below 2^63: the sums of a product that passes are below
         * 2^47 (255^2 times 2^31 terms), and so is every carry. */
        const long long s = whole + carry;
        y[k] = static_cast<double>(s & 255);
        carry = s >> 8;
    }
    if (inexact)
        return -1;

    r[1] = static_cast<unsigned char>(carry & 255);
    for (long long m = 2; m <= nr; m++)
        r[m] = static_cast<unsigned char>(static_cast<int>(y[m - 1]));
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
    scratch_buffer<double> hold(static_cast<long long>(2 * N + 1), "a product");
    double *X = hold.get();
    double *Y = X + N;

    const size_t la = na > 0 ? static_cast<size_t>(na) : 0;
    const size_t lb = nb > 0 ? static_cast<size_t>(nb) : 0;
    for (size_t k = 1; k <= la; k++)
        X[k] = a[k];
    std::memset(X + la + 1, 0, (N - la) * sizeof(double));
    /* The forward transforms of X and of Y. A square would transform the
     * same reals twice, and the second transform would repeat the first bit
     * for bit: its result is copied. Otherwise both run together, as two
     * ddfun5 calls would, sharing their twiddles. */
    if (a == b && na == nb) {
        ddfun5(X, static_cast<unsigned int>(N), 1);
        std::memcpy(Y + 1, X + 1, N * sizeof(double));
    } else {
        for (size_t k = 1; k <= lb; k++)
            Y[k] = b[k];
        std::memset(Y + lb + 1, 0, (N - lb) * sizeof(double));
        d_inner_real_fft_pair(X, Y, static_cast<unsigned int>(N));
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

    if (d_inner_carry(r, Y, N, P, (long long)na + nb) != 0)
        sorvane_fail("Error: the product of digit strings of %d and %d digits is beyond the exactness of the FFT\n",
                     na, nb);
}
