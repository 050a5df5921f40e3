// test_kernels.cpp: digit-string kernels against literals and against GMP.
#include <gtest/gtest.h>

#include <gmp.h>

#include <random>
#include <vector>

#include "digits.h"
#include "dloat_internal.h"

namespace {

using Digits = std::vector<unsigned char>;

// A 1-based string: element 0 is a canary that no kernel may touch.
Digits one_based(std::initializer_list<int> d)
{
    Digits s{0xA5};
    for (int x : d)
        s.push_back(static_cast<unsigned char>(x));
    return s;
}

Digits tail(const Digits &s) { return Digits(s.begin() + 1, s.end()); }

using sorvane_test::from_mpz;
using sorvane_test::to_mpz;

// Random strings with runs of up to 40 digits of 0x00, 0xFF or random ones,
// where carries and borrows travel far; the canary 0xA5 in element 0.
Digits random_string(std::mt19937 &rng, int n) { return sorvane_test::run_string(rng, n, 0xA5, 40); }

} // namespace

TEST(Kernels, Literals)
{
    {   // 255,255 + 0,1 carries out of digit 1.
        Digits a = one_based({255, 255}), b = one_based({0, 1}), r(5, 0x5A);
        d_inner_add(r.data(), a.data(), b.data(), 2);
        EXPECT_EQ(Digits(r.begin() + 1, r.begin() + 4), (Digits{1, 0, 0}));
        EXPECT_EQ(r[0], 0x5A);
        EXPECT_EQ(r[4], 0x5A);
    }
    {   // Equal strings: zero, no borrow.
        Digits a = one_based({7, 0, 255}), r(5, 0x5A);
        int flag = 99;
        d_inner_sub(&flag, r.data(), a.data(), a.data(), 3);
        EXPECT_EQ(flag, 0);
        EXPECT_EQ(Digits(r.begin() + 1, r.begin() + 4), (Digits{0, 0, 0}));
        EXPECT_EQ(r[4], 0x5A);
    }
    {   // 0,0 - 0,1 wraps to 255,255 with a borrow.
        Digits a = one_based({0, 0}), b = one_based({0, 1}), r(4, 0x5A);
        int flag = 99;
        d_inner_sub(&flag, r.data(), a.data(), b.data(), 2);
        EXPECT_EQ(flag, -1);
        EXPECT_EQ(Digits(r.begin() + 1, r.begin() + 3), (Digits{255, 255}));
        EXPECT_EQ(r[3], 0x5A);
    }
    struct Case {
        Digits in, out;
    } complements[] = {
        {one_based({0, 0, 0}), one_based({0, 0, 0})},
        {one_based({0, 0, 1}), one_based({255, 255, 255})},
        {one_based({1, 0}), one_based({255, 0})},
        {one_based({128}), one_based({128})},
        {one_based({0, 255, 0}), one_based({255, 1, 0})},
    };
    for (const Case &c : complements) {
        Digits s = c.in;
        ddfun1(s.data(), static_cast<int>(s.size()) - 1);
        EXPECT_EQ(s, c.out);
        ddfun1(s.data(), static_cast<int>(s.size()) - 1);
        EXPECT_EQ(s, c.in);
    }
}

TEST(Kernels, LengthZeroWritesOnlyWhatItShould)
{
    Digits a = one_based({9}), b = one_based({9}), r(3, 0x5A);
    d_inner_add(r.data(), a.data(), b.data(), 0);
    EXPECT_EQ(r, (Digits{0x5A, 0, 0x5A}));

    r.assign(3, 0x5A);
    int flag = 99;
    d_inner_sub(&flag, r.data(), a.data(), b.data(), 0);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(r, Digits(3, 0x5A));

    ddfun1(a.data(), 0);
    EXPECT_EQ(a, one_based({9}));

    for (int n : {0, -1}) {
        r.assign(3, 0x5A);
        d_inner_mov(r.data(), a.data(), n);
        EXPECT_EQ(r, Digits(3, 0x5A));
    }
}

TEST(Kernels, AddSubComplementAgreeWithGmp)
{
    std::mt19937 rng(20240611);
    mpz_t A, B, R, M, E;
    mpz_inits(A, B, R, M, E, nullptr);
    for (int n = 1; n <= 300; n += (n < 40 ? 1 : 37)) {
        for (int rep = 0; rep < 20; rep++) {
            Digits a = random_string(rng, n), b = random_string(rng, n);
            to_mpz(A, a.data(), n);
            to_mpz(B, b.data(), n);
            mpz_ui_pow_ui(M, 256, static_cast<unsigned long>(n));

            // Sum: n + 1 digits, canaries on both sides.
            Digits r(static_cast<size_t>(n) + 3, 0x5A);
            d_inner_add(r.data(), a.data(), b.data(), n);
            mpz_add(E, A, B);
            EXPECT_EQ(Digits(r.begin() + 1, r.begin() + n + 2), from_mpz(E, n + 1)) << "n=" << n;
            EXPECT_EQ(r[0], 0x5A);
            EXPECT_EQ(r[static_cast<size_t>(n) + 2], 0x5A);

            // Difference modulo 256^n and the borrow flag.
            Digits d(static_cast<size_t>(n) + 2, 0x5A);
            int flag = 99;
            d_inner_sub(&flag, d.data(), a.data(), b.data(), n);
            mpz_sub(E, A, B);
            EXPECT_EQ(flag, mpz_sgn(E) < 0 ? -1 : 0);
            mpz_mod(E, E, M);
            EXPECT_EQ(Digits(d.begin() + 1, d.begin() + n + 1), from_mpz(E, n)) << "n=" << n;
            EXPECT_EQ(d[0], 0x5A);
            EXPECT_EQ(d[static_cast<size_t>(n) + 1], 0x5A);

            // Result in place of an operand.
            Digits ai = a;
            d_inner_sub(&flag, ai.data(), ai.data(), b.data(), n);
            EXPECT_EQ(tail(ai), Digits(d.begin() + 1, d.begin() + n + 1));

            // Complement: (256^n - A) mod 256^n.
            Digits c = a;
            ddfun1(c.data(), n);
            mpz_sub(E, M, A);
            mpz_mod(E, E, M);
            EXPECT_EQ(tail(c), from_mpz(E, n));
            EXPECT_EQ(c[0], 0xA5);
        }
    }
    mpz_clears(A, B, R, M, E, nullptr);
}

