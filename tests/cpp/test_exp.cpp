// test_exp.cpp: the exponential d_exp, dexp1, dexp against MPFR.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <random>
#include <string>

#include "console.h"
#include "dloat.h"
#include "mpfr_digits.h"

namespace {


// A loop that never ends shows as a killed test program rather than a hang.
struct Deadline {
    explicit Deadline(unsigned seconds) { alarm(seconds); }
    ~Deadline() { alarm(0); }
};

// The cut-off expansion of e^x to p digits, x being a number of p digits.
Digits reference_exp(const dloat *x, int p)
{
    Real xv(8);
    value_of(xv, x, p);
    Real y(8 * static_cast<mpfr_prec_t>(p) + 256);
    // Rounded toward zero: the digits of e^x (never a multiple of a digit
    // unit for x != 0) then come out as the truncation of the exact value.
    mpfr_exp(y, xv, MPFR_RNDZ);
    return cut_off(y, p);
}

// How many units of digit p the second expansion lies below the first, when
// both have the same sign and exponent.
long long units_below(const Digits &want, const Digits &got)
{
    long long diff = 0;
    for (size_t k = 0; k < want.d.size(); k++) {
        diff = diff * 256 + (want.d[k] - got.d[k]);
        if (diff > (1LL << 40) || diff < -(1LL << 40))
            return diff > 0 ? (1LL << 40) : -(1LL << 40);
    }
    return diff;
}

// dexp at precision p of the number that text denotes (cut off to p digits).
struct ExpRun {
    Digits got, want;
    int flag = 99;
};

ExpRun run_dexp(const char *text, int p)
{
    Number x(p), r(p);
    set_from(x, text, p);
    ExpRun out;
    {
        precision_scope prec(p);
        dexp(&out.flag, r, x);
    }
    out.got = digits_of(r, p);
    out.want = reference_exp(x, p);
    return out;
}

} // namespace

TEST(Exp, GivesTheCutOffExpansionAtTwentyDigits)
{
    // Digits 2, 183, 225, 81, 98, ... of e, and their kin, with no error in
    // the last digit.
    for (const char *x : {"1", "2", "10", "100", "709", "65535", "-1", "0.5"}) {
        ExpRun run = run_dexp(x, 20);
        EXPECT_EQ(run.flag, 0) << x;
        EXPECT_EQ(run.got, run.want) << "e^" << x << "\n got  " << to_string(run.got) << "\n want "
                                     << to_string(run.want);
    }
    ExpRun e = run_dexp("1", 20);
    EXPECT_EQ(std::vector<int>(e.got.d.begin(), e.got.d.begin() + 5), (std::vector<int>{2, 183, 225, 81, 98}));
    EXPECT_EQ(e.got.exponent, 0);
}

TEST(Exp, GivesTheCutOffExpansionAcrossPrecisions)
{
    // Below 1 (the series alone), 1 and up (reduction and squaring), both
    // signs, from 4 digits to past the change of guard digits at 200.
    const char *args[] = {"1",   "0.5",    "-0.5",  "0.001", "-0.0000001", "3.25",
                          "-10", "100.75", "-709",  "255",   "256",        "65535",
                          "-65535"};
    for (int p : {4, 5, 8, 20, 42, 100, 199, 200, 300}) {
        for (const char *x : args) {
            ExpRun run = run_dexp(x, p);
            EXPECT_EQ(run.flag, 0) << x << " at " << p;
            EXPECT_EQ(run.got, run.want) << "e^" << x << " at " << p << "\n got  " << to_string(run.got)
                                         << "\n want " << to_string(run.want);
        }
    }
}

TEST(Exp, RandomArgumentsGiveTheCutOffExpansion)
{
    std::mt19937 gen(20240601);
    std::uniform_int_distribution<int> byte(0, 255), lead(1, 255), expo(-4, 1), sign(0, 1);
    for (int p : {4, 20, 64, 257}) {
        for (int trial = 0; trial < 40; trial++) {
            Number x(p), r(p);
            x->sign = sign(gen) ? 1 : -1;
            x->exponent = expo(gen);
            x->digits[1] = static_cast<unsigned char>(lead(gen));
            for (int k = 2; k <= p; k++)
                x->digits[k] = static_cast<unsigned char>(byte(gen));
            int flag = 99;
            {
                precision_scope prec(p);
                dexp(&flag, r, x);
            }
            Digits want = reference_exp(x, p), got = digits_of(r, p);
            EXPECT_EQ(flag, 0);
            EXPECT_EQ(got, want) << "e^" << to_string(digits_of(x, p)) << " at " << p << "\n got  "
                                 << to_string(got) << "\n want " << to_string(want);
        }
    }
}

