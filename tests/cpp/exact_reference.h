// exact_reference.h: Coxian density, distribution function and survival in
// MPFR, by three independent methods, for checking the exact evaluation
// engine. With stopping probabilities prob[1..n] and rates rate[1..n], let
// u_j(x) be the probability that the chain of phases without stopping is in
// phase j at time x and f_j = rate[j] u_j the density of the sum of the first
// j phases; then f = sum_k prob[k] f_k, S = sum_j u_j sum_{k>=j} prob[k] and
// F = sum_k prob[k] F_k, F_k the distribution function of that sum. Every
// method forms f, F and S as these non-negative combinations:
//
//  - uniformized(): u = sum_K Poisson(K; L x) e1^T P^K with L the largest
//    rate and P = I + Q / L, Q the generator with an absorbing state after
//    the last phase. Every term is non-negative, so a few hundred bits
//    suffice; the cost grows with L x times the number of phases.
//  - closed_form(): the hypoexponential sums over the rates,
//    f_j = sum_i rate_i B_ij e^{-rate_i x}, F_j = sum_i B_ij (1 - e^{-rate_i x}),
//    B_ij = prod_{l<=j, l!=i} rate_l / (rate_l - rate_i), whose cancellation
//    is paid for with precision: the sums are formed at two precisions that
//    must agree to 2^-160, doubled until they do. Equal rates are moved apart
//    by a relative 2^-200 (about 1e-60), which moves the values by a like
//    relative amount.
//  - equal_rates(): when every rate is the same, the Erlang (Poisson and
//    gamma) sums.
//
// All of them widen MPFR's exponent range to its limits first, so that
// e^{-10^12} and the like are numbers and not zeros.
#ifndef SORVANE_TEST_EXACT_REFERENCE_H
#define SORVANE_TEST_EXACT_REFERENCE_H

#include <mpfr.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace exact_ref {

// The precision of what the methods return.
const mpfr_prec_t out_bits = 256;

inline void wide_exponents()
{
    mpfr_set_emin(mpfr_get_emin_min());
    mpfr_set_emax(mpfr_get_emax_max());
}

// One MPFR number, released at the end of its scope.
class Big {
public:
    explicit Big(mpfr_prec_t bits = out_bits) { mpfr_init2(m_, bits); }
    ~Big() { mpfr_clear(m_); }
    Big(const Big &) = delete;
    Big &operator=(const Big &) = delete;
    operator mpfr_ptr() { return m_; }
    operator mpfr_srcptr() const { return m_; }
    double d() const { return mpfr_get_d(m_, MPFR_RNDN); }

private:
    mpfr_t m_;
};

// A vector of MPFR numbers of one precision, all set to 0.
class Vec {
public:
    Vec(size_t n, mpfr_prec_t bits) : v_(n)
    {
        for (auto &e : v_) {
            mpfr_init2(&e, bits);
            mpfr_set_zero(&e, 1);
        }
    }
    ~Vec()
    {
        for (auto &e : v_)
            mpfr_clear(&e);
    }
    Vec(Vec &&o) noexcept : v_(std::move(o.v_)) { o.v_.clear(); }
    Vec &operator=(Vec &&o) noexcept
    {
        std::swap(v_, o.v_);
        return *this;
    }
    Vec(const Vec &) = delete;
    Vec &operator=(const Vec &) = delete;
    mpfr_ptr operator[](size_t i) { return &v_[i]; }
    mpfr_srcptr operator[](size_t i) const { return &v_[i]; }
    size_t size() const { return v_.size(); }

private:
    std::vector<__mpfr_struct> v_;
};

// f, F and S at each point, at out_bits.
struct Table {
    Vec f, F, S;
    explicit Table(size_t nx) : f(nx, out_bits), F(nx, out_bits), S(nx, out_bits) {}
};

