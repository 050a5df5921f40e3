// Tests of coxian_rows: the values of interleaved rows equal those of one
// coxian_exact call per row on its own points, bit for bit, for every
// quantity and both scales; nothing is written outside out; unused rows and
// no points; bad arguments.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "rows/coxian_rows.h"

namespace {

const int quantities[] = {COXIAN_DENSITY, COXIAN_LOWER, COXIAN_UPPER, COXIAN_HAZARD, COXIAN_CUMHAZ};

// Three rows of up to three phases, stored by column; row 1 has two phases
// (its third column is never read, so it holds a value the engine would
// refuse), row 2 has equal rates.
const int rows = 3, pn = 3;
const double prob[] = {0.2, 0.5, 0.0,  0.3, 0.5, 0.0,  0.5, -7.0, 1.0};
const double rate[] = {3.0, 1.0, 4.0,  1.0, 2.0, 4.0,  2.0, -1.0, 4.0};
const int phases[] = {3, 2, 3};

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(Rows, InterleavedRowsEqualOneCallPerRow)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<double> x = {0.5, 1.0, 2.0, 0.0, -1.0, inf, nan, 7.0, 1e-300, 30.0, 3.0};
    const std::vector<int> row = {2, 0, 1, 1, 0, 2, 1, 0, 2, 1, 0};
    const long n = static_cast<long>(x.size());
    for (int q : quantities)
        for (int give_log = 0; give_log <= 1; give_log++) {
            // Canaries on both sides of the output.
            std::vector<double> buf(n + 2, 12345.0);
            ASSERT_EQ(coxian_rows(buf.data() + 1, x.data(), row.data(), n, prob, rate, rows, pn,
                                  phases, q, give_log, nullptr, nullptr), COXIAN_OK);
            EXPECT_EQ(buf[0], 12345.0);
            EXPECT_EQ(buf[n + 1], 12345.0);
            for (int r = 0; r < rows; r++) {
                double p[pn], a[pn];
                for (int k = 0; k < phases[r]; k++) {
                    p[k] = prob[r + rows * k];
                    a[k] = rate[r + rows * k];
                }
                std::vector<double> xs, want;
                std::vector<long> at;
                for (long i = 0; i < n; i++)
                    if (row[i] == r) {
                        xs.push_back(x[i]);
                        at.push_back(i);
                    }
                want.resize(xs.size());
                ASSERT_EQ(coxian_exact(want.data(), xs.data(), static_cast<long>(xs.size()), p, a,
                                       phases[r], q, give_log, nullptr, nullptr), COXIAN_OK);
                for (size_t j = 0; j < at.size(); j++)
                    EXPECT_TRUE(same_bits(buf[at[j] + 1], want[j]) ||
                                (std::isnan(buf[at[j] + 1]) && std::isnan(want[j])))
                        << "quantity " << q << " log " << give_log << " point " << at[j];
            }
        }
}

TEST(Rows, NoPointsAndUnusedRows)
{
    double out = 1.0;
    EXPECT_EQ(coxian_rows(&out, nullptr, nullptr, 0, prob, rate, rows, pn, phases, COXIAN_DENSITY,
                          0, nullptr, nullptr), COXIAN_OK);
    EXPECT_EQ(out, 1.0);
    // Only row 0 is used: the others are not evaluated.
    const double x = 1.0;
    const int row = 0;
    ASSERT_EQ(coxian_rows(&out, &x, &row, 1, prob, rate, rows, pn, phases, COXIAN_UPPER, 0,
                          nullptr, nullptr), COXIAN_OK);
    double want = 0.0;
    const double p[] = {0.2, 0.3, 0.5}, a[] = {3.0, 1.0, 2.0};
    ASSERT_EQ(coxian_exact(&want, &x, 1, p, a, 3, COXIAN_UPPER, 0, nullptr, nullptr), COXIAN_OK);
    EXPECT_TRUE(same_bits(out, want));
}