// How far from e^x, in units of digit P, dexp may come out for an x >= 1
// (exponent e >= 0), from the algorithm alone. dexp runs dexp1 at Q = P + g
// + a + 2 digits; let u = 256^(1-Q), the relative size of a unit of digit Q.
//  - The series for T = x / 256^(e+1) in [1/256, 1): its sum lies in [1, e),
//    exponent 0, and each of the N terms added drops its digits below the
//    sum's digit Q (< u each). The series stops at the first term below u;
//    the terms fall by a factor of 3 at least, so the tail left out is below
//    1.5 u. Term k comes from k - 1 reciprocals (within a unit of digit Q)
//    and 2 (k - 1) truncated products, a relative error below 3.01 (k - 1) u,
//    and sum (k - 1) T^k / k! <= 1. So the sum s = e^T (1 - d) with
//    |d| <= (N + 5) u.
//  - n = 8 (e + 1) squarings, each truncated to Q digits, a relative loss
//    below u apiece: the result is e^x (1 - r) with |r| <= 2^n |d| +
//    (2^n - 1) u <= 2^n (N + 6) u to first order (1.001 covers the rest).
//  - In units of digit P of a result of mantissa m (1 <= m < 256): r m
//    256^(P-1), and one more for the two cut-offs to P digits compared.
// N is at most the number of k >= 2 with T^k / k! >= u / 2 (a term added
// is at least u as computed, and the terms decrease). Only the reference's
// digits (MPFR) and the algorithm's parameters enter.
long long squaring_loss_bound(const char *text, int p, const Digits &want)
{
    const int g = p <= 199 ? 2 : static_cast<int>(std::log(static_cast<double>(p)));
    Real xv(8 * static_cast<mpfr_prec_t>(p) + 64);
    mpfr_set_str(xv, text, 10, MPFR_RNDZ);
    const long e = static_cast<long>(std::floor(std::log(mpfr_get_d(xv, MPFR_RNDZ)) / std::log(256.0) + 1e-12));
    const int a = static_cast<int>((8.0 * e + 1.0) / 256.0);
    const int q = p + g + a + 2;
    // T^k / k! >= u / 2, on the log scale: k ln T - ln k! >= (1 - q) ln 256 - ln 2.
    const double ln_t = std::log(mpfr_get_d(xv, MPFR_RNDZ)) - (e + 1) * std::log(256.0);
    const double floor_ln = (1 - q) * std::log(256.0) - std::log(2.0);
    long long terms = 0;
    for (int k = 2; k * ln_t - std::lgamma(k + 1.0) >= floor_ln; k++)
        terms++;
    double m = 0;
    for (size_t k = want.d.size(); k-- > 0;)
        m = m / 256.0 + want.d[k];
    // 2^n u 256^(P-1) = 256^(e + 1 + P - Q) = 256^(e - 1 - g - a).
    const double scale = std::pow(256.0, static_cast<double>(e - 1 - g - a));
    return static_cast<long long>(std::floor(1.001 * scale * static_cast<double>(terms + 6) * m)) + 1;
}

TEST(Exp, LargeArgumentsStayWithinTheSquaringsLoss)
{
    // From exponent 3 on, the 8 (e + 1) squarings multiply the series' error
    // by more than the extra digits hold, and the last digits come out off,
    // by no more than squaring_loss_bound either way (the reciprocals inside
    // the series may err on either side, so the bound is two-sided).
    mpfr_exp_t emax = mpfr_get_emax();
    mpfr_set_emax(mpfr_get_emax_max());
    struct Case {
        const char *x;
        int p;
    } cases[] = {
        {"16777216", 20},    // e = 3: 32 squarings at 24 digits
        {"33554431.75", 20}, // e = 3, T just below 1/128
        {"16777216", 4},
        {"16777216", 200},   // 5 guard digits from 200 on: the loss fits in them
        {"4294967296", 20},  // e = 4: 40 squarings, 256 times the loss
    };
    for (const Case &c : cases) {
        ExpRun run = run_dexp(c.x, c.p);
        EXPECT_EQ(run.flag, 0) << c.x << " at " << c.p;
        EXPECT_EQ(run.got.sign, 1);
        EXPECT_EQ(run.got.exponent, run.want.exponent) << c.x << " at " << c.p;
        const long long below = units_below(run.want, run.got);
        const long long bound = squaring_loss_bound(c.x, c.p, run.want);
        EXPECT_LE(below, bound) << c.x << " at " << c.p;
        EXPECT_GE(below, -bound) << c.x << " at " << c.p;
    }
    mpfr_set_emax(emax);

    // e^(256^3) at 20 digits comes out low, as every step but the
    // reciprocals truncates: 514 units of digit 20, a measurement (the bound
    // is 1764 there), kept as a guard of the bit-for-bit behaviour.
    ExpRun run = run_dexp("16777216", 20);
    EXPECT_GT(units_below(run.want, run.got), 0);
    EXPECT_EQ(units_below(run.want, run.got), 514);
}

