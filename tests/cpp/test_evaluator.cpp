// Tests of the Coxian evaluator: separation, weights, bound, evaluation and
// the driver, against literals and an independent matrix-exponential
// computation of the same phase chain.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "console.h"
#include "evaluator_internal.h"

namespace {

// A parameter vector: order, counts, flags, x values, probabilities, rates,
// visiting order.
std::vector<double> params(double order, const std::vector<double> &x, const std::vector<double> &p,
                           const std::vector<double> &rate, std::vector<double> visit = {})
{
    if (visit.empty())
        for (size_t k = 1; k <= rate.size(); k++)
            visit.push_back(static_cast<double>(k));
    std::vector<double> v = {order, double(x.size()), double(rate.size()), 1, 0, 0};
    v.insert(v.end(), x.begin(), x.end());
    v.insert(v.end(), p.begin(), p.end());
    v.insert(v.end(), rate.begin(), rate.end());
    v.insert(v.end(), visit.begin(), visit.end());
    return v;
}

// Runs the driver as the routine does: checks the layout, makes the result,
// evaluates.
std::vector<double> drive(const std::vector<double> &P)
{
    int n = sorvane_check_params(P.data(), static_cast<long long>(P.size()));
    std::vector<double> out(static_cast<size_t>(n), 0.0);
    sorvane_drive(P.data(), static_cast<long long>(P.size()), out.data());
    return out;
}

// Runs the separation alone on the module state and returns betav[1..n].
std::vector<double> separate(std::vector<double> rate, std::vector<double> visit)
{
    int n = static_cast<int>(rate.size());
    std::vector<double> l(n + 1), s(n + 1), b(n + 1, -1.0);
    for (int k = 1; k <= n; k++) {
        l[k] = rate[k - 1];
        s[k] = visit[k - 1];
    }
    lmbd = l.data();
    srt = s.data();
    betav = b.data();
    coef_mod_from_1(tolerance, n);
    lmbd = srt = betav = nullptr;
    return std::vector<double>(b.begin() + 1, b.end());
}

// Weights and bound for given separated rates and probabilities.
struct weighed {
    std::vector<double> w;
    long double bound;
};
weighed weigh(std::vector<double> beta, std::vector<double> p)
{
    int n = static_cast<int>(beta.size());
    std::vector<double> b(n + 1), q(n + 1), w(n + 1, -7.0);
    for (int k = 1; k <= n; k++) {
        b[k] = beta[k - 1];
        q[k] = p[k - 1];
    }
    pn = n;
    betav = b.data();
    pbv = q.data();
    weightv = w.data();
    weightv_ini();
    long double bound = prec_low_bound();
    betav = pbv = weightv = nullptr;
    return {std::vector<double>(w.begin() + 1, w.end()), bound};
}

// Every test starts with the latch cleared unless it sets it itself.
class Evaluator : public ::testing::Test {
protected:
    void SetUp() override
    {
        hpnflag = 0;
        console_take();
    }
    void TearDown() override { hpnflag = 0; }
};

} // namespace

// ---- Rate separation -------------------------------------------------------

TEST_F(Evaluator, SeparationCases)
{
    struct row {
        std::vector<double> rate, visit, expected;
    } rows[] = {
        {{2.5}, {1}, {2.5}},
        {{2, 2}, {1, 2}, {2, 2.0006666666666666}},
        {{0.5, 0.5}, {1, 2}, {0.5, 0.501}},
        {{1, 3}, {1, 2}, {1, 3.0006666666666666}},
        // Visiting the larger rate first pushes the smaller one downwards.
        {{1, 3}, {2, 1}, {0.998, 3}},
    };
    for (const row &r : rows) {
        std::vector<double> b = separate(r.rate, r.visit);
        ASSERT_EQ(b.size(), r.expected.size());
        for (size_t k = 0; k < b.size(); k++)
            EXPECT_DOUBLE_EQ(b[k], r.expected[k]) << "rate " << k + 1 << " of case " << r.rate[0];
    }
}

