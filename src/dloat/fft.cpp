/* fft.cpp: complex and real fast Fourier transforms. */
#include "dloat.h"

#include <cmath>

/* Complex transform, in place, unscaled: z_k = sum_j z_j exp(sigma 2 pi i jk/M).
 * Iterative radix-2 Cooley-Tukey, decimation in time: a bit-reversal
 * reordering, then passes forming transforms of length L = 2, 4, ..., M.
 * The twiddle factor of each pass runs by the recurrence
 *     w <- w + w (alpha + i beta),  alpha = -2 sin^2(theta/2), beta = sin(theta),
 * which needs two sine evaluations per pass and no table; alpha is a small
 * number, so adding w (alpha + i beta) to w loses less than multiplying by
 * cos(theta) + i sin(theta) would. */
void ddfun4(double *z, unsigned int m, int sigma)
{
    if (m < 2)
        return;
    /* Complex value j sits at z[2j+1], z[2j+2]; address it from 0. */
    double *c = z + 1;

    /* Bit reversal: j runs up, rev runs up in mirrored binary. */
    for (unsigned int j = 0, rev = 0; j < m; j++) {
        if (rev > j) {
            double re = c[2 * j], im = c[2 * j + 1];
            c[2 * j] = c[2 * rev];
            c[2 * j + 1] = c[2 * rev + 1];
            c[2 * rev] = re;
            c[2 * rev + 1] = im;
        }
        unsigned int bit = m >> 1;
        while (bit >= 1 && (rev & bit)) {
            rev ^= bit;
            bit >>= 1;
        }
        rev |= bit;
    }

    const size_t total = 2 * static_cast<size_t>(m); /* doubles */
    for (size_t len = 2; len <= m; len <<= 1) {
        const double theta = (sigma * 6.28318530717959) / static_cast<double>(len);
        const double s = std::sin(0.5 * theta);
        const double alpha = -2.0 * s * s;
        const double beta = std::sin(theta);
        const size_t half = len;      /* L/2 complex values = L doubles */
        const size_t step = 2 * len;  /* L complex values */

        /* r = 0: the twiddle is exactly 1, so the butterfly needs no product. */
        for (size_t g = 0; g < total; g += step) {
            double *p = c + g, *q = p + half;
            double tr = q[0], ti = q[1];
            q[0] = p[0] - tr;
            q[1] = p[1] - ti;
            p[0] += tr;
            p[1] += ti;
        }
        double wr = 1.0 + alpha;
        double wi = beta;
        for (size_t r = 2; r < half; r += 2) {
            for (size_t g = r; g < total; g += step) {
                double *p = c + g, *q = p + half;
                double tr = wr * q[0] - wi * q[1];
                double ti = wr * q[1] + wi * q[0];
                q[0] = p[0] - tr;
                q[1] = p[1] - ti;
                p[0] += tr;
                p[1] += ti;
            }
            double t = wr;
            wr = wr + (wr * alpha - wi * beta);
            wi = wi + (wi * alpha + t * beta);
        }
    }
}

/* Real transform of n reals (n a power of two, at least 2), through one
 * complex transform of N = n/2 values. Forward (sigma = 1): the n reals, read
 * as N complex values, are transformed, then untangled into the spectrum
 * F_k = sum_j x_j exp(2 pi i jk/n) of the reals, packed as F_0, F_(n/2),
 * then re F_k, im F_k for k = 1 .. n/2 - 1. Inverse (any other sigma): the
 * packed spectrum is tangled back and transformed, giving (n/2) x. */
void ddfun5(double *x, unsigned int n, int sigma)
{
    const unsigned int half = n >> 1; /* N */
    double theta = 3.141592653589793 / static_cast<double>(half);
    double f;
    if (sigma == 1) {
        ddfun4(x, half, 1);
        f = -0.5;
    } else {
        theta = -theta;
        f = 0.5;
    }
    const double s = std::sin(0.5 * theta);
    const double alpha = -2.0 * s * s;
    const double beta = std::sin(theta);
    double wr = 1.0 + alpha;
    double wi = beta;

    /* Z_K = E + w O and Z_(N-K) = conj(E - w O), with
     * E = (Z_K + conj Z_(N-K))/2 and O = i f (Z_K - conj Z_(N-K)). */
    for (unsigned int k = 1; k < (half >> 1); k++) {
        double *a = x + 2 * static_cast<size_t>(k) + 1;
        double *b = x + 2 * static_cast<size_t>(half - k) + 1;
        const double er = 0.5 * (a[0] + b[0]);
        const double ei = 0.5 * (a[1] - b[1]);
        const double or_ = -f * (a[1] + b[1]);
        const double oi = f * (a[0] - b[0]);
        const double tr = wr * or_ - wi * oi;
        const double ti = wr * oi + wi * or_;
        a[0] = er + tr;
        a[1] = ei + ti;
        b[0] = er - tr;
        b[1] = ti - ei;
        double t = wr;
        wr = wr + (wr * alpha - wi * beta);
        wi = wi + (wi * alpha + t * beta);
    }

    const double d1 = x[1], d2 = x[2];
    if (sigma == 1) {
        x[1] = d1 + d2;
        x[2] = d1 - d2;
    } else {
        x[1] = 0.5 * (d1 + d2);
        x[2] = 0.5 * (d1 - d2);
        ddfun4(x, half, -1);
    }
}
