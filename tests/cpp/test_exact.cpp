// Tests of the exact evaluation engine (coxian_exact): density, both tails,
// hazard and cumulative hazard, on the natural and the log scale, against
// MPFR references written here (uniformization, the closed hypoexponential
// form at high precision, the Erlang sums), which must first agree with each
// other; the values at 0, below 0, at Inf and NaN; stopping through the poll
// callback; bad arguments; and runs on eight threads at once that must give
// what one thread gives, bit for bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <future>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "coxian_exact.h"
#include "variants.h"
#include "exact_reference.h"
#include "long_chain_cases.h"
#include "poisson_mode.h"

namespace {

using exact_ref::Big;
using exact_ref::Table;

const double rel_tol = 1e-13; // f, F, S, hazard, cumulative hazard
const double log_tol = 1e-12; // their logs: error <= log_tol * max(1, |value|)
// Where long double is double, the sums the extended arithmetic carries
// elsewhere run in double or double-double, with errors some units larger
// on the long log-uniform chains.
const double platform_factor = LDBL_MANT_DIG >= 64 ? 1.0 : 10.0;

const double denorm_min = std::numeric_limits<double>::denorm_min();

const int quantities[] = {COXIAN_DENSITY, COXIAN_LOWER, COXIAN_UPPER, COXIAN_HAZARD, COXIAN_CUMHAZ};

std::string qname(int q, int lg)
{
    static const char *names[] = {"?", "f", "F", "S", "h", "H"};
    return std::string(lg ? "log " : "") + names[q];
}

struct Coxian {
    std::vector<double> prob, rate;
};

// Seconds an engine call may take before the test gives up on it.
const int deadline_seconds = 60;

// One engine call on a thread of its own, waited for at most the deadline.
// A call that has not returned by then is reported with its arguments and
// the test process ends at once (ctest runs every test in a process of its
// own), since the call cannot be taken back.
int call_engine(std::vector<double> &out, const Coxian &c, const std::vector<double> &x, int q, int lg)
{
    struct Call {
        Coxian c;
        std::vector<double> x, out;
        int q, lg, status = -1;
    };
    auto call = std::make_shared<Call>(Call{c, x, std::vector<double>(x.size(), -12345.0), q, lg});
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    std::thread([call, done] {
        call->status = coxian_exact(call->out.data(), call->x.data(), static_cast<long>(call->x.size()),
                                    call->c.prob.data(), call->c.rate.data(), static_cast<int>(call->c.rate.size()),
                                    call->q, call->lg, nullptr, nullptr);
        done->set_value();
    }).detach();
    if (finished.wait_for(std::chrono::seconds(deadline_seconds)) != std::future_status::ready) {
        std::fprintf(stderr, "\ncoxian_exact did not return within %d s: quantity %d, log %d, pn %zu\nrate:",
                     deadline_seconds, q, lg, c.rate.size());
        for (double r : c.rate)
            std::fprintf(stderr, " %.17g", r);
        std::fprintf(stderr, "\nprob:");
        for (double p : c.prob)
            std::fprintf(stderr, " %.17g", p);
        std::fprintf(stderr, "\nx:");
        for (double v : x)
            std::fprintf(stderr, " %.17g", v);
        std::fprintf(stderr, "\n");
        std::fflush(stderr);
        std::_Exit(2);
    }
    out = call->out;
    return call->status;
}

std::vector<double> run(const Coxian &c, const std::vector<double> &x, int q, int lg)
{
    std::vector<double> out;
    EXPECT_EQ(call_engine(out, c, x, q, lg), COXIAN_OK) << qname(q, lg);
    return out;
}

double run1(const Coxian &c, double x, int q, int lg) { return run(c, {x}, q, lg)[0]; }

// Probabilities that sum to 1 in double: the last one takes the remainder.
std::vector<double> normalised(std::vector<double> w)
{
    double s = 0;
    for (double v : w)
        s += v;
    double head = 0;
    size_t last = 0;
    for (size_t k = 0; k < w.size(); k++)
        if (w[k] > 0)
            last = k;
    for (size_t k = 0; k < w.size(); k++) {
        w[k] /= s;
        if (k != last)
            head += w[k];
    }
    w[last] = std::max(0.0, 1.0 - head);
    return w;
}

Coxian erlang(int k, double lam)
{
    Coxian c;
    c.rate.assign(static_cast<size_t>(k), lam);
    c.prob.assign(static_cast<size_t>(k), 0.0);
    c.prob.back() = 1.0;
    return c;
}

double mean(const Coxian &c)
{
    double m = 0, path = 0;
    for (size_t k = 0; k < c.rate.size(); k++) {
        path += 1 / c.rate[k];
        m += c.prob[k] * path;
    }
    return m;
}

// The point where the engine's log S (upper) or log F (lower) crosses
// target, by bisection in log x from 1e-300 up to where the largest
// rate * x is 1e9; NaN when the target is out of that range. Only where the
// points lie comes from the engine; the values there are judged against the
// references.
double crossing(const Coxian &c, bool upper, double target)
{
    int q = upper ? COXIAN_UPPER : COXIAN_LOWER;
    const double rmax = *std::max_element(c.rate.begin(), c.rate.end());
    double lo = std::log(1e-300), hi = std::log(1e9 / rmax);
    auto beyond = [&](double lx) {
        double v = run1(c, std::exp(lx), q, 1);
        return upper ? v < target : v > target;
    };
    if (beyond(lo) || !beyond(hi))
        return NAN;
    for (int it = 0; it < 200 && hi - lo > 1e-15 * std::max(1.0, std::fabs(lo)); it++) {
        double mid = 0.5 * (lo + hi);
        (beyond(mid) ? hi : lo) = mid;
    }
    return std::exp(hi);
}

// The reference value of a quantity at point k, natural or log.
void expected(Big &out, const Table &t, size_t k, int q, int lg)
{
    Big v(exact_ref::out_bits + 64);
    switch (q) {
    case COXIAN_DENSITY: mpfr_set(v, t.f[k], MPFR_RNDN); break;
    case COXIAN_LOWER: mpfr_set(v, t.F[k], MPFR_RNDN); break;
    case COXIAN_UPPER: mpfr_set(v, t.S[k], MPFR_RNDN); break;
    case COXIAN_HAZARD: mpfr_div(v, t.f[k], t.S[k], MPFR_RNDN); break;
    default:
        // -log1p(-F) where F is small, so that H keeps its relative accuracy.
        if (mpfr_cmp_d(t.F[k], 0.5) < 0) {
            mpfr_neg(v, t.F[k], MPFR_RNDN);
            mpfr_log1p(v, v, MPFR_RNDN);
        } else {
            mpfr_log(v, t.S[k], MPFR_RNDN);
        }
        mpfr_neg(v, v, MPFR_RNDN);
    }
    if (lg)
        mpfr_log(v, v, MPFR_RNDN);
    mpfr_set(out, v, MPFR_RNDN);
}

// The error of got against the reference r as the tolerances measure it:
// relative on the natural scale, absolute over max(1, |r|) on the log
// scale. On the natural scale a reference below the normal range asks only
// for a result in [0, 2 DBL_MIN]; those points give an error of 0 or Inf.
double error_of(double got, mpfr_srcptr r, int lg)
{
    if (std::isnan(got))
        return INFINITY;
    Big d(exact_ref::out_bits + 64), e(exact_ref::out_bits + 64);
    if (!lg && mpfr_cmp_d(r, DBL_MIN) < 0)
        return got >= 0 && got <= 2 * DBL_MIN ? 0.0 : INFINITY;
    if (std::isinf(got))
        return INFINITY;
    mpfr_sub_d(d, r, got, MPFR_RNDN);
    mpfr_abs(d, d, MPFR_RNDN);
    if (lg) {
        mpfr_abs(e, r, MPFR_RNDN);
        if (mpfr_cmp_ui(e, 1) < 0)
            mpfr_set_ui(e, 1, MPFR_RNDN);
    } else {
        mpfr_set(e, r, MPFR_RNDN);
    }
    mpfr_div(d, d, e, MPFR_RNDN);
    return d.d();
}

// Largest errors of one class of cases, per quantity, with where they were.
struct Worst {
    std::map<std::string, std::pair<double, std::string>> at;
    void note(const std::string &q, double err, const std::string &where)
    {
        auto &w = at[q];
        if (!(err <= w.first) || w.second.empty())
            w = {err, where};
    }
    void print(const char *title) const
    {
        std::printf("[ errors ] %s\n", title);
        for (const auto &kv : at)
            std::printf("[ errors ]   %-6s %.3g  (%s)\n", kv.first.c_str(), kv.second.first, kv.second.second.c_str());
    }
};

struct Case {
    std::string name;
    Coxian c;
    std::vector<double> x;             // points given outright
    std::vector<double> upper_targets; // log S targets, found by crossing()
    std::vector<double> lower_targets; // log F targets
    bool closed = true;                // closed form affordable at every point
    std::vector<double> closed_x;      // else the points of x where it is
    double uniform_cost = 2e7;         // largest (steps * phases) of uniformization
};

std::string describe(const Coxian &c)
{
    char buf[160];
    double lo = *std::min_element(c.rate.begin(), c.rate.end());
    double hi = *std::max_element(c.rate.begin(), c.rate.end());
    std::snprintf(buf, sizeof buf, "n=%zu rates %.3g..%.3g", c.rate.size(), lo, hi);
    std::string s = buf;
    if (c.rate.size() <= 6) {
        s += " rate={";
        for (size_t k = 0; k < c.rate.size(); k++) {
            std::snprintf(buf, sizeof buf, "%s%.17g", k ? "," : "", c.rate[k]);
            s += buf;
        }
        s += "} prob={";
        for (size_t k = 0; k < c.prob.size(); k++) {
            std::snprintf(buf, sizeof buf, "%s%.17g", k ? "," : "", c.prob[k]);
            s += buf;
        }
        s += "}";
    }
    return s;
}

// The reference of one case at its points: every affordable method, each
// pair of them checked to agree to 2^-120 first; the engine is then judged
// against it for every quantity on both scales.
void check_case(const Case &cs, Worst &worst)
{
    const Coxian &c = cs.c;
    std::vector<double> xs = cs.x;
    for (double t : cs.upper_targets) {
        double x = crossing(c, true, t);
        if (std::isfinite(x))
            xs.push_back(x);
    }
    for (double t : cs.lower_targets) {
        double x = crossing(c, false, t);
        if (std::isfinite(x))
            xs.push_back(x);
    }
    ASSERT_FALSE(xs.empty()) << cs.name;
    const size_t nx = xs.size(), n = c.rate.size();
    const double lam = *std::max_element(c.rate.begin(), c.rate.end());
    const bool all_equal = std::all_of(c.rate.begin(), c.rate.end(), [&](double r) { return r == c.rate[0]; });

    Table ref(nx);
    std::vector<int> methods(nx, 0);
    auto merge = [&](const Table &t, const std::vector<size_t> &idx, const char *method) {
        for (size_t m = 0; m < idx.size(); m++) {
            size_t k = idx[m];
            if (methods[k]) {
                double d = std::max({exact_ref::log2_rel_diff(t.f[m], ref.f[k]),
                                     exact_ref::log2_rel_diff(t.F[m], ref.F[k]),
                                     exact_ref::log2_rel_diff(t.S[m], ref.S[k])});
                ASSERT_LT(d, -120) << cs.name << ": reference methods disagree (" << method << ") at x=" << xs[k];
            } else {
                mpfr_set(ref.f[k], t.f[m], MPFR_RNDN);
                mpfr_set(ref.F[k], t.F[m], MPFR_RNDN);
                mpfr_set(ref.S[k], t.S[m], MPFR_RNDN);
            }
            methods[k]++;
        }
    };
    auto subset = [&](const std::vector<size_t> &idx) {
        std::vector<double> v;
        for (size_t k : idx)
            v.push_back(xs[k]);
        return v;
    };
    std::vector<size_t> all, cheap;
    for (size_t k = 0; k < nx; k++) {
        all.push_back(k);
        if (exact_ref::uniformization_steps(lam * xs[k], n) * double(n + 1) <= cs.uniform_cost)
            cheap.push_back(k);
    }
    if (all_equal)
        merge(exact_ref::equal_rates(c.prob, c.rate[0], xs), all, "Erlang sums");
    if (cs.closed) {
        merge(exact_ref::closed_form(c.prob, c.rate, xs), all, "closed form");
    } else if (!cs.closed_x.empty()) {
        std::vector<size_t> some;
        for (size_t k = 0; k < nx; k++)
            if (std::find(cs.closed_x.begin(), cs.closed_x.end(), xs[k]) != cs.closed_x.end())
                some.push_back(k);
        merge(exact_ref::closed_form(c.prob, c.rate, subset(some)), some, "closed form");
    }
    if (!cheap.empty())
        merge(exact_ref::uniformized(c.prob, c.rate, subset(cheap)), cheap, "uniformization");
    if (::testing::Test::HasFatalFailure())
        return;

    for (size_t k = 0; k < nx; k++)
        ASSERT_GE(methods[k], 1) << cs.name << ": no reference at x=" << xs[k];
    // Every case has a point where two methods met.
    ASSERT_TRUE(std::any_of(methods.begin(), methods.end(), [](int m) { return m >= 2; }))
        << cs.name << ": the reference methods never met";

    for (int q : quantities)
        for (int lg = 0; lg <= 1; lg++) {
            std::vector<double> got = run(c, xs, q, lg);
            int shown = 0;
            for (size_t k = 0; k < nx; k++) {
                Big r;
                expected(r, ref, k, q, lg);
                double err = error_of(got[k], r, lg);
                char where[512];
                std::snprintf(where, sizeof where, "%s, %s, x=%.17g, expected %.17g, got %.17g", cs.name.c_str(),
                              describe(c).c_str(), xs[k], r.d(), got[k]);
                worst.note(qname(q, lg), err, where);
                bool ok = err <= (lg ? log_tol : rel_tol) * platform_factor;
                // Where long double is double, the positive series reaches
                // a spread of 1350, not 4000: far in the lower tail of
                // chains of a thousand phases beyond that, F is 1 - S, good
                // to a unit of 1 absolutely (the documented limit), and its
                // log is not checked.
                const bool lower = q == COXIAN_LOWER || q == COXIAN_CUMHAZ;
                if (!ok && LDBL_MANT_DIG < 64 && n >= 1000 && lower)
                    ok = lg || std::fabs(got[k] - r.d()) <= 4 * DBL_EPSILON;
                EXPECT_TRUE(ok || shown >= 3) << qname(q, lg) << " error " << err << ": " << where;
                if (!ok)
                    shown++;
            }
        }
}

std::vector<double> times(double m, std::initializer_list<double> f)
{
    std::vector<double> v;
    for (double t : f)
        v.push_back(m * t);
    return v;
}

const std::vector<double> tails = {std::log(1e-100), std::log(1e-300)};

} // namespace