// sum_{k>=j} prob[k] (tail) and sum_{k<j} prob[k] (head) for j = 0..n, at a
// precision that holds sums of doubles exactly in practice.
inline void prob_sums(const std::vector<double> &prob, Vec &tail, Vec &head)
{
    const size_t n = prob.size();
    for (size_t j = n; j-- > 0;)
        mpfr_add_d(tail[j], tail[j + 1], prob[j], MPFR_RNDN);
    for (size_t j = 1; j <= n; j++)
        mpfr_add_d(head[j], head[j - 1], prob[j - 1], MPFR_RNDN);
}

// ---- Uniformization -----------------------------------------------------

// How many terms uniformized() would take at most for L x = a over n
// phases, for callers that keep the cost in bounds.
inline double uniformization_steps(double a, size_t n) { return 2 * a + double(n) + 30 * std::sqrt(a) + 64; }

inline Table uniformized(const std::vector<double> &prob, const std::vector<double> &rate,
                         const std::vector<double> &xs)
{
    wide_exponents();
    const size_t n = rate.size(), nx = xs.size();
    const double lam_d = *std::max_element(rate.begin(), rate.end());
    double a_max = 0;
    for (double x : xs)
        a_max = std::max(a_max, lam_d * x);
    const mpfr_prec_t bits = 256 + static_cast<mpfr_prec_t>(std::log2(uniformization_steps(a_max, n) + 2)) + 8;

    // P: diagonal d_j = 1 - rate_j / L, above it s_j = rate_j / L; state n
    // (0-based) is absorbing.
    Vec d(n + 1, bits), s(n, bits), v(n + 1, bits);
    Big lam(bits);
    mpfr_set_d(lam, lam_d, MPFR_RNDN);
    for (size_t j = 0; j < n; j++) {
        mpfr_set_d(s[j], rate[j], MPFR_RNDN);
        mpfr_div(s[j], s[j], lam, MPFR_RNDN);
        mpfr_ui_sub(d[j], 1, s[j], MPFR_RNDN);
    }
    mpfr_set_ui(d[n], 1, MPFR_RNDN);
    mpfr_set_ui(v[0], 1, MPFR_RNDN);

    // Per point: a = L x, the Poisson weight of the current K, the sums.
    std::vector<Vec> acc;
    Vec a(nx, bits), w(nx, bits);
    std::vector<char> done(nx, 0);
    for (size_t i = 0; i < nx; i++) {
        acc.emplace_back(n + 1, bits);
        mpfr_set_d(a[i], xs[i], MPFR_RNDN);
        mpfr_mul(a[i], a[i], lam, MPFR_RNDN);
        mpfr_neg(w[i], a[i], MPFR_RNDN);
        mpfr_exp(w[i], w[i], MPFR_RNDN);
    }
    Big term(bits), bound(bits);
    size_t left = nx;
    for (unsigned long K = 0; left > 0; K++) {
        for (size_t i = 0; i < nx; i++) {
            if (done[i])
                continue;
            // Beyond K >= 2a + n the ratio of successive terms of every
            // component is below 1/2 (the Poisson weights fall by a/(K+1),
            // a component of e1^T P^K grows at most by (K+1)/(K+1-n)), so the
            // rest of the series is below the last term.
            bool small = K >= 2 * lam_d * xs[i] + double(n) + 2;
            for (size_t j = 0; j <= n; j++) {
                mpfr_mul(term, w[i], v[j], MPFR_RNDN);
                mpfr_add(acc[i][j], acc[i][j], term, MPFR_RNDN);
                if (small && !mpfr_zero_p(term)) {
                    mpfr_mul_2si(bound, acc[i][j], -static_cast<long>(bits) + 8, MPFR_RNDN);
                    if (mpfr_cmp(term, bound) > 0)
                        small = false;
                }
            }
            if (small) {
                done[i] = 1;
                left--;
            }
            mpfr_mul(w[i], w[i], a[i], MPFR_RNDN);
            mpfr_div_ui(w[i], w[i], K + 1, MPFR_RNDN);
        }
        // v := v P, from the last state down so that v[j-1] is still old.
        for (size_t j = n; j >= 1; j--) {
            mpfr_mul(v[j], v[j], d[j], MPFR_RNDN);
            mpfr_fma(v[j], v[j - 1], s[j - 1], v[j], MPFR_RNDN);
        }
        mpfr_mul(v[0], v[0], d[0], MPFR_RNDN);
    }

    Vec tail(n + 1, 2200), head(n + 1, 2200);
    prob_sums(prob, tail, head);
    Table out(nx);
    Big t(bits);
    for (size_t i = 0; i < nx; i++) {
        Big f(bits), F(bits), S(bits);
        mpfr_set_zero(f, 1);
        mpfr_set_zero(F, 1);
        mpfr_set_zero(S, 1);
        for (size_t j = 0; j < n; j++) {
            mpfr_mul_d(t, acc[i][j], rate[j], MPFR_RNDN);
            mpfr_mul_d(t, t, prob[j], MPFR_RNDN);
            mpfr_add(f, f, t, MPFR_RNDN);
            mpfr_mul(t, acc[i][j], tail[j], MPFR_RNDN);
            mpfr_add(S, S, t, MPFR_RNDN);
        }
        for (size_t j = 1; j <= n; j++) {
            mpfr_mul(t, acc[i][j], head[j], MPFR_RNDN);
            mpfr_add(F, F, t, MPFR_RNDN);
        }
        mpfr_set(out.f[i], f, MPFR_RNDN);
        mpfr_set(out.F[i], F, MPFR_RNDN);
        mpfr_set(out.S[i], S, MPFR_RNDN);
    }
    return out;
}

