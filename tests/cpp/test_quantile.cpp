// Tests of the quantile search (coxian_quantile) and of its rows
// (coxian_rows_quantile), and of the draws over rows (coxian_rows_draw):
// the tail of an MPFR reference at the quantile gives back p on both tails
// and scales; the ends; in place; the poll; rows against one call per row;
// eight threads against one.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

#include "coxian_quantile.h"
#include "exact_reference.h"
#include "rows/coxian_rows.h"

namespace {

const double u = DBL_EPSILON / 2;
const double inf = std::numeric_limits<double>::infinity();

struct Coxian {
    std::vector<double> prob, rate;
};

std::vector<double> quantiles(const Coxian &c, const std::vector<double> &p, bool lower, bool log_p)
{
    std::vector<double> q(p.size(), -1.0);
    long failed = -1;
    EXPECT_EQ(coxian_quantile(q.data(), p.data(), static_cast<long>(p.size()), c.prob.data(), c.rate.data(),
                              static_cast<int>(c.rate.size()), lower, log_p, &failed, nullptr, nullptr),
              COXIAN_OK);
    EXPECT_EQ(failed, 0);
    return q;
}

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The Coxians of the reference test: the one whose Newton steps bounced
// between two points inside the bracket, a general one, an Erlang, and a
// long chain of rates spread over twelve orders of magnitude ending after
// its last phase.
std::vector<Coxian> cases()
{
    std::vector<Coxian> out;
    Coxian bounce;
    for (int k = 1; k <= 10; k++) {
        bounce.prob.push_back(k < 10 ? 0.05 : 0.55);
        bounce.rate.push_back(10.0 / k);
    }
    out.push_back(bounce);
    out.push_back({{0.1, 0.3, 0.6}, {4, 2, 1.5}});
    out.push_back({{0, 0, 0, 0, 1}, {5, 5, 5, 5, 5}});
    Coxian spread;
    for (int k = 0; k < 12; k++) {
        spread.prob.push_back(k < 11 ? 0.0 : 1.0);
        spread.rate.push_back(std::pow(10.0, -6.0 + k * 1.09));
    }
    out.push_back(spread);
    return out;
}

TEST(Quantile, TheReferenceTailAtTheQuantileGivesBackP)
{
    const std::vector<double> natural = {1e-300, 1e-30, 1e-5, 0.05, 0.3, 0.5, 0.69333846983499825, 0.95,
                                         1 - 1e-10};
    const std::vector<double> logs = {-1e4, -700, -20, -1, -0.1, -1e-8, -1e-200};
    for (const Coxian &c : cases())
        for (int lower = 0; lower <= 1; lower++)
            for (int log_p = 0; log_p <= 1; log_p++) {
                const std::vector<double> &p = log_p ? logs : natural;
                const std::vector<double> q = quantiles(c, p, lower, log_p);
                const exact_ref::Table t = exact_ref::closed_form(c.prob, c.rate, q);
                for (size_t j = 0; j < p.size(); j++) {
                    ASSERT_TRUE(q[j] > 0 && q[j] < inf) << p[j];
                    // The tail that is at most 1/2 at the quantile, its log
                    // target, and the slope of its log in log q.
                    const double a = log_p ? p[j] : std::log(p[j]);
                    const double other = a > -M_LN2 ? std::log(-std::expm1(a)) : std::log1p(-std::exp(a));
                    const bool small_lower = lower ? a < -M_LN2 : other < -M_LN2;
                    const double target = small_lower == static_cast<bool>(lower) ? a : other;
                    exact_ref::Big v, f;
                    mpfr_set(v, small_lower ? t.F[j] : t.S[j], MPFR_RNDN);
                    mpfr_set(f, t.f[j], MPFR_RNDN);
                    mpfr_mul_d(f, f, q[j], MPFR_RNDN);
                    mpfr_div(f, f, v, MPFR_RNDN);
                    mpfr_log(v, v, MPFR_RNDN);
                    const double got = v.d(), slope = f.d();
                    // A few units of the rounding unit in the tail, and a few
                    // of the last place of q (and of the log where the
                    // target is below the normal doubles).
                    const double allowed = 16 * u * (1 + slope) + 4 * u * std::fabs(target) * (target < -708);
                    // Below the doubles the quantile is the smallest one,
                    // where F has passed p.
                    if (small_lower && q[j] == std::numeric_limits<double>::denorm_min()) {
                        EXPECT_GE(got, target);
                        continue;
                    }
                    EXPECT_LE(std::fabs(got - target), allowed)
                        << "pn " << c.rate.size() << " lower " << lower << " log " << log_p << " p " << p[j]
                        << " q " << q[j];
                }
            }
}

TEST(Quantile, EndsNaNAndInPlace)
{
    const Coxian c{{0.1, 0.3, 0.6}, {4, 2, 1.5}};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<double> p = {0, 1, -0.5, 1.5, nan};
    std::vector<double> q = quantiles(c, p, 1, 0);
    EXPECT_EQ(q[0], 0.0);
    EXPECT_EQ(q[1], inf);
    EXPECT_TRUE(std::isnan(q[2]) && std::isnan(q[3]) && std::isnan(q[4]));
    q = quantiles(c, p, 0, 0);
    EXPECT_EQ(q[0], inf);
    EXPECT_EQ(q[1], 0.0);
    q = quantiles(c, {-inf, 0, 0.5}, 1, 1);
    EXPECT_EQ(q[0], 0.0);
    EXPECT_EQ(q[1], inf);
    EXPECT_TRUE(std::isnan(q[2]));
    // The smallest positive p: a positive quantile.
    const double tiny = std::numeric_limits<double>::denorm_min();
    EXPECT_GT(quantiles(c, {tiny}, 1, 0)[0], 0.0);
    EXPECT_EQ(quantiles({{1}, {1e6}}, {tiny}, 1, 0)[0], tiny);
    // Past the largest double.
    EXPECT_EQ(quantiles({{1}, {1e-306}}, {1e-300}, 0, 0)[0], inf);
    // In place, as out may be p.
    std::vector<double> x = {0.001, 0.5, 0.999};
    const std::vector<double> want = quantiles(c, x, 1, 0);
    ASSERT_EQ(coxian_quantile(x.data(), x.data(), 3, c.prob.data(), c.rate.data(), 3, 1, 0, nullptr, nullptr,
                              nullptr),
              COXIAN_OK);
    for (int j = 0; j < 3; j++)
        EXPECT_TRUE(same_bits(x[j], want[j]));
    EXPECT_EQ(coxian_quantile(x.data(), x.data(), 3, c.prob.data(), c.rate.data(), 0, 1, 0, nullptr, nullptr,
                              nullptr),
              COXIAN_BADARG);
}

int stop_now(void *context)
{
    ++*static_cast<int *>(context);
    return 1;
}

TEST(Quantile, PollStopsTheSearch)
{
    // Long chains poll after every round of the search.
    Coxian c;
    c.rate.assign(80, 3.0);
    c.prob.assign(80, 0.0);
    c.prob.back() = 1.0;
    std::vector<double> p = {0.1, 0.5, 0.9}, q(3);
    int calls = 0;
    EXPECT_EQ(coxian_quantile(q.data(), p.data(), 3, c.prob.data(), c.rate.data(), 80, 1, 0, nullptr, stop_now,
                              &calls),
              COXIAN_STOPPED);
    EXPECT_GE(calls, 1);
}

TEST(Quantile, RowsEqualOneSearchPerRow)
{
    // Row 1 has two phases (its third column is never read).
    const int rows = 3, pn = 3;
    const double prob[] = {0.2, 0.5, 0.0, 0.3, 0.5, 0.0, 0.5, -7.0, 1.0};
    const double rate[] = {3.0, 1.0, 4.0, 1.0, 2.0, 4.0, 2.0, -1.0, 4.0};
    const int phases[] = {3, 2, 3};
    const std::vector<double> p = {0.5, 1e-300, 0.999, 0.0, 0.3, 1.0, 0.01, 0.7};
    const std::vector<int> row = {2, 0, 1, 1, 0, 2, 1, 0};
    const long n = static_cast<long>(p.size());
    for (int lower = 0; lower <= 1; lower++) {
        std::vector<double> out(n, -1.0);
        long failed = -1;
        ASSERT_EQ(coxian_rows_quantile(out.data(), p.data(), row.data(), n, prob, rate, rows, pn, phases, lower, 0,
                                       &failed, nullptr, nullptr),
                  COXIAN_OK);
        EXPECT_EQ(failed, 0);
        for (long i = 0; i < n; i++) {
            const int r = row[i];
            Coxian c;
            for (int k = 0; k < phases[r]; k++) {
                c.prob.push_back(prob[r + rows * k]);
                c.rate.push_back(rate[r + rows * k]);
            }
            EXPECT_TRUE(same_bits(out[i], quantiles(c, {p[i]}, lower, 0)[0])) << i;
        }
    }
    std::vector<double> out(n);
    const std::vector<int> bad = {0, 3, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(coxian_rows_quantile(out.data(), p.data(), bad.data(), n, prob, rate, rows, pn, phases, 1, 0,
                                   nullptr, nullptr, nullptr),
              COXIAN_BADARG);
}

// A source of numbers that counts its calls: exponential draws 1, 2, 3, ...
// and uniform ones that alternate between 0.25 and 0.75.
struct counter {
    int exps = 0, unifs = 0;
};
double count_exp(void *s) { return ++static_cast<counter *>(s)->exps; }
double count_unif(void *s) { return (++static_cast<counter *>(s)->unifs % 2) ? 0.25 : 0.75; }

TEST(Draws, RowsInTurnPhasesInTurnDrawsInOrder)
{
    // Row 0: one phase at rate 2; row 1: phases at rates 1 and 4, ending
    // after the first with probability 1/2 (h = 0.5): a draw goes on where
    // its uniform number is at least 0.5.
    const int rows = 2, pn = 2;
    const double prob[] = {1.0, 0.5, 0.0, 0.5};
    const double rate[] = {2.0, 1.0, 9.0, 4.0};
    const int phases[] = {1, 2};
    const std::vector<int> row = {1, 0, 1, 0, 1};
    std::vector<double> out(5, -1.0);
    counter s;
    ASSERT_EQ(coxian_rows_draw(out.data(), row.data(), 5, prob, rate, rows, pn, phases, count_exp, count_unif, &s,
                               nullptr, nullptr),
              COXIAN_OK);
    // Row 0 first: its two draws take exponentials 1 and 2, halved.
    EXPECT_EQ(out[1], 0.5);
    EXPECT_EQ(out[3], 1.0);
    // Row 1: exponentials 3, 4, 5 for its three draws in phase 1; uniforms
    // 0.25, 0.75, 0.25: only the second goes on, with exponential 6 / 4.
    EXPECT_EQ(out[0], 3.0);
    EXPECT_EQ(out[2], 4.0 + 6.0 / 4);
    EXPECT_EQ(out[4], 5.0);
    EXPECT_EQ(s.exps, 6);
    EXPECT_EQ(s.unifs, 3);
    EXPECT_EQ(coxian_rows_draw(out.data(), row.data(), 5, prob, rate, rows, pn, phases, nullptr, count_unif, &s,
                               nullptr, nullptr),
              COXIAN_BADARG);
}

TEST(QuantileThreads, EightThreadsGiveWhatOneGives)
{
    const std::vector<Coxian> cs = cases();
    std::vector<double> p;
    for (int k = 1; k < 200; k++)
        p.push_back(k / 200.0);
    std::vector<std::vector<double>> one;
    for (const Coxian &c : cs)
        one.push_back(quantiles(c, p, 1, 0));
    std::vector<std::vector<double>> got(8);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; t++)
        threads.emplace_back([&, t] {
            const Coxian &c = cs[t % cs.size()];
            got[t].resize(p.size());
            coxian_quantile(got[t].data(), p.data(), static_cast<long>(p.size()), c.prob.data(), c.rate.data(),
                            static_cast<int>(c.rate.size()), 1, 0, nullptr, nullptr, nullptr);
        });
    for (std::thread &th : threads)
        th.join();
    for (int t = 0; t < 8; t++)
        for (size_t j = 0; j < p.size(); j++)
            EXPECT_TRUE(same_bits(got[t][j], one[t % cs.size()][j]));
}

}  // namespace