// ---- The references against each other -------------------------------------

TEST(ExactReference, MethodsAgree)
{
    // The three methods on chains where each applies, to 2^-150; the closed
    // form's tie moving included (Erlang and ties against the exact sums).
    struct row {
        Coxian c;
        std::vector<double> x;
    } rows[] = {
        {{{1}, {2.5}}, {1e-10, 0.3, 4, 40}},
        {{{0.2, 0.3, 0.5}, {1, 2, 3}}, {1e-30, 0.01, 1, 9, 60}},
        {erlang(4, 1.5), {1e-5, 0.5, 3, 30}},
        {{{0.1, 0, 0.4, 0.5}, {7, 7, 7, 7}}, {1e-8, 0.2, 1, 12}},
        {{{0.5, 0.5}, {1, 1 + 1e-12}}, {0.001, 1, 50}},
        {{{0, 0.25, 0.25, 0.5}, {1e-3, 1, 10, 1e3}}, {1e-6, 0.01, 1, 10}},
    };
    for (const row &r : rows) {
        Table u = exact_ref::uniformized(r.c.prob, r.c.rate, r.x);
        mpfr_prec_t bits = 0;
        Table cf = exact_ref::closed_form(r.c.prob, r.c.rate, r.x, 2048, &bits);
        EXPECT_LT(exact_ref::log2_rel_diff(u, cf), -150) << describe(r.c) << " at " << bits << " bits";
        if (std::all_of(r.c.rate.begin(), r.c.rate.end(), [&](double v) { return v == r.c.rate[0]; })) {
            Table e = exact_ref::equal_rates(r.c.prob, r.c.rate[0], r.x);
            EXPECT_LT(exact_ref::log2_rel_diff(u, e), -150) << describe(r.c);
        }
        // F + S = 1.
        for (size_t k = 0; k < r.x.size(); k++) {
            Big s;
            mpfr_add(s, u.F[k], u.S[k], MPFR_RNDN);
            EXPECT_NEAR(s.d(), 1.0, 1e-60);
        }
    }
    // Erlang(3, 2) at x = 1: S = e^-2 (1 + 2 + 2), f = 2 e^-2 2^2 / 2.
    Coxian e3 = erlang(3, 2);
    Table u = exact_ref::uniformized(e3.prob, e3.rate, {1.0});
    Big want;
    mpfr_set_si(want, -2, MPFR_RNDN);
    mpfr_exp(want, want, MPFR_RNDN);
    mpfr_mul_ui(want, want, 5, MPFR_RNDN);
    EXPECT_LT(exact_ref::log2_rel_diff(u.S[0], want), -200);
    mpfr_mul_ui(want, want, 4, MPFR_RNDN);
    mpfr_div_ui(want, want, 5, MPFR_RNDN);
    EXPECT_LT(exact_ref::log2_rel_diff(u.f[0], want), -200);
}

