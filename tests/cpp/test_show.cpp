// test_show.cpp: the decimal display myshow, against literals and MPFR's
// decimal value of the same numbers.
#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <regex>
#include <string>

#include "console.h"
#include "dloat_internal.h"
#include "mpfr_digits.h"

namespace {


// What myshow prints for v (a number of p digits) with n digits.
std::string shown(dloat *v, int p, int n)
{
    precision_scope prec(p);
    console_take();
    myshow(v, n);
    return console_take();
}

// What myshow prints for the number that text denotes, cut off to p digits.
std::string shown(const char *text, int p, int n)
{
    Number v(p);
    set_from(v, text, p);
    return shown(v, p, n);
}

} // namespace

TEST(Show, ShortDecimalsComeOutJustBelowThemselves)
{
    // One tenth is cut off below 0.1 and every product is cut off, so the
    // printed digits are those of a value slightly below the number.
    Number third(42);
    set_quotient(third, 1, 3, 42);
    EXPECT_EQ(shown(third, 42, 12), "+3.33333333333E-1");
    struct Case {
        const char *number;
        const char *text;
    } cases[] = {
        {"5", "+4.99999999999E+0"},
        {"2", "+1.99999999999E+0"},
        {"100", "+9.99999999999E+1"},
        {"1000", "+9.99999999999E+2"},
        {"-7", "-6.99999999999E+0"},
        {"0.5", "+4.99999999999E-1"},
        {"1208925819614629174706176", "+1.20892581961E+24"}, // 256^10
        {"1", "+0.99999999999E+0"},                          // scaled below 0.1
        {"123", "+1.22999999999E+2"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(shown(c.number, 42, 12), c.text) << c.number;
    EXPECT_EQ(shown("5", 42, 1), "+4.E+0");
    EXPECT_EQ(shown("-0.0625", 42, 3), "-6.24E-2");
}

TEST(Show, RandomNumbersAgreeWithMpfrUpToTheTruncation)
{
    // The printed value s satisfies v - ulp <= s <= v for the true value v,
    // ulp being one unit of the n-th significant decimal of v: the digits are
    // cut off, from a value a little below v.
    std::mt19937 gen(7);
    std::uniform_int_distribution<int> byte(0, 255), lead(1, 255), expo(-8, 8), coin(0, 1);
    const std::regex form("^[+-][0-9]\\.[0-9]*E[+-][0-9]+$");
    struct Setting {
        int p;
        std::vector<int> counts;
    } settings[] = {{42, {1, 2, 7, 12, 40}}, {12, {1, 6, 12}}, {4, {1, 3}}};
    for (const Setting &s : settings) {
        for (int n : s.counts) {
            for (int trial = 0; trial < 60; trial++) {
                Number v(s.p);
                v->sign = coin(gen) ? 1 : -1;
                v->exponent = expo(gen);
                v->digits[1] = static_cast<unsigned char>(lead(gen));
                for (int k = 2; k <= s.p; k++)
                    v->digits[k] = static_cast<unsigned char>(byte(gen));
                // A short tail makes values with short decimal forms likely.
                if (coin(gen))
                    for (int k = 3; k <= s.p; k++)
                        v->digits[k] = 0;
                Real exact(8);
                value_of(exact, v, s.p);
                const std::string text = shown(v, s.p, n);

                ASSERT_TRUE(std::regex_match(text, form)) << text;
                EXPECT_EQ(text.find('E') - 3, static_cast<size_t>(n - 1)) << text;
                EXPECT_EQ(text[0] == '-', mpfr_sgn(exact.m) < 0) << text;
                EXPECT_EQ(v->sign, 1);

                const mpfr_prec_t bits = 8 * static_cast<mpfr_prec_t>(s.p) + 256;
                Real printed(bits), diff(bits), ulp(bits);
                ASSERT_EQ(mpfr_set_str(printed, text.c_str() + 1, 10, MPFR_RNDN), 0) << text;
                mpfr_abs(exact, exact, MPFR_RNDN);
                mpfr_sub(diff, exact, printed, MPFR_RNDN);
                // ulp = 10^(floor(log10 v) - n + 1), with floor(log10 v) from
                // MPFR's own decimal exponent of v.
                mpfr_exp_t e10;
                char *digits = mpfr_get_str(nullptr, &e10, 10, 1, exact, MPFR_RNDZ);
                mpfr_free_str(digits);
                mpfr_set_ui(ulp, 10, MPFR_RNDN);
                mpfr_pow_si(ulp, ulp, static_cast<long>(e10) - n, MPFR_RNDN);
                // The decimal text is read back rounded; the slack covers that.
                Real slack(bits);
                mpfr_mul_d(slack, ulp, -1e-6, MPFR_RNDN);
                EXPECT_GE(mpfr_cmp(diff, slack), 0) << "printed above the number: " << text;
                mpfr_mul_d(ulp, ulp, 1.000001, MPFR_RNDN);
                EXPECT_LE(mpfr_cmp(diff, ulp), 0) << "more than one unit below: " << text << " at n = " << n
                                                  << ", p = " << s.p;
            }
        }
    }
}

TEST(Show, ZeroPrintsZeroAndANewlineAndIsLeftAlone)
{
    for (int n : {12, 1, 0, -4}) {
        Number v(8);
        {
            precision_scope prec(8);
            letitbe0(v);
        }
        v->sign = -1;
        v->exponent = 5;
        EXPECT_EQ(shown(v, 8, n), "0\n");
        EXPECT_EQ(v->sign, -1);
        EXPECT_EQ(v->exponent, 5);
    }
}

TEST(Show, NegativeNumbersPrintTheirMagnitudeAndLoseTheirSign)
{
    Number v(20);
    set_from(v, "-256.5", 20);
    EXPECT_EQ(shown(v, 20, 6), "-2.56499E+2");
    EXPECT_EQ(v->sign, 1);
}

TEST(Show, CountsBelowOneAreTakenAsOne)
{
    for (int n : {0, -1, -1000, INT_MIN}) {
        EXPECT_EQ(shown("5", 42, n), "+4.E+0") << n;
        EXPECT_EQ(shown("-0.03", 42, n), "-2.E-2") << n;
    }
}

TEST(Show, ATenCarriesThroughNinesAndKeepsTheShape)
{
    // The extraction only meets a ten when a product comes out above its
    // exact value; the buffer steps are checked on their own.
    struct Case {
        std::vector<int> digits; // stored in entries 1, 2, ...; 10 is the carry
        long long k;
        const char *text;
    } cases[] = {
        {{1, 2, 3, 10}, 0, "1.240E+0"},
        {{1, 9, 9, 10}, 0, "2.000E+0"},
        {{9, 9, 9, 10}, 0, "1.000E+1"},
        {{10}, -3, "1.000E-2"},
        {{8, 10}, 5, "9.000E+5"},
        {{9, 10}, 5, "1.000E+6"},
    };
    for (const Case &c : cases) {
        std::vector<unsigned char> buf(5, 0);
        int stop = 0;
        for (size_t i = 0; i < c.digits.size(); i++)
            stop = show_store_digit(buf.data(), static_cast<int>(i) + 1, c.digits[i]);
        EXPECT_EQ(stop, 1);
        console_take();
        show_print_digits(buf.data(), 4, c.k);
        EXPECT_EQ(console_take(), c.text);
    }
    std::vector<unsigned char> one(2, 0);
    EXPECT_EQ(show_store_digit(one.data(), 1, 10), 1);
    console_take();
    show_print_digits(one.data(), 1, 0);
    EXPECT_EQ(console_take(), "1.E+1");
    EXPECT_EQ(show_store_digit(one.data(), 1, 7), 0);
    EXPECT_EQ(one[1], 7);
}
