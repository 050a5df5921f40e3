// test_conv.cpp: int2d, float2d and dloat2f: digit layout, both messages of
// int2d with the record's state after each, the float edge cases, and
// round trips. Values are checked against literals and against GMP.
#include <gtest/gtest.h>
#include <gmp.h>

#include <cfloat>
#include <climits>
#include <cstdint>
#include <limits>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "console.h"
#include "digits.h"
#include "dloat.h"

namespace {

using sorvane_test::GuardedNum;
using sorvane_test::to_mpz;

// A guarded record whose fields start out as garbage, the exponent 12345
// among them: every field a conversion sets must be written, and a failing
// one must leave the sign and the exponent alone.
struct Num : GuardedNum {
    explicit Num(int p) : GuardedNum(p, 12345) {}
};

std::vector<int> padded(std::vector<int> lead, int p)
{
    lead.resize(static_cast<size_t>(p), 0);
    return lead;
}

// The exact value of digits 1..p, sign and exponent, as a rational.
void exact_value(mpq_t out, const dloat *v, int p)
{
    mpz_t m, scale;
    mpz_inits(m, scale, nullptr);
    to_mpz(m, v->digits, p);
    long e = static_cast<long>(v->exponent) - (p - 1); // weight of digit p
    mpz_set_ui(scale, 1);
    mpz_mul_2exp(scale, scale, static_cast<mp_bitcnt_t>(8 * (e < 0 ? -e : e)));
    if (e >= 0) {
        mpz_mul(m, m, scale);
        mpq_set_z(out, m);
    } else {
        mpq_set_num(out, m);
        mpq_set_den(out, scale);
        mpq_canonicalize(out);
    }
    if (v->sign < 0)
        mpq_neg(out, out);
    mpz_clears(m, scale, nullptr);
}

// ---- int2d ---------------------------------------------------------------

struct IntCase {
    int p, i;
    std::vector<int> lead; // the leading digits; the rest must be 0
    int exponent;
};

TEST(ConvInt2d, DigitLayoutAndNormalForm)
{
    const IntCase cases[] = {
        {20, 258, {1, 2}, 1},
        {20, 1, {1}, 0},
        {20, 0, {}, 0},
        {1, 0, {}, 0},
        {1, 255, {255}, 0},
        {2, 256, {1, 0}, 1},
        {2, 65535, {255, 255}, 1},
        {3, 16777215, {255, 255, 255}, 2},
        {4, 2147483647, {127, 255, 255, 255}, 3},
        {20, 2147483647, {127, 255, 255, 255}, 3},
        {5, 65536, {1}, 2},
        {7, 0x01000001, {1, 0, 0, 1}, 3},
        {300, 10, {10}, 0},
    };
    for (const IntCase &c : cases) {
        SCOPED_TRACE("P=" + std::to_string(c.p) + " i=" + std::to_string(c.i));
        precision_scope scope(c.p);
        Num v(c.p); // starts as garbage with sign -1: every field must be written
        console_take();
        int2d(c.i, &v);
        EXPECT_EQ(console_take(), "");
        EXPECT_EQ(v.rec.sign, 1);
        EXPECT_EQ(v.rec.exponent, c.exponent);
        EXPECT_EQ(v.digits(), padded(c.lead, c.p));
        EXPECT_TRUE(v.guards_intact());
    }
}

// Every integer that fits, at small precisions where the fit is tight,
// against its value as GMP reads the digits back.
TEST(ConvInt2d, RandomValuesReadBackExactly)
{
    std::mt19937 gen(20261222);
    for (int p = 1; p <= 8; p++) {
        precision_scope scope(p);
        const long long limit = p >= 4 ? 2147483647LL : (1LL << (8 * p)) - 1;
        std::uniform_int_distribution<long long> pick(0, limit);
        for (int t = 0; t < 400; t++) {
            long long i = t < 3 ? (t == 0 ? 0 : t == 1 ? limit : limit / 256 + 1) : pick(gen);
            Num v(p);
            int2d(static_cast<int>(i), &v);
            if (i != 0)
                ASSERT_GE(v[1], 1) << "not normalised, P=" << p << " i=" << i;
            mpq_t got;
            mpq_init(got);
            exact_value(got, &v.rec, p);
            ASSERT_EQ(mpq_cmp_si(got, static_cast<long>(i), 1), 0) << "P=" << p << " i=" << i;
            mpq_clear(got);
            ASSERT_TRUE(v.guards_intact());
        }
    }
}

const std::string negative_msg =
    "Error: Input i of function `void int2d(int i, struct dloat *v)' must be not less than 0, Now, i= ";
const std::string small_msg = "Error: Precision is too small, cannot transform i= ";

TEST(ConvInt2d, NegativeIntegerFailsAndLeavesTheRecordAlone)
{
    for (int i : {-1, -256, INT_MIN}) {
        precision_scope scope(20);
        Num v(20);
        const std::vector<unsigned char> before = v.store;
        EXPECT_EQ(library_error([&] { int2d(i, &v); }), negative_msg + std::to_string(i) + "\n");
        EXPECT_EQ(v.store, before);
        EXPECT_EQ(v.rec.sign, -1);
        EXPECT_EQ(v.rec.exponent, 12345);
    }
}

struct TooSmallCase {
    int p, i;
    std::vector<int> low; // digits 1..P afterwards: the P low-order digits of i
};

TEST(ConvInt2d, TooFewDigitsFailsLeavingTheLowOrderDigits)
{
    const TooSmallCase cases[] = {
        {1, 256, {0}},
        {1, 300, {44}},
        {2, 65536, {0, 0}},
        {2, 300000, {0x93, 0xE0}},
        {3, 16777216 + 5, {0, 0, 5}},
        {3, 2147483647, {255, 255, 255}},
        {0, 5, {}},
        {-3, 0, {}},
    };
    for (const TooSmallCase &c : cases) {
        SCOPED_TRACE("P=" + std::to_string(c.p) + " i=" + std::to_string(c.i));
        precision_scope scope(c.p);
        Num v(c.p);
        EXPECT_EQ(library_error([&] { int2d(c.i, &v); }), small_msg + std::to_string(c.i) + "\n");
        EXPECT_EQ(v.rec.sign, 1);
        EXPECT_EQ(v.rec.exponent, 0);
        EXPECT_EQ(v.digits(), c.low);
        EXPECT_TRUE(v.guards_intact()); // at P <= 0 no digit is written at all
    }
}

// ---- float2d ---------------------------------------------------------------

struct FloatCase {
    const char *name;
    float x;
    int sign, exponent;
    std::vector<int> lead; // leading digits that must match
    bool rest_zero;        // all other digits are 0
};

TEST(ConvFloat2d, EdgeCases)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const FloatCase cases[] = {
        {"0", 0.0f, 1, 0, {0}, true},
        {"-0", -0.0f, 1, 0, {0}, true},
        {"1", 1.0f, 1, 0, {1}, true},
        {"-1", -1.0f, -1, 0, {1}, true},
        {"FLT_MAX", FLT_MAX, 1, 15, {255}, false},
        {"-FLT_MAX", -FLT_MAX, -1, 15, {255}, false},
        {"2^-149", std::ldexp(1.0f, -149), 1, -19, {}, false},
        {"2^-126", FLT_MIN, 1, -16, {}, false},
        {"NaN", nan, 1, INT_MIN, {0}, true},
        {"-NaN", -nan, 1, INT_MIN, {0}, true},
        {"inf", inf, 1, INT_MIN, {0}, true},
        {"-inf", -inf, -1, INT_MIN, {0}, true},
    };
    for (int p : {1, 4, 20}) {
        precision_scope scope(p);
        for (const FloatCase &c : cases) {
            SCOPED_TRACE(std::string(c.name) + " at P=" + std::to_string(p));
            Num v(p);
            float2d(c.x, &v);
            EXPECT_EQ(v.rec.sign, c.sign);
            EXPECT_EQ(v.rec.exponent, c.exponent);
            for (size_t j = 0; j < c.lead.size() && static_cast<int>(j) < p; j++)
                EXPECT_EQ(v[static_cast<int>(j) + 1], c.lead[j]) << "digit " << j + 1;
            if (c.rest_zero)
                for (int j = static_cast<int>(c.lead.size()) + 1; j <= p; j++)
                    EXPECT_EQ(v[j], 0) << "digit " << j;
            EXPECT_TRUE(v.guards_intact());
        }
    }
}