// ---- Accuracy by class of chain ---------------------------------------------

TEST(Exact, Exponential)
{
    Worst worst;
    Case cs;
    cs.name = "Exp(1)";
    cs.c = {{1}, {1}};
    cs.x = {1e-300, 1e-100, 1e-20, 1e-8, 0.125, 0.5, 1, 2, 10, 100, 690, 700, 745, 800, 1e3, 1e4, 1e5};
    check_case(cs, worst);
    cs.name = "Exp(3.7e5)";
    cs.c = {{1}, {3.7e5}};
    cs.x = times(1 / 3.7e5, {1e-250, 1e-12, 0.3, 1, 30, 700, 1e4});
    check_case(cs, worst);
    worst.print("exponential");
}

namespace {

// Exp(lam) at x: h = lam, H = lam x, log S = -lam x, log f = log lam - lam x,
// out to x where S and f have long underflowed; the hazard and the
// cumulative hazard must come out of the scaled values whole.
void check_exponential(double lam, double x)
{
    Coxian c{{1}, {lam}};
    Big lamx(200), want(200);
    mpfr_set_d(lamx, lam, MPFR_RNDN);
    mpfr_mul_d(lamx, lamx, x, MPFR_RNDN);
    const std::string at = "Exp(" + std::to_string(lam) + ") at x=" + std::to_string(x);
    EXPECT_NEAR(run1(c, x, COXIAN_HAZARD, 0), lam, rel_tol * lam) << at;
    EXPECT_NEAR(run1(c, x, COXIAN_CUMHAZ, 0), lamx.d(), rel_tol * lamx.d()) << at;
    EXPECT_NEAR(run1(c, x, COXIAN_UPPER, 1), -lamx.d(), log_tol * std::max(1.0, lamx.d())) << at;
    mpfr_set_d(want, lam, MPFR_RNDN);
    mpfr_log(want, want, MPFR_RNDN);
    mpfr_sub(want, want, lamx, MPFR_RNDN);
    EXPECT_NEAR(run1(c, x, COXIAN_DENSITY, 1), want.d(), log_tol * std::max(1.0, std::fabs(want.d()))) << at;
    EXPECT_NEAR(run1(c, x, COXIAN_HAZARD, 1), std::log(lam), log_tol * std::max(1.0, std::fabs(std::log(lam)))) << at;
}

} // namespace

TEST(Exact, ExponentialKnownValues)
{
    struct row {
        double lam, x;
    } rows[] = {{1, 0.5}, {1, 30}, {1, 745}, {1, 1e4}, {1, 1e5}, {2.5, 1e-310}, {1e-6, 3e8}, {1e6, 1e3}};
    for (const row &r : rows)
        check_exponential(r.lam, r.x);
}

TEST(ExactHugeNodes, ExponentialKnownValues)
{
    // The same where rate * x is 1e15 and beyond, up to the largest double.
    struct row {
        double lam, x;
    } rows[] = {{1e6, 1e9}, {1, 1e300}, {0.5, DBL_MAX}};
    for (const row &r : rows)
        check_exponential(r.lam, r.x);
}

TEST(Exact, Erlang)
{
    Worst worst;
    struct row {
        int k;
        double lam;
        bool closed;
    } rows[] = {{2, 1, true}, {5, 3.7, true}, {12, 1e-3, true}, {30, 1, false}, {200, 0.25, false}, {1000, 1, false}};
    for (const row &r : rows) {
        Case cs;
        cs.name = "Erlang(" + std::to_string(r.k) + "," + std::to_string(r.lam) + ")";
        cs.c = erlang(r.k, r.lam);
        double m = r.k / r.lam;
        cs.x = times(m, {1e-3, 0.05, 0.3, 0.7, 1, 1.3, 3});
        cs.upper_targets = tails;
        cs.lower_targets = tails;
        if (r.k <= 30) {
            cs.upper_targets.push_back(-1e3);
            cs.upper_targets.push_back(-1e4);
            cs.lower_targets.push_back(-1e3);
            cs.lower_targets.push_back(-1e4);
        }
        if (r.k <= 5)
            cs.upper_targets.push_back(-1e5);
        cs.closed = r.closed;
        cs.uniform_cost = r.k >= 1000 ? 8e6 : 2e7;
        check_case(cs, worst);
    }
    worst.print("Erlang");
}

TEST(Exact, EqualRatesLowerTail)
{
    // Equal rates with stops on the way, from the far lower tail to F near
    // 1/2: F's chain is the node 0 beside n tied nodes, whose positive
    // series is summed once for the last prefix and by its recurrence down
    // to the first; checked against the exact Erlang sums.
    Worst worst;
    std::mt19937_64 gen(5);
    std::uniform_real_distribution<double> unif(0.0, 1.0);
    struct row {
        int k;
        double lam;
        int every; // a stop every so many phases, and at the last
    } rows[] = {{3, 2.0, 1}, {50, 85.0, 7}, {200, 340.0, 3}, {1000, 1700.0, 50}, {1000, 0.5, 1}};
    for (const row &r : rows) {
        std::vector<double> w(static_cast<size_t>(r.k), 0.0);
        for (int j = 0; j < r.k; j++)
            if ((j + 1) % r.every == 0)
                w[static_cast<size_t>(j)] = unif(gen);
        w.back() += 0.5;
        Case cs;
        cs.name = "equal rates, " + std::to_string(r.k) + " phases, a stop every " + std::to_string(r.every);
        cs.c = {normalised(w), std::vector<double>(static_cast<size_t>(r.k), r.lam)};
        cs.x = {0.5 / r.lam, 5 / r.lam};
        cs.lower_targets = {std::log(0.3), std::log(1e-10), std::log(1e-100), std::log(1e-300), -1500};
        cs.closed = false;
        check_case(cs, worst);
    }
    worst.print("equal rates, lower tail");
}

