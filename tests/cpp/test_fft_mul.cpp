// test_fft_mul.cpp: the complex and real transforms against a direct DFT, and
// the product of digit strings against GMP.
#include <gtest/gtest.h>

#include <gmp.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "console.h"
#include "digits.h"
#include "dloat_internal.h"

namespace {

using Digits = std::vector<unsigned char>;

const unsigned char canary = 0xC3;

// The direct DFT sum_j z_j exp(sigma 2 pi i jk/M) in long double, with the
// angle reduced exactly (jk mod M) so that its error stays near 1e-18 M.
std::vector<long double> direct_dft(const std::vector<double> &z, unsigned m, int sigma)
{
    std::vector<long double> out(2 * m, 0.0L);
    const long double two_pi = 6.283185307179586476925286766559L;
    for (unsigned k = 0; k < m; k++) {
        long double re = 0, im = 0;
        for (unsigned j = 0; j < m; j++) {
            unsigned long long jk = (static_cast<unsigned long long>(j) * k) % m;
            long double ang = sigma * two_pi * static_cast<long double>(jk) / m;
            long double c = cosl(ang), s = sinl(ang);
            long double zr = z[2 * j + 1], zi = z[2 * j + 2];
            re += zr * c - zi * s;
            im += zr * s + zi * c;
        }
        out[2 * k] = re;
        out[2 * k + 1] = im;
    }
    return out;
}

using sorvane_test::from_mpz;
using sorvane_test::to_mpz;

// A 1-based factor with a canary in element 0 and runs of up to 30 digits of
// 0x00, 0xFF or random ones.
Digits factor(std::mt19937 &rng, int n) { return sorvane_test::run_string(rng, n, canary, 30); }

// d_inner_mul of a and b checked against GMP, with canaries at r[0] and
// at eight places past r[na + nb].
void expect_product(const Digits &a, const Digits &b, int na, int nb)
{
    const int nr = na + nb;
    Digits r(static_cast<size_t>(nr > 1 ? nr : 1) + 9, canary);
    d_inner_mul(r.data(), const_cast<unsigned char *>(a.data()), const_cast<unsigned char *>(b.data()), na, nb);

    mpz_t A, B, R;
    mpz_inits(A, B, R, nullptr);
    to_mpz(A, a.data(), na);
    to_mpz(B, b.data(), nb);
    mpz_mul(R, A, B);
    const int written = nr > 1 ? nr : 1;
    Digits want = from_mpz(R, written);
    Digits got(r.begin() + 1, r.begin() + 1 + written);
    EXPECT_EQ(got, want) << "na=" << na << " nb=" << nb;
    EXPECT_EQ(r[0], canary) << "na=" << na << " nb=" << nb;
    for (size_t k = static_cast<size_t>(written) + 1; k < r.size(); k++)
        EXPECT_EQ(r[k], canary) << "written past r[" << written << "], na=" << na << " nb=" << nb;
    mpz_clears(A, B, R, nullptr);
}

} // namespace

TEST(Transforms, ListedValues)
{
    // Real transform of 1, 2, 3, 4: F_0 = 10, F_2 = -2, F_1 = -2 - 2i.
    std::vector<double> x{99, 1, 2, 3, 4};
    ddfun5(x.data(), 4, 1);
    EXPECT_EQ(x, (std::vector<double>{99, 10, -2, -2, -2}));
    // Its inverse is n/2 = 2 times the sequence.
    ddfun5(x.data(), 4, -1);
    EXPECT_EQ(x, (std::vector<double>{99, 2, 4, 6, 8}));

    // n = 2: no complex transform, just the sum and the difference.
    std::vector<double> y{99, 5, 3};
    ddfun5(y.data(), 2, 1);
    EXPECT_EQ(y, (std::vector<double>{99, 8, 2}));

    // Fewer than two reals: nothing is touched (x[2] lies past the array).
    for (unsigned n : {0u, 1u}) {
        std::vector<double> v{99, 7};
        ddfun5(v.data(), n, 1);
        ddfun5(v.data(), n, -1);
        EXPECT_EQ(v, (std::vector<double>{99, 7}));
    }

    // One complex value (and none) stays as it is.
    for (unsigned m : {0u, 1u}) {
        std::vector<double> z{99, 1.5, -2.5, 77};
        ddfun4(z.data(), m, 1);
        EXPECT_EQ(z, (std::vector<double>{99, 1.5, -2.5, 77}));
    }

    // M = 2: z0 + z1, z0 - z1.
    std::vector<double> w{99, 1, 2, 3, 5};
    ddfun4(w.data(), 2, -1);
    EXPECT_EQ(w, (std::vector<double>{99, 4, 7, -2, -3}));
}

