// The exact engine at the ends of the doubles, against closed forms: points
// where rate * x overflows or underflows, phases far faster than the ones
// that carry weight, and rates 1e252 apart in the expansion. (The R suite
// checks the same against MPFR; here the sanitizer builds run them too.)
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "exact/coxian_exact.h"

namespace {

double at(int quantity, int give_log, double x, const std::vector<double> &prob, const std::vector<double> &rate)
{
    double out = NAN;
    EXPECT_EQ(coxian_exact(&out, &x, 1, prob.data(), rate.data(), static_cast<int>(rate.size()), quantity, give_log,
                           nullptr, nullptr),
              COXIAN_OK);
    return out;
}

void expect_rel(double got, double want, double tol, const char *what)
{
    EXPECT_LE(std::fabs(got - want), tol * std::fabs(want)) << what << ": got " << got << ", want " << want;
}

TEST(Extremes, FarOutTheLimits)
{
    // Rates 4 and 2 times 1e308 overflow, 1.5 times it does not: the hazard
    // is 1.5, log S and H are -+1.5e308, F is 1.
    const std::vector<double> p = {0.1, 0.3, 0.6}, r = {4, 2, 1.5};
    EXPECT_EQ(at(COXIAN_HAZARD, 0, 1e308, p, r), 1.5);
    EXPECT_EQ(at(COXIAN_UPPER, 1, 1e308, p, r), -1.5e308);
    EXPECT_EQ(at(COXIAN_DENSITY, 1, 1e308, p, r), -1.5e308);
    EXPECT_EQ(at(COXIAN_CUMHAZ, 0, 1e308, p, r), 1.5e308);
    EXPECT_EQ(at(COXIAN_LOWER, 0, 1e308, p, r), 1.0);
    EXPECT_EQ(at(COXIAN_UPPER, 0, 1e308, p, r), 0.0);
}

TEST(Extremes, FastPhasesPassedAtOnce)
{
    // Rates 1e308 and 1e-200 at x = 1e200: the first phase's node is
    // 1e508; the second's is 1. f = 1e-200 / e; with an ending after the
    // first phase, F = 0.3 + 0.7 (1 - 1/e).
    const double e1 = std::exp(-1.0);
    expect_rel(at(COXIAN_DENSITY, 0, 1e200, {0, 1}, {1e308, 1e-200}), 1e-200 * e1, 1e-15, "f");
    expect_rel(at(COXIAN_LOWER, 0, 1e200, {0.3, 0.7}, {1e308, 1e-200}), 0.3 + 0.7 * (1 - e1), 1e-15, "F");
    expect_rel(at(COXIAN_UPPER, 1, 1e200, {0.3, 0.7}, {1e308, 1e-200}), std::log(0.7) - 1, 1e-15, "log S");
    // Nodes 0.1, 1e60 and 1e280 at x = 1: doubles each, but not the
    // products of their gaps. T is the first phase's time to within 1e-60.
    const std::vector<double> p = {0.25, 0.25, 0.5}, r = {0.1, 1e60, 1e280};
    expect_rel(at(COXIAN_UPPER, 1, 1.0, p, r), -0.1, 1e-15, "log S");
    expect_rel(at(COXIAN_DENSITY, 0, 1.0, p, r), 0.1 * std::exp(-0.1), 1e-15, "f");
    expect_rel(at(COXIAN_LOWER, 0, 1.0, p, r), -std::expm1(-0.1), 1e-15, "F");
}

TEST(Extremes, ProductsBelowTheDoubles)
{
    // Erlang(2) with rate 1e-200 at x = 1e-200: f = r^2 x e^(-r x), whose
    // factor r x = 1e-400 is below the doubles.
    const double r = 1e-200, x = 1e-200;
    expect_rel(at(COXIAN_DENSITY, 1, x, {0, 1}, {r, r}), 2 * std::log(r) + std::log(x), 1e-15, "log f");
    expect_rel(at(COXIAN_LOWER, 1, x, {0, 1}, {r, r}), 2 * (std::log(r) + std::log(x)) - std::log(2.0), 1e-15,
               "log F");
    // Erlang(3) at rate 1 and x = 1e-200: log f = 2 log x - x - log 2,
    // where the Poisson mixture's terms vanish below the doubles.
    expect_rel(at(COXIAN_DENSITY, 1, 1e-200, {0, 0, 1}, {1, 1, 1}), 2 * std::log(1e-200) - std::log(2.0), 1e-15,
               "log f, Erlang(3)");
    // Rates 1e252 apart: near 0 the hazard is prob_1 rate_1 to within 1e-19.
    const std::vector<double> p = {0.27, 0.43, 0.3}, q = {4.08e-171, 3.23e81, 7.04e80};
    for (double t : {3.5e-262, 1e-150, 1e-100})
        expect_rel(at(COXIAN_HAZARD, 0, t, p, q), 0.27 * 4.08e-171, 1e-15, "h");
}

}  // namespace