// ---- Closed form --------------------------------------------------------

// The hypoexponential sums at one precision.
inline Table closed_form_at(const std::vector<double> &prob, const std::vector<double> &rate,
                            const std::vector<double> &xs, mpfr_prec_t bits, int tie_bits)
{
    const size_t n = rate.size(), nx = xs.size();
    Vec lam(n, bits);
    std::map<double, long> seen;
    for (size_t i = 0; i < n; i++) {
        long c = seen[rate[i]]++;
        mpfr_set_ui(lam[i], 1, MPFR_RNDN);
        if (c > 0) {
            Big e(bits);
            mpfr_set_ui(e, static_cast<unsigned long>(c), MPFR_RNDN);
            mpfr_mul_2si(e, e, -tie_bits, MPFR_RNDN);
            mpfr_add(lam[i], lam[i], e, MPFR_RNDN);
        }
        mpfr_mul_d(lam[i], lam[i], rate[i], MPFR_RNDN);
    }
    // E = e^{-rate_i x}, M = 1 - E, per point and rate.
    std::vector<Vec> E, M;
    Big t(bits), r(bits), fj(bits), Fj(bits);
    for (size_t k = 0; k < nx; k++) {
        E.emplace_back(n, bits);
        M.emplace_back(n, bits);
        for (size_t i = 0; i < n; i++) {
            mpfr_mul_d(t, lam[i], -xs[k], MPFR_RNDN);
            mpfr_exp(E[k][i], t, MPFR_RNDN);
            mpfr_expm1(M[k][i], t, MPFR_RNDN);
            mpfr_neg(M[k][i], M[k][i], MPFR_RNDN);
        }
    }
    Vec B(n, bits), f(nx, bits), F(nx, bits), S(nx, bits), tail(n + 1, bits), head(n + 1, bits);
    prob_sums(prob, tail, head);
    for (size_t j = 0; j < n; j++) {
        // B_ij for i < j takes the factor of rate j; B_jj is made afresh.
        for (size_t i = 0; i < j; i++) {
            mpfr_sub(r, lam[j], lam[i], MPFR_RNDN);
            mpfr_div(r, lam[j], r, MPFR_RNDN);
            mpfr_mul(B[i], B[i], r, MPFR_RNDN);
        }
        mpfr_set_ui(B[j], 1, MPFR_RNDN);
        for (size_t l = 0; l < j; l++) {
            mpfr_sub(r, lam[l], lam[j], MPFR_RNDN);
            mpfr_div(r, lam[l], r, MPFR_RNDN);
            mpfr_mul(B[j], B[j], r, MPFR_RNDN);
        }
        for (size_t k = 0; k < nx; k++) {
            mpfr_set_zero(fj, 1);
            mpfr_set_zero(Fj, 1);
            for (size_t i = 0; i <= j; i++) {
                mpfr_mul(t, B[i], E[k][i], MPFR_RNDN);
                mpfr_fma(fj, t, lam[i], fj, MPFR_RNDN);
                mpfr_fma(Fj, B[i], M[k][i], Fj, MPFR_RNDN);
            }
            mpfr_mul_d(t, fj, prob[j], MPFR_RNDN);
            mpfr_add(f[k], f[k], t, MPFR_RNDN);
            mpfr_mul_d(t, Fj, prob[j], MPFR_RNDN);
            mpfr_add(F[k], F[k], t, MPFR_RNDN);
            mpfr_div(t, fj, lam[j], MPFR_RNDN);
            mpfr_mul(t, t, tail[j], MPFR_RNDN);
            mpfr_add(S[k], S[k], t, MPFR_RNDN);
        }
    }
    Table out(nx);
    for (size_t k = 0; k < nx; k++) {
        mpfr_set(out.f[k], f[k], MPFR_RNDN);
        mpfr_set(out.F[k], F[k], MPFR_RNDN);
        mpfr_set(out.S[k], S[k], MPFR_RNDN);
    }
    return out;
}