TEST(Rows, BadArguments)
{
    double out[2];
    const double x[] = {1.0, 2.0};
    const int good_row[] = {0, 1}, bad_row[] = {0, 3}, negative_row[] = {-1, 0};
    const int bad_phases[] = {3, 4, 3}, zero_phases[] = {3, 0, 3};
    EXPECT_EQ(coxian_rows(out, x, bad_row, 2, prob, rate, rows, pn, phases, 1, 0, nullptr, nullptr),
              COXIAN_BADARG);
    EXPECT_EQ(coxian_rows(out, x, negative_row, 2, prob, rate, rows, pn, phases, 1, 0, nullptr,
                          nullptr), COXIAN_BADARG);
    EXPECT_EQ(coxian_rows(out, x, good_row, 2, prob, rate, rows, pn, bad_phases, 1, 0, nullptr,
                          nullptr), COXIAN_BADARG);
    EXPECT_EQ(coxian_rows(out, x, good_row, 2, prob, rate, rows, pn, zero_phases, 1, 0, nullptr,
                          nullptr), COXIAN_BADARG);
    EXPECT_EQ(coxian_rows(out, x, good_row, 2, prob, rate, rows, pn, phases, 6, 0, nullptr, nullptr),
              COXIAN_BADARG);
    EXPECT_EQ(coxian_rows(out, x, good_row, -1, prob, rate, rows, pn, phases, 1, 0, nullptr,
                          nullptr), COXIAN_BADARG);
    EXPECT_EQ(coxian_rows(out, x, good_row, 2, prob, rate, 0, pn, phases, 1, 0, nullptr, nullptr),
              COXIAN_BADARG);
}

// Counts the polls; stops the call at the poll numbered stop_at (0: never).
struct PollCounter {
    int polls, stop_at;
};

int count_poll(void *context)
{
    PollCounter *c = static_cast<PollCounter *>(context);
    c->polls++;
    return c->stop_at > 0 && c->polls >= c->stop_at;
}

TEST(Rows, PollsAcrossRowsOfFewPoints)
{
    // 3000 rows of 64 phases, one point each: no engine call alone reaches
    // a poll, the rows together do, and a poll that asks to stop ends the
    // call before the last row with what it wrote so far.
    const int R = 3000, K = 64;
    std::vector<double> P(static_cast<size_t>(R) * K, 1.0 / K), A(static_cast<size_t>(R) * K);
    for (int r = 0; r < R; r++)
        for (int k = 0; k < K; k++)
            A[r + static_cast<size_t>(R) * k] = 1.0 + 0.01 * k + 1e-4 * r;
    std::vector<int> ph(R, K), row(R);
    std::vector<double> x(R, 30.0);
    for (int r = 0; r < R; r++)
        row[r] = r;
    std::vector<double> out(R, -1.0);
    PollCounter c{0, 0};
    ASSERT_EQ(coxian_rows(out.data(), x.data(), row.data(), R, P.data(), A.data(), R, K, ph.data(),
                          COXIAN_DENSITY, 0, count_poll, &c), COXIAN_OK);
    EXPECT_GE(c.polls, 1);
    for (double v : out)
        EXPECT_GT(v, 0.0);
    std::fill(out.begin(), out.end(), -1.0);
    c = PollCounter{0, 1};
    EXPECT_EQ(coxian_rows(out.data(), x.data(), row.data(), R, P.data(), A.data(), R, K, ph.data(),
                          COXIAN_DENSITY, 0, count_poll, &c), COXIAN_STOPPED);
    EXPECT_EQ(c.polls, 1);
    EXPECT_GT(out[0], 0.0);
    EXPECT_EQ(out[R - 1], -1.0);
}


// Rows of few points each, over the three routines of the rows layer: no
// row is long enough for the engine (or the quantile search) to poll on
// its own; the call polls between rows all the same, a poll that never
// stops changes no bit of the result, and one that stops at its k-th call
// ends the call there, with the rows before written and the last not.
struct RowsRun {
    const char *name;
    int rows, phases, per_row; // points (or draws) per row
};

std::uint64_t draw_state;
double draw_uniform(void *)
{
    draw_state = draw_state * 6364136223846793005ULL + 1442695040888963407ULL;
    return (static_cast<double>(draw_state >> 11) + 0.5) * 0x1p-53;
}
double draw_exponential(void *s) { return -std::log(draw_uniform(s)); }

int run_rows(const RowsRun &c, std::vector<double> &out, PollCounter *counter)
{
    const int R = c.rows, K = c.phases;
    std::vector<double> P(static_cast<size_t>(R) * K, 1.0 / K), A(static_cast<size_t>(R) * K);
    for (int r = 0; r < R; r++)
        for (int k = 0; k < K; k++)
            A[r + static_cast<size_t>(R) * k] = (1.0 + 1e-4 * r) * 1.1 * std::pow(1.25, k % 24);
    std::vector<int> ph(R, K);
    const long n = static_cast<long>(R) * c.per_row;
    std::vector<int> row(static_cast<size_t>(n));
    std::vector<double> x(static_cast<size_t>(n));
    for (long i = 0; i < n; i++) {
        row[i] = static_cast<int>(i % R);
        x[i] = 0.05 + 0.9 * static_cast<double>(i % 97) / 97;
    }
    out.assign(static_cast<size_t>(n), -1.0);
    coxian_poll poll = counter ? count_poll : nullptr;
    const std::string name = c.name;
    if (name == "values")
        return coxian_rows(out.data(), x.data(), row.data(), n, P.data(), A.data(), R, K, ph.data(),
                           COXIAN_UPPER, 1, poll, counter);
    if (name == "quantiles") {
        long failed = 0;
        return coxian_rows_quantile(out.data(), x.data(), row.data(), n, P.data(), A.data(), R, K, ph.data(),
                                    1, 0, &failed, poll, counter);
    }
    draw_state = 12345;
    return coxian_rows_draw(out.data(), row.data(), n, P.data(), A.data(), R, K, ph.data(), draw_exponential,
                            draw_uniform, nullptr, poll, counter);
}