// Finite floats over the whole range: normal form, digits only where a
// double has them, and the value within the error of log and exp.
TEST(ConvFloat2d, ApproximatesTheFloatClosely)
{
    precision_scope scope(20);
    std::mt19937 gen(7);
    std::uniform_int_distribution<uint32_t> bits(0, 0x7F7FFFFFu); // +0 .. FLT_MAX
    mpq_t got, want, diff, tol;
    mpq_inits(got, want, diff, tol, nullptr);
    for (int t = 0; t < 3000; t++) {
        uint32_t u = bits(gen) | (t % 2 ? 0x80000000u : 0u);
        float x;
        std::memcpy(&x, &u, sizeof x);
        if (x == 0.0f)
            continue;
        Num v(20);
        float2d(x, &v);
        ASSERT_GE(v[1], 1) << x;
        ASSERT_EQ(v.rec.sign, x < 0 ? -1 : 1) << x;
        for (int j = 10; j <= 20; j++)
            ASSERT_EQ(v[j], 0) << "digit " << j << " of " << x;
        exact_value(got, &v.rec, 20);
        mpq_set_d(want, static_cast<double>(x));
        mpq_sub(diff, got, want);
        mpq_abs(diff, diff);
        mpq_set_d(tol, std::fabs(static_cast<double>(x)) * 1e-12);
        ASSERT_LE(mpq_cmp(diff, tol), 0) << "x=" << x;
    }
    mpq_clears(got, want, diff, tol, nullptr);
}

