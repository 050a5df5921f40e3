// fuzz_exact.cpp: the exact engine (coxian_exact) on fuzzer-chosen Coxians
// of 1 to 64 phases (rates spread over many orders of magnitude, in clusters
// of close rates, tied, or from a few values; probabilities with zeros,
// normalised to sum 1) at up to 16 points (around the mean, far in either
// tail, 0, negative, subnormal, huge, Inf, NaN), for every quantity on both
// scales. It must return COXIAN_OK; give NaN exactly at NaN points; give
// 0 <= F, S <= 1 and f, h, H >= 0, log F and log S at most 0 (within the
// rounding of the probabilities' sum); numbers that
// are finite wherever the nodes rate * x are normal doubles; F + S = 1,
// h = f / S, H = -log S and log v = the log of v, within the tolerance the
// condition rate * x allows; F and H rising and S falling in x; the same
// results in place (out = x). For chains of up to 8 phases at rate * x up to
// 50 the values must also lie within 1e-13 (relative) of an MPFR model by
// uniformization, and their logs within 1e-12.
#include <mpfr.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "common.h"
#include "coxian_input.h"
#include "coxian_exact.h"
#include "exact_reference.h"

namespace {

const int quantities[] = {COXIAN_DENSITY, COXIAN_LOWER, COXIAN_UPPER, COXIAN_HAZARD, COXIAN_CUMHAZ};

void read_rates(FuzzedDataProvider &in, std::vector<double> &rate)
{
    const int style = in.ConsumeIntegralInRange<int>(0, 5);
    const double base = decade(in, -3, 3);
    const double gap = decade(in, -16, -1);
    double few[3] = {decade(in, -3, 3), decade(in, -3, 3), decade(in, -3, 3)};
    for (size_t k = 0; k < rate.size(); k++) {
        switch (style) {
        case 0: rate[k] = decade(in, -6, 6); break;                               // spread
        case 1: rate[k] = base * (1 + gap * in.ConsumeIntegralInRange<int>(0, 8)); // a cluster
        break;
        case 2: rate[k] = base; break;                                            // Erlang
        case 3: rate[k] = few[in.ConsumeIntegralInRange<int>(0, 2)]; break;        // ties
        case 4: rate[k] = decade(in, -30, 30); break;                             // far apart
        default:                                                                  // mixed
            rate[k] = in.ConsumeBool() ? base * (1 + gap * in.ConsumeIntegralInRange<int>(0, 3))
                                       : decade(in, -6, 6);
        }
    }
}

void read_probs(FuzzedDataProvider &in, std::vector<double> &prob)
{
    double s = 0;
    for (double &p : prob) {
        int kind = in.ConsumeIntegralInRange<int>(0, 3);
        p = kind == 0 ? 0.0 : kind == 1 ? decade(in, -20, 0) : in.ConsumeProbability<double>();
        s += p;
    }
    if (s == 0) {
        prob.back() = 1;
        s = 1;
    }
    size_t last = 0;
    for (size_t k = 0; k < prob.size(); k++) {
        prob[k] /= s;
        if (prob[k] > 0)
            last = k;
    }
    double head = 0;
    for (size_t k = 0; k < prob.size(); k++)
        if (k != last)
            head += prob[k];
    prob[last] = std::max(0.0, 1.0 - head);
}

double read_point(FuzzedDataProvider &in, double mean)
{
    switch (in.ConsumeIntegralInRange<int>(0, 15)) {
    case 0: return 0.0;
    case 1: return -decade(in, -300, 300);
    case 2: return INFINITY;
    case 3: return NAN;
    case 4: return decade(in, -320, -290);
    case 5: return decade(in, 290, 308);
    case 6: return mean * decade(in, -300, 0); // far into the lower tail
    case 7: return mean * decade(in, 0, 6);    // far into the upper tail
    default: return mean * decade(in, -4, 2);
    }
}

// v is within tol of w relative to |w| (both finite), or both the same
// infinity or zero.
bool near(double v, double w, double tol)
{
    if (v == w)
        return true;
    return std::isfinite(v) && std::isfinite(w) && std::fabs(v - w) <= tol * std::fabs(w);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider in(data, size);
    const int pn = in.ConsumeIntegralInRange<int>(1, 64);
    std::vector<double> rate(static_cast<size_t>(pn)), prob(static_cast<size_t>(pn));
    read_rates(in, rate);
    read_probs(in, prob);
    const double mean = coxian_mean(prob, rate);
    const int nx = in.ConsumeIntegralInRange<int>(1, 16);
    std::vector<double> x(static_cast<size_t>(nx));
    for (double &v : x)
        v = read_point(in, mean);
    const double rmax = *std::max_element(rate.begin(), rate.end());
    const double rmin = *std::min_element(rate.begin(), rate.end());
    const std::string what = describe(prob, rate);

    // res[q][lg][k]
    std::vector<double> res[6][2];
    for (int q : quantities)
        for (int lg = 0; lg <= 1; lg++) {
            std::vector<double> &out = res[q][lg];
            out.assign(x.size(), -999.0);
            int st = coxian_exact(out.data(), x.data(), nx, prob.data(), rate.data(), pn, q, lg, nullptr, nullptr);
            FUZZ_CHECK(st == COXIAN_OK, what + "\nstatus " + std::to_string(st) + " for quantity " +
                                            std::to_string(q) + " log " + std::to_string(lg));
        }
    // In place, for one quantity chosen by the input.
    {
        const int q = quantities[in.ConsumeIntegralInRange<int>(0, 4)];
        const int lg = in.ConsumeBool();
        std::vector<double> buf = x;
        coxian_exact(buf.data(), buf.data(), nx, prob.data(), rate.data(), pn, q, lg, nullptr, nullptr);
        FUZZ_CHECK(std::memcmp(buf.data(), res[q][lg].data(), buf.size() * sizeof(double)) == 0,
                   what + "\nin place differs for quantity " + std::to_string(q));
    }

    const double u = DBL_EPSILON / 2;
    for (int k = 0; k < nx; k++) {
        const double xk = x[k];
        const double f = res[1][0][k], F = res[2][0][k], S = res[3][0][k], h = res[4][0][k], H = res[5][0][k];
        const double lf = res[1][1][k], lF = res[2][1][k], lS = res[3][1][k], lh = res[4][1][k], lH = res[5][1][k];
        const std::string at = what + "\nx=" + num(xk) + "\nf=" + num(f) + " F=" + num(F) + " S=" + num(S) +
                               " h=" + num(h) + " H=" + num(H) + "\nlog: f=" + num(lf) + " F=" + num(lF) +
                               " S=" + num(lS) + " h=" + num(lh) + " H=" + num(lH);
        if (std::isnan(xk)) {
            for (int q : quantities)
                for (int lg = 0; lg <= 1; lg++)
                    FUZZ_CHECK(std::isnan(res[q][lg][k]), at + "\nnot NaN at a NaN point");
            continue;
        }
        // NaN nowhere else, but for the hazard at Inf.
        for (int q : quantities)
            for (int lg = 0; lg <= 1; lg++)
                FUZZ_CHECK(!std::isnan(res[q][lg][k]) || (q == COXIAN_HAZARD && std::isinf(xk)), at + "\nNaN");
        // The probabilities sum to 1 only within rounding, and so may F
        // and S exceed 1 by a rounding unit or two.
        const double one = 1 + 4 * DBL_EPSILON;
        FUZZ_CHECK(f >= 0 && F >= 0 && F <= one && S >= 0 && S <= one && H >= 0, at + "\nout of range");
        FUZZ_CHECK(std::isnan(h) || h >= 0, at + "\nnegative hazard");
        FUZZ_CHECK(lF <= 4 * DBL_EPSILON && lS <= 4 * DBL_EPSILON, at + "\nlog of a probability above 0");
        if (xk < 0) {
            FUZZ_CHECK(f == 0 && F == 0 && S == 1 && h == 0 && H == 0, at + "\nwrong below 0");
            continue;
        }
        if (std::isinf(xk)) {
            FUZZ_CHECK(f == 0 && F == 1 && S == 0 && std::isinf(H), at + "\nwrong at Inf");
            continue;
        }
        // The nodes rate * x are normal doubles and their logs finite: every
        // log must be a number.
        const bool normal_nodes = xk > 0 && rmin * xk >= DBL_MIN && rmax * xk <= 1e300;
        if (normal_nodes)
            for (int q : quantities)
                FUZZ_CHECK(std::isfinite(res[q][1][k]), at + "\na log is not finite");
        if (xk > 0 && rmax * xk <= 1e300) {
            FUZZ_CHECK(std::isfinite(f) && std::isfinite(h) && std::isfinite(H), at + "\nnot finite");
        }
        // Identities within what the condition rate * x allows.
        const double cond = std::max(1.0, rmax * xk);
        const double tol = 1e-13 * std::max(1.0, cond / 50);
        if (F >= 1e-3 && S >= 1e-3)
            FUZZ_CHECK(std::fabs(F + S - 1) <= 2 * tol, at + "\nF + S != 1");
        if (F >= DBL_MIN)
            FUZZ_CHECK(std::fabs(lF - std::log(F)) <= tol + 4 * u * std::fabs(lF), at + "\nlog F != log(F)");
        if (S >= DBL_MIN)
            FUZZ_CHECK(std::fabs(lS - std::log(S)) <= tol + 4 * u * std::fabs(lS), at + "\nlog S != log(S)");
        if (f >= DBL_MIN)
            FUZZ_CHECK(std::fabs(lf - std::log(f)) <= tol + 4 * u * std::fabs(lf), at + "\nlog f != log(f)");
        if (normal_nodes) {
            FUZZ_CHECK(std::fabs(lh - (lf - lS)) <= 3 * tol * std::max(1.0, std::fabs(lh)) + 8 * u * (std::fabs(lf) + std::fabs(lS)),
                       at + "\nlog h != log f - log S");
            FUZZ_CHECK(near(H, -lS, 4 * tol) || (F < 0.5 && near(H, -std::log1p(-F), 4 * tol)) || H < 1e-300,
                       at + "\nH != -log S");
        }
        if (f >= DBL_MIN && S >= DBL_MIN)
            FUZZ_CHECK(near(h, f / S, 3 * tol), at + "\nh != f / S");
    }

    // Monotone in x, within the tolerance, where every node rate * x is a
    // double (beyond, the fastest phases' nodes overflow: see FINDINGS.md).
    std::vector<int> order;
    for (int k = 0; k < nx; k++)
        if (std::isfinite(x[k]) && rmax * std::fabs(x[k]) <= 1e300)
            order.push_back(k);
    std::sort(order.begin(), order.end(), [&](int a, int b) { return x[a] < x[b]; });
    for (size_t m = 1; m < order.size(); m++) {
        const int a = order[m - 1], b = order[m];
        const double tol = std::min(1.0, 1e-13 * std::max(1.0, std::max(rmax * std::fabs(x[b]), 1.0) / 50));
        const std::string at = what + "\nx=" + num(x[a]) + ", " + num(x[b]);
        FUZZ_CHECK(res[2][0][b] >= res[2][0][a] * (1 - tol), at + "\nF falls");
        FUZZ_CHECK(res[3][0][b] <= res[3][0][a] * (1 + tol), at + "\nS rises");
        FUZZ_CHECK(res[5][0][b] >= res[5][0][a] * (1 - tol), at + "\nH falls");
    }

    // The MPFR model of small chains at moderate rate * x.
    if (pn <= 8) {
        std::vector<double> xs;
        std::vector<int> idx;
        for (int k = 0; k < nx && xs.size() < 4; k++)
            if (x[k] > 0 && rmax * x[k] <= 50 && rmin * x[k] >= 1e-250) {
                xs.push_back(x[k]);
                idx.push_back(k);
            }
        if (!xs.empty()) {
            exact_ref::Table ref = exact_ref::uniformized(prob, rate, xs);
            exact_ref::Big v, r;
            for (size_t m = 0; m < xs.size(); m++) {
                const int k = idx[m];
                for (int q : {COXIAN_DENSITY, COXIAN_LOWER, COXIAN_UPPER, COXIAN_HAZARD})
                    for (int lg = 0; lg <= 1; lg++) {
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
                        const double got = res[q][lg][k];
                        if (!lg && mpfr_cmp_d(v, DBL_MIN) < 0) {
                            FUZZ_CHECK(got >= 0 && got <= 2 * DBL_MIN,
                                       what + "\nx=" + num(x[k]) + " quantity " + std::to_string(q) +
                                           " below the normal range, got " + num(got));
                            continue;
                        }
                        mpfr_sub_d(r, v, got, MPFR_RNDN);
                        mpfr_abs(r, r, MPFR_RNDN);
                        double scale = lg ? std::max(1.0, std::fabs(v.d())) : v.d();
                        double err = r.d() / scale;
                        FUZZ_CHECK(err <= (lg ? 1e-12 : 1e-13),
                                   what + "\nx=" + num(x[k]) + " quantity " + std::to_string(q) + " log " +
                                       std::to_string(lg) + ": expected " + num(v.d()) + ", got " + num(got) +
                                       ", error " + num(err));
                    }
            }
        }
    }
    return 0;
}
