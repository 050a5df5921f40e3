// bench_native.cpp: the high-precision probe beside the evaluation of ten
// points, and the fixed cost of one call taken apart: the layout check,
// separation, weights, the precision bound, the probe and the whole
// driver, for the Coxians the R sections time (rates 1.25^(k-1), stopping
// probabilities 1/pn, points uniform on (0, 5)).
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "evaluator_internal.h"

namespace {

// The points are drawn from a generator seeded by their number alone, so coxians with 2, 8 and 32
// phases and ten points are timed on the same ten values.
struct coxian {
    int pn;
    std::vector<double> x, prob, rate, visit;
    coxian(int phases, int points) : pn(phases)
    {
        std::mt19937_64 gen(20261222u + static_cast<unsigned>(points));
        std::uniform_real_distribution<double> u(0.0, 5.0);
        for (int i = 0; i < points; i++)
            x.push_back(u(gen));
        for (int k = 1; k <= pn; k++) {
            prob.push_back(1.0 / pn);
            // The rates start at 1 and grow quickly: with 32 phases the last is 1.25^31, about
            // 1010.
            rate.push_back(std::pow(1.25, k - 1));
            visit.push_back(k);
        }
    }
    // Flattens the inputs into the driver's single vector: six header values, then the points,
    // probabilities, rates and visiting order. Its length is 6 + points + 3 pn, so 8 phases and 10
    // points give 6 + 10 + 24 = 40.
    std::vector<double> params(int order) const
    {
        std::vector<double> P = {double(order), double(x.size()), double(pn), 1, 0, 0};
        P.insert(P.end(), x.begin(), x.end());
        P.insert(P.end(), prob.begin(), prob.end());
        P.insert(P.end(), rate.begin(), rate.end());
        P.insert(P.end(), visit.begin(), visit.end());
        return P;
    }
};

// The evaluator's module state for one Coxian, as the driver leaves it just
// before the evaluation: rates separated, weights formed, hpnflag cleared.
// The vectors belong to this holder; the module pointers are nulled at the end.
struct module_state {
    // Each vector has one element more than its data because the evaluator counts from 1; element
    // 0 stays unused.
    std::vector<double> l, s, p, b, w, x, out;
    explicit module_state(const coxian &c)
        : l(c.pn + 1), s(c.pn + 1), p(c.pn + 1), b(c.pn + 1), w(c.pn + 1),
          x(c.x.size() + 1), out(c.x.size() + 1)
    {
        for (int k = 1; k <= c.pn; k++) {
            l[k] = c.rate[k - 1];
            s[k] = c.visit[k - 1];
            p[k] = c.prob[k - 1];
        }
        for (size_t i = 1; i <= c.x.size(); i++)
            x[i] = c.x[i - 1];
        // The sizes and pointers must be in place first, since the calls below reach their vectors
        // through them. Those calls also depend on their order: the weights need the separated
        // rates, and the bound needs the weights.
        pn = c.pn;
        xn = static_cast<int>(c.x.size());
        lmbd = l.data(); srt = s.data(); pbv = p.data(); betav = b.data();
        weightv = w.data(); xv = x.data(); outv = out.data();
        coef_mod_from_1(tolerance, pn);
        weightv_ini();
        if (prec_low_bound() <= 17.0L)
            hpnflag = 0;
    }
    // Only the pointers are reset; pn, xn and hpnflag keep their values. Because the pointers are
    // shared, two holders must not be alive at once: the end of one would null the other's.
    ~module_state() { lmbd = srt = pbv = betav = weightv = xv = outv = nullptr; }
};

void BM_probe(benchmark::State &state)
{
    // Needed only for its first point, which puts the probe's argument between 1 and 6.
    coxian c(2, 10);
    const double arg = c.x[0] + 1.0;
    for (auto _ : state)
        benchmark::DoNotOptimize(mymain(arg));
}

void BM_eval10(benchmark::State &state)
{
    coxian c(static_cast<int>(state.range(0)), 10);
    module_state m(c);
    const int order = static_cast<int>(state.range(1));
    for (auto _ : state) {
        if (order == 1)
            compute_dcox(xv, outv, xn);
        else
            compute_pcox(xv, outv, xn);
        // Results start at outv[1]. The clobber makes the compiler treat the stored results as
        // read, so no pass can be dropped.
        benchmark::DoNotOptimize(outv[1]);
        benchmark::ClobberMemory();
    }
}

void BM_drive(benchmark::State &state)
{
    // No module_state here: the driver gets the raw vector and does its own setup, which is
    // therefore part of the time.
    coxian c(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    std::vector<double> P = c.params(1);
    std::vector<double> out(c.x.size());
    for (auto _ : state) {
        sorvane_drive(P.data(), static_cast<long long>(P.size()), out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}

void BM_check(benchmark::State &state)
{
    coxian c(static_cast<int>(state.range(0)), 1);
    std::vector<double> P = c.params(1);
    for (auto _ : state)
        benchmark::DoNotOptimize(sorvane_check_params(P.data(), static_cast<long long>(P.size())));
}

void BM_separate(benchmark::State &state)
{
    coxian c(static_cast<int>(state.range(0)), 1);
    module_state m(c);
    for (auto _ : state) {
        // Here pn is the evaluator's global, set by the holder.
        coef_mod_from_1(tolerance, pn);
        benchmark::ClobberMemory();
    }
}

void BM_weights(benchmark::State &state)
{
    coxian c(static_cast<int>(state.range(0)), 1);
    module_state m(c);
    for (auto _ : state) {
        // The separated rates come from the holder's constructor, so only the weights are timed.
        weightv_ini();
        benchmark::ClobberMemory();
    }
}

void BM_bound(benchmark::State &state)
{
    coxian c(static_cast<int>(state.range(0)), 1);
    module_state m(c);
    for (auto _ : state)
        benchmark::DoNotOptimize(prec_low_bound());
}

void register_all()
{
    benchmark::RegisterBenchmark("probe", BM_probe);
    for (int pn : {2, 8, 32}) {
        benchmark::RegisterBenchmark("eval10_d", BM_eval10)->Args({pn, 1});
        benchmark::RegisterBenchmark("eval10_p", BM_eval10)->Args({pn, 2});
        // The second argument is the number of points here, but the order in the eval10 lines.
        // Comparing 10 points with 1 splits the fixed cost from the cost per point.
        benchmark::RegisterBenchmark("drive", BM_drive)->Args({pn, 10});
        benchmark::RegisterBenchmark("drive", BM_drive)->Args({pn, 1});
        benchmark::RegisterBenchmark("check", BM_check)->Arg(pn);
        benchmark::RegisterBenchmark("separate", BM_separate)->Arg(pn);
        benchmark::RegisterBenchmark("weights", BM_weights)->Arg(pn);
        benchmark::RegisterBenchmark("bound", BM_bound)->Arg(pn);
    }
}

} // namespace

int main(int argc, char **argv)
{
    register_all();
    benchmark::Initialize(&argc, argv);
    // Initialize removes the flags it knows, so anything left over ends the run before a benchmark
    // starts.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