// ---- dloat2f ---------------------------------------------------------------

struct ReadCase {
    const char *name;
    int p, sign, exponent;
    std::vector<int> digits;
    float want;
};

TEST(ConvDloat2f, ReadsFourDigitsAndThePowerAlone)
{
    const float inf = std::numeric_limits<float>::infinity();
    const ReadCase cases[] = {
        {"zero digit 1, sign -1", 6, -1, 7, {0, 9, 9, 9, 9, 9}, 0.0f},
        {"P=1", 1, 1, 0, {200}, 200.0f},
        {"P=2 reads digits 1, 2", 2, 1, 0, {1, 128}, 1.5f},
        {"P>4 ignores digit 5", 6, 1, 0, {1, 1, 1, 1, 200, 200},
         static_cast<float>(1.0 + 1.0 / 256 + 1.0 / 65536 + 1.0 / 16777216)},
        {"2^31 - 1", 4, 1, 3, {127, 255, 255, 255}, 2147483648.0f},
        {"-0.5", 3, -1, -1, {128, 0, 0}, -0.5f},
        {"exponent 15", 4, 1, 15, {1, 0, 0, 0}, std::ldexp(1.0f, 120)},
        {"exponent -18", 4, -1, -18, {1, 0, 0, 0}, -std::ldexp(1.0f, -144)},
        {"exponent 16", 4, 1, 16, {1, 0, 0, 0}, inf},
        {"exponent 16, negative", 4, -1, 16, {1, 0, 0, 0}, -inf},
        {"largest exponent", 4, 1, DLOAT_EXP_MAX, {1, 0, 0, 0}, inf},
        {"exponent -19", 4, 1, -19, {8, 0, 0, 0}, 0.0f},
        {"exponent -19, negative", 4, -1, -19, {8, 0, 0, 0}, -0.0f},
        {"smallest int exponent", 4, 1, INT_MIN, {1, 0, 0, 0}, 0.0f},
    };
    for (const ReadCase &c : cases) {
        SCOPED_TRACE(c.name);
        precision_scope scope(c.p);
        Num v(c.p);
        v.rec.sign = c.sign;
        v.rec.exponent = c.exponent;
        for (int j = 1; j <= c.p; j++)
            v[j] = static_cast<unsigned char>(c.digits[static_cast<size_t>(j) - 1]);
        const std::vector<unsigned char> before = v.store;
        float got = dloat2f(&v);
        EXPECT_EQ(got, c.want);
        EXPECT_EQ(std::signbit(got), std::signbit(c.want));
        EXPECT_EQ(v.store, before);
        EXPECT_EQ(v.rec.sign, c.sign);
        EXPECT_EQ(v.rec.exponent, c.exponent);
    }
}

// float2d then dloat2f: the named values come back exactly, any float within
// one step of a single (four digits cut off, then rounded once).
TEST(ConvRoundTrip, FloatThroughDloatAndBack)
{
    for (int p : {4, 20}) {
        precision_scope scope(p);
        for (float x : {1.0f, -1.0f, 256.0f, -256.0f, FLT_MAX, 0.5f, 65536.0f}) {
            Num v(p);
            float2d(x, &v);
            EXPECT_EQ(dloat2f(&v), x) << "x=" << x << " P=" << p;
        }
        std::mt19937 gen(11);
        std::uniform_int_distribution<uint32_t> bits(0x00800000u, 0x7F7FFFFFu); // normal floats
        for (int t = 0; t < 3000; t++) {
            uint32_t u = bits(gen) | (t % 2 ? 0x80000000u : 0u);
            float x;
            std::memcpy(&x, &u, sizeof x);
            Num v(p);
            float2d(x, &v);
            float back = dloat2f(&v);
            ASSERT_TRUE(back == x || back == std::nextafter(x, 0.0f) || back == std::nextafter(x, 2 * x))
                << "x=" << x << " came back as " << back << " at P=" << p;
        }
    }
}

} // namespace