TEST_F(Evaluator, SeparationKeepsFirstVisitedAndFitsBudget)
{
    std::mt19937_64 gen(7);
    std::uniform_real_distribution<double> u(0.05, 20.0);
    for (int trial = 0; trial < 200; trial++) {
        int n = 1 + trial % 9;
        std::vector<double> rate(n);
        for (double &r : rate)
            r = (trial % 3 == 0) ? 1.5 : u(gen); // some chains of equal rates
        std::vector<double> visit(n);
        std::vector<int> idx(n);
        for (int k = 0; k < n; k++)
            idx[k] = k;
        std::sort(idx.begin(), idx.end(), [&](int a, int b) { return rate[a] < rate[b]; });
        for (int k = 0; k < n; k++)
            visit[k] = idx[k] + 1;
        std::vector<double> b = separate(rate, visit);
        EXPECT_EQ(b[idx[0]], rate[idx[0]]);
        long double abs_sum = 0, rel_sum = 0;
        for (int k = 0; k < n; k++) {
            abs_sum += std::fabs(b[k] - rate[k]);
            rel_sum += std::fabs(b[k] - rate[k]) / rate[k];
        }
        // Two thirds of the budget in absolute terms, or twice it in relative
        // terms, whichever rule the first pass chose.
        bool absolute_rule = std::fabs(static_cast<double>(abs_sum) - 2.0 / 3.0 * tolerance) < 1e-12;
        bool relative_rule = std::fabs(static_cast<double>(rel_sum) - 2.0 * tolerance) < 1e-12;
        if (n > 1)
            EXPECT_TRUE(absolute_rule || relative_rule) << "trial " << trial;
        // Ascending visits push upwards, so the separated rates are distinct.
        for (int k = 1; k < n; k++)
            EXPECT_LT(b[idx[k - 1]], b[idx[k]]) << "trial " << trial;
    }
}

TEST_F(Evaluator, SeparationNeverLeavesTheArrays)
{
    // Positions outside 0..n-1 are skipped rather than read or written.
    double a[3] = {1, 2, 3};
    double b[5] = {-1, -1, -1, -1, -1};
    int v[3] = {0, 7, 2};
    basic_coef_mod(a, v, b + 1, 1.0, 3);
    EXPECT_EQ(b[0], -1);
    EXPECT_EQ(b[4], -1);
    EXPECT_EQ(b[1], 1.0);
    EXPECT_EQ(b[2], -1); // position 1 never visited
    EXPECT_DOUBLE_EQ(b[3], 3.0 + 1.0 / 3.0);
}

// ---- Weights and bound -----------------------------------------------------

TEST_F(Evaluator, WeightsAndBoundCases)
{
    weighed one = weigh({2}, {1});
    EXPECT_EQ(one.w[0], 1.0);
    EXPECT_NEAR(static_cast<double>(one.bound), 3 + std::log10(2.0), 1e-15);

    EXPECT_EQ(weigh({2}, {0.25}).w[0], 0.25);

    weighed two = weigh({2, 2.0006666666666666}, {0, 1});
    EXPECT_NEAR(two.w[0], 3001, 1e-6);
    EXPECT_NEAR(two.w[1], -3000, 1e-6);
    EXPECT_NEAR(static_cast<double>(two.bound), 6.78, 0.005);

    weighed none = weigh({1, 2, 3}, {0, 0, 0});
    for (double w : none.w)
        EXPECT_EQ(w, 0.0);
    EXPECT_EQ(none.bound, 3.0L);

    pn = 0;
    EXPECT_EQ(prec_low_bound(), 3.0L);
}

TEST_F(Evaluator, WeightsMatchTheProductFormula)
{
    // w_j = sum_{k >= j} p_k prod_{m <= k, m != j} beta_m / (beta_m - beta_j),
    // formed directly in long double.
    std::vector<double> beta = {0.3, 1.1, 2.0, 4.5, 9.0};
    std::vector<double> p = {0.1, 0.2, 0.3, 0.15, 0.25};
    weighed got = weigh(beta, p);
    for (size_t j = 0; j < beta.size(); j++) {
        long double w = 0;
        for (size_t k = j; k < beta.size(); k++) {
            long double c = 1;
            for (size_t m = 0; m <= k; m++)
                if (m != j)
                    c *= (long double)beta[m] / ((long double)beta[m] - beta[j]);
            w += p[k] * c;
        }
        EXPECT_NEAR(got.w[j], static_cast<double>(w), 1e-12 * std::fabs(static_cast<double>(w)));
    }
}