TEST(Transforms, ComplexAgreesWithADirectDft)
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> val(-255.0, 255.0);
    for (unsigned m = 2; m <= 1024; m *= 2) {
        for (int sigma : {1, -1}) {
            std::vector<double> z(2 * m + 2);
            for (auto &v : z)
                v = val(rng);
            z[0] = 12345;
            z[2 * m + 1] = 54321; // past the end
            std::vector<long double> want = direct_dft(z, m, sigma);
            ddfun4(z.data(), m, sigma);
            EXPECT_EQ(z[0], 12345);
            EXPECT_EQ(z[2 * m + 1], 54321);
            // Errors of a radix-2 transform with recurrence twiddles grow like
            // eps * |z| * M * log M at worst; with |z| ~ 255 and M <= 1024 a bound of
            // 1e-9 relative to sqrt(M) * 255 is far above them and far below any
            // mistake in an index or a sign.
            long double worst = 0;
            for (unsigned k = 0; k < 2 * m; k++)
                worst = std::max(worst, fabsl(z[k + 1] - want[k]));
            EXPECT_LT(static_cast<double>(worst), 1e-9 * 255 * std::sqrt(double(m))) << "M=" << m << " sigma=" << sigma;
        }
    }
}

TEST(Transforms, RealSpectrumIsPackedAndInvertsToHalfN)
{
    std::mt19937 rng(12);
    std::uniform_int_distribution<int> byte(0, 255);
    for (unsigned n = 2; n <= 2048; n *= 2) {
        std::vector<double> x(n + 1);
        x[0] = 12345;
        for (unsigned k = 1; k <= n; k++)
            x[k] = byte(rng);
        const std::vector<double> orig = x;

        // Direct DFT of the reals as n complex values with zero imaginary parts.
        std::vector<double> as_complex(2 * n + 1, 0.0);
        for (unsigned k = 0; k < n; k++)
            as_complex[2 * k + 1] = x[k + 1];
        std::vector<long double> F = direct_dft(as_complex, n, 1);

        ddfun5(x.data(), n, 1);
        EXPECT_EQ(x[0], 12345);
        const double tol = 1e-9 * 255 * n;
        EXPECT_NEAR(x[1], static_cast<double>(F[0]), tol) << "F_0, n=" << n;
        EXPECT_NEAR(x[2], static_cast<double>(F[2 * (n / 2)]), tol) << "F_(n/2), n=" << n;
        for (unsigned k = 1; k < n / 2; k++) {
            EXPECT_NEAR(x[2 * k + 1], static_cast<double>(F[2 * k]), tol) << "re F_" << k << ", n=" << n;
            EXPECT_NEAR(x[2 * k + 2], static_cast<double>(F[2 * k + 1]), tol) << "im F_" << k << ", n=" << n;
        }

        ddfun5(x.data(), n, -1);
        EXPECT_EQ(x[0], 12345);
        for (unsigned k = 1; k <= n; k++)
            EXPECT_NEAR(x[k], orig[k] * (n / 2), tol) << "k=" << k << ", n=" << n;
    }
}

