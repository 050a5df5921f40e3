// The exact engine's router: each method forced on its own over the domain
// its row of the router's table claims, against the MPFR references of
// exact_reference.h, to the bound the row states; the routes a fixed set of
// chains takes by default, so that a method that stops answering fails here;
// and the table read against the thresholds the router uses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "coxian_exact.h"
#include "exact_internal.h"
#include "exact_reference.h"
#include "poisson_mode.h"
#include "router.h"
#include "route_options.h"

namespace {

using exact_ref::Big;
using exact_ref::Table;

const double unit = 0x1p-53; // the rounding unit of double

struct Coxian {
    std::vector<double> prob, rate;
};

std::string describe(const Coxian &c)
{
    std::string s = "rate";
    char b[40];
    for (double r : c.rate) {
        std::snprintf(b, sizeof b, " %.17g", r);
        s += b;
    }
    s += "; prob";
    for (double p : c.prob) {
        std::snprintf(b, sizeof b, " %.17g", p);
        s += b;
    }
    return s;
}

// Random Coxians of n phases in [n_lo, n_hi], rates 10^U(lo, hi) with
// neighbours at least a factor gap apart where gap > 1, probabilities
// with some zeros, summing to 1 in double (the last takes the rest).
std::vector<Coxian> random_chains(unsigned seed, int count, int n_lo, int n_hi, double lo, double hi,
                                  double gap = 1.0)
{
    std::mt19937_64 g(seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::vector<Coxian> out;
    for (int t = 0; t < count; ++t) {
        const int n = n_lo + static_cast<int>(u(g) * (n_hi - n_lo + 1));
        Coxian c;
        for (int k = 0; k < n; ++k)
            c.rate.push_back(std::pow(10.0, lo + (hi - lo) * u(g)));
        if (gap > 1.0) {
            std::sort(c.rate.begin(), c.rate.end());
            for (int k = 1; k < n; ++k)
                c.rate[k] = std::max(c.rate[k], c.rate[k - 1] * gap);
            std::shuffle(c.rate.begin(), c.rate.end(), g);
        }
        double total = 0.0;
        for (int k = 0; k < n - 1; ++k) {
            const double p = u(g) < 0.3 ? 0.0 : u(g) / n;
            c.prob.push_back(p);
            total += p;
        }
        c.prob.push_back(1.0 - total);
        out.push_back(c);
    }
    return out;
}

double rate_max(const Coxian &c) { return *std::max_element(c.rate.begin(), c.rate.end()); }

// The uniform rate of the Poisson mixtures: the least power of 2 at least
// the largest rate.
double uniform_rate(const Coxian &c) { return std::exp2(std::ceil(std::log2(rate_max(c)))); }

// Points a = rate_max x (or Lambda x) spread log-evenly over [a_lo, a_hi].
std::vector<double> points(double scale, double a_lo, double a_hi, int count)
{
    std::vector<double> xs;
    for (int i = 0; i < count; ++i)
        xs.push_back(a_lo * std::pow(a_hi / a_lo, (i + 0.5) / count) / scale);
    return xs;
}

struct Forced {
    std::vector<double> v;
    exact::route_options route;
};

Forced evaluate(const Coxian &c, const std::vector<double> &xs, int q, int method)
{
    Forced r;
    r.v.assign(xs.size(), -1.0);
    r.route = exact::route_defaults();
    r.route.force = method;
    const int status = exact::evaluate(r.v.data(), xs.data(), static_cast<long>(xs.size()), c.prob.data(),
                                       c.rate.data(), static_cast<int>(c.rate.size()), q, 0, nullptr, nullptr,
                                       &r.route);
    EXPECT_EQ(status, COXIAN_OK);
    return r;
}

// The reference value of quantity q (density, lower or upper tail).
double relative_error(double got, const Table &ref, size_t k, int q)
{
    mpfr_srcptr want = q == COXIAN_DENSITY ? static_cast<mpfr_srcptr>(ref.f[k])
                       : q == COXIAN_LOWER ? static_cast<mpfr_srcptr>(ref.F[k])
                                           : static_cast<mpfr_srcptr>(ref.S[k]);
    Big d;
    mpfr_set_d(d, got, MPFR_RNDN);
    mpfr_sub(d, d, want, MPFR_RNDN);
    mpfr_div(d, d, want, MPFR_RNDN);
    return std::fabs(mpfr_get_d(d, MPFR_RNDN));
}

bool reference_normal(const Table &ref, size_t k, int q)
{
    mpfr_srcptr want = q == COXIAN_DENSITY ? static_cast<mpfr_srcptr>(ref.f[k])
                       : q == COXIAN_LOWER ? static_cast<mpfr_srcptr>(ref.F[k])
                                           : static_cast<mpfr_srcptr>(ref.S[k]);
    return mpfr_cmp_d(want, DBL_MIN) >= 0;
}

const exact::route_row &row_of(int method)
{
    for (const exact::route_row &r : exact::ROUTE_TABLE)
        if (r.method == method)
            return r;
    ADD_FAILURE() << "no row for method " << method;
    return exact::ROUTE_TABLE[0];
}

// One method forced over its domain: on every chain, at every point, for
// the quantities it forms, the relative error within the row's bound (or,
// where extra_units gives one per point, within that too), and the method
// answering at least at min_share of the points of its domain.
struct domain {
    int method;
    std::vector<Coxian> chains;
    // the points of one chain within the method's domain
    std::vector<double> (*points_of)(const Coxian &);
    std::vector<int> quantities;
    double min_share;
    // a bound of the method's own at x, in units, beside the row's; null for none
    double (*own_units)(const Coxian &, double x);
};

void check_domain(const domain &d)
{
    const exact::route_row &row = row_of(d.method);
    long asked = 0, answered = 0;
    double worst = 0.0;
    std::string worst_where;
    for (const Coxian &c : d.chains) {
        const std::vector<double> xs = d.points_of(c);
        const Table ref = exact_ref::closed_form(c.prob, c.rate, xs);
        for (int q : d.quantities) {
            const Forced got = evaluate(c, xs, q, d.method);
            EXPECT_EQ(got.route.taken[d.method] + static_cast<unsigned long long>(got.route.declined), xs.size());
            for (size_t k = 0; k < xs.size(); ++k) {
                if (!reference_normal(ref, k, q))
                    continue;
                ++asked;
                if (std::isnan(got.v[k]))
                    continue;
                ++answered;
                const double err = relative_error(got.v[k], ref, k, q);
                double bound = row.bound_units;
                if (d.own_units)
                    bound = std::max(bound, d.own_units(c, xs[k]));
                char where[160];
                std::snprintf(where, sizeof where, "%s, quantity %d at x = %.17g: error %.3g units", row.name, q,
                              xs[k], err / unit);
                EXPECT_LE(err, bound * unit) << where << " (bound " << bound << ")\n" << describe(c);
                if (err / (bound * unit) > worst) {
                    worst = err / (bound * unit);
                    worst_where = where;
                }
            }
        }
    }
    ASSERT_GT(asked, 0) << row.name;
    EXPECT_GE(static_cast<double>(answered), d.min_share * static_cast<double>(asked))
        << row.name << " answered at " << answered << " of " << asked << " points of its domain";
    std::printf("%-13s answered %ld of %ld points; worst error %.3g of its bound (%s)\n", row.name, answered, asked,
                worst, worst_where.c_str());
}

const std::vector<int> f_F_S = {COXIAN_DENSITY, COXIAN_LOWER, COXIAN_UPPER};

// The stepped method's own bound: about a unit a step, for the chain and
// for the chain with an absorbing phase.
double stepped_units(const Coxian &c, double x)
{
    std::vector<double> absorbed = c.rate;
    absorbed.push_back(0.0);
    const int n = static_cast<int>(c.rate.size());
    return 4.0 * std::max(exact::stepped_error(c.rate.data(), n, x),
                          exact::stepped_error(absorbed.data(), n + 1, x));
}

} // namespace

// ---- each method forced over its domain ---------------------------------------

TEST(Router, SeriesOverItsSpread)
{
    // Every node set whose spread is within the positive series' reach: the
    // largest rate times x up to it (the chain of F has 0 among its nodes).
    const double reach = LDBL_MANT_DIG >= 64 ? exact::SERIES_SPREAD_EXTENDED : exact::SERIES_SPREAD_WIDE;
    static double top;
    top = 0.99 * reach;
    check_domain({exact::METHOD_SERIES, random_chains(11, 10, 1, 10, -1, 1),
                  [](const Coxian &c) { return points(rate_max(c), 1e-3, top, 12); }, f_F_S, 1.0, nullptr});
}

TEST(Router, GroupedOnSeparatedRates)
{
    // Rates a factor 3 apart or more, far beyond the series' reach: the
    // grouped sums answer wherever their measured growth is within bound.
    check_domain({exact::METHOD_GROUPED, random_chains(12, 8, 2, 8, -1, 2, 3.0),
                  [](const Coxian &c) { return points(rate_max(c), 10.0, 1e5, 10); }, f_F_S, 0.6, nullptr});
}

TEST(Router, ExpansionOverTheBodyAndUpperTail)
{
    // Distinct rates, from the body far into the upper tail.
    check_domain({exact::METHOD_EXPANSION, random_chains(13, 10, 1, 12, -1, 1, 1.3),
                  [](const Coxian &c) { return points(rate_max(c), 0.5, 3e4, 12); }, {COXIAN_DENSITY, COXIAN_UPPER},
                  0.9, nullptr});
}

TEST(Router, LowerSeriesNearZero)
{
    // F alone, near 0: the series' variable within its reach.
    check_domain({exact::METHOD_LOWER_SERIES, random_chains(14, 10, 1, 12, -2, 2),
                  [](const Coxian &c) { return points(uniform_rate(c), 1e-9, 0.5 * exact::LOWER_SERIES_REACH, 12); },
                  {COXIAN_LOWER}, 0.9, nullptr});
}

TEST(Router, MixtureOverFewSteps)
{
    // Up to MIXTURE_MAX_LAMBDA steps at the uniform rate; the mixture also
    // declines where its sums would cost more than the expansion's, so its
    // share of the points is less than all.
    check_domain({exact::METHOD_MIXTURE, random_chains(15, 10, 1, 12, -1, 1),
                  [](const Coxian &c) { return points(uniform_rate(c), 0.05, 0.99 * exact::MIXTURE_MAX_LAMBDA, 12); },
                  f_F_S, 0.6, nullptr});
}

TEST(Router, ModeOverManySteps)
{
    // From MODE_MIN_LAMBDA to MODE_MAX_LAMBDA steps, in double; it declines
    // where its terms' bound is not met.
    check_domain({exact::METHOD_MODE, random_chains(16, 8, 1, 10, -0.5, 0.5),
                  [](const Coxian &c) {
                      return points(uniform_rate(c), 1.01 * exact::MODE_MIN_LAMBDA, 0.99 * exact::MODE_MAX_LAMBDA, 10);
                  },
                  f_F_S, 0.8, nullptr});
}

TEST(Router, SteppedAnywhereItsStepsAreFew)
{
    check_domain({exact::METHOD_STEPPED, random_chains(17, 8, 1, 8, -2, 2),
                  [](const Coxian &c) { return points(rate_max(c), 1e-3, 1e4, 10); }, f_F_S, 1.0, stepped_units});
}

// ---- the routes taken by default ------------------------------------------------

namespace {

Coxian ending_last(std::vector<double> rate)
{
    Coxian c;
    c.rate = rate;
    c.prob.assign(rate.size(), 0.0);
    c.prob.back() = 1.0;
    return c;
}

std::vector<double> rates(int n, double (*r)(int))
{
    std::vector<double> v;
    for (int k = 0; k < n; ++k)
        v.push_back(r(k));
    return v;
}

} // namespace

TEST(Router, EachMethodCarriesItsShareOfAFixedSet)
{
    // Chains where one method is the router's choice at most points: if it
    // stops answering (declines everywhere, or the router no longer asks
    // it), another takes its points and its count here falls.
    struct row {
        const char *name;
        Coxian c;
        double lo, hi; // ten points log-evenly over [lo, hi]
        int q, method;
        unsigned long long at_least;
    } rows[] = {
        {"Erlang(3, 2) in the body", ending_last({2, 2, 2}), 0.1, 10, COXIAN_DENSITY, exact::METHOD_MIXTURE, 8},
        {"five phases near 0", ending_last({1, 2, 3, 4, 5}), 1e-6, 1e-3, COXIAN_LOWER, exact::METHOD_LOWER_SERIES, 8},
        {"rates 1, 3, 9, 27 after many steps", ending_last({1, 3, 9, 27}), 50, 500, COXIAN_DENSITY,
         exact::METHOD_EXPANSION, 8},
        {"three rates tied to 1e-9 after many steps", ending_last(rates(3, [](int k) { return 1000 * (1 + 1e-9 * k); })),
         0.5, 2, COXIAN_DENSITY, exact::METHOD_SERIES, 8},
        {"150 phases of rates 1.05^k, the body", ending_last(rates(150, [](int k) { return std::pow(1.05, k); })), 1,
         100, COXIAN_LOWER, exact::METHOD_MODE, 2},
        {"64 phases in three far-apart runs of equal rates, F",
         ending_last(rates(64, [](int k) { return k < 21 ? 1.0 : k < 42 ? 100.0 : 10000.0; })), 0.1, 10,
         COXIAN_LOWER, exact::METHOD_GROUPED, 3},
        {"150 phases of rates 1.05^k", ending_last(rates(150, [](int k) { return std::pow(1.05, k); })), 1, 100,
         COXIAN_LOWER, exact::METHOD_STEPPED, 6},
    };
    unsigned long long total[exact::METHOD_COUNT] = {};
    for (const row &r : rows) {
        std::vector<double> xs = points(1.0, r.lo, r.hi, 10);
        Forced got = evaluate(r.c, xs, r.q, exact::METHOD_ANY);
        EXPECT_GE(got.route.taken[r.method], r.at_least) << r.name << ": " << row_of(r.method).name;
        for (int m = 0; m < exact::METHOD_COUNT; ++m)
            total[m] += got.route.taken[m];
        for (double v : got.v)
            EXPECT_FALSE(std::isnan(v)) << r.name;
    }
    // The points whose value is known without work.
    const std::vector<double> special = {-1.0, 0.0, HUGE_VAL, std::nan("")};
    Forced lim = evaluate(ending_last({1, 2}), special, COXIAN_UPPER, exact::METHOD_ANY);
    EXPECT_EQ(lim.route.taken[exact::METHOD_LIMIT], special.size());
    for (int m = 1; m < exact::METHOD_COUNT; ++m)
        EXPECT_GT(total[m], 0u) << row_of(m).name << " took no point of the set";
}

TEST(Router, NoPointMissesTheBoundUncounted)
{
    // Chains on which the methods may all miss: every point, alone in its
    // call, is within 1e-13 of the reference or counted as degraded (and
    // then, through coxian_exact_report and R, said).
    struct row {
        const char *name;
        Coxian c;
        double lo, hi;
    } rows[] = {
        {"200 phases of rates 1.1 1.25^k", ending_last(rates(200, [](int k) { return 1.1 * std::pow(1.25, k); })),
         1e-5, 10},
        {"128 phases of rates 1.1 1.25^k", ending_last(rates(128, [](int k) { return 1.1 * std::pow(1.25, k); })),
         1e-5, 10},
        {"64 phases in three far-apart runs", ending_last(rates(64, [](int k) { return k < 21 ? 1.0 : k < 42 ? 100.0 : 10000.0; })),
         0.01, 10},
    };
    long degraded_points = 0;
    for (const row &r : rows) {
        const std::vector<double> xs = points(1.0, r.lo, r.hi, 12);
        const Table ref = exact_ref::closed_form(r.c.prob, r.c.rate, xs);
        for (int q : f_F_S)
            for (size_t k = 0; k < xs.size(); ++k) {
                if (!reference_normal(ref, k, q))
                    continue;
                double v;
                coxian_report report{-1};
                ASSERT_EQ(coxian_exact_report(&v, &xs[k], 1, r.c.prob.data(), r.c.rate.data(),
                                              static_cast<int>(r.c.rate.size()), q, 0, nullptr, nullptr, &report),
                          COXIAN_OK);
                // the same bits as coxian_exact
                double plain;
                coxian_exact(&plain, &xs[k], 1, r.c.prob.data(), r.c.rate.data(), static_cast<int>(r.c.rate.size()),
                             q, 0, nullptr, nullptr);
                EXPECT_EQ(std::memcmp(&v, &plain, sizeof v), 0) << r.name;
                ASSERT_GE(report.degraded, 0);
                degraded_points += report.degraded;
                if (report.degraded == 0)
                    EXPECT_LE(relative_error(v, ref, k, q), 1e-13)
                        << r.name << ", quantity " << q << " at x = " << xs[k] << ": not counted as degraded";
            }
    }
    std::printf("%ld points counted as degraded\n", degraded_points);
}

// ---- the table and the thresholds ---------------------------------------------

TEST(Router, TableAgreesWithTheThresholds)
{
    // One row per method, in the enumeration's order of methods, each
    // declining to a later one (the stepped method to none: degraded).
    ASSERT_EQ(sizeof exact::ROUTE_TABLE / sizeof exact::ROUTE_TABLE[0], static_cast<size_t>(exact::METHOD_COUNT));
    for (int m = 0; m < exact::METHOD_COUNT; ++m) {
        const exact::route_row &r = row_of(m);
        EXPECT_GT(r.bound_units, 0.0) << r.name;
        EXPECT_LE(r.bound_units, exact::DEGRADED_UNITS) << r.name << ": its bound passes the router's";
        if (m != exact::METHOD_STEPPED)
            EXPECT_NE(r.declines_to, exact::METHOD_COUNT) << r.name;
    }
    EXPECT_EQ(row_of(exact::METHOD_MIXTURE).limit, exact::MIXTURE_MAX_LAMBDA);
    EXPECT_EQ(row_of(exact::METHOD_GROUPED).limit, exact::GROUPED_MAX_CONDITION);

    // Each limit where the method is forced on either side of it.
    struct edge {
        int method;
        Coxian inside, outside;
        double x_inside, x_outside;
        int q;
    };
    const double spread = row_of(exact::METHOD_SERIES).limit;
    const double lambda = row_of(exact::METHOD_MIXTURE).limit;
    const double mode_from = row_of(exact::METHOD_MODE).limit;
    const int lower_phases = static_cast<int>(row_of(exact::METHOD_LOWER_SERIES).limit);
    const int expansion_phases = static_cast<int>(row_of(exact::METHOD_EXPANSION).limit);
    const Coxian one = ending_last({1.0}), two = ending_last({1.0, 2.0});
    // the stepped method's steps (about a unit of rounding each) at the
    // largest point where they are within the limit
    const double steps_limit = row_of(exact::METHOD_STEPPED).limit;
    double steps_x = 1.0;
    while (exact::stepped_error(two.rate.data(), 2, 2 * steps_x) <= steps_limit)
        steps_x *= 2;
    ASSERT_GT(exact::stepped_error(two.rate.data(), 2, 4 * steps_x), steps_limit);
    const edge edges[] = {
        // F's chain has 0 among its nodes: its spread is rate x
        {exact::METHOD_SERIES, one, one, 0.99 * spread, 1.01 * spread, COXIAN_LOWER},
        // (a chain long enough that its sums cost less than the expansion's)
        {exact::METHOD_MIXTURE, ending_last(std::vector<double>(16, 1.0)), ending_last(std::vector<double>(16, 1.0)),
         0.99 * lambda, 1.01 * lambda, COXIAN_UPPER},
        {exact::METHOD_MODE, ending_last(std::vector<double>(64, 1.0)), ending_last(std::vector<double>(64, 1.0)),
         1.05 * mode_from, 0.95 * mode_from, COXIAN_UPPER},
        {exact::METHOD_LOWER_SERIES, ending_last(rates(lower_phases, [](int k) { return 1.0 + k; })),
         ending_last(rates(lower_phases + 1, [](int k) { return 1.0 + k; })), 1e-3, 1e-3, COXIAN_LOWER},
        {exact::METHOD_EXPANSION, ending_last(std::vector<double>(expansion_phases, 1.0)),
         ending_last(std::vector<double>(expansion_phases + 1, 1.0)), 100.0, 100.0, COXIAN_UPPER},
        {exact::METHOD_STEPPED, two, two, steps_x, 4 * steps_x, COXIAN_UPPER},
    };
    for (const edge &e : edges) {
        const char *name = row_of(e.method).name;
        Forced in = evaluate(e.inside, {e.x_inside}, e.q, e.method);
        EXPECT_EQ(in.route.declined, 0) << name << " declines inside its limit, at x = " << e.x_inside;
        EXPECT_FALSE(std::isnan(in.v[0])) << name;
        Forced out = evaluate(e.outside, {e.x_outside}, e.q, e.method);
        EXPECT_EQ(out.route.declined, 1) << name << " answers beyond its limit, at x = " << e.x_outside;
        EXPECT_TRUE(std::isnan(out.v[0])) << name;
    }
    // A forced method that is no method is refused.
    std::vector<double> v(1);
    const double x = 1.0;
    exact::route_options bad = exact::route_defaults();
    bad.force = exact::METHOD_LIMIT;
    EXPECT_EQ(exact::evaluate(v.data(), &x, 1, one.prob.data(), one.rate.data(), 1, COXIAN_DENSITY, 0, nullptr,
                              nullptr, &bad),
              COXIAN_BADARG);
}