// ---- Evaluation against an independent computation ------------------------

namespace {

// e^{S x} of the bidiagonal sub-generator of the phase chain (-beta_j on the
// diagonal, +beta_j above it) by scaling and squaring of the Taylor series,
// in long double. Row 1 is all that the Coxian needs.
std::vector<long double> chain_row1(const std::vector<double> &beta, double x)
{
    size_t n = beta.size();
    typedef std::vector<std::vector<long double>> mat;
    mat S(n, std::vector<long double>(n, 0));
    long double norm = 0;
    for (size_t j = 0; j < n; j++) {
        S[j][j] = -beta[j] * (long double)x;
        if (j + 1 < n)
            S[j][j + 1] = beta[j] * (long double)x;
        norm = std::max(norm, 2 * std::fabs((long double)beta[j] * x));
    }
    int squarings = 0;
    while (norm > 0.25L) {
        norm /= 2;
        squarings++;
    }
    for (auto &r : S)
        for (auto &e : r)
            e = std::ldexp(e, -squarings);
    auto mul = [n](const mat &A, const mat &B) {
        mat C(n, std::vector<long double>(n, 0));
        for (size_t i = 0; i < n; i++)
            for (size_t k = 0; k < n; k++)
                for (size_t j = 0; j < n; j++)
                    C[i][j] += A[i][k] * B[k][j];
        return C;
    };
    mat E(n, std::vector<long double>(n, 0)), T(n, std::vector<long double>(n, 0));
    for (size_t i = 0; i < n; i++)
        E[i][i] = T[i][i] = 1;
    for (int k = 1; k <= 30; k++) {
        T = mul(T, S);
        for (auto &r : T)
            for (auto &e : r)
                e /= k;
        for (size_t i = 0; i < n; i++)
            for (size_t j = 0; j < n; j++)
                E[i][j] += T[i][j];
    }
    for (int s = 0; s < squarings; s++)
        E = mul(E, E);
    return E[0];
}

} // namespace

TEST_F(Evaluator, RandomChainsAgreeWithMatrixExponential)
{
    std::mt19937_64 gen(2024);
    std::uniform_real_distribution<double> u(0, 1);
    for (int trial = 0; trial < 60; trial++) {
        int n = 1 + trial % 5;
        // Rates spread out so that the bound stays in double precision.
        std::vector<double> rate(n), p(n), x;
        double r = 0.2 + u(gen);
        for (int k = 0; k < n; k++) {
            rate[k] = r;
            r *= 1.8 + u(gen);
        }
        double total = 0;
        for (double &q : p)
            total += (q = u(gen));
        for (double &q : p)
            q /= total;
        for (int i = 0; i < 7; i++)
            x.push_back(4.0 * u(gen) / rate[0]);
        x.push_back(0.0);

        std::vector<double> f = drive(params(1, x, p, rate));
        std::vector<double> F = drive(params(2, x, p, rate));
        // The reference runs on the separated rates, the chain actually evaluated.
        std::vector<double> visit(n);
        for (int k = 0; k < n; k++)
            visit[k] = k + 1;
        std::vector<double> beta = separate(rate, visit);
        for (size_t i = 0; i < x.size(); i++) {
            std::vector<long double> e = chain_row1(beta, x[i]);
            long double fd = 0, Fd = 0, stay = 0;
            for (int k = 0; k < n; k++) {
                stay += e[k];
                fd += p[k] * beta[k] * e[k];
                Fd += p[k] * (1 - stay);
            }
            EXPECT_NEAR(f[i], (double)fd, 1e-11 * (1 + (double)fd)) << "trial " << trial << " x " << x[i];
            EXPECT_NEAR(F[i], (double)Fd, 1e-11) << "trial " << trial << " x " << x[i];
        }
        EXPECT_EQ(F.back(), 0.0);
    }
}

