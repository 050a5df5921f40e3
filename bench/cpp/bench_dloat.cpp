// bench_dloat.cpp: dmul, dinv and dexp against MPFR's mpfr_mul, mpfr_ui_div
// and mpfr_exp on the same values, at 8 P bits for P base-256 digits.
//
// Operands are random: P digits, the first one non-zero, exponent 0 (a
// mantissa in [1, 256)); the argument of the exponential lies in [1, 2), so
// dexp takes its reduction path (series at 1/256 of it, eight squarings).
// MPFR gets exactly the same values at precision 8 P bits and rounds toward
// zero, as the library truncates.
#include <benchmark/benchmark.h>
#include <mpfr.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "dloat_internal.h"

namespace {

// A number of the current precision with random digits; first digit `lead`
// when it is not 0, random and non-zero otherwise.
struct dloat *random_number(std::mt19937_64 &gen, int lead = 0)
{
    struct dloat *v = create_dloat();
    v->sign = 1;
    v->exponent = 0;
    for (int k = 1; k <= d_inner_precision; k++)
        v->digits[k] = static_cast<unsigned char>(gen() & 255);
    v->digits[1] = static_cast<unsigned char>(lead ? lead : 1 + gen() % 255);
    return v;
}

// The same value in MPFR at 8 P bits: the P digits as one hexadecimal
// integer times 2^(8 (exponent - P + 1)).
void to_mpfr(mpfr_t out, const struct dloat *v)
{
    static const char hex[] = "0123456789abcdef";
    const int p = d_inner_precision;
    std::string s;
    s.reserve(2 * static_cast<size_t>(p) + 24);
    for (int k = 1; k <= p; k++) {
        s.push_back(hex[v->digits[k] >> 4]);
        s.push_back(hex[v->digits[k] & 15]);
    }
    s += "p" + std::to_string(8LL * (static_cast<long long>(v->exponent) - p + 1));
    mpfr_init2(out, static_cast<mpfr_prec_t>(8) * p);
    mpfr_set_str(out, s.c_str(), 16, MPFR_RNDN);
    if (v->sign < 0)
        mpfr_neg(out, out, MPFR_RNDN);
}

std::mt19937_64 seeded(int p) { return std::mt19937_64(0x5eed0000u + static_cast<unsigned>(p)); }

void BM_dmul(benchmark::State &state)
{
    precision_scope scope(static_cast<int>(state.range(0)));
    auto gen = seeded(d_inner_precision);
    struct dloat *a = random_number(gen), *b = random_number(gen), *r = create_dloat();
    int flag = 0;
    for (auto _ : state) {
        dmul(&flag, r, a, b);
        benchmark::DoNotOptimize(r->digits);
        benchmark::ClobberMemory();
    }
    free_dloat(r); free_dloat(b); free_dloat(a);
}

void BM_mpfr_mul(benchmark::State &state)
{
    precision_scope scope(static_cast<int>(state.range(0)));
    auto gen = seeded(d_inner_precision);
    struct dloat *a = random_number(gen), *b = random_number(gen);
    mpfr_t ma, mb, mr;
    to_mpfr(ma, a); to_mpfr(mb, b);
    mpfr_init2(mr, static_cast<mpfr_prec_t>(8) * d_inner_precision);
    for (auto _ : state) {
        mpfr_mul(mr, ma, mb, MPFR_RNDZ);
        benchmark::DoNotOptimize(mr->_mpfr_d);
        benchmark::ClobberMemory();
    }
    mpfr_clears(ma, mb, mr, (mpfr_ptr)0);
    free_dloat(b); free_dloat(a);
}

void BM_dinv(benchmark::State &state)
{
    precision_scope scope(static_cast<int>(state.range(0)));
    auto gen = seeded(d_inner_precision);
    struct dloat *a = random_number(gen), *r = create_dloat();
    for (auto _ : state) {
        dinv(r, a);
        benchmark::DoNotOptimize(r->digits);
        benchmark::ClobberMemory();
    }
    free_dloat(r); free_dloat(a);
}

void BM_mpfr_ui_div(benchmark::State &state)
{
    precision_scope scope(static_cast<int>(state.range(0)));
    auto gen = seeded(d_inner_precision);
    struct dloat *a = random_number(gen);
    mpfr_t ma, mr;
    to_mpfr(ma, a);
    mpfr_init2(mr, static_cast<mpfr_prec_t>(8) * d_inner_precision);
    for (auto _ : state) {
        mpfr_ui_div(mr, 1, ma, MPFR_RNDZ);
        benchmark::DoNotOptimize(mr->_mpfr_d);
        benchmark::ClobberMemory();
    }
    mpfr_clears(ma, mr, (mpfr_ptr)0);
    free_dloat(a);
}

void BM_dexp(benchmark::State &state)
{
    precision_scope scope(static_cast<int>(state.range(0)));
    auto gen = seeded(d_inner_precision);
    struct dloat *x = random_number(gen, 1), *r = create_dloat();
    int flag = 0;
    for (auto _ : state) {
        dexp(&flag, r, x);
        benchmark::DoNotOptimize(r->digits);
        benchmark::ClobberMemory();
    }
    free_dloat(r); free_dloat(x);
}

void BM_mpfr_exp(benchmark::State &state)
{
    precision_scope scope(static_cast<int>(state.range(0)));
    auto gen = seeded(d_inner_precision);
    struct dloat *x = random_number(gen, 1);
    mpfr_t mx, mr;
    to_mpfr(mx, x);
    mpfr_init2(mr, static_cast<mpfr_prec_t>(8) * d_inner_precision);
    for (auto _ : state) {
        mpfr_exp(mr, mx, MPFR_RNDZ);
        benchmark::DoNotOptimize(mr->_mpfr_d);
        benchmark::ClobberMemory();
    }
    mpfr_clears(mx, mr, (mpfr_ptr)0);
    free_dloat(x);
}

const std::vector<int64_t> sizes = {20, 42, 200, 1000, 8000};
const std::vector<int64_t> exp_sizes = {20, 42, 200, 1000};

void register_all()
{
    for (int64_t p : sizes) {
        benchmark::RegisterBenchmark("dmul", BM_dmul)->Arg(p);
        benchmark::RegisterBenchmark("mpfr_mul", BM_mpfr_mul)->Arg(p);
        benchmark::RegisterBenchmark("dinv", BM_dinv)->Arg(p);
        benchmark::RegisterBenchmark("mpfr_ui_div", BM_mpfr_ui_div)->Arg(p);
    }
    for (int64_t p : exp_sizes) {
        benchmark::RegisterBenchmark("dexp", BM_dexp)->Arg(p);
        benchmark::RegisterBenchmark("mpfr_exp", BM_mpfr_exp)->Arg(p);
    }
}

} // namespace

int main(int argc, char **argv)
{
    register_all();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