namespace {

// A refactoring guard, not an independent check: the transforms written the
// plain way, one butterfly after another in the order of the textbook loops,
// with the library's own twiddle recurrence copied by hand. The library
// reorders independent butterflies for speed and must give the same doubles,
// bit for bit; what the transforms compute is checked against the direct
// DFT above.
void plain_complex(double *z, unsigned m, int sigma)
{
    if (m < 2)
        return;
    for (unsigned j = 0; j < m; j++) {
        unsigned rev = 0;
        for (unsigned b = 1, t = m >> 1; b < m; b <<= 1, t >>= 1)
            if (j & b)
                rev |= t;
        if (rev > j) {
            std::swap(z[2 * j + 1], z[2 * rev + 1]);
            std::swap(z[2 * j + 2], z[2 * rev + 2]);
        }
    }
    for (unsigned len = 2; len <= m; len <<= 1) {
        double theta = (sigma * 6.28318530717959) / len;
        double alpha = -2.0 * std::sin(0.5 * theta) * std::sin(0.5 * theta);
        double beta = std::sin(theta);
        double wr = 1.0, wi = 0.0;
        for (unsigned r = 0; r < len / 2; r++) {
            for (unsigned g = 0; g < m; g += len) {
                double *p = z + 2 * (g + r) + 1, *q = z + 2 * (g + r + len / 2) + 1;
                double tr, ti;
                if (r == 0) {
                    tr = q[0];
                    ti = q[1];
                } else {
                    tr = wr * q[0] - wi * q[1];
                    ti = wr * q[1] + wi * q[0];
                }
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

void plain_real(double *x, unsigned n, int sigma)
{
    unsigned half = n / 2;
    double theta = 3.141592653589793 / half, f = -0.5;
    if (sigma == 1) {
        plain_complex(x, half, 1);
    } else {
        theta = -theta;
        f = 0.5;
    }
    double alpha = -2.0 * std::sin(0.5 * theta) * std::sin(0.5 * theta);
    double beta = std::sin(theta);
    double wr = 1.0 + alpha, wi = beta;
    for (unsigned k = 1; k < half / 2; k++) {
        double *a = x + 2 * k + 1, *b = x + 2 * (half - k) + 1;
        double er = 0.5 * (a[0] + b[0]), ei = 0.5 * (a[1] - b[1]);
        double orr = -f * (a[1] + b[1]), oi = f * (a[0] - b[0]);
        double tr = wr * orr - wi * oi, ti = wr * oi + wi * orr;
        a[0] = er + tr;
        a[1] = ei + ti;
        b[0] = er - tr;
        b[1] = ti - ei;
        double t = wr;
        wr = wr + (wr * alpha - wi * beta);
        wi = wi + (wi * alpha + t * beta);
    }
    double d1 = x[1], d2 = x[2];
    if (sigma == 1) {
        x[1] = d1 + d2;
        x[2] = d1 - d2;
    } else {
        x[1] = 0.5 * (d1 + d2);
        x[2] = 0.5 * (d1 - d2);
        plain_complex(x, half, -1);
    }
}

} // namespace

TEST(Transforms, RefactoringGuardSameDoublesAsThePlainLoops)
{
    std::mt19937_64 rng(77);
    std::uniform_real_distribution<double> val(-300.0, 300.0);
    for (unsigned m = 1; m <= (1u << 14); m *= 2) {
        for (int sigma : {1, -1}) {
            std::vector<double> z(2 * m + 1);
            for (auto &v : z)
                v = val(rng);
            std::vector<double> want = z;
            ddfun4(z.data(), m, sigma);
            plain_complex(want.data(), m, sigma);
            EXPECT_EQ(0, std::memcmp(z.data(), want.data(), z.size() * sizeof(double))) << "M=" << m;
        }
    }
    for (unsigned n = 2; n <= (1u << 15); n *= 2) {
        std::vector<double> x(n + 1), y(n + 1);
        for (unsigned k = 1; k <= n; k++) {
            x[k] = static_cast<double>(rng() % 256);
            y[k] = static_cast<double>(rng() % 256);
        }
        std::vector<double> xw = x, yw = y, xi = x;
        plain_real(xw.data(), n, 1);
        plain_real(yw.data(), n, 1);
        // The product's paired forward transform of two arrays.
        d_inner_real_fft_pair(x.data(), y.data(), n);
        EXPECT_EQ(0, std::memcmp(x.data(), xw.data(), x.size() * sizeof(double))) << "n=" << n;
        EXPECT_EQ(0, std::memcmp(y.data(), yw.data(), y.size() * sizeof(double))) << "n=" << n;
        ddfun5(xi.data(), n, 1);
        EXPECT_EQ(0, std::memcmp(xi.data(), xw.data(), xi.size() * sizeof(double))) << "n=" << n;
        ddfun5(xi.data(), n, -1);
        plain_real(xw.data(), n, -1);
        EXPECT_EQ(0, std::memcmp(xi.data(), xw.data(), xi.size() * sizeof(double))) << "inverse, n=" << n;
    }
}

TEST(Product, ListedValues)
{
    struct Case {
        Digits a, b, r; // 1-based a and b; r is r[1..na+nb]
    } cases[] = {
        {{canary, 255}, {canary, 255}, {254, 1}},
        {{canary, 255, 255}, {canary, 255, 255}, {255, 254, 0, 1}},
        {{canary, 0, 0, 0}, {canary, 7, 9}, {0, 0, 0, 0, 0}},
        {{canary, 1, 2, 3}, {canary, 2}, {0, 2, 4, 6}},   // 3 by 1 digits: P = 4, N = 8
        {{canary, 1, 0}, {canary, 1, 0}, {0, 1, 0, 0}},   // 256 * 256 = 65536
        {{canary, 128}, {canary, 2}, {1, 0}},
    };
    for (const Case &c : cases) {
        int na = static_cast<int>(c.a.size()) - 1, nb = static_cast<int>(c.b.size()) - 1;
        Digits r(static_cast<size_t>(na + nb) + 4, canary);
        d_inner_mul(r.data(), const_cast<unsigned char *>(c.a.data()), const_cast<unsigned char *>(c.b.data()), na, nb);
        EXPECT_EQ(Digits(r.begin() + 1, r.begin() + 1 + na + nb), c.r);
        EXPECT_EQ(r[0], canary);
        EXPECT_EQ(r[static_cast<size_t>(na + nb) + 1], canary);
    }
}

TEST(Product, EmptyFactors)
{
    Digits b{canary, 200, 100};
    // na = 0, nb = 2: two zero digits.
    Digits r(6, canary);
    d_inner_mul(r.data(), b.data(), b.data(), 0, 2);
    EXPECT_EQ(r, (Digits{canary, 0, 0, canary, canary, canary}));
    // na + nb <= 1: only r[1].
    r.assign(4, canary);
    d_inner_mul(r.data(), b.data(), b.data(), 1, 0);
    EXPECT_EQ(r, (Digits{canary, 0, canary, canary}));
    r.assign(4, canary);
    d_inner_mul(r.data(), b.data(), b.data(), 0, 0);
    EXPECT_EQ(r, (Digits{canary, 0, canary, canary}));
}

TEST(Product, AllSmallSizesAgreeWithGmp)
{
    std::mt19937 rng(2024);
    for (int na = 1; na <= 20; na++) {
        for (int nb = 1; nb <= 20; nb++) {
            for (int rep = 0; rep < 8; rep++)
                expect_product(factor(rng, na), factor(rng, nb), na, nb);
            // The worst case for carries: all digits 255.
            Digits a(static_cast<size_t>(na) + 1, 255), b(static_cast<size_t>(nb) + 1, 255);
            expect_product(a, b, na, nb);
        }
    }
}

TEST(Product, RandomLengthsAgreeWithGmp)
{
    std::mt19937 rng(99);
    std::uniform_int_distribution<int> len(1, 4000);
    for (int rep = 0; rep < 150; rep++) {
        int na = len(rng), nb = rep % 3 == 0 ? na : len(rng);
        expect_product(factor(rng, na), factor(rng, nb), na, nb);
    }
    // Lengths at and just past powers of two, where P doubles.
    for (int n : {31, 32, 33, 255, 256, 257, 1023, 1024, 1025}) {
        expect_product(factor(rng, n), factor(rng, n), n, n);
        expect_product(factor(rng, n), factor(rng, 1), n, 1);
    }
}

TEST(Product, AllOnesStringsAgreeWithGmp)
{
    // All-255 strings give the largest convolution sums, hence the largest
    // rounding errors, at every length.
    for (int n = 1; n <= (1 << 17); n *= 2) {
        Digits a(static_cast<size_t>(n) + 1, 255);
        a[0] = canary;
        expect_product(a, a, n, n);
        if (n > 1)
            expect_product(a, a, n - 1, n);
    }
}

TEST(Product, ResultMayBeAFactor)
{
    // The factors are read whole before any result digit is written, so the
    // result may lie over a factor that has room for na + nb digits.
    std::mt19937 rng(5);
    Digits a = factor(rng, 40), b = factor(rng, 25);
    Digits want(66 + 1, canary);
    d_inner_mul(want.data(), a.data(), b.data(), 40, 25);
    Digits ab = a;
    ab.resize(66 + 1, canary);
    d_inner_mul(ab.data(), ab.data(), b.data(), 40, 25);
    EXPECT_EQ(ab, want);
    // A square with one string as both factors and the result.
    Digits sq = a, sqwant(81, canary);
    d_inner_mul(sqwant.data(), a.data(), a.data(), 40, 40);
    sq.resize(81, canary);
    d_inner_mul(sq.data(), sq.data(), sq.data(), 40, 40);
    EXPECT_EQ(sq, sqwant);
}

TEST(Product, CarryPassRoundsNearSumsAndRefusesFarOnes)
{
    // Sums 300, 70000, 255 (then zeros) make 300*256^2 + 70000*256 + 255,
    // whose four digits are 2, 61, 112, 255. Each case disturbs the sum at
    // one position by `err`, as rounding error in the transforms would.
    const size_t n = 8, p = 4;
    const double sums[n] = {300, 70000, 255, 0, 0, 0, 0, 0};
    struct Case {
        size_t at;
        double err;
        bool exact;
    } cases[] = {
        {0, 0.0, true},     {0, 0.2, true},    {1, -0.2, true},   {2, 0.25, true},
        {7, -0.25, true},   {6, 0.1, true},    {0, 0.26, false},  {1, -0.3, false},
        {2, 0.49, false},   {5, 0.5, false},   {7, 0.74, false},  {3, -0.6, false},
        {1, NAN, false},    {4, INFINITY, false},
    };
    for (const Case &c : cases) {
        std::vector<double> y(n + 1, 1234.5);
        for (size_t k = 0; k < n; k++)
            y[k + 1] = p * sums[k];
        y[c.at + 1] += p * c.err;
        Digits r(6, canary);
        int status = d_inner_carry(r.data(), y.data(), n, p, 4);
        if (c.exact) {
            EXPECT_EQ(status, 0) << "err " << c.err << " at " << c.at;
            EXPECT_EQ(r, (Digits{canary, 2, 61, 112, 255, canary})) << "err " << c.err << " at " << c.at;
        } else {
            EXPECT_EQ(status, -1) << "err " << c.err << " at " << c.at;
            EXPECT_EQ(r, Digits(6, canary)) << "r written for err " << c.err << " at " << c.at;
        }
    }
}

// Runs for minutes and takes 2.5 GiB: run by hand with
// --gtest_also_run_disabled_tests --gtest_filter='*BeyondTheExactLimit*'.
TEST(Product, DISABLED_BeyondTheExactLimitIsRefused)
{
    // All-255 strings, the worst case, are still multiplied at 2^25 digits
    // and refused at 2^26 (the measured distances are in mul.cpp).
    const int ok = 1 << 25, bad = 1 << 26;
    Digits a(static_cast<size_t>(bad) + 1, 255);
    expect_product(a, a, ok, ok);
    Digits r(2 * static_cast<size_t>(bad) + 1, canary);
    EXPECT_EQ(library_error([&] { d_inner_mul(r.data(), a.data(), a.data(), bad, bad); }),
              "Error: the product of digit strings of 67108864 and 67108864 digits is beyond the exactness of the FFT\n");
    EXPECT_EQ(r[1], canary);
}

TEST(Product, TooLongOrUnallocatableFactorsAreReported)
{
    // Factors of 2^28 digits, allocated but never touched (zero pages).
    const int n = 1 << 28;
    unsigned char *a = static_cast<unsigned char *>(calloc(static_cast<size_t>(n) + 1, 1));
    ASSERT_NE(a, nullptr);
    unsigned char r[4] = {canary, canary, canary, canary};
    // Beyond 2^30 digits the transform length would not fit the transforms'
    // 32-bit count: refused before anything is allocated or read.
    EXPECT_EQ(library_error([&] { d_inner_mul(r, a, a, (1 << 30) + 1, 1); }),
              "Error: cannot multiply digit strings of 1073741825 digits: the transform would exceed 2^31 points\n");
#if defined(SORVANE_TEST_ASAN)
    free(a);
    GTEST_SKIP() << "address-space limits do not work under AddressSanitizer";
#else
    {
        // 2^30 + 1 doubles of scratch (8 GiB) against a cap of 256 MiB more.
        sorvane_test::AddressSpaceCap cap(size_t(256) << 20);
        EXPECT_EQ(library_error([&] { d_inner_mul(r, a, a, n, n); }),
                  "Error: cannot allocate memory of 1073741825*sizeof(double) for a product\n");
    }
    EXPECT_EQ(r[1], canary);
    free(a);
#endif
}
