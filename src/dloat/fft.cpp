/* fft.cpp: complex and real fast Fourier transforms. */
#include "dloat_internal.h"

#include <cmath>

/* The number of trailing zero bits of x > 0. */
static inline int trailing_zeros(unsigned long long x)
{
#if defined(__GNUC__)
    return __builtin_ctzll(x);
#else
    int n = 0;
    while ((x & 1u) == 0) {
        x >>= 1;
        n++;
    }
    return n;
#endif
}

/* One step of the twiddle recurrence w <- w + w (alpha + i beta). */
static inline void twiddle_step(double &wr, double &wi, double alpha, double beta)
{
    const double t = wr;
    wr = wr + (wr * alpha - wi * beta);
    wi = wi + (wi * alpha + t * beta);
}

/* The butterfly of a pass: with t = w q, q becomes p - t and p becomes p + t. */
static inline void butterfly(double *p, double *q, double wr, double wi)
{
    const double tr = wr * q[0] - wi * q[1];
    const double ti = wr * q[1] + wi * q[0];
    q[0] = p[0] - tr;
    q[1] = p[1] - ti;
    p[0] += tr;
    p[1] += ti;
}

/* The same with w = 1, which needs no product. */
static inline void butterfly1(double *p, double *q)
{
    const double tr = q[0], ti = q[1];
    q[0] = p[0] - tr;
    q[1] = p[1] - ti;
    p[0] += tr;
    p[1] += ti;
}

/* Complex transform, in place, unscaled: z_k = sum_j z_j exp(sigma 2 pi i jk/M).
 * Iterative radix-2 Cooley-Tukey, decimation in time: a bit-reversal
 * reordering, then passes forming transforms of length L = 2, 4, ..., M.
 * The twiddle factor of each pass runs by the recurrence
 *     w <- w + w (alpha + i beta),  alpha = -2 sin^2(theta/2), beta = sin(theta),
 * theta = sigma 2 pi / L, which needs at most two sine evaluations per pass
 * and no table; alpha is small, so adding w (alpha + i beta) to w loses
 * less than multiplying by cos(theta) + i sin(theta) would.
 *
 * Every butterfly is the plain radix-2 one, with the twiddle the recurrence
 * gives; only the order in which independent butterflies run is chosen for
 * the cache: the passes L = 2 and L = 4 run together on each group of four
 * values, and the later passes take four successive twiddles (kept in
 * registers) across all blocks at once, so that each sweep uses whole cache
 * lines.
 *
 * K arrays of the same length and direction are transformed together, each
 * exactly as on its own: the product transforms its two factors at once and
 * so forms every twiddle once for both. zs[i] points at element 0 of array
 * i, as ddfun4's argument does. */