TEST(Exp, AtOneDigitNearTheRangeEndNoDigitIsRight)
{
    // The documented limit: at P = 1, e^(-256^4) has no correct digit (the
    // squarings' loss passes every extra digit), yet the exponent is right.
    mpfr_exp_t emin = mpfr_get_emin();
    mpfr_set_emin(mpfr_get_emin_min());
    ExpRun run = run_dexp("-4294967296", 1);
    EXPECT_EQ(run.flag, 0);
    EXPECT_EQ(run.got.exponent, run.want.exponent);
    EXPECT_NE(run.got.d[0], run.want.d[0]);
    EXPECT_LT(run.got.d[0], run.want.d[0]);
    mpfr_set_emin(emin);
}

TEST(Exp, ZeroGivesExactlyOne)
{
    Deadline deadline(60);
    const int p = 20;
    Digits one;
    one.d.assign(p, 0);
    one.d[0] = 1;
    auto zero = [&](Number &x, int sign, int exponent) {
        precision_scope prec(p);
        letitbe0(x);
        x->sign = sign;
        x->exponent = exponent;
    };
    Number x(p), r(p);
    for (int s : {1, -1}) {
        for (int e : {0, -7, 5}) {
            zero(x, s, e);
            int flag = 99;
            precision_scope prec(p);
            dexp(&flag, r, x);
            EXPECT_EQ(flag, 0);
            EXPECT_EQ(digits_of(r, p), one) << "dexp of zero with sign " << s << ", exponent " << e;
            flag = 99;
            dexp1(&flag, r, x);
            EXPECT_EQ(flag, 0);
            EXPECT_EQ(digits_of(r, p), one) << "dexp1";
            // The series itself, given zero, must end at once.
            d_exp(r, x);
            EXPECT_EQ(digits_of(r, p), one) << "d_exp";
        }
    }
}

TEST(Exp, SeriesEndsWhenATermFallsBelowTheExponentRange)
{
    // x^2 / 2 lies below the range: the term becomes zero, and 1 + x and
    // 1 - x are 1 to every precision (x lies far below the last digit of 1).
    Deadline deadline(60);
    for (int p : {4, 20}) {
        Digits one;
        one.d.assign(p, 0);
        one.d[0] = 1;
        for (int e : {-600000000, -1000000000, DLOAT_EXP_MIN}) {
            for (int s : {1, -1}) {
                Number x(p), r(p);
                precision_scope prec(p);
                letitbe0(x);
                x->digits[1] = 1;
                x->exponent = e;
                x->sign = s;
                int flag = 99;
                dexp1(&flag, r, x);
                EXPECT_EQ(flag, 0);
                EXPECT_EQ(digits_of(r, p), one) << "dexp1, exponent " << e << ", sign " << s;
                d_exp(r, x);
                EXPECT_EQ(digits_of(r, p), one) << "d_exp, exponent " << e << ", sign " << s;
            }
        }
    }
}