// log2 of the largest relative difference of two numbers (-inf when equal,
// +inf when one is zero and the other not or either is negative or NaN).
inline double log2_rel_diff(mpfr_srcptr a, mpfr_srcptr b)
{
    if (mpfr_nan_p(a) || mpfr_nan_p(b) || mpfr_sgn(a) < 0 || mpfr_sgn(b) < 0)
        return INFINITY;
    if (mpfr_zero_p(a) || mpfr_zero_p(b))
        return mpfr_zero_p(a) && mpfr_zero_p(b) ? -INFINITY : INFINITY;
    Big d(out_bits + 64);
    mpfr_sub(d, a, b, MPFR_RNDN);
    if (mpfr_zero_p(d))
        return -INFINITY;
    mpfr_div(d, d, b, MPFR_RNDN);
    mpfr_abs(d, d, MPFR_RNDN);
    long e;
    double m = mpfr_get_d_2exp(&e, d, MPFR_RNDN);
    return std::log2(m) + double(e);
}

inline double log2_rel_diff(const Table &a, const Table &b)
{
    double worst = -INFINITY;
    for (size_t k = 0; k < a.f.size(); k++)
        worst = std::max({worst, log2_rel_diff(a.f[k], b.f[k]), log2_rel_diff(a.F[k], b.F[k]),
                          log2_rel_diff(a.S[k], b.S[k])});
    return worst;
}

// The closed form at a precision from start_bits up, doubled until two
// precisions agree to 2^-160; bits_used, when given, receives the precision
// of the result.
inline Table closed_form(const std::vector<double> &prob, const std::vector<double> &rate,
                         const std::vector<double> &xs, mpfr_prec_t start_bits = 2048,
                         mpfr_prec_t *bits_used = nullptr, int tie_bits = 200)
{
    wide_exponents();
    mpfr_prec_t bits = start_bits;
    Table low = closed_form_at(prob, rate, xs, bits, tie_bits);
    for (;;) {
        mpfr_prec_t more = bits + bits / 2;
        Table high = closed_form_at(prob, rate, xs, more, tie_bits);
        if (log2_rel_diff(low, high) < -160) {
            if (bits_used)
                *bits_used = more;
            return high;
        }
        if (more > (1 << 20))
            throw std::runtime_error("closed form: no agreement below 2^20 bits");
        low = std::move(high);
        bits = more;
    }
}

