// test_exact_arith.cpp: the double-double arithmetic under the exact
// engine's expansion, against MPFR: its exponential, its quotient, and the
// exact product that stands in for a fused multiply-add.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>

#include "exact_internal.h"
#include "poisson_mode.h"

namespace {

using exact::dd;

// |(hi + lo) - want| / |want| in 300 bits, want given as an MPFR number.
double relative_error(const dd &got, mpfr_srcptr want)
{
    mpfr_t g, d;
    mpfr_inits2(300, g, d, static_cast<mpfr_ptr>(nullptr));
    mpfr_set_d(g, got.hi, MPFR_RNDN);
    mpfr_add_d(g, g, got.lo, MPFR_RNDN);
    mpfr_sub(d, g, want, MPFR_RNDN);
    mpfr_div(d, d, want, MPFR_RNDN);
    const double e = std::fabs(mpfr_get_d(d, MPFR_RNDN));
    mpfr_clears(g, d, static_cast<mpfr_ptr>(nullptr));
    return e;
}

// e^(hi + lo) over the range the expansion takes it for, [-650, 0], and at the
// edges of the table's steps, where the reduced argument is largest:
// within DD_EXP_UNIT, the bound the expansion's error estimate takes.
TEST(ExactArith, ExponentialWithinItsBound)
{
    std::mt19937_64 gen(20261222);
    std::uniform_real_distribution<double> wide(-650.0, 0.0), narrow(-1.0, 0.0), tail(-1.0, 1.0);
    mpfr_t t, want;
    mpfr_inits2(300, t, want, static_cast<mpfr_ptr>(nullptr));
    double worst = 0.0;
    int unnormalised = 0;
    for (int i = 0; i < 20000; ++i) {
        double hi = i % 3 == 0 ? narrow(gen) : wide(gen);
        if (i % 5 == 0) // halfway between two steps of ln 2 / 128
            hi = (std::floor(hi * 128 / std::log(2.0)) + 0.5) * std::log(2.0) / 128;
        const double lo = tail(gen) * std::fabs(hi) * 0x1p-53;
        mpfr_set_d(t, hi, MPFR_RNDN);
        mpfr_add_d(t, t, lo, MPFR_RNDN);
        mpfr_exp(want, t, MPFR_RNDN);
        const dd got = exact::dd_exp(hi, lo);
        worst = std::max(worst, relative_error(got, want));
        // a normalised pair: products that leave out lo * lo rely on it
        if (!(std::fabs(got.lo) <= 0x1p-52 * std::fabs(got.hi)))
            ++unnormalised;
    }
    mpfr_clears(t, want, static_cast<mpfr_ptr>(nullptr));
    std::printf("[ dd_exp ] worst relative error %.3g (bound %.3g)\n", worst, exact::DD_EXP_UNIT);
    EXPECT_LT(worst, exact::DD_EXP_UNIT);
    EXPECT_EQ(unnormalised, 0);
    EXPECT_EQ(exact::dd_exp(0.0, 0.0).hi, 1.0);
    EXPECT_EQ(exact::dd_exp(0.0, 0.0).lo, 0.0);
}

// The quotient of double-doubles to about 2^-104, over magnitudes far apart.
TEST(ExactArith, QuotientOfPairs)
{
    std::mt19937_64 gen(7);
    std::uniform_real_distribution<double> u(-1.0, 1.0), ex(-300.0, 300.0);
    mpfr_t a, b, q;
    mpfr_inits2(300, a, b, q, static_cast<mpfr_ptr>(nullptr));
    double worst = 0.0;
    for (int i = 0; i < 5000; ++i) {
        const double ah = std::ldexp(u(gen), static_cast<int>(ex(gen))), bh = std::ldexp(u(gen), static_cast<int>(ex(gen)));
        if (ah == 0.0 || bh == 0.0)
            continue;
        const dd x = exact::two_sum(ah, ah * u(gen) * 0x1p-54), y = exact::two_sum(bh, bh * u(gen) * 0x1p-54);
        mpfr_set_d(a, x.hi, MPFR_RNDN);
        mpfr_add_d(a, a, x.lo, MPFR_RNDN);
        mpfr_set_d(b, y.hi, MPFR_RNDN);
        mpfr_add_d(b, b, y.lo, MPFR_RNDN);
        mpfr_div(q, a, b, MPFR_RNDN);
        worst = std::max(worst, relative_error(exact::dd_div(x, y), q));
    }
    mpfr_clears(a, b, q, static_cast<mpfr_ptr>(nullptr));
    EXPECT_LT(worst, 0x1p-100);
}

// The exact product: hi + lo = a * b with no rounding, on both the inline
// path and the one that falls back to std::fma (huge, tiny and subnormal
// operands), checked exactly in MPFR.
TEST(ExactArith, ProductIsExact)
{
    std::mt19937_64 gen(11);
    std::uniform_real_distribution<double> u(0.5, 1.0);
    std::uniform_int_distribution<int> ex(-1074, 1023);
    mpfr_t p, s;
    mpfr_inits2(2200, p, s, static_cast<mpfr_ptr>(nullptr));
    int checked = 0;
    for (int i = 0; i < 20000; ++i) {
        const double a = std::ldexp(u(gen), ex(gen) / (i % 2 ? 1 : 4)), b = std::ldexp(-u(gen), ex(gen) / (i % 3 ? 1 : 4));
        const dd r = exact::two_prod(a, b);
        if (!std::isfinite(r.hi) || std::fabs(r.hi) < 0x1p-969)
            continue; // no exact pair exists there
        mpfr_set_d(p, a, MPFR_RNDN);
        mpfr_mul_d(p, p, b, MPFR_RNDN); // exact at 2200 bits
        mpfr_set_d(s, r.hi, MPFR_RNDN);
        mpfr_add_d(s, s, r.lo, MPFR_RNDN);
        EXPECT_TRUE(mpfr_equal_p(p, s)) << a << " * " << b;
        ++checked;
    }
    mpfr_clears(p, s, static_cast<mpfr_ptr>(nullptr));
    EXPECT_GT(checked, 5000);
}

}  // namespace

