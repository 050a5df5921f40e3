// test_probe.cpp: the high-precision probe mymain, alone and as the driver
// runs it.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "console.h"
#include "dloat.h"
#include "evaluator_internal.h"

namespace {

std::string negative(const std::string &i)
{
    return "Error: Input i of function `void int2d(int i, struct dloat *v)' must be not less than 0, Now, i= " + i +
           "\n";
}

// Runs the driver as the routine does, on c(order, xn, pn, 0, 0, 0, x..., p..., rates..., visit...).
std::vector<double> drive(const std::vector<double> &P)
{
    int n = sorvane_check_params(P.data(), static_cast<long long>(P.size()));
    std::vector<double> out(static_cast<size_t>(n), 0.0);
    sorvane_drive(P.data(), static_cast<long long>(P.size()), out.data());
    return out;
}

} // namespace

TEST(Probe, ReturnsTheExponentialOrFailsForANegativeIntegerPart)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // (x, what it prints: empty when it returns exp(x))
    struct Case {
        double x;
        std::string printed;
    } cases[] = {
        {1.0, ""},
        {0.0, ""},
        {-0.5, ""},     // integer part 0
        {-0.999, ""},
        {708.5, ""},
        {709.0, ""},    // the extended exponential is taken and dropped
        {710.0, ""},    // exp overflows to +inf, which is no failure
        {2147483647.0, ""},
        {3e9, ""},      // beyond the int range: held at INT_MAX
        {inf, ""},
        {-1.0, negative("-1")},
        {-2.5, negative("-2")},
        {-2147483648.0, negative("-2147483648")},
        {-3e9, negative("-2147483648")},   // held at INT_MIN
        {-inf, negative("-2147483648")},
    };
    for (const Case &c : cases) {
        for (int outer : {0, 20}) {
            d_inner_precision = outer;
            double r = 0;
            std::string out = library_error([&] { r = mymain(c.x); });
            EXPECT_EQ(d_inner_precision, outer) << c.x;
            if (c.printed.empty()) {
                EXPECT_EQ(out, "<no error>") << c.x;
                EXPECT_EQ(r, std::exp(c.x)) << c.x;
            } else {
                EXPECT_EQ(out, c.printed) << c.x;
            }
        }
    }
    d_inner_precision = 0;

    // A NaN has no integer part; it is no failure, and the result is NaN.
    double r = 0;
    EXPECT_EQ(library_error([&] { r = mymain(nan); }), "<no error>");
    EXPECT_TRUE(std::isnan(r));
    EXPECT_EQ(mymain(1.0), std::exp(1.0));
    EXPECT_GT(mymain(709.0), 8.2184e307);
}

TEST(Probe, TheDriverRunsItOnTheFirstXPlusOne)
{
    // One phase of rate 2, stopping probability 1: a bound of about 3.3.
    auto one_phase = [](std::vector<double> x) {
        std::vector<double> P = {1, double(x.size()), 1, 0, 0, 0};
        P.insert(P.end(), x.begin(), x.end());
        P.insert(P.end(), {1, 2, 1});
        return P;
    };
    EXPECT_EQ(library_error([&] { drive(one_phase({-2})); }), negative("-1"));
    EXPECT_EQ(library_error([&] { drive(one_phase({-7.5, 1})); }), negative("-6"));
    EXPECT_EQ(d_inner_precision, 0);
    // The first x decides: later negative values do not reach the probe.
    for (std::vector<double> x : std::vector<std::vector<double>>{
             {-1.5}, {710}, {std::nan("")}, {0.5, -5}, {1e300}}) {
        std::vector<double> out;
        EXPECT_EQ(library_error([&] { out = drive(one_phase(x)); }), "<no error>") << x[0];
        EXPECT_EQ(out.size(), x.size());
    }
    EXPECT_EQ(drive(one_phase({0.5}))[0], 2 * std::exp(-1.0));
    // No x values: there is no argument, and nothing is read for one.
    EXPECT_TRUE(drive(one_phase({})).empty());
    EXPECT_EQ(d_inner_precision, 0);
}