TEST(Rows, EveryRoutinePollsBetweenRowsAndStopsWhereAsked)
{
    const RowsRun runs[] = {
        {"values", 8000, 64, 1},
        {"quantiles", 1200, 32, 1},
        {"draws", 20000, 32, 20},
    };
    for (const RowsRun &c : runs) {
        SCOPED_TRACE(c.name);
        std::vector<double> plain, polled;
        ASSERT_EQ(run_rows(c, plain, nullptr), COXIAN_OK);
        PollCounter never{0, 0};
        ASSERT_EQ(run_rows(c, polled, &never), COXIAN_OK);
        EXPECT_GE(never.polls, 2) << "the rows were not polled between";
        EXPECT_EQ(0, std::memcmp(plain.data(), polled.data(), plain.size() * sizeof(double)));
        for (int k : {1, 2}) {
            PollCounter stop{0, k};
            std::vector<double> stopped;
            EXPECT_EQ(run_rows(c, stopped, &stop), COXIAN_STOPPED);
            EXPECT_EQ(stop.polls, k) << "polled again after it said stop";
            // Rows are taken in order: the first row is done, the last not.
            EXPECT_TRUE(same_bits(stopped[0], plain[0]));
            EXPECT_EQ(stopped[static_cast<size_t>(c.rows) - 1], -1.0);
        }
    }
}


TEST(Rows, CostlyRowsPollByTheEnginesOwnCount)
{
    // 40 rows of 128 phases with rates spread over 0.01..100, one point
    // each at x in 100..300: a point costs the engine millions of steps,
    // though far fewer than a row's phases and points suggest; the count
    // the engine keeps runs on across the rows and polls between them.
    const int R = 40, K = 128;
    std::vector<double> P(static_cast<size_t>(R) * K), A(static_cast<size_t>(R) * K), x(R);
    std::vector<int> ph(R, K), row(R);
    for (int r = 0; r < R; r++) {
        double total = 0;
        for (int k = 0; k < K; k++) {
            const double i = static_cast<double>(r * K + k + 1);
            const size_t at = r + static_cast<size_t>(R) * k;
            P[at] = 0.1 + std::fmod(0.4142135623730951 * i, 1.0);
            A[at] = std::pow(10.0, 4 * std::fmod(0.6180339887498949 * i, 1.0) - 2);
            total += P[at];
        }
        for (int k = 0; k < K; k++)
            P[r + static_cast<size_t>(R) * k] /= total;
        row[r] = r;
        x[r] = 100 + 200 * std::fmod(0.7548776662466927 * (r + 1), 1.0);
    }
    std::vector<double> plain(R), polled(R, -1.0);
    ASSERT_EQ(coxian_rows(plain.data(), x.data(), row.data(), R, P.data(), A.data(), R, K, ph.data(),
                          COXIAN_LOWER, 0, nullptr, nullptr), COXIAN_OK);
    PollCounter never{0, 0};
    ASSERT_EQ(coxian_rows(polled.data(), x.data(), row.data(), R, P.data(), A.data(), R, K, ph.data(),
                          COXIAN_LOWER, 0, count_poll, &never), COXIAN_OK);
    EXPECT_GE(never.polls, 3);
    EXPECT_EQ(0, std::memcmp(plain.data(), polled.data(), plain.size() * sizeof(double)));
    PollCounter stop{0, 1};
    std::vector<double> stopped(R, -1.0);
    EXPECT_EQ(coxian_rows(stopped.data(), x.data(), row.data(), R, P.data(), A.data(), R, K, ph.data(),
                          COXIAN_LOWER, 0, count_poll, &stop), COXIAN_STOPPED);
    EXPECT_EQ(stop.polls, 1);
    EXPECT_EQ(stopped[R - 1], -1.0);
}

}  // namespace