TEST(Kernels, AddMayWriteOverAnOperand)
{
    Digits a = one_based({200, 100, 255}), b = one_based({100, 200, 1});
    Digits r(5, 0);
    d_inner_add(r.data(), a.data(), b.data(), 3);
    Digits ar(5, 0);
    std::copy(a.begin(), a.end(), ar.begin());
    d_inner_add(ar.data(), ar.data(), b.data(), 3);
    EXPECT_EQ(Digits(ar.begin() + 1, ar.end()), Digits(r.begin() + 1, r.end()));
    EXPECT_EQ(Digits(r.begin() + 1, r.end()), (Digits{1, 45, 45, 0}));
}

TEST(Kernels, MoveCopiesExactlyNDigits)
{
    Digits src = one_based({1, 2, 3, 4, 5}), dst(7, 0x5A);
    d_inner_mov(dst.data(), src.data(), 5);
    EXPECT_EQ(dst, (Digits{0x5A, 1, 2, 3, 4, 5, 0x5A}));
    // Shifting within one string, either way.
    Digits s = one_based({1, 2, 3, 4, 5});
    d_inner_mov(s.data(), s.data() + 2, 3); // s[1..3] = s[3..5]
    EXPECT_EQ(s, one_based({3, 4, 5, 4, 5}));
    s = one_based({1, 2, 3, 4, 5});
    d_inner_mov(s.data() + 2, s.data(), 3); // s[3..5] = s[1..3]
    EXPECT_EQ(s, one_based({1, 2, 1, 2, 3}));
}

TEST(Kernels, CompareReadsDigitsOfTheWorkingPrecisionOnly)
{
    precision_scope prec(4);
    unsigned char xd[6] = {0, 3, 1, 4, 1, 0};
    unsigned char yd[6] = {0, 3, 1, 4, 2, 255};
    dloat x{1, 0, xd}, y{-1, 9, yd};
    struct Case {
        int p;
        int x_ge_y, y_ge_x;
    } cases[] = {
        {4, 0, 1}, // differ only in digit 4: decided there
        {3, 1, 1}, // equal on the first three: both directions give 1
        {0, 1, 1}, // no digits at all
        {5, 0, 1}, // digit 5 (255) is beyond the difference at digit 4
    };
    for (const Case &c : cases) {
        precision_scope scope(c.p);
        EXPECT_EQ(d_inner_cmp(&x, &y), c.x_ge_y) << "p=" << c.p;
        EXPECT_EQ(d_inner_cmp(&y, &x), c.y_ge_x) << "p=" << c.p;
    }
    // Sign and exponent do not count.
    precision_scope scope(4);
    dloat z{-1, -100, xd};
    EXPECT_EQ(d_inner_cmp(&x, &z), 1);
    EXPECT_EQ(d_inner_cmp(&z, &x), 1);
}

TEST(Kernels, CompareAgreesWithGmp)
{
    std::mt19937 rng(7);
    mpz_t X, Y;
    mpz_inits(X, Y, nullptr);
    for (int p : {1, 2, 3, 8, 33, 200}) {
        precision_scope prec(p);
        for (int rep = 0; rep < 200; rep++) {
            Digits xs = random_string(rng, p), ys = random_string(rng, p);
            if (rep % 4 == 0)
                ys = xs; // equal strings
            if (rep % 4 == 1) {
                ys = xs; // equal but for the last digit
                ys[static_cast<size_t>(p)] ^= 1;
            }
            dloat x{1, 0, xs.data()}, y{1, 0, ys.data()};
            to_mpz(X, xs.data(), p);
            to_mpz(Y, ys.data(), p);
            EXPECT_EQ(d_inner_cmp(&x, &y), mpz_cmp(X, Y) >= 0 ? 1 : 0);
        }
    }
    mpz_clears(X, Y, nullptr);
}

TEST(Kernels, DoubleVectorWithAnyIndexRange)
{
    struct Case {
        int lo, hi;
    } cases[] = {{-3, 3}, {1, 1}, {0, 9}, {5, 4}, {-1000, -1}, {1, 100000}};
    for (const Case &c : cases) {
        double *v = ddfun2(c.lo, c.hi);
        ASSERT_NE(v, nullptr);
        // Every index of the range is usable (the sanitizer build checks the
        // bounds of the block).
        for (int k = c.lo; k <= c.hi; k++)
            v[k] = k;
        double total = 0;
        for (int k = c.lo; k <= c.hi; k++)
            total += v[k];
        EXPECT_DOUBLE_EQ(total, (double(c.lo) + c.hi) * (c.hi - c.lo + 1) / 2);
        ddfun3(v, c.lo);
    }
}