TEST(Exact, ClustersOfCloseRates)
{
    // Rates 1, 1+g, 1+2g, ... next to two distant ones, at relative gaps g
    // from 1e-2 down to 1e-15, and exact ties among other rates.
    Worst worst;
    for (double g : {1e-2, 1e-4, 1e-6, 1e-8, 1e-10, 1e-12, 1e-14, 1e-15}) {
        for (int size : {2, 5}) {
            Case cs;
            char name[64];
            std::snprintf(name, sizeof name, "cluster of %d at gap %g", size, g);
            cs.name = name;
            std::vector<double> rate = {0.3};
            for (int k = 0; k < size; k++)
                rate.push_back(1 + k * g);
            rate.push_back(6);
            std::vector<double> w(rate.size(), 1.0);
            w[0] = 0.5;
            w[1] = 0;
            cs.c = {normalised(w), rate};
            double m = mean(cs.c);
            cs.x = times(m, {1e-4, 0.1, 0.5, 1, 2, 5});
            cs.upper_targets = tails;
            cs.upper_targets.push_back(-1e3);
            cs.lower_targets = tails;
            check_case(cs, worst);
        }
    }
    struct row {
        const char *name;
        std::vector<double> rate, w;
    } rows[] = {
        {"ties 2,2,2 0.5,0.5 7", {2, 2, 2, 0.5, 0.5, 7}, {0.1, 0.2, 0, 0.3, 0, 0.4}},
        {"ties interleaved", {3, 1, 3, 1, 3, 1}, {0, 0.2, 0, 0.3, 0, 0.5}},
        {"tie with near neighbours", {1, 1, 1 + 1e-13, 1 - 1e-13, 1, 2}, {0.2, 0, 0.2, 0, 0.3, 0.3}},
        {"nine ties", {5, 5, 5, 5, 5, 5, 5, 5, 5}, {0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.2}},
    };
    for (const row &r : rows) {
        Case cs;
        cs.name = r.name;
        cs.c = {normalised(r.w), r.rate};
        cs.x = times(mean(cs.c), {1e-4, 0.1, 0.5, 1, 2, 5});
        cs.upper_targets = tails;
        cs.upper_targets.push_back(-1e3);
        cs.upper_targets.push_back(-1e4);
        cs.lower_targets = tails;
        check_case(cs, worst);
    }
    {
        // Three runs of equal rates far apart (a fuzzer's find): 64 phases,
        // the first possible stop after the 57th, rates times x from 21 to
        // 6636. The grouped sums cancel by 6.6e14 there, and f was once
        // taken from them ten orders of magnitude too large.
        const double a = 0.20610162229043744, b = 47.505675235353031, c = 0.15124725453106233;
        std::vector<double> rate = {a, a, a, a, b, c, c, c, b, b};
        rate.resize(64, c);
        std::vector<double> w(64, 0.0);
        const double tail_w[] = {0.25241659530396365, 0.11129273698196589, 0.24292288190103689,
                                 2.2081815166182691e-14, 0.067676667624375297, 2.3861096525026032e-14,
                                 0.32569111818861229};
        std::copy(tail_w, tail_w + 7, w.begin() + 57);
        Case cs;
        cs.name = "three far runs of ties, 64 phases";
        cs.c = {normalised(w), rate};
        cs.x = {139.67528359017882, 0.5 * mean(cs.c), mean(cs.c), 2 * mean(cs.c)};
        cs.lower_targets = tails;
        check_case(cs, worst);
    }
    worst.print("close and equal rates");
}

TEST(Exact, LowerTailNearZero)
{
    // F near 0 from its power series: a first stop of weight 1e-200 that
    // gives way to the second phase at x = 1e-200; chains of 64 phases (the
    // longest the series takes) and 65 (beyond it) at largest rate * x on
    // either side of 4, where the series ends; ties and a power-of-2
    // largest rate, where the rates scale exactly; and a mixture whose
    // series terms cancel by the most, at rate * x just below 4.
    Worst worst;
    auto geometric = [](int n, double r0, double q) {
        std::vector<double> r(static_cast<size_t>(n));
        for (int k = 0; k < n; k++)
            r[static_cast<size_t>(k)] = r0 * std::pow(q, k);
        return r;
    };
    struct row {
        const char *name;
        std::vector<double> rate, w;
        std::vector<double> rate_x; // largest rate * x at the points
    } rows[] = {
        {"tiny first stop", {1, 2, 0.5}, {1e-200, 1, 1}, {1e-250, 1e-200, 1e-150, 1e-8, 0.1, 1, 3.99}},
        {"64 phases", geometric(64, 4, 0.95), std::vector<double>(64, 1.0), {1e-6, 0.1, 1, 3.99, 4.01}},
        {"65 phases", geometric(65, 4, 0.95), std::vector<double>(65, 1.0), {1e-6, 0.1, 1, 3.99, 4.01}},
        {"ties, rate 2", {2, 2, 2, 1, 1}, {0, 0.3, 0, 0.2, 0.5}, {1e-300, 1e-5, 0.25, 0.5, 2, 3.99, 4}},
        {"fast first, slow rest", {8, 1, 1, 1}, {0.9, 0, 0, 0.1}, {1e-3, 0.5, 2, 3.99}},
    };
    for (const row &r : rows) {
        Case cs;
        cs.name = std::string("near 0, ") + r.name;
        cs.c = {normalised(r.w), r.rate};
        const double lam = *std::max_element(r.rate.begin(), r.rate.end());
        for (double a : r.rate_x)
            cs.x.push_back(a / lam);
        cs.lower_targets = {std::log(1e-20), std::log(1e-300)};
        check_case(cs, worst);
    }
    worst.print("distribution function near 0");
}

TEST(Exact, SpreadRates)
{
    // Rates over 1e-6 .. 1e6, rising, falling and shuffled along the chain.
    Worst worst;
    std::vector<double> up = {1e-6, 1e-4, 1e-2, 1, 1e2, 1e4, 1e6};
    std::vector<double> down(up.rbegin(), up.rend());
    std::vector<double> mixed = {1e2, 1e-6, 1e6, 1, 1e-3, 1e4, 3e-5, 0.07};
    struct row {
        const char *name;
        std::vector<double> rate;
        bool stop_everywhere;
    } rows[] = {{"rising", up, true},   {"rising, last only", up, false}, {"falling", down, true},
                {"falling, last only", down, false}, {"shuffled", mixed, true}};
    for (const row &r : rows) {
        Case cs;
        cs.name = std::string("spread ") + r.name;
        std::vector<double> w(r.rate.size(), r.stop_everywhere ? 1.0 : 0.0);
        w.back() = 1;
        cs.c = {normalised(w), r.rate};
        cs.x = {1e-12, 1e-9, 1e-6, 1e-3, 1, 1e3, 1e6, 3e6};
        cs.lower_targets = tails;
        cs.lower_targets.push_back(-1e3);
        check_case(cs, worst);
    }
    worst.print("rates spread over 12 orders");
}

TEST(ExactHugeNodes, SpreadFarTail)
{
    // The upper tails of chains whose rates * x reach 1e12 and beyond: a
    // spread chain where the slowest phase alone sets S (down to e^-1e5),
    // and a fast exponential at x = 1e9.
    Worst worst;
    std::vector<double> up = {1e-6, 1e-4, 1e-2, 1, 1e2, 1e4, 1e6};
    Case cs;
    cs.name = "spread rising, far upper tail";
    cs.c = {normalised(std::vector<double>(up.size(), 1.0)), up};
    cs.x = {1e-3, 1e7, 1e8, 2.3e8, 6.9e8, 1e9, 1e11};
    check_case(cs, worst);
    cs.name = "Exp(1e6) at rate * x = 1e15";
    cs.c = {{1}, {1e6}};
    cs.x = {1e9};
    check_case(cs, worst);
    worst.print("huge rate * x");
}

