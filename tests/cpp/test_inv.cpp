// test_inv.cpp: the Newton reciprocal against literals and, by its
// inequality, against GMP integers.
#include <gtest/gtest.h>

#include <gmp.h>

#include <random>
#include <vector>

#include "digits.h"
#include "dloat.h"

namespace {

using Digits = std::vector<unsigned char>;

using sorvane_test::to_mpz;

const unsigned char canary = 0x3C;

// u = 1/v for the 1-based divisor v of m digits, n result digits, with a
// canary before u[1] and eight after u[n].
Digits reciprocal(const Digits &v, int n)
{
    const int m = static_cast<int>(v.size()) - 1;
    Digits u(static_cast<size_t>(n) + 9, canary);
    Digits vv = v;
    d_inner_inv(u.data(), vv.data(), n, m);
    EXPECT_EQ(vv, v) << "divisor changed";
    EXPECT_EQ(u[0], canary);
    for (size_t k = static_cast<size_t>(n) + 1; k < u.size(); k++)
        EXPECT_EQ(u[k], canary) << "written past u[" << n << "]";
    return Digits(u.begin() + 1, u.begin() + 1 + n);
}

// With U and V the integer readings, u = U/256^(n-1) and v = V/256^(m-1), so
// |u - 1/v| < 256^-(n-1) (less than one unit of digit n) is
// |U V - 256^(n+m-2)| < V. Returns (U V - 256^(n+m-2)) / V as a double, the
// error in units of digit n.
double error_in_units(const Digits &u, const Digits &v)
{
    const int n = static_cast<int>(u.size()), m = static_cast<int>(v.size()) - 1;
    mpz_t U, V, E;
    mpz_inits(U, V, E, nullptr);
    mpz_import(U, static_cast<size_t>(n), 1, 1, 1, 0, u.data());
    to_mpz(V, v.data(), m);
    mpz_mul(U, U, V);
    mpz_ui_pow_ui(E, 256, static_cast<unsigned long>(n + m - 2));
    mpz_sub(U, U, E);
    mpq_t q;
    mpq_init(q);
    mpq_set_num(q, U);
    mpq_set_den(q, V);
    mpq_canonicalize(q);
    double units = mpq_get_d(q);
    mpq_clear(q);
    mpz_clears(U, V, E, nullptr);
    return units;
}

// A 1-based divisor of m digits in runs of up to 30 of 0x00, 0xFF or random
// ones, its leading digit not 0 (a zero one is drawn again as a random byte
// taken into 1..255).
Digits divisor(std::mt19937 &rng, int m)
{
    Digits v = sorvane_test::run_string(rng, m, canary, 30);
    if (v[1] == 0)
        v[1] = static_cast<unsigned char>(1 + std::uniform_int_distribution<int>(0, 255)(rng) % 255);
    return v;
}

} // namespace

