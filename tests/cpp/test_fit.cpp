// Tests of the fitter's log-likelihood (src/fit): its value and gradient for
// observed and right-censored, weighted times against closed forms of
// hypoexponential sums with distinct rates and their finite differences, both
// methods (each point by the exact engine, and the chain stepped from point to
// point), the same result on 1 and 8 threads, and 8 fits at once on threads
// of their own.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

#include "fit/coxian_fit.h"

namespace {

typedef long double real;

// The density and survival function of the sum of the first k phases, for
// distinct rates, by partial fractions:
//   g_k(t) = prod_(i<k) r_i  sum_i e^(-r_i t) / prod_(l!=i) (r_l - r_i),
//   G_k(t) = sum_i prod_(l!=i) r_l / (r_l - r_i)  e^(-r_i t).
// Well separated rates keep the terms' cancellation small.
real partial_sum_density(const std::vector<double> &rate, int k, real t)
{
    real s = 0, lead = 1;
    for (int i = 0; i < k; i++) {
        lead *= rate[i];
        real d = 1;
        for (int l = 0; l < k; l++)
            if (l != i)
                d *= static_cast<real>(rate[l]) - rate[i];
        s += std::exp(-static_cast<real>(rate[i]) * t) / d;
    }
    return lead * s;
}

real partial_sum_survival(const std::vector<double> &rate, int k, real t)
{
    real s = 0;
    for (int i = 0; i < k; i++) {
        real c = 1;
        for (int l = 0; l < k; l++)
            if (l != i)
                c *= rate[l] / (static_cast<real>(rate[l]) - rate[i]);
        s += c * std::exp(-static_cast<real>(rate[i]) * t);
    }
    return s;
}

struct Data {
    std::vector<double> x, w, y, v; // observed and censored times, sorted, and their weights
};

// n observed and n censored times, spread over the body and both tails of a
// distribution of mean about 1, with weights 1/2..2; sorted, as the stepped
// method requires.
Data make_data(int n)
{
    Data d;
    for (int i = 0; i < n; i++) {
        const double u = (i + 0.5) / n;
        d.x.push_back(-std::log1p(-u) * 1.3 + 1e-3);
        d.w.push_back(0.5 + 1.5 * ((i * 7) % 11) / 10.0);
        d.y.push_back(-std::log1p(-u) * 0.9 + 2e-3);
        d.v.push_back(0.5 + 1.5 * ((i * 5) % 13) / 12.0);
    }
    return d;
}

// The log-likelihood in closed form: sum w log f(x) + sum v log S(y), with
// f = sum_k prob_k g_k and S = sum_k prob_k G_k (prob as free coordinates).
real loglik_closed(const Data &d, const std::vector<double> &prob, const std::vector<double> &rate)
{
    const int pn = static_cast<int>(rate.size());
    real s = 0;
    for (size_t i = 0; i < d.x.size(); i++) {
        real f = 0;
        for (int k = 1; k <= pn; k++)
            f += prob[k - 1] * partial_sum_density(rate, k, d.x[i]);
        s += d.w[i] * std::log(f);
    }
    for (size_t i = 0; i < d.y.size(); i++) {
        real S = 0;
        for (int k = 1; k <= pn; k++)
            S += prob[k - 1] * partial_sum_survival(rate, k, d.y[i]);
        s += d.v[i] * std::log(S);
    }
    return s;
}

// The gradient of loglik_closed by central differences with one Richardson
// step (error of order h^4), in the layout of coxian_loglik: prob, then rate.
std::vector<double> gradient_closed(const Data &d, const std::vector<double> &prob,
                                    const std::vector<double> &rate)
{
    const int pn = static_cast<int>(rate.size());
    std::vector<double> g(2 * pn);
    for (int q = 0; q < 2 * pn; q++) {
        auto at = [&](real step) {
            std::vector<double> p = prob, r = rate;
            // the perturbed coordinate in long double is rounded to double
            // here: the step actually taken is measured from the result
            double &c = q < pn ? p[q] : r[q - pn];
            const double base = c;
            c = static_cast<double>(base + step);
            const real taken = static_cast<real>(c) - base;
            return std::make_pair(loglik_closed(d, p, r), taken);
        };
        auto central = [&](real h) {
            const auto up = at(h), down = at(-h);
            return (up.first - down.first) / (up.second - down.second);
        };
        const double c = q < pn ? prob[q] : rate[q - pn];
        const real h = 1e-3L * (c > 0 ? c : 1);
        g[q] = static_cast<double>((4 * central(h / 2) - central(h)) / 3);
    }
    return g;
}

typedef int (*loglik_fn)(double *, double *, const double *, const double *, long, const double *,
                         const double *, long, const double *, const double *, int, int);

struct Result {
    double value;
    std::vector<double> grad;
};

Result run(loglik_fn fn, const Data &d, const std::vector<double> &prob, const std::vector<double> &rate,
           int threads)
{
    const int pn = static_cast<int>(rate.size());
    Result r{0.0, std::vector<double>(2 * pn)};
    EXPECT_EQ(fn(&r.value, r.grad.data(), d.x.data(), d.w.data(), static_cast<long>(d.x.size()), d.y.data(),
                 d.v.data(), static_cast<long>(d.y.size()), prob.data(), rate.data(), pn, threads),
              COXIAN_FIT_OK);
    // the value alone, without the gradient, is the same
    double alone = 0.0;
    EXPECT_EQ(fn(&alone, nullptr, d.x.data(), d.w.data(), static_cast<long>(d.x.size()), d.y.data(), d.v.data(),
                 static_cast<long>(d.y.size()), prob.data(), rate.data(), pn, threads),
              COXIAN_FIT_OK);
    EXPECT_EQ(alone, r.value);
    return r;
}

struct Method {
    const char *name;
    loglik_fn fn;
    double value_tol, grad_tol; // relative to the value, and to the gradient's largest entry
};

const Method methods[] = {
    {"exact", coxian_loglik, 1e-14, 1e-11},
    {"stepped", coxian_loglik_stepped, 1e-12, 1e-11},
    {"stepped doubled", coxian_loglik_stepped_doubled, 1e-12, 1e-11},
};

void expect_near_rel(double got, double want, double tol, const char *what)
{
    EXPECT_LE(std::fabs(got - want), tol * std::fabs(want)) << what << ": got " << got << ", want " << want;
}

TEST(Fit, OnePhaseInClosedForm)
{
    // pn = 1: log f = log r - r x, log S = -r y; d/dprob = sum w + sum v at
    // prob 1, d/drate = sum w (1/r - x) - sum v y.
    const Data d = make_data(300);
    const std::vector<double> prob = {1.0}, rate = {0.8};
    real value = 0, dprob = 0, drate = 0;
    for (size_t i = 0; i < d.x.size(); i++) {
        value += d.w[i] * (std::log(static_cast<real>(rate[0])) - rate[0] * static_cast<real>(d.x[i]));
        dprob += d.w[i];
        drate += d.w[i] * (1 / static_cast<real>(rate[0]) - d.x[i]);
    }
    for (size_t i = 0; i < d.y.size(); i++) {
        value -= d.v[i] * rate[0] * static_cast<real>(d.y[i]);
        dprob += d.v[i];
        drate -= d.v[i] * static_cast<real>(d.y[i]);
    }
    for (const Method &m : methods) {
        SCOPED_TRACE(m.name);
        const Result r = run(m.fn, d, prob, rate, 1);
        expect_near_rel(r.value, static_cast<double>(value), m.value_tol, "value");
        expect_near_rel(r.grad[0], static_cast<double>(dprob), 1e-13, "d/dprob");
        expect_near_rel(r.grad[1], static_cast<double>(drate), 1e-12, "d/drate");
    }
}

TEST(Fit, ThreePhasesAgainstClosedFormAndItsDifferences)
{
    const Data d = make_data(300);
    // a stop in every phase, and one with the middle phase never a last one
    const std::vector<std::vector<double>> probs = {{0.3, 0.2, 0.5}, {0.4, 0.0, 0.6}};
    const std::vector<double> rate = {4.0, 1.0, 2.5};
    for (const auto &prob : probs) {
        const double value = static_cast<double>(loglik_closed(d, prob, rate));
        const std::vector<double> grad = gradient_closed(d, prob, rate);
        double scale = 0;
        for (double g : grad)
            scale = std::max(scale, std::fabs(g));
        for (const Method &m : methods) {
            SCOPED_TRACE(m.name);
            const Result r = run(m.fn, d, prob, rate, 1);
            expect_near_rel(r.value, value, m.value_tol, "value");
            for (size_t q = 0; q < grad.size(); q++)
                EXPECT_LE(std::fabs(r.grad[q] - grad[q]), m.grad_tol * scale)
                    << "component " << q << ": got " << r.grad[q] << ", want " << grad[q];
        }
    }
}

TEST(Fit, EightThreadsGiveWhatOneGives)
{
    // Enough points for many blocks on every thread; the sums are formed in
    // block order, so the results are the same bits.
    const Data d = make_data(3000);
    const std::vector<double> prob = {0.1, 0.2, 0.3, 0.4}, rate = {3.0, 0.7, 1.9, 1.1};
    for (const Method &m : methods) {
        SCOPED_TRACE(m.name);
        const Result one = run(m.fn, d, prob, rate, 1), eight = run(m.fn, d, prob, rate, 8);
        EXPECT_EQ(one.value, eight.value);
        EXPECT_EQ(one.grad, eight.grad);
    }
}

TEST(Fit, EightFitsAtOnce)
{
    // The log-likelihood keeps no state between calls: eight callers on
    // threads of their own, each with its own chain and each itself on two
    // threads, get what each gets alone.
    const Data d = make_data(600);
    std::vector<std::vector<double>> rates;
    const std::vector<double> prob = {0.25, 0.25, 0.5};
    for (int t = 0; t < 8; t++)
        rates.push_back({1.0 + 0.5 * t, 0.6, 2.0 + 0.25 * t});
    std::vector<Result> alone, together(8);
    for (int t = 0; t < 8; t++)
        alone.push_back(run(coxian_loglik_stepped, d, prob, rates[t], 1));
    std::vector<std::thread> pool;
    for (int t = 0; t < 8; t++)
        pool.emplace_back([&, t] { together[t] = run(coxian_loglik_stepped, d, prob, rates[t], 2); });
    for (auto &th : pool)
        th.join();
    for (int t = 0; t < 8; t++) {
        EXPECT_EQ(together[t].value, alone[t].value) << "thread " << t;
        EXPECT_EQ(together[t].grad, alone[t].grad) << "thread " << t;
    }
}

TEST(Fit, BadArguments)
{
    double value = 0.0;
    const double p = 1.0, r = 1.0;
    EXPECT_EQ(coxian_loglik(&value, nullptr, nullptr, nullptr, 0, nullptr, nullptr, 0, &p, &r, 0, 1),
              COXIAN_FIT_BADARG);
    EXPECT_EQ(coxian_loglik_stepped(&value, nullptr, nullptr, nullptr, -1, nullptr, nullptr, 0, &p, &r, 1, 1),
              COXIAN_FIT_BADARG);
    // no points: 0
    EXPECT_EQ(coxian_loglik(&value, nullptr, nullptr, nullptr, 0, nullptr, nullptr, 0, &p, &r, 1, 8),
              COXIAN_FIT_OK);
    EXPECT_EQ(value, 0.0);
}

} // namespace