TEST(Exact, LongChains)
{
    // n up to 1000: uniformization at points of moderate rate * x, the
    // closed form at a few points of a chain of a hundred.
    Worst worst;
    std::mt19937_64 gen(1000);
    std::uniform_real_distribution<double> near1(0.5, 2.0);
    {
        Case cs;
        cs.name = "n=1000, rates in [0.5, 2], stopping anywhere";
        std::vector<double> rate(1000), w(1000);
        for (size_t k = 0; k < rate.size(); k++) {
            rate[k] = near1(gen);
            w[k] = k % 7 == 0 ? near1(gen) : 0;
        }
        cs.c = {normalised(w), rate};
        cs.x = {1e-3, 0.5, 3, 30, 100, 300, 800};
        cs.lower_targets = tails;
        cs.closed = false;
        cs.closed_x = {800};
        cs.uniform_cost = 1.2e7;
        check_case(cs, worst);
    }
    {
        Case cs;
        cs.name = "n=1000, rates log-uniform in [1e-2, 1e2], last only";
        std::uniform_real_distribution<double> le(std::log(1e-2), std::log(1e2));
        std::vector<double> rate(1000), w(1000, 0.0);
        for (double &v : rate)
            v = std::exp(le(gen));
        w.back() = 1;
        cs.c = {w, rate};
        cs.x = {1e-3, 0.05, 1, 30};
        cs.closed = false;
        cs.closed_x = {30};
        // Uniformization reaches x = 30 (rate * x up to 3000), where the
        // closed form also runs: the two references meet there.
        cs.uniform_cost = 9e6;
        check_case(cs, worst);
    }
    {
        Case cs;
        cs.name = "n=100, rates log-uniform in [1e-3, 1e3]";
        std::uniform_real_distribution<double> le(std::log(1e-3), std::log(1e3));
        std::vector<double> rate(100), w(100);
        for (size_t k = 0; k < rate.size(); k++) {
            rate[k] = std::exp(le(gen));
            w[k] = near1(gen);
        }
        cs.c = {normalised(w), rate};
        cs.x = {1e-3, 1, 100, 3000};
        cs.upper_targets = {std::log(1e-300)};
        cs.uniform_cost = 4e6;
        check_case(cs, worst);
    }
    worst.print("long chains");
}

TEST(Exact, LowerTailOfChainsThatStartSlow)
{
    // Chains whose rates rise along them, slow phases first and phases
    // thousands to 10^12 times faster after them: in the lower tail the
    // sums over all the nodes cancel (F of a 128-phase chain was 2.5e-8
    // off there), and F comes from the slow phases' series and the phase
    // probabilities of the fast rest. Stops at random phases and at the
    // last only, from a twentieth of the mean up to F = 0.2; near the top
    // of that range the tail of fast phases weighs most.
    Worst worst;
    std::mt19937_64 gen(23);
    std::uniform_real_distribution<double> unif(0.0, 1.0);
    struct row {
        int n;
        double ratio;
        bool last_only;
    } rows[] = {{32, 2.0, false}, {64, 1.25, false}, {128, 1.25, false}, {64, 1.25, true},
                {128, 1.1, false}, {48, 1.5, true}};
    for (const row &r : rows) {
        std::vector<double> rate(static_cast<size_t>(r.n)), w(static_cast<size_t>(r.n), 0.0);
        for (int k = 0; k < r.n; k++) {
            rate[static_cast<size_t>(k)] = 1.1 * std::pow(r.ratio, k);
            if (!r.last_only)
                w[static_cast<size_t>(k)] = unif(gen);
        }
        w.back() += 0.2;
        Case cs;
        char name[96];
        std::snprintf(name, sizeof name, "%d phases, rates 1.1 * %g^k, %s", r.n, r.ratio,
                      r.last_only ? "stop at the last" : "stops anywhere");
        cs.name = name;
        cs.c = {normalised(w), rate};
        double mean = 0.0, head = 1.0;
        for (int k = 0; k < r.n; k++) {
            mean += head / rate[static_cast<size_t>(k)];
            head -= cs.c.prob[static_cast<size_t>(k)];
        }
        // uniformization meets the closed form where the largest rate
        // times x is 1000; elsewhere it runs to 10^12 and only the closed
        // form is affordable
        cs.x = {mean / 20, mean / 8, mean / 4, 1000 / rate.back()};
        cs.lower_targets = {std::log(0.2), std::log(1e-3), std::log(1e-30)};
        cs.uniform_cost = 3e6;
        check_case(cs, worst);
    }
    worst.print("lower tail of chains that start slow");
}

TEST(Exact, LongChainsOfClusteredRates)
{
    // Points where the methods' own error measures once let a wrong value
    // through: the extended grouped sums, whose groups' factors were
    // doubles (f 7.7e-11 off); sums of up to 10^4 units of growth taken as
    // they stood; clusters far below the rest that cancel as groups;
    // Taylor series cut short beside many close nodes. Every quantity on
    // both scales, at the point found and where the largest rate times x
    // is 1000, where uniformization is cheap and meets the closed form.
    Worst worst;
    for (const LongChainCase &lc : long_chain_cases) {
        Case cs;
        cs.name = lc.what;
        cs.c = {expand_runs(lc.prob), expand_runs(lc.rate)};
        const double rmax = *std::max_element(cs.c.rate.begin(), cs.c.rate.end());
        cs.x = {lc.x, 1000 / rmax};
        cs.uniform_cost = 3e6;
        check_case(cs, worst);
    }
    worst.print("long chains of clustered and spread rates");
}

TEST(Exact, RandomCoxians)
{
    // A differential test: chains of 1 to 24 phases with rates log-uniform
    // over 1e-3 .. 1e3, some tied or nearly tied, probabilities with zeros,
    // at points spread around the mean.
    Worst worst;
    std::mt19937_64 gen(20240607);
    std::uniform_real_distribution<double> unit(0, 1);
    for (int trial = 0; trial < 40; trial++) {
        int n = 1 + static_cast<int>(unit(gen) * 24);
        std::vector<double> rate(static_cast<size_t>(n)), w(static_cast<size_t>(n));
        for (int k = 0; k < n; k++) {
            double u = unit(gen);
            if (k > 0 && u < 0.15)
                rate[k] = rate[k - 1]; // a tie
            else if (k > 0 && u < 0.3)
                rate[k] = rate[k - 1] * (1 + std::pow(10.0, -3 - 12 * unit(gen))); // a near tie
            else
                rate[k] = std::exp(std::log(1e-3) + unit(gen) * std::log(1e6));
            w[k] = unit(gen) < 0.3 ? 0 : unit(gen);
        }
        w[static_cast<size_t>(n) - 1] += 0.01;
        Case cs;
        cs.name = "random #" + std::to_string(trial);
        cs.c = {normalised(w), rate};
        double m = mean(cs.c);
        for (int k = 0; k < 5; k++)
            cs.x.push_back(m * std::exp(std::log(1e-4) + unit(gen) * std::log(1e6)));
        if (trial % 4 == 0) {
            cs.upper_targets = {std::log(1e-300)};
            cs.lower_targets = {std::log(1e-300)};
        }
        cs.uniform_cost = 2e6;
        check_case(cs, worst);
        if (HasFatalFailure())
            return;
    }
    worst.print("random Coxians");
}

// Where the largest rate times x is at most 512, f, S and F are Poisson
// mixtures over the steps of the chain at a uniform rate L (the power of 2
// at or above the largest rate), summed to L x plus some terms. Each step's share
// of mass that stays, 1 - rate/L, is not a double in general; rounded, it
// would err the same way at every step (a stiff pair lost 7e-15 on S that
// way, far inside the general tolerance), so these points are held to a
// few units. The table: rates at and just above a power of 2, a stiff pair
// that stays long in its first phase, near ties, a long close chain.
TEST(Exact, FewStepsAtTheUniformRate)
{
    struct Row {
        const char *name;
        std::vector<double> w, rate;
    };
    std::vector<double> geo8, close40, w40;
    for (int k = 0; k < 8; ++k)
        geo8.push_back(std::pow(4.0, 1 - k / 7.0));
    for (int k = 0; k < 40; ++k) {
        close40.push_back(1.0 + k / 40.0);
        w40.push_back(k % 3 == 0 ? 1.0 : 0.0);
    }
    const std::vector<Row> rows = {
        {"geo 4..1, 8 phases", std::vector<double>(8, 1.0), geo8},
        {"just above a power of 2", {1, 1, 2}, {2.0000000001, 0.7, 1.3}},
        {"stiff pair, last only", {0, 1}, {0x1.4aec265a1a61dp-5, 0x1.824177bf1efe6p+1}},
        {"near ties with a fast one", {0.2, 0, 0, 0.3, 0.5}, {3, 3 * (1 + 1e-9), 3 * (1 + 2e-9), 0.5, 0.5 * (1 + 1e-9)}},
        {"40 phases in [1, 2)", w40, close40},
    };
    // L x up to 128 (sums of up to 244 terms), and on to 512 (731 terms),
    // where the roundings of more steps add up
    const std::vector<double> short_t = {0.01, 0.4, 1.0, 3.0, 9.5, 20.0, 33.3, 50.0, 64.0, 80.0, 99.0, 115.0, 127.5};
    const std::vector<double> long_t = {150.0, 222.2, 300.0, 410.0, 511.5};
    for (int part = 0; part < 2; ++part) {
        Worst worst;
        for (const Row &r : rows) {
            Case cs;
            cs.name = r.name;
            cs.c = {normalised(r.w), r.rate};
            const double top = *std::max_element(r.rate.begin(), r.rate.end());
            const double L = std::ldexp(1.0, std::ilogb(top) + (std::ldexp(1.0, std::ilogb(top)) == top ? 0 : 1));
            for (double t : part == 0 ? short_t : long_t)
                cs.x.push_back(t / L);
            check_case(cs, worst);
            if (HasFatalFailure())
                return;
        }
        worst.print(part == 0 ? "few steps at the uniform rate" : "more steps at the uniform rate");
        const double bound = (part == 0 ? 16 : 64) * DBL_EPSILON * platform_factor;
        for (const auto &kv : worst.at)
            EXPECT_LE(kv.second.first, bound) << kv.first << " at " << kv.second.second;
    }
}