template <int K> static void complex_transform(double *const *zs, unsigned int m, int sigma)
{
    if (m < 2)
        return;
    /* Complex value j sits at z[2j+1], z[2j+2]; address it from 0. */
    double *c[K];
    for (int i = 0; i < K; i++)
        c[i] = zs[i] + 1;

    /* Bit reversal. j counts up, and rev = j with its bits mirrored counts up
     * in mirrored binary: adding 1 to j flips its trailing ones and the zero
     * above them, so rev flips as many bits from the top. The exchange
     * happens once per pair, when rev > j; otherwise j is exchanged with
     * itself, which keeps the loop free of branches that cannot be
     * predicted. */
    {
        const unsigned long long top = m;
        unsigned long long rev = 0;
        for (unsigned long long j = 0; j < top; j++) {
            const unsigned long long o = rev > j ? rev : j;
            for (int i = 0; i < K; i++) {
                double *v = c[i];
                const double re = v[2 * j], im = v[2 * j + 1];
                v[2 * j] = v[2 * o];
                v[2 * j + 1] = v[2 * o + 1];
                v[2 * o] = re;
                v[2 * o + 1] = im;
            }
            rev ^= top - (top >> (trailing_zeros(j + 1) + 1));
        }
    }

    const size_t total = 2 * static_cast<size_t>(m); /* doubles */

    if (m == 2) {
        /* The pass L = 2 alone: its one twiddle is 1. */
        for (int i = 0; i < K; i++)
            butterfly1(c[i], c[i] + 2);
        return;
    }

    /* Passes L = 2 and L = 4 on each group of four values. L = 2 uses only
     * the twiddle 1; L = 4 uses 1 and the recurrence's first step from 1,
     * (1 + (alpha - 0), 0 + (0 + beta)) = (1 + alpha, beta).
     * theta halves from one pass to the next, exactly (a division by a
     * power of two), so the sine of theta/2 of one pass is the sine of
     * theta of the next, and each pass after this one evaluates one sine
     * only; the values are the same. */
    double sin_half;
    {
        const double theta = (sigma * 6.28318530717959) / 4.0;
        const double s = std::sin(0.5 * theta);
        const double alpha = -2.0 * s * s;
        const double beta = std::sin(theta);
        sin_half = s;
        const double w1r = 1.0 + alpha, w1i = beta;
        for (int i = 0; i < K; i++) {
            for (size_t g = 0; g < total; g += 8) {
                double *v = c[i] + g;
                butterfly1(v, v + 2);
                butterfly1(v + 4, v + 6);
                butterfly1(v, v + 4);
                butterfly(v + 2, v + 6, w1r, w1i);
            }
        }
    }

    for (size_t len = 8; len <= m; len <<= 1) {
        const double theta = (sigma * 6.28318530717959) / static_cast<double>(len);
        const double s = std::sin(0.5 * theta);
        const double alpha = -2.0 * s * s;
        const double beta = sin_half; /* sin(theta) */
        sin_half = s;
        const size_t half = len;     /* L/2 complex values = L doubles */
        const size_t step = 2 * len; /* L complex values */

        double wr = 1.0, wi = 0.0;
        /* L/2 is a multiple of 4: four twiddles at a time. */
        for (size_t r = 0; r < half; r += 8) {
            const double w0r = wr, w0i = wi;
            double w1r = w0r, w1i = w0i;
            twiddle_step(w1r, w1i, alpha, beta);
            double w2r = w1r, w2i = w1i;
            twiddle_step(w2r, w2i, alpha, beta);
            double w3r = w2r, w3i = w2i;
            twiddle_step(w3r, w3i, alpha, beta);
            wr = w3r;
            wi = w3i;
            twiddle_step(wr, wi, alpha, beta);
            for (int i = 0; i < K; i++) {
                if (r == 0) {
                    for (size_t g = 0; g < total; g += step) {
                        double *p = c[i] + g, *q = p + half;
                        butterfly1(p, q);
                        butterfly(p + 2, q + 2, w1r, w1i);
                        butterfly(p + 4, q + 4, w2r, w2i);
                        butterfly(p + 6, q + 6, w3r, w3i);
                    }
                } else {
                    for (size_t g = r; g < total; g += step) {
                        double *p = c[i] + g, *q = p + half;
                        butterfly(p, q, w0r, w0i);
                        butterfly(p + 2, q + 2, w1r, w1i);
                        butterfly(p + 4, q + 4, w2r, w2i);
                        butterfly(p + 6, q + 6, w3r, w3i);
                    }
                }
            }
        }
    }
}

/* Real transform of n reals (n a power of two, at least 2), through one
 * complex transform of N = n/2 values. Forward (sigma = 1): the n reals, read
 * as N complex values, are transformed, then untangled into the spectrum
 * F_k = sum_j x_j exp(2 pi i jk/n) of the reals, packed as F_0, F_(n/2),
 * then re F_k, im F_k for k = 1 .. n/2 - 1. Inverse (any other sigma): the
 * packed spectrum is tangled back and transformed, giving (n/2) x.
 * K arrays at once, as for the complex transform. */
template <int K> static void real_transform(double *const *xs, unsigned int n, int sigma)
{
    /* Fewer than two reals have no packed spectrum, and the last step would
     * write x[2]: nothing is done. */
    if (n < 2)
        return;
    const unsigned int half = n >> 1; /* N */
    double theta = 3.141592653589793 / static_cast<double>(half);
    double f;
    if (sigma == 1) {
        complex_transform<K>(xs, half, 1);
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
        for (int i = 0; i < K; i++) {
            double *a = xs[i] + 2 * static_cast<size_t>(k) + 1;
            double *b = xs[i] + 2 * static_cast<size_t>(half - k) + 1;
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
        }
        twiddle_step(wr, wi, alpha, beta);
    }

    for (int i = 0; i < K; i++) {
        double *x = xs[i];
        const double d1 = x[1], d2 = x[2];
        if (sigma == 1) {
            x[1] = d1 + d2;
            x[2] = d1 - d2;
        } else {
            x[1] = 0.5 * (d1 + d2);
            x[2] = 0.5 * (d1 - d2);
        }
    }
    if (sigma != 1)
        complex_transform<K>(xs, half, -1);
}

void ddfun4(double *z, unsigned int m, int sigma)
{
    complex_transform<1>(&z, m, sigma);
}

void ddfun5(double *x, unsigned int n, int sigma)
{
    real_transform<1>(&x, n, sigma);
}

void d_inner_real_fft_pair(double *x, double *y, unsigned int n)
{
    double *xs[2] = {x, y};
    real_transform<2>(xs, n, 1);
}
