// accuracy.cpp: what the extended precision buys. For Coxians from mild to
// strong cancellation (precision bound from 3 to 17 digits) it evaluates the
// density and the distribution function at 1000 points in three ways and
// compares each with a 256-bit evaluation (MPFR) of the same Coxian, whose
// weights are computed exactly from the separated rates:
//   routine   the library: weights and sums in extended precision
//   double    the library's weights, the sums in double (exp, not expl)
//   closed    everything in double: the weights by the same recurrence and
//             the sums, as a plain closed form does
// Prints CSV: case, pn, bound, order, method, max |error| / max |value|.
#include <mpfr.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "evaluator.h"

namespace {

const mpfr_prec_t bits = 256;

struct coxian {
    std::string name;
    std::vector<double> prob, rate;
};

// The library's separated rates, weights and bound for a Coxian; the module
// pointers are left null.
struct separated {
    std::vector<double> beta, w;
    double bound;
};
separated separate_and_weigh(const coxian &c)
{
    int n = static_cast<int>(c.rate.size());
    std::vector<double> l(n + 1), s(n + 1), p(n + 1), b(n + 1), w(n + 1);
    for (int k = 1; k <= n; k++) {
        l[k] = c.rate[k - 1];
        s[k] = k;
        p[k] = c.prob[k - 1];
    }
    pn = n;
    lmbd = l.data(); srt = s.data(); pbv = p.data(); betav = b.data(); weightv = w.data();
    coef_mod_from_1(tolerance, n);
    weightv_ini();
    double bound = static_cast<double>(prec_low_bound());
    lmbd = srt = pbv = betav = weightv = nullptr;
    return {std::vector<double>(b.begin() + 1, b.end()), std::vector<double>(w.begin() + 1, w.end()), bound};
}

// The library's evaluation with given weights and rates.
std::vector<double> routine(int order, const separated &s, const std::vector<double> &x)
{
    std::vector<double> b(s.beta.size() + 1), w(s.w.size() + 1), xv1(x.size() + 1), out(x.size() + 1);
    for (size_t k = 0; k < s.beta.size(); k++) {
        b[k + 1] = s.beta[k];
        w[k + 1] = s.w[k];
    }
    for (size_t i = 0; i < x.size(); i++)
        xv1[i + 1] = x[i];
    pn = static_cast<int>(s.beta.size());
    betav = b.data();
    weightv = w.data();
    hpnflag = 0;
    if (order == 1)
        compute_dcox(xv1.data(), out.data(), static_cast<int>(x.size()));
    else
        compute_pcox(xv1.data(), out.data(), static_cast<int>(x.size()));
    betav = weightv = nullptr;
    return std::vector<double>(out.begin() + 1, out.end());
}

// The same sums in double precision.
std::vector<double> in_double(int order, const std::vector<double> &beta, const std::vector<double> &w,
                              const std::vector<double> &x)
{
    std::vector<double> out;
    for (double xi : x) {
        double t = 0.0;
        for (size_t j = 0; j < beta.size(); j++)
            t += order == 1 ? (w[j] * beta[j]) * std::exp(-beta[j] * xi) : w[j] * (1.0 - std::exp(-beta[j] * xi));
        out.push_back(t);
    }
    return out;
}

// Weights in double by the recurrence of the library (row k from row k - 1).
std::vector<double> weights_double(const std::vector<double> &beta, const std::vector<double> &p)
{
    size_t n = beta.size();
    std::vector<double> w(n, 0.0), prev(n), row(n);
    for (size_t j = 0; j < n; j++) {
        double diag = 1.0;
        for (size_t k = 0; k < j; k++) {
            diag *= beta[k] / (beta[k] - beta[j]);
            row[k] = prev[k] * beta[j] / (beta[j] - beta[k]);
        }
        row[j] = diag;
        for (size_t k = 0; k <= j; k++)
            w[k] += p[j] * row[k];
        std::swap(prev, row);
    }
    return w;
}

// The reference: exact weights from the separated rates, and the sums, at
// 256 bits.
std::vector<double> reference(int order, const std::vector<double> &beta, const std::vector<double> &p,
                              const std::vector<double> &x)
{
    size_t n = beta.size();
    std::vector<mpfr_t> w(n);
    mpfr_t prod, q, t, s, e;
    mpfr_inits2(bits, prod, q, t, s, e, (mpfr_ptr)0);
    for (size_t j = 0; j < n; j++) {
        mpfr_init2(w[j], bits);
        mpfr_set_zero(w[j], 1);
        for (size_t k = j; k < n; k++) {
            mpfr_set_d(prod, p[k], MPFR_RNDN);
            for (size_t m = 0; m <= k; m++) {
                if (m == j)
                    continue;
                mpfr_set_d(q, beta[m], MPFR_RNDN);
                mpfr_sub_d(q, q, beta[j], MPFR_RNDN);
                mpfr_d_div(q, beta[m], q, MPFR_RNDN);
                mpfr_mul(prod, prod, q, MPFR_RNDN);
            }
            mpfr_add(w[j], w[j], prod, MPFR_RNDN);
        }
    }
    std::vector<double> out;
    for (double xi : x) {
        mpfr_set_zero(s, 1);
        for (size_t j = 0; j < n; j++) {
            mpfr_set_d(e, -beta[j], MPFR_RNDN);
            mpfr_mul_d(e, e, xi, MPFR_RNDN);
            mpfr_exp(e, e, MPFR_RNDN);
            if (order == 1) {
                mpfr_mul_d(t, w[j], beta[j], MPFR_RNDN);
                mpfr_mul(t, t, e, MPFR_RNDN);
            } else {
                mpfr_ui_sub(t, 1, e, MPFR_RNDN);
                mpfr_mul(t, t, w[j], MPFR_RNDN);
            }
            mpfr_add(s, s, t, MPFR_RNDN);
        }
        out.push_back(mpfr_get_d(s, MPFR_RNDN));
    }
    for (auto &v : w)
        mpfr_clear(v);
    mpfr_clears(prod, q, t, s, e, (mpfr_ptr)0);
    return out;
}

double relative_error(const std::vector<double> &got, const std::vector<double> &want)
{
    double err = 0.0, top = 0.0;
    for (size_t i = 0; i < got.size(); i++) {
        err = std::fmax(err, std::fabs(got[i] - want[i]));
        top = std::fmax(top, std::fabs(want[i]));
    }
    return err / top;
}

std::vector<coxian> cases()
{
    std::vector<coxian> c;
    // The Coxians of the timings.
    for (int n : {2, 8, 32}) {
        coxian k{"timed, pn " + std::to_string(n), {}, {}};
        for (int j = 0; j < n; j++) {
            k.prob.push_back(1.0 / n);
            k.rate.push_back(std::pow(1.25, j));
        }
        c.push_back(k);
    }
    // Crowded rates: pn phases with rates 1, 1 + d, 1 + 2d, ..., all the
    // probability on the last phase, so that the weights grow as d^-(pn-1).
    struct crowd { int n; double d; };
    for (crowd cr : {crowd{2, 1e-2}, crowd{3, 1e-2}, crowd{3, 1e-3}, crowd{4, 3e-3}, crowd{5, 1e-2}, crowd{6, 1e-2}, crowd{7, 1e-2}, crowd{8, 1e-2}}) {
        coxian k{"crowded, pn " + std::to_string(cr.n) + ", gap " + std::to_string(cr.d).substr(0, 5), {}, {}};
        for (int j = 0; j < cr.n; j++) {
            k.prob.push_back(j == cr.n - 1 ? 1.0 : 0.0);
            k.rate.push_back(1.0 + cr.d * j);
        }
        c.push_back(k);
    }
    return c;
}

} // namespace

int main()
{
    std::mt19937_64 gen(2026);
    std::uniform_real_distribution<double> u(0.0, 20.0);
    std::vector<double> x(1000);
    for (double &xi : x)
        xi = u(gen);

    std::printf("case,pn,bound,order,method,error\n");
    for (const coxian &c : cases()) {
        separated s = separate_and_weigh(c);
        std::vector<double> wd = weights_double(s.beta, c.prob);
        for (int order = 1; order <= 2; order++) {
            std::vector<double> ref = reference(order, s.beta, c.prob, x);
            const char *o = order == 1 ? "d" : "p";
            std::printf("\"%s\",%zu,%.2f,%s,routine,%.3g\n", c.name.c_str(), c.rate.size(), s.bound, o,
                        relative_error(routine(order, s, x), ref));
            std::printf("\"%s\",%zu,%.2f,%s,double,%.3g\n", c.name.c_str(), c.rate.size(), s.bound, o,
                        relative_error(in_double(order, s.beta, s.w, x), ref));
            std::printf("\"%s\",%zu,%.2f,%s,closed,%.3g\n", c.name.c_str(), c.rate.size(), s.bound, o,
                        relative_error(in_double(order, s.beta, wd, x), ref));
        }
    }
    return 0;
}