TEST(Reciprocal, ListedValues)
{
    struct Case {
        Digits v; // 1-based
        int n;
        Digits u;
    } cases[] = {
        {{canary, 1, 0, 0}, 4, {1, 0, 0, 0}},
        {{canary, 3}, 4, {0, 85, 85, 85}},
        {{canary, 1, 128}, 4, {0, 170, 170, 170}},
        {{canary, 2}, 3, {0, 128, 0}},
        {{canary, 10}, 5, {0, 25, 153, 153, 153}},
        {{canary, 255, 255, 255, 255, 255}, 6, {0, 1, 0, 0, 0, 0}},
        {{canary, 1}, 2, {1, 0}},
        {{canary, 255}, 2, {0, 1}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(reciprocal(c.v, c.n), c.u) << "n=" << c.n << " m=" << c.v.size() - 1;
}

TEST(Reciprocal, ZeroDivisorGivesZeroDigits)
{
    for (int m = 1; m <= 6; m++) {
        for (int n = 2; n <= 8; n++) {
            Digits v(static_cast<size_t>(m) + 1, 0);
            v[0] = canary;
            EXPECT_EQ(reciprocal(v, n), Digits(static_cast<size_t>(n), 0)) << "m=" << m << " n=" << n;
        }
    }
    // Only the leading four digits make the estimate: zeros there give zero
    // whatever follows.
    Digits v{canary, 0, 0, 0, 0, 7, 255};
    EXPECT_EQ(reciprocal(v, 7), Digits(7, 0));
}

TEST(Reciprocal, EveryOneAndTwoDigitDivisorWithinOneUnit)
{
    for (int v1 = 1; v1 < 256; v1++) {
        for (int n = 2; n <= 9; n++) {
            Digits v{canary, static_cast<unsigned char>(v1)};
            double e = error_in_units(reciprocal(v, n), v);
            EXPECT_LT(std::fabs(e), 1.0) << "v=" << v1 << " n=" << n;
        }
        for (int v2 = 0; v2 < 256; v2++) {
            Digits v{canary, static_cast<unsigned char>(v1), static_cast<unsigned char>(v2)};
            double e = error_in_units(reciprocal(v, 3), v);
            ASSERT_LT(std::fabs(e), 1.0) << "v=" << v1 << "," << v2;
        }
    }
}

TEST(Reciprocal, RandomDivisorsWithinOneUnit)
{
    std::mt19937 rng(31337);
    std::uniform_int_distribution<int> len(1, 400);
    for (int rep = 0; rep < 400; rep++) {
        const int m = rep < 100 ? 1 + rep : len(rng);
        Digits v = divisor(rng, m);
        if (rep % 7 == 0)
            v[1] = 255; // mantissas just below 256: reciprocals just above 1/256
        if (rep % 11 == 0)
            std::fill(v.begin() + 2, v.end(), 0); // a power of 256 times v[1]
        // As dinv asks (n = m + 1), and longer and shorter results.
        for (int n : {m + 1, m + 5, m > 3 ? m - 2 : 2, 2}) {
            double e = error_in_units(reciprocal(v, n), v);
            EXPECT_LT(std::fabs(e), 1.0) << "m=" << m << " n=" << n << " rep=" << rep;
        }
    }
}

TEST(Reciprocal, LongDivisorsWithinOneUnit)
{
    std::mt19937 rng(4);
    for (int m : {1000, 2047, 2048, 2049, 5000}) {
        Digits v = divisor(rng, m);
        double e = error_in_units(reciprocal(v, m + 1), v);
        EXPECT_LT(std::fabs(e), 1.0) << "m=" << m;
    }
}

#if !defined(SORVANE_TEST_ASAN)
#include <string>

#include "console.h"

TEST(Reciprocal, FailedProductScratchReleasesTheReciprocalsOwn)
{
    // A divisor of 2^26 digits: the reciprocal's own buffers (192 MiB) fit
    // under the cap below, the first product's 2 GiB of scratch do not. The
    // error must leave nothing of the reciprocal behind.
    const int n = 1 << 26;
    unsigned char *v = static_cast<unsigned char *>(calloc(static_cast<size_t>(n) + 1, 1));
    unsigned char *u = static_cast<unsigned char *>(malloc(static_cast<size_t>(n) + 1));
    ASSERT_NE(v, nullptr);
    ASSERT_NE(u, nullptr);
    v[1] = 3;
    size_t before = 0, after = 0;
    std::string msg;
    {
        sorvane_test::AddressSpaceCap cap(size_t(512) << 20);
        before = sorvane_test::heap_in_use();
        msg = library_error([&] { d_inner_inv(u, v, n, n); });
        after = sorvane_test::heap_in_use();
    }
    EXPECT_EQ(msg, "Error: cannot allocate memory of 268435457*sizeof(double) for a product\n");
    // The message string is all that may have been added.
    EXPECT_LT(after, before + 4096);
    free(u);
    free(v);
}
#endif