// ---- Points outside the bulk -------------------------------------------------

namespace {

// got is want: the same infinity or zero, or a finite value within a few
// rounding units.
void expect_value(double got, double want, const std::string &what)
{
    if (want == 0 || std::isinf(want))
        EXPECT_EQ(got, want) << what;
    else
        EXPECT_NEAR(got, want, 4 * DBL_EPSILON * std::max(1.0, std::fabs(want))) << what;
}

} // namespace

// Chains whose uniform rate takes from 600 to 20000 steps to x: the mixture
// about the mode of the Poisson weights, on its own against the reference
// (it must answer at each of these points, in the body of the distribution
// and in both tails down to 1e-30), and the engine as a whole there.
TEST(Exact, ManyStepsAtTheUniformRate)
{
    struct Row {
        const char *name;
        std::vector<double> w, rate;
    };
    std::vector<double> geo32, w32, spread64, w64;
    for (int k = 0; k < 32; ++k) {
        geo32.push_back(1.1 * std::pow(1.25, k));
        w32.push_back(1.0 + (k * 7) % 5);
    }
    for (int k = 0; k < 64; ++k) {
        spread64.push_back(10.0 * std::pow(100.0, -k / 63.0));
        w64.push_back(k % 4 == 3 ? 1.0 : 0.0);
    }
    std::vector<double> erlang_w(200, 0.0);
    erlang_w.back() = 1.0;
    const std::vector<Row> rows = {
        {"geometric 1.1 * 1.25^k, 32 phases", w32, geo32},
        {"Erlang 200 at rate 300", erlang_w, std::vector<double>(200, 300.0)},
        {"64 phases log-evenly from 10 to 0.1", w64, spread64},
        {"near ties with a fast one", {0.2, 0, 0, 0.3, 0.5}, {3, 3 * (1 + 1e-9), 3 * (1 + 2e-9), 0.5, 0.5 * (1 + 1e-9)}},
    };
    const std::vector<double> steps_to_x = {600.0, 700.3, 1500.5, 2048.0, 4000.0, 8190.5, 20000.5};
    Worst worst, own;
    for (const Row &r : rows) {
        Case cs;
        cs.name = r.name;
        cs.c = {normalised(r.w), r.rate};
        const int n = static_cast<int>(r.rate.size());
        const double top = *std::max_element(r.rate.begin(), r.rate.end());
        const double L = std::ldexp(1.0, std::ilogb(top) + (std::ldexp(1.0, std::ilogb(top)) == top ? 0 : 1));
        for (double t : steps_to_x)
            cs.x.push_back(t / L);
        // the closed form at two points, where it meets uniformization
        cs.closed = false;
        cs.closed_x = {cs.x[0], cs.x[2]};
        // the method alone: f, S and, where S >= 1/2, F
        std::vector<double> flow(n), upper(n), lower(n + 1, 0.0);
        double acc = 0;
        for (int k = n - 1; k >= 0; --k) {
            acc += cs.c.prob[k];
            upper[k] = acc;
            flow[k] = cs.c.prob[k] * r.rate[k];
        }
        acc = 0;
        for (int k = 0; k < n; ++k) {
            acc += cs.c.prob[k];
            lower[k + 1] = acc;
        }
        exact::poisson_mode mode;
        exact::poisson_mode_prepare(mode, r.rate.data(), n, flow.data(), upper.data(), lower.data(), true);
        ASSERT_EQ(mode.state, exact::MODE_USABLE) << r.name;
        exact::poisson_mode_wide wide;
        exact::poisson_mode_prepare(wide, r.rate.data(), n, flow.data(), upper.data(), lower.data(), true);
        const exact_ref::Table ref = exact_ref::uniformized(cs.c.prob, r.rate, cs.x);
        for (size_t k = 0; k < cs.x.size(); ++k) {
            exact::xd f, S, F{0.0, 0};
            bool have_F = false;
            unsigned long long steps = 0;
            const double S_ref = mpfr_get_d(ref.S[k], MPFR_RNDN), F_ref = mpfr_get_d(ref.F[k], MPFR_RNDN);
            if (!(S_ref >= 1e-30 && F_ref >= 1e-30))
                continue;
            // in double up to 8192 steps, in long double beyond where it is wider
            const bool in_double = steps_to_x[k] <= exact::MODE_MAX_LAMBDA;
            if (!in_double && !exact::MODE_HAS_WIDE)
                continue;
            ASSERT_TRUE(in_double ? exact::poisson_mode_at(f, S, F, have_F, mode, cs.x[k], steps)
                                  : exact::poisson_mode_at(f, S, F, have_F, wide, cs.x[k], steps))
                << r.name << ": the mixture about the mode declined Lambda x = " << steps_to_x[k];
            char where[256];
            std::snprintf(where, sizeof where, "%s, Lambda x = %g", r.name, steps_to_x[k]);
            own.note("f", error_of(exact::xd_value(f), ref.f[k], 0), where);
            own.note("S", error_of(exact::xd_value(S), ref.S[k], 0), where);
            EXPECT_EQ(have_F, S_ref >= 0.5) << where;
            if (have_F)
                own.note("F", error_of(exact::xd_value(F), ref.F[k], 0), where);
        }
        check_case(cs, worst);
        if (HasFatalFailure())
            return;
    }
    own.print("the mixture about the mode, on its own");
    worst.print("many steps at the uniform rate");
    const double bound = 64 * DBL_EPSILON * platform_factor;
    for (const auto &kv : own.at)
        EXPECT_LE(kv.second.first, bound) << kv.first << " at " << kv.second.second;
    for (const auto &kv : worst.at)
        EXPECT_LE(kv.second.first, bound) << kv.first << " at " << kv.second.second;
}

TEST(Exact, SpecialPoints)
{
    // x < 0: f = h = F = H = 0, S = 1; x = 0: f = h = prob[0] rate[0];
    // x = Inf: f = 0, F = 1, S = 0, H = Inf; NaN gives NaN.
    const double nan = NAN, inf = INFINITY;
    for (const Coxian &c : {Coxian{{0.25, 0.75}, {2, 3}}, Coxian{{0, 1}, {2, 3}}, erlang(50, 1.0)}) {
        const double f0 = c.prob[0] * c.rate[0];
        struct row {
            double x;
            double f, F, S, h, H;
        } rows[] = {
            {-1, 0, 0, 1, 0, 0},        {-1e300, 0, 0, 1, 0, 0}, {-inf, 0, 0, 1, 0, 0},
            {-denorm_min, 0, 0, 1, 0, 0}, {0, f0, 0, 1, f0, 0}, {-0.0, f0, 0, 1, f0, 0},
            {inf, 0, 1, 0, nan, inf},
        };
        for (const row &r : rows) {
            const double want[] = {0, r.f, r.F, r.S, r.h, r.H};
            for (int q : quantities) {
                if (std::isnan(want[q]))
                    continue; // the hazard at Inf is left open
                std::string what = describe(c) + " x=" + std::to_string(r.x) + " " + qname(q, 0);
                expect_value(run1(c, r.x, q, 0), want[q], what);
                expect_value(run1(c, r.x, q, 1), std::log(want[q]), what + " (log)");
            }
        }
        for (int q : quantities)
            for (int lg = 0; lg <= 1; lg++)
                EXPECT_TRUE(std::isnan(run1(c, nan, q, lg))) << qname(q, lg);
    }
}