TEST_F(Evaluator, KnownValues)
{
    EXPECT_EQ(drive(params(1, {0.5, 1.5}, {1}, {2})),
              (std::vector<double>{0.7357588823428847, 0.09957413673572789}));
    EXPECT_DOUBLE_EQ(drive(params(2, {0.5}, {1}, {2}))[0], 0.6321205588285577);
    EXPECT_DOUBLE_EQ(drive(params(1, {0.5}, {0.25}, {2}))[0], 0.5 * std::exp(-1.0));
    std::vector<double> f = drive(params(1, {1}, {0, 1}, {2, 2}));
    std::vector<double> F = drive(params(2, {1}, {0, 1}, {2, 2}));
    EXPECT_NEAR(f[0], 0.54134, 5e-6);
    EXPECT_NEAR(F[0], 0.59408, 5e-6);
    // Near the sum of two exponential phases with rate 2.
    EXPECT_NEAR(f[0], 4 * std::exp(-2.0), 1e-3);
}

// ---- The driver ------------------------------------------------------------

TEST_F(Evaluator, DriverReadsCountsAndFlags)
{
    std::vector<double> P = params(1, {0.5, 1.5}, {1}, {2});
    P[1] = 2.9; // truncated to 2
    EXPECT_EQ(drive(P).size(), 2u);

    std::vector<double> base = drive(params(1, {0.5, 1.5}, {1}, {2}));
    for (double flag : std::vector<double>{-3.7, 0.0, 1.0, 5e9, NAN}) {
        P = params(1, {0.5, 1.5}, {1}, {2});
        P[3] = P[4] = P[5] = flag;
        EXPECT_EQ(drive(P), base) << "flag " << flag;
    }
    // Order is truncated as well: 1.9 is the density, 2.5 the distribution function.
    P = params(1, {0.5}, {1}, {2});
    P[0] = 1.9;
    EXPECT_EQ(drive(P)[0], base[0]);
    P[0] = 2.5;
    EXPECT_DOUBLE_EQ(drive(P)[0], 0.6321205588285577);

    // No phases: every result is 0 and the latch is cleared by the bound of 3.
    hpnflag = 1;
    EXPECT_EQ(drive(params(1, {0, 1, 2}, {}, {})), (std::vector<double>{0, 0, 0}));
    EXPECT_EQ(hpnflag, 0);

    // No x values: an empty result.
    EXPECT_TRUE(drive(params(2, {}, {1}, {2})).empty());
}

TEST_F(Evaluator, DriverRefusesWhatItCannotReadSafely)
{
    auto fails = [](std::vector<double> P) {
        return library_error([&] { drive(P); });
    };
    std::vector<double> good = params(1, {0.5}, {0.5, 0.5}, {1, 2});
    struct row {
        std::vector<double> P;
        std::string message;
    } rows[] = {
        {{1, 1, 1, 0, 0}, "Error: the parameter vector has 5 elements; it needs at least 6.\n"},
        {{}, "Error: the parameter vector has 0 elements; it needs at least 6.\n"},
        {{1, -1, 1, 0, 0, 0, 1, 2, 1},
         "Error: the number of x values P[1] must be a finite count from 0 to 2147483646, not -1.\n"},
        {{1, NAN, 1, 0, 0, 0, 1, 2, 1},
         "Error: the number of x values P[1] must be a finite count from 0 to 2147483646, not nan.\n"},
        {{1, 1, INFINITY, 0, 0, 0, 1, 2, 1},
         "Error: the number of phases P[2] must be a finite count from 0 to 2147483646, not inf.\n"},
        {{1, 1, 3e9, 0, 0, 0, 1, 2, 1},
         "Error: the number of phases P[2] must be a finite count from 0 to 2147483646, not 3e+09.\n"},
        {{1, 1, 1, 0, 0, 0, 1, 2, 1},
         "Error: the parameter vector has 9 elements; 1 x values and 1 phases need 10.\n"},
        {{1, 2147483646, 1, 0, 0, 0, 1, 2, 1},
         "Error: the parameter vector has 9 elements; 2147483646 x values and 1 phases need 2147483655.\n"},
        {params(1, {0.5}, {0.5, 0.5}, {1, 2}, {1, 3}),
         "Error: entry 2 of the visiting order is 3, not a phase number from 1 to 2.\n"},
        {params(1, {0.5}, {0.5, 0.5}, {1, 2}, {0.5, 2}),
         "Error: entry 1 of the visiting order is 0.5, not a phase number from 1 to 2.\n"},
        {params(1, {0.5}, {0.5, 0.5}, {1, 2}, {NAN, 2}),
         "Error: entry 1 of the visiting order is nan, not a phase number from 1 to 2.\n"},
        {params(1, {0.5}, {0.5, 0.5}, {1, 2}, {2, 2.7}),
         "Error: the visiting order names phase 2 more than once.\n"},
    };
    for (const row &r : rows)
        EXPECT_EQ(fails(r.P), r.message);
    EXPECT_EQ(fails(good), "<no error>");
}