// The exponential in double that leads the Poisson mixture's sums: within
// a unit and a half of 2^-53 over its range, [-708, 0].
TEST(ExactArith, DoubleExponentialWithinAUnit)
{
    std::mt19937_64 gen(20270102);
    std::uniform_real_distribution<double> wide(-708.0, 0.0), narrow(-1.0, 0.0);
    mpfr_t want;
    mpfr_init2(want, 200);
    double worst = 0.0;
    for (int i = 0; i < 200000; ++i) {
        const double t = i % 2 ? wide(gen) : narrow(gen);
        mpfr_set_d(want, t, MPFR_RNDN);
        mpfr_exp(want, want, MPFR_RNDN);
        worst = std::max(worst, relative_error(exact::dd{exact::d_exp(t), 0.0}, want));
    }
    mpfr_clear(want);
    EXPECT_LE(worst, 1.5 * 0x1p-53);
}

// The Poisson mixture stops its sums at the table's index: the Poisson tail
// beyond it must be at most 2^-64 at every tabulated lambda (and so at every
// lambda below it), and one term fewer must not do, or the table wastes work.
TEST(ExactArith, PoissonReachCoversTheTail)
{
    const unsigned short *reach = exact::poisson_mixture_reach_table();
    const int entries = static_cast<int>(2 * exact::MIXTURE_MAX_LAMBDA) + 1;
    mpfr_t lam, w, tail, bound;
    mpfr_inits2(200, lam, w, tail, bound, static_cast<mpfr_ptr>(nullptr));
    mpfr_set_ui_2exp(bound, 1, -64, MPFR_RNDN);
    for (int i = 1; i < entries; ++i) {
        const int M = reach[i];
        mpfr_set_d(lam, i / 2.0, MPFR_RNDN);
        // P(X > m) for m = M and M - 1: the terms from M onwards, to where
        // they are far below the bound
        mpfr_neg(w, lam, MPFR_RNDN);
        mpfr_exp(w, w, MPFR_RNDN);
        for (int m = 1; m < M; ++m) {
            mpfr_mul(w, w, lam, MPFR_RNDN);
            mpfr_div_ui(w, w, static_cast<unsigned long>(m), MPFR_RNDN);
        }
        // w is P(X = M - 1) (P(X = 0) where M = 1)
        mpfr_set_ui(tail, 0, MPFR_RNDN);
        mpfr_t t;
        mpfr_init2(t, 200);
        mpfr_set(t, w, MPFR_RNDN);
        for (int m = M; m < M + 600; ++m) {
            mpfr_mul(t, t, lam, MPFR_RNDN);
            mpfr_div_ui(t, t, static_cast<unsigned long>(m), MPFR_RNDN);
            mpfr_add(tail, tail, t, MPFR_RNDN);
        }
        // tail = P(X >= M) = P(X > M - 1); less P(X = M) is P(X > M)
        mpfr_mul(t, w, lam, MPFR_RNDN);
        mpfr_div_ui(t, t, static_cast<unsigned long>(M), MPFR_RNDN);
        EXPECT_GT(mpfr_cmp(tail, bound), 0) << "lambda " << i / 2.0 << ": " << M - 1 << " terms would do";
        mpfr_sub(tail, tail, t, MPFR_RNDN);
        EXPECT_LE(mpfr_cmp(tail, bound), 0) << "lambda " << i / 2.0 << ": the tail beyond " << M << " is "
                                            << mpfr_get_d(tail, MPFR_RNDN);
        mpfr_clear(t);
    }
    mpfr_clears(lam, w, tail, bound, static_cast<mpfr_ptr>(nullptr));
}