namespace {

// At every point every result is a number in range: 0 <= F, S <= 1,
// f, h, H >= 0, logs of F and S at most 0.
void check_in_range(const std::vector<double> &xs)
{
    for (const Coxian &c : {Coxian{{0.25, 0.75}, {2, 3}}, Coxian{{0, 0, 1}, {1e-6, 1, 1e6}}, erlang(200, 1.0)}) {
        for (int q : quantities)
            for (int lg = 0; lg <= 1; lg++) {
                std::vector<double> got = run(c, xs, q, lg);
                for (size_t k = 0; k < xs.size(); k++) {
                    double v = got[k];
                    std::string what = describe(c) + " x=" + std::to_string(xs[k]) + " " + qname(q, lg);
                    EXPECT_FALSE(std::isnan(v)) << what;
                    const bool tail = q == COXIAN_LOWER || q == COXIAN_UPPER;
                    if (lg && tail) {
                        EXPECT_LE(v, 0.0) << what;
                    }
                    if (!lg) {
                        EXPECT_GE(v, 0.0) << what;
                        if (tail) {
                            EXPECT_LE(v, 1.0) << what;
                        }
                    }
                }
            }
    }
}

} // namespace

TEST(Exact, TinyPointsStayInRange) { check_in_range({denorm_min, 1e-310, DBL_MIN, 1e-200}); }

TEST(ExactHugeNodes, HugePointsStayInRange) { check_in_range({1e200, 1e300, DBL_MAX}); }

TEST(Exact, PointsAreIndependent)
{
    // A point's result must not depend on the other points of the call or
    // their order: every point of a call, alone, gives the same bits.
    std::mt19937_64 gen(3);
    std::uniform_real_distribution<double> u(0.5, 2.0);
    Coxian wide;
    for (int k = 0; k < 300; k++)
        wide.rate.push_back(u(gen));
    wide.prob = normalised(std::vector<double>(300, 1.0));
    const Coxian chains[] = {erlang(1000, 1.0), wide, Coxian{{0.2, 0.3, 0.5}, {1e-6, 1, 1e6}},
                             Coxian{{0.5, 0, 0.5}, {1, 1 + 1e-12, 1 + 2e-12}}};
    for (const Coxian &c : chains) {
        double m = mean(c);
        std::vector<double> xs = times(m, {1e-3, 0.65, 0.7, 3, 0.05, 1, 1.3, 0.3, 1e-9, 0.69});
        xs.push_back(0);
        for (int q : quantities)
            for (int lg = 0; lg <= 1; lg++) {
                std::vector<double> together = run(c, xs, q, lg);
                for (size_t k = 0; k < xs.size(); k++) {
                    double alone = run1(c, xs[k], q, lg);
                    EXPECT_EQ(0, std::memcmp(&alone, &together[k], sizeof(double)))
                        << describe(c) << " " << qname(q, lg) << " at x=" << xs[k] << ": alone " << alone
                        << ", among others " << together[k];
                }
            }
    }
}

TEST(Exact, BuildsGiveTheSameBits)
{
    // The build for processors with fused multiply-add rounds every
    // operation as the other build does, so the two give the same bits on
    // every path: ties, near ties, spreads wide enough for the extended
    // preparation, chains past the expansion's and the lower series' reach,
    // points from the smallest double to the far tail.
#if EXACT_BUILDS_FMA
    if (!__builtin_cpu_supports("fma"))
        GTEST_SKIP() << "this processor has no fused multiply-add";
    std::mt19937_64 gen(20261222);
    std::uniform_real_distribution<double> unit(0, 1);
    long compared = 0;
    for (int trial = 0; trial < 300; trial++) {
        const int n = trial % 20 == 0 ? 60 + static_cast<int>(unit(gen) * 40) : 1 + static_cast<int>(unit(gen) * 40);
        const double decades = trial % 3 == 0 ? 12 : trial % 3 == 1 ? 2 : 0.3;
        std::vector<double> rate(static_cast<size_t>(n)), w(static_cast<size_t>(n));
        for (int k = 0; k < n; k++) {
            const double u = unit(gen);
            if (k > 0 && u < 0.2)
                rate[k] = rate[k - 1];
            else if (k > 0 && u < 0.35)
                rate[k] = rate[k - 1] * (1 + std::pow(10.0, -2 - 13 * unit(gen)));
            else
                rate[k] = std::pow(10.0, decades * (unit(gen) - 0.5));
            w[k] = unit(gen) < 0.3 ? 0 : unit(gen);
        }
        w[static_cast<size_t>(n) - 1] += 0.01;
        const Coxian c{normalised(w), rate};
        const double m = mean(c);
        std::vector<double> xs;
        for (int k = 0; k < 12; k++)
            xs.push_back(m * std::pow(10.0, -6 + 8 * unit(gen)));
        xs.insert(xs.end(), {m * 1e-250, m * 60, m * 3000, denorm_min});
        const long nx = static_cast<long>(xs.size());
        for (int q : quantities)
            for (int lg = 0; lg <= 1; lg++) {
                std::vector<double> plain(xs.size()), fma(xs.size());
                ASSERT_EQ(COXIAN_OK, exact::plain::evaluate(plain.data(), xs.data(), nx, c.prob.data(),
                                                            c.rate.data(), n, q, lg, nullptr, nullptr, nullptr));
                ASSERT_EQ(COXIAN_OK, exact::with_fma::evaluate(fma.data(), xs.data(), nx, c.prob.data(),
                                                               c.rate.data(), n, q, lg, nullptr, nullptr, nullptr));
                for (size_t k = 0; k < xs.size(); k++, compared++)
                    ASSERT_EQ(0, std::memcmp(&plain[k], &fma[k], sizeof(double)))
                        << describe(c) << " " << qname(q, lg) << " at x=" << xs[k] << ": " << plain[k]
                        << " without fused multiply-add, " << fma[k] << " with";
            }
    }
    std::printf("    %ld values compared\n", compared);
#else
    GTEST_SKIP() << "this build has one variant of the engine";
#endif
}

TEST(Exact, InPlaceAndEmpty)
{
    // out may be x itself; n = 0 is a call that does nothing.
    Coxian c{{0.2, 0.3, 0.5}, {1, 1, 4}};
    std::vector<double> xs = {0, 0.01, 0.5, 2, 40, -3};
    for (int q : quantities)
        for (int lg = 0; lg <= 1; lg++) {
            std::vector<double> want = run(c, xs, q, lg), buf = xs;
            ASSERT_EQ(coxian_exact(buf.data(), buf.data(), static_cast<long>(buf.size()), c.prob.data(),
                                   c.rate.data(), 3, q, lg, nullptr, nullptr),
                      COXIAN_OK);
            EXPECT_EQ(0, std::memcmp(buf.data(), want.data(), want.size() * sizeof(double))) << qname(q, lg);
        }
    double out = 7;
    EXPECT_EQ(coxian_exact(&out, nullptr, 0, c.prob.data(), c.rate.data(), 3, COXIAN_DENSITY, 0, nullptr, nullptr),
              COXIAN_OK);
    EXPECT_EQ(out, 7);
}