TEST(Exp, OverflowSetsTheFlagUnderflowGivesZero)
{
    mpfr_exp_t emax = mpfr_get_emax();
    mpfr_set_emax(mpfr_get_emax_max());
    const int p = 20;
    {
        // Just above 1073741821 * ln 256: a square leaves the range.
        Number x(p), r(p);
        set_from(x, "6000000000", p);
        int flag = 99;
        precision_scope prec(p);
        dexp(&flag, r, x);
        EXPECT_EQ(flag, -1);
        EXPECT_GT(r->exponent, DLOAT_EXP_MAX);
        EXPECT_EQ(r->sign, 1);
    }
    {
        Number x(p), r(p);
        set_from(x, "-6000000000", p);
        int flag = 99;
        precision_scope prec(p);
        dexp(&flag, r, x);
        EXPECT_EQ(flag, 0);
        Digits zero;
        zero.d.assign(p, 0);
        EXPECT_EQ(digits_of(r, p), zero);
    }
    {
        // Below the threshold the value stays in range with the right
        // exponent (its last digits are lost to the 40 squarings).
        ExpRun run = run_dexp("5000000000", p);
        EXPECT_EQ(run.flag, 0);
        EXPECT_EQ(run.got.exponent, run.want.exponent);
        EXPECT_EQ(run.got.d[0], run.want.d[0]);
        EXPECT_LE(run.got.exponent, DLOAT_EXP_MAX);
    }
    mpfr_set_emax(emax);
}

TEST(Exp, FarNegativeArgumentsGiveTheCanonicalZeroAtOnce)
{
    // x <= -256^5: dexp answers at once with what the reduction and the
    // squarings give (dexp1 at dexp's raised precision, still run here for
    // the small exponents), and at once for exponents where that would take
    // minutes.
    for (int p : {1, 4, 20}) {
        for (int e : {5, 6, 12, 30000, DLOAT_EXP_MAX}) {
            Number x(p), r(p);
            x->sign = -1;
            x->exponent = e;
            for (int k = 1; k <= p; k++)
                x->digits[k] = static_cast<unsigned char>(k == 1 ? 1 + (7L * e) % 255 : (31 * k) % 256);
            r->sign = -1;
            r->exponent = 77;
            for (int k = 1; k <= p; k++)
                r->digits[k] = 0xAB;
            int flag = 99;
            {
                Deadline deadline(10);
                precision_scope prec(p);
                dexp(&flag, r, x);
                EXPECT_EQ(d_inner_precision, p);
            }
            EXPECT_EQ(flag, 0) << "p " << p << " e " << e;
            EXPECT_EQ(r->sign, 1);
            EXPECT_EQ(r->exponent, 0);
            Digits zero;
            zero.d.assign(p, 0);
            EXPECT_EQ(digits_of(r, p), zero) << "p " << p << " e " << e;
            if (e <= 12) {
                // The long way, at the working precision dexp would raise.
                const int q = p + 2 + (8 * e + 1) / 256 + 2;
                Number xq(q), rq(q);
                int flag_q = 99;
                {
                    precision_scope prec(q);
                    xq->sign = -1;
                    xq->exponent = e;
                    for (int k = 1; k <= q; k++)
                        xq->digits[k] = k <= p ? x->digits[k] : 0;
                    dexp1(&flag_q, rq, xq);
                }
                EXPECT_EQ(flag_q, 0);
                EXPECT_EQ(rq->sign, 1);
                EXPECT_EQ(rq->exponent, 0);
                EXPECT_EQ(digits_of(rq, p), zero) << "the long way, p " << p << " e " << e;
            }
        }
    }
}

TEST(Exp, RestoresThePrecisionWritesPDigitsAndReadsTheArgumentOnly)
{
    for (int p : {4, 20, 199, 200, 404}) {
        const int wide = p + 16;
        Number x(p), r(wide);
        set_from(x, "2.5", p);
        Digits before = digits_of(x, p);
        for (int k = 1; k <= wide; k++)
            r->digits[k] = 0xAA;
        int flag = 99;
        {
            precision_scope prec(p);
            dexp(&flag, r, x);
            EXPECT_EQ(d_inner_precision, p);
        }
        for (int k = p + 1; k <= wide; k++)
            EXPECT_EQ(r->digits[k], 0xAA) << "digit " << k << " at " << p;
        EXPECT_EQ(digits_of(x, p), before);
        EXPECT_EQ(digits_of(r, p), reference_exp(x, p)) << p;
    }
}

TEST(Exp, ResultMayBeTheArgument)
{
    for (const char *text : {"0.75", "-3", "300"}) {
        const int p = 20;
        Number x(p), r(p);
        set_from(x, text, p);
        Digits want = reference_exp(x, p);
        int flag = 99;
        precision_scope prec(p);
        dexp(&flag, x, x);
        EXPECT_EQ(flag, 0);
        EXPECT_EQ(digits_of(x, p), want) << text;
    }
}