// The Poisson weight at its mode, e^-lambda lambda^m / m! at m = floor(lambda),
// from Stirling's series: within 2^-58 (a 64th of a unit of double) over the whole
// range of lambda the mixture takes, integers, halves and points just below an integer among
// them (where the deviance from the mode is largest).
TEST(ExactArith, PoissonModeWeightAgreesWithMpfr)
{
    const double lambdas[] = {64.0, 64.5, 64.999999999, 100.3, 511.75, 555.5, 1023.999, 1024.0, 3000.0,
                              4097.125, 8191.9999, 8192.0};
    mpfr_t lam, w, t, got;
    mpfr_inits2(300, lam, w, t, got, static_cast<mpfr_ptr>(nullptr));
    double worst = 0;
    for (double l : lambdas) {
        const double m = std::floor(l);
        // log w = -lambda + m log lambda - log m!
        mpfr_set_d(lam, l, MPFR_RNDN);
        mpfr_log(w, lam, MPFR_RNDN);
        mpfr_mul_d(w, w, m, MPFR_RNDN);
        mpfr_sub(w, w, lam, MPFR_RNDN);
        mpfr_set_d(t, m + 1, MPFR_RNDN);
        mpfr_lngamma(t, t, MPFR_RNDN);
        mpfr_sub(w, w, t, MPFR_RNDN);
        mpfr_exp(w, w, MPFR_RNDN);
        const exact::dd d = exact::poisson_mode_weight(l);
        mpfr_set_d(got, d.hi, MPFR_RNDN);
        mpfr_add_d(got, got, d.lo, MPFR_RNDN);
        mpfr_sub(got, got, w, MPFR_RNDN);
        mpfr_div(got, got, w, MPFR_RNDN);
        const double err = std::fabs(mpfr_get_d(got, MPFR_RNDN));
        worst = std::max(worst, err);
        EXPECT_LE(err, 0x1p-58) << "lambda " << l;
    }
    std::printf("[ errors ] the mode's weight: %.3g\n", worst);
    mpfr_clears(lam, w, t, got, static_cast<mpfr_ptr>(nullptr));
}