TEST(Exact, BadArguments)
{
    double p[] = {1}, r[] = {1}, x[] = {1}, out[] = {-5};
    EXPECT_EQ(coxian_exact(out, x, 1, p, r, 0, COXIAN_DENSITY, 0, nullptr, nullptr), COXIAN_BADARG);
    EXPECT_EQ(coxian_exact(out, x, 1, p, r, -3, COXIAN_UPPER, 0, nullptr, nullptr), COXIAN_BADARG);
    EXPECT_EQ(coxian_exact(out, x, -1, p, r, 1, COXIAN_UPPER, 0, nullptr, nullptr), COXIAN_BADARG);
    EXPECT_EQ(coxian_exact(out, x, 1, p, r, 1, 0, 0, nullptr, nullptr), COXIAN_BADARG);
    EXPECT_EQ(coxian_exact(out, x, 1, p, r, 1, 6, 1, nullptr, nullptr), COXIAN_BADARG);
    EXPECT_EQ(out[0], -5) << "a refused call wrote its result";
}

// ---- Stopping ----------------------------------------------------------------

namespace {

struct PollCount {
    std::atomic<long> calls{0};
    long stop_after = -1; // stop on this call (0 = the first); -1 never
};

int count_poll(void *context)
{
    PollCount *p = static_cast<PollCount *>(context);
    long k = p->calls++;
    return p->stop_after >= 0 && k >= p->stop_after ? 1 : 0;
}

// A long evaluation: a thousand phases at many points.
struct LongRun {
    Coxian c;
    std::vector<double> x;
    LongRun()
    {
        std::mt19937_64 gen(5);
        std::uniform_real_distribution<double> u(0.2, 5);
        c.rate.resize(1000);
        std::vector<double> w(1000);
        for (size_t k = 0; k < c.rate.size(); k++) {
            c.rate[k] = u(gen);
            w[k] = u(gen);
        }
        c.prob = normalised(w);
        // Points where the positive series reaches (rate * x within a few
        // thousand), each taken many times: long enough to poll, short on
        // every platform.
        for (int r = 0; r < 300; r++)
            for (int k = 0; k < 100; k++)
                x.push_back(2.5 * (k + 1));
    }
    int go(std::vector<double> &out, int q, PollCount *p) const
    {
        out.assign(x.size(), -1.0);
        return coxian_exact(out.data(), x.data(), static_cast<long>(x.size()), c.prob.data(), c.rate.data(),
                            static_cast<int>(c.rate.size()), q, 0, p ? count_poll : nullptr, p);
    }
};

} // namespace

TEST(Exact, PollStopsTheEvaluation)
{
    LongRun lr;
    std::vector<double> plain, polled, stopped;
    ASSERT_EQ(lr.go(plain, COXIAN_UPPER, nullptr), COXIAN_OK);
    // A poll that never stops is called and changes nothing.
    PollCount never;
    ASSERT_EQ(lr.go(polled, COXIAN_UPPER, &never), COXIAN_OK);
    EXPECT_GE(never.calls.load(), 1) << "a long evaluation never polled";
    EXPECT_EQ(0, std::memcmp(plain.data(), polled.data(), plain.size() * sizeof(double)));
    // Stopping on the first call, and on a later one; nothing may leak
    // (the sanitizer build checks).
    for (long after : {0L, 1L, never.calls.load() / 2}) {
        PollCount p;
        p.stop_after = after;
        EXPECT_EQ(lr.go(stopped, COXIAN_DENSITY, &p), COXIAN_STOPPED) << "stop after " << after;
        EXPECT_EQ(p.calls.load(), after + 1) << "polled again after it said stop";
    }
}

TEST(Exact, PollWithinOneLongPoint)
{
    // One point whose evaluation alone takes many times the steps between
    // two polls (200 phases, rates spread over 0.01..100, at x = 1000:
    // the stepped method with its matrix): the engine polls within it, not
    // only once it is done; a poll that never stops changes no bit, and one
    // that stops is obeyed at once.
    const int K = 200;
    Coxian c;
    c.rate.resize(K);
    std::vector<double> w(K);
    for (int k = 0; k < K; k++) {
        const double a = std::fmod(0.6180339887498949 * (k + 1), 1.0);
        const double b = std::fmod(0.4142135623730951 * (k + 1), 1.0);
        c.rate[k] = std::pow(10.0, 4 * a - 2);
        w[k] = 0.1 + b;
    }
    c.prob = normalised(w);
    const double x = 1000;
    for (int q : {COXIAN_LOWER, COXIAN_DENSITY}) {
        SCOPED_TRACE(q);
        double plain = -1, polled = -1, stopped = -1;
        ASSERT_EQ(coxian_exact(&plain, &x, 1, c.prob.data(), c.rate.data(), K, q, 0, nullptr, nullptr), COXIAN_OK);
        PollCount never;
        ASSERT_EQ(coxian_exact(&polled, &x, 1, c.prob.data(), c.rate.data(), K, q, 0, count_poll, &never),
                  COXIAN_OK);
        // one poll may follow the point; the others fell within it
        EXPECT_GE(never.calls.load(), 2) << "no poll within the point";
        EXPECT_EQ(0, std::memcmp(&plain, &polled, sizeof plain));
        PollCount p;
        p.stop_after = 0;
        EXPECT_EQ(coxian_exact(&stopped, &x, 1, c.prob.data(), c.rate.data(), K, q, 0, count_poll, &p),
                  COXIAN_STOPPED);
        EXPECT_EQ(p.calls.load(), 1) << "polled again after it said stop";
    }
}

// ---- Threads -------------------------------------------------------------------

TEST(ExactThreads, EightThreadsGiveWhatOneGives)
{
    // Eight different chains, each evaluated on its own thread at once, every
    // quantity on both scales, twice over, with a poll of its own: each must
    // match a run made alone, bit for bit.
    const int threads = 8;
    std::vector<Coxian> chains;
    std::vector<std::vector<double>> points;
    std::mt19937_64 gen(88);
    std::uniform_real_distribution<double> unit(0, 1);
    for (int t = 0; t < threads; t++) {
        int n = t == 0 ? 1 : 3 + 12 * t;
        Coxian c;
        std::vector<double> w(static_cast<size_t>(n));
        for (int k = 0; k < n; k++) {
            c.rate.push_back(t % 2 ? 1.5 : std::exp(std::log(1e-3) + unit(gen) * std::log(1e6)));
            w[k] = unit(gen);
        }
        c.prob = normalised(w);
        chains.push_back(c);
        std::vector<double> x;
        double m = mean(c);
        for (int k = 0; k < 100; k++)
            x.push_back(m * std::exp(std::log(1e-4) + unit(gen) * std::log(3e4)));
        x.push_back(0);
        x.push_back(-1);
        x.push_back(INFINITY);
        points.push_back(x);
    }
    auto evaluate = [&](int t, std::vector<std::vector<double>> &res, PollCount *p) {
        const Coxian &c = chains[t];
        const std::vector<double> &x = points[t];
        res.clear();
        for (int q : quantities)
            for (int lg = 0; lg <= 1; lg++) {
                std::vector<double> out(x.size());
                int st = coxian_exact(out.data(), x.data(), static_cast<long>(x.size()), c.prob.data(),
                                      c.rate.data(), static_cast<int>(c.rate.size()), q, lg, count_poll, p);
                if (st != COXIAN_OK)
                    out.assign(x.size(), -777.0 - st);
                res.push_back(out);
            }
    };
    std::vector<std::vector<std::vector<double>>> alone(threads), together(threads);
    for (int t = 0; t < threads; t++) {
        PollCount p;
        evaluate(t, alone[t], &p);
    }
    for (int round = 0; round < 2; round++) {
        std::vector<PollCount> polls(threads);
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; t++)
            pool.emplace_back([&, t] { evaluate(t, together[t], &polls[t]); });
        for (std::thread &th : pool)
            th.join();
        for (int t = 0; t < threads; t++) {
            ASSERT_EQ(alone[t].size(), together[t].size());
            for (size_t k = 0; k < alone[t].size(); k++)
                EXPECT_EQ(0, std::memcmp(alone[t][k].data(), together[t][k].data(),
                                         alone[t][k].size() * sizeof(double)))
                    << "thread " << t << " result set " << k << " round " << round;
        }
    }
}
