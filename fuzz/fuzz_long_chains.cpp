// fuzz_long_chains.cpp: the exact engine (coxian_exact) on long chains, 30
// to 60 phases, whose rates come in clusters of nearly equal values (gaps
// down to a relative 1e-16), spread evenly on the log scale over up to four
// decades, in geometric progressions, or a mix, with all the mass at the
// end of the chain (a hypoexponential) or a few stopping probabilities on
// the way, at points from the lower tail through the body to the upper
// tail. These are the chains whose divided differences are hardest to form:
// many near-ties inside a wide spread. Every value, on both scales, must lie
// within 1e-13 (relative; its log within 1e-12, relative to max(1, |log|))
// of an MPFR model: uniformization, a sum of non-negative terms, where the
// largest rate times x keeps it affordable, and elsewhere the closed form
// for distinct rates computed at doubling precisions until two agree.
#include <mpfr.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "common.h"
#include "coxian_input.h"
#include "coxian_exact.h"
#include "exact_reference.h"

namespace {

// Above this largest rate times x the uniformized model costs too much for
// a fuzz run (its terms grow with it); the closed form takes over.
const double UNIFORMIZED_REACH = 3000;

// Rates for the chain, in the phase order the input gives (the engine takes
// any order).
void read_rates(FuzzedDataProvider &in, std::vector<double> &rate)
{
    const size_t n = rate.size();
    const int style = in.ConsumeIntegralInRange<int>(0, 4);
    switch (style) {
    case 0: { // clusters of nearly equal rates
        const int clusters = in.ConsumeIntegralInRange<int>(1, 6);
        std::vector<double> base(clusters), gap(clusters);
        for (int c = 0; c < clusters; c++) {
            base[c] = decade(in, -4, 2);
            gap[c] = decade(in, -16, -2);
        }
        for (size_t k = 0; k < n; k++) {
            const int c = in.ConsumeIntegralInRange<int>(0, clusters - 1);
            rate[k] = base[c] * (1 + gap[c] * in.ConsumeIntegralInRange<int>(0, 12));
        }
        break;
    }
    case 1: { // log-even over up to four decades
        const double lo = -3 + 3 * in.ConsumeProbability<double>();
        const double span = 4 * in.ConsumeProbability<double>();
        for (size_t k = 0; k < n; k++)
            rate[k] = std::pow(10.0, lo + span * double(k) / double(n - 1));
        break;
    }
    case 2: { // geometric, ratio 1.01 to 1.3
        const double r = 1.01 + 0.29 * in.ConsumeProbability<double>();
        const double first = decade(in, -2, 1);
        for (size_t k = 0; k < n; k++)
            rate[k] = first * std::pow(r, double(k));
        break;
    }
    case 3: { // a spread with clusters inside it
        const double base = decade(in, -3, 1);
        const double gap = decade(in, -14, -4);
        for (size_t k = 0; k < n; k++)
            rate[k] = in.ConsumeBool() ? base * (1 + gap * in.ConsumeIntegralInRange<int>(0, 6))
                                       : base * decade(in, -1, 2);
        break;
    }
    default: // fitted-looking: uniform on the log scale over four decades
        for (size_t k = 0; k < n; k++)
            rate[k] = decade(in, -2, 2);
    }
    if (in.ConsumeBool())
        std::sort(rate.begin(), rate.end(), [](double a, double b) { return a > b; });
}

void read_probs(FuzzedDataProvider &in, std::vector<double> &prob)
{
    std::fill(prob.begin(), prob.end(), 0.0);
    prob.back() = 1;
    if (in.ConsumeBool())
        return; // a hypoexponential
    const int stops = in.ConsumeIntegralInRange<int>(1, 5);
    double head = 0;
    for (int s = 0; s < stops; s++) {
        const size_t k = in.ConsumeIntegralInRange<size_t>(0, prob.size() - 2);
        const double p = decade(in, -6, -0.7);
        if (head + p < 0.9) {
            prob[k] += p;
            head += p;
        }
    }
    head = 0;
    for (size_t k = 0; k + 1 < prob.size(); k++)
        head += prob[k];
    prob.back() = 1 - head;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider in(data, size);
    const int pn = in.ConsumeIntegralInRange<int>(30, 60);
    std::vector<double> rate(static_cast<size_t>(pn)), prob(static_cast<size_t>(pn));
    read_rates(in, rate);
    read_probs(in, prob);
    const double mean = coxian_mean(prob, rate);
    const double rmax = *std::max_element(rate.begin(), rate.end());
    std::vector<double> xs;
    const int nx = in.ConsumeIntegralInRange<int>(1, 4);
    for (int k = 0; k < nx; k++)
        xs.push_back(mean * decade(in, -1.5, 1));
    const std::string what = describe(prob, rate);

    std::vector<double> near_x, far_x;
    for (double x : xs)
        (rmax * x <= UNIFORMIZED_REACH ? near_x : far_x).push_back(x);

    const int quantities[] = {COXIAN_DENSITY, COXIAN_LOWER, COXIAN_UPPER, COXIAN_HAZARD};
    for (int part = 0; part < 2; part++) {
        const std::vector<double> &x = part == 0 ? near_x : far_x;
        if (x.empty())
            continue;
        const exact_ref::Table ref = part == 0 ? exact_ref::uniformized(prob, rate, x)
                                               : exact_ref::closed_form(prob, rate, x);
        exact_ref::Big v, r;
        std::vector<double> out(x.size());
        for (int q : quantities)
            for (int lg = 0; lg <= 1; lg++) {
                const int st = coxian_exact(out.data(), x.data(), static_cast<long>(x.size()), prob.data(),
                                            rate.data(), pn, q, lg, nullptr, nullptr);
                FUZZ_CHECK(st == COXIAN_OK, what + "\nstatus " + std::to_string(st));
                for (size_t m = 0; m < x.size(); m++) {
                    if (q == COXIAN_DENSITY)
                        mpfr_set(v, ref.f[m], MPFR_RNDN);
                    else if (q == COXIAN_LOWER)
                        mpfr_set(v, ref.F[m], MPFR_RNDN);
                    else if (q == COXIAN_UPPER)
                        mpfr_set(v, ref.S[m], MPFR_RNDN);
                    else
                        mpfr_div(v, ref.f[m], ref.S[m], MPFR_RNDN);
                    if (lg)
                        mpfr_log(v, v, MPFR_RNDN);
                    const double got = out[m];
                    const std::string at = what + "\nx=" + num(x[m]) + " quantity " + std::to_string(q) +
                                           " log " + std::to_string(lg) + " (" +
                                           (part == 0 ? "uniformized" : "closed form") + " model)";
                    if (!lg && mpfr_cmp_d(v, DBL_MIN) < 0) {
                        FUZZ_CHECK(got >= 0 && got <= 2 * DBL_MIN, at + ": below the normal range, got " + num(got));
                        continue;
                    }
                    mpfr_sub_d(r, v, got, MPFR_RNDN);
                    mpfr_abs(r, r, MPFR_RNDN);
                    const double scale = lg ? std::max(1.0, std::fabs(v.d())) : v.d();
                    const double err = r.d() / scale;
                    FUZZ_CHECK(err <= (lg ? 1e-12 : 1e-13),
                               at + ": expected " + num(v.d()) + ", got " + num(got) + ", error " + num(err));
                }
            }
    }
    return 0;
}