TEST_F(Evaluator, DriverMessagesAndTheirOrder)
{
    auto fails = [](std::vector<double> P) {
        return library_error([&] { drive(P); });
    };
    // Wrong order, only once the precision limit is met.
    EXPECT_EQ(fails(params(3, {1}, {1}, {2})), "Error: wrong order.\n");
    EXPECT_EQ(fails(params(0, {1}, {1}, {2})), "Error: wrong order.\n");
    EXPECT_EQ(fails(params(NAN, {1}, {1}, {2})), "Error: wrong order.\n");
    // Seven equal rates squeezed into the budget need far more than the
    // 48.16 digits of the limit.
    std::vector<double> many_close = params(3, {1}, {0, 0, 0, 0, 0, 0, 1},
                                            {1e3, 1e3, 1e3, 1e3, 1e3, 1e3, 1e3});
    EXPECT_EQ(fails(many_close), "Error: Precision is too small.\n");

    // The module vectors are released and cleared on the error paths too.
    EXPECT_EQ(xv, nullptr);
    EXPECT_EQ(outv, nullptr);
    EXPECT_EQ(betav, nullptr);
}

TEST_F(Evaluator, LatchRefusesUntilDoublePrecisionIsShownToSuffice)
{
    // Five equal rates of 5 need about 22.6 digits: above 17, below 48.16.
    std::vector<double> f = params(1, {0.3}, {0, 0, 0, 0, 1}, {5, 5, 5, 5, 5});
    std::vector<double> F = params(2, {0.3}, {0, 0, 0, 0, 1}, {5, 5, 5, 5, 5});
    hpnflag = 1;
    std::vector<double> out(1, -1.0);
    EXPECT_EQ(library_error([&] { sorvane_drive(f.data(), (long long)f.size(), out.data()); }),
              "Error: Precision is too small for dcox.\n");
    EXPECT_EQ(out[0], -1.0); // nothing written
    EXPECT_EQ(library_error([&] { drive(F); }), "Error: Precision is too small for pcox.\n");
    EXPECT_EQ(hpnflag, 1);

    // A failing call with a small bound clears the latch all the same.
    EXPECT_EQ(library_error([&] { drive(params(7, {1}, {1}, {2})); }), "Error: wrong order.\n");
    EXPECT_EQ(hpnflag, 0);
    EXPECT_EQ(library_error([&] { drive(f); }), "<no error>");
    EXPECT_EQ(library_error([&] { drive(F); }), "<no error>");
}

TEST_F(Evaluator, NonFiniteRatesAreEvaluatedWithoutFault)
{
    // No rate is checked: one that is not a number, infinite or 0 makes
    // every value NaN, a negative one is evaluated like any other.
    for (double bad : std::vector<double>{NAN, INFINITY, -INFINITY, 0.0, -1.0}) {
        std::vector<double> P = params(2, {0.5, 1}, {0.5, 0.5}, {bad, 2});
        std::vector<double> out;
        EXPECT_EQ(library_error([&] { out = drive(P); }), "<no error>") << bad;
        ASSERT_EQ(out.size(), 2u) << bad;
        for (double v : out)
            EXPECT_EQ(std::isnan(v), bad != -1.0) << bad << ": " << v;
    }
}

TEST_F(Evaluator, VectorHelpers)
{
    double *v = create_vec(3);
    ASSERT_NE(v, nullptr);
    v[3] = 1.0;
    free_vec(v);
    EXPECT_EQ(library_error([] { create_vec(-5); }),
              "Error: cannot allocate memory of -4*sizeof(double)\n");
    double **m = static_cast<double **>(std::malloc(3 * sizeof(double *)));
    m[1] = create_vec(2);
    m[2] = create_vec(2);
    free_c_matrix(m, 2);
    free_c_matrix(static_cast<double **>(std::malloc(sizeof(double *))), 0);
}