// ---- Equal rates --------------------------------------------------------

// Every rate equal to lam: f_k = lam e^{-a} a^{k-1}/(k-1)!, S_k = e^{-a}
// sum_{i<k} a^i/i!, F_k = e^{-a} sum_{i>=k} a^i/i! (or 1 - S_k where S_k
// is at most 1/2, so nothing cancels), a = lam x.
inline Table equal_rates(const std::vector<double> &prob, double lam, const std::vector<double> &xs)
{
    wide_exponents();
    const size_t n = prob.size(), nx = xs.size();
    const mpfr_prec_t bits = 320;
    Vec tail(n + 1, 2200), head(n + 1, 2200);
    prob_sums(prob, tail, head);
    Table out(nx);
    Big a(bits), w(bits), t(bits), Sk(bits), f(bits), F(bits), S(bits), Fk(bits), tw(bits);
    for (size_t k = 0; k < nx; k++) {
        mpfr_set_d(a, lam, MPFR_RNDN);
        mpfr_mul_d(a, a, xs[k], MPFR_RNDN);
        mpfr_neg(w, a, MPFR_RNDN);
        mpfr_exp(w, w, MPFR_RNDN); // w = Poisson weight of i = 0
        mpfr_set_zero(f, 1);
        mpfr_set_zero(F, 1);
        mpfr_set_zero(S, 1);
        mpfr_set_zero(Sk, 1);
        // At step i: w = e^{-a} a^i / i!, Sk = sum of weights below i, so
        // phase i + 1 (1-based) has density lam w and survival Sk + w.
        for (size_t i = 0; i < n; i++) {
            mpfr_mul_d(t, w, lam, MPFR_RNDN);
            mpfr_mul_d(t, t, prob[i], MPFR_RNDN);
            mpfr_add(f, f, t, MPFR_RNDN);
            mpfr_mul(t, w, tail[i], MPFR_RNDN);
            mpfr_add(S, S, t, MPFR_RNDN);
            mpfr_add(Sk, Sk, w, MPFR_RNDN);
            if (prob[i] != 0) {
                // F_{i+1} = sum of weights from i + 1 on.
                if (mpfr_cmp_d(Sk, 0.5) <= 0) {
                    mpfr_ui_sub(Fk, 1, Sk, MPFR_RNDN);
                } else {
                    mpfr_set_zero(Fk, 1);
                    mpfr_mul(tw, w, a, MPFR_RNDN);
                    mpfr_div_ui(tw, tw, i + 1, MPFR_RNDN);
                    for (unsigned long m = i + 2;; m++) {
                        mpfr_add(Fk, Fk, tw, MPFR_RNDN);
                        mpfr_mul(tw, tw, a, MPFR_RNDN);
                        mpfr_div_ui(tw, tw, m, MPFR_RNDN);
                        if (mpfr_zero_p(tw) || (double(m) > 2 * mpfr_get_d(a, MPFR_RNDN) &&
                                                mpfr_get_exp(tw) < mpfr_get_exp(Fk) - bits - 8))
                            break;
                    }
                }
                mpfr_mul_d(t, Fk, prob[i], MPFR_RNDN);
                mpfr_add(F, F, t, MPFR_RNDN);
            }
            mpfr_mul(w, w, a, MPFR_RNDN);
            mpfr_div_ui(w, w, i + 1, MPFR_RNDN);
        }
        mpfr_set(out.f[k], f, MPFR_RNDN);
        mpfr_set(out.F[k], F, MPFR_RNDN);
        mpfr_set(out.S[k], S, MPFR_RNDN);
    }
    return out;
}

} // namespace exact_ref

#endif
