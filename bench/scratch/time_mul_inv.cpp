// time_mul_inv.cpp: quick timing of the digit-string product and reciprocal
// (d_inner_mul with na = nb = P, d_inner_inv with n = P + 1, m = P), with
// MPFR's product and reciprocal at 8P bits beside them for scale. Not built
// by anything; from the repository root, with R's own compiler flags:
//   g++ -O2 -std=gnu++14 -Isrc -Isrc/dloat -I$(Rscript -e "cat(R.home('include'))") \
//     bench/scratch/time_mul_inv.cpp src/dloat/{fft,mul,inv,kernels,record}.cpp src/fail.cpp \
//     -lmpfr -lgmp -o /tmp/time_mul_inv && /tmp/time_mul_inv
#include <mpfr.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "dloat.h"

extern "C" void Rprintf(const char *, ...) {}

// Best of five runs of enough repetitions to last 0.3 s, per call.
template <class F> static double per_call(F f)
{
    using C = std::chrono::steady_clock;
    long reps = 1;
    for (;;) {
        auto s = C::now();
        for (long i = 0; i < reps; i++)
            f();
        if (std::chrono::duration<double>(C::now() - s).count() > 0.3)
            break;
        reps *= 2;
    }
    double best = 1e9;
    for (int k = 0; k < 5; k++) {
        auto s = C::now();
        for (long i = 0; i < reps; i++)
            f();
        double d = std::chrono::duration<double>(C::now() - s).count() / reps;
        best = d < best ? d : best;
    }
    return best;
}

int main()
{
    std::mt19937 rng(1);
    gmp_randstate_t st;
    gmp_randinit_default(st);
    double prev_mul = 0, prev_inv = 0;
    int prev_p = 0;
    std::printf("%6s %10s %10s %8s %8s %11s %11s %9s %9s\n", "P", "mul_us", "inv_us", "mul_exp", "inv_exp",
                "mpfr_mul_us", "mpfr_inv_us", "mul/mpfr", "inv/mpfr");
    for (int P : {20, 42, 200, 1000, 8000}) {
        std::vector<unsigned char> a(P + 1), b(P + 1), r(2 * P + 1), u(P + 2);
        for (int k = 1; k <= P; k++) {
            a[k] = static_cast<unsigned char>(rng());
            b[k] = static_cast<unsigned char>(rng());
        }
        a[1] |= 1;
        b[1] |= 1;
        double tm = per_call([&] { d_inner_mul(r.data(), a.data(), b.data(), P, P); });
        double ti = per_call([&] { d_inner_inv(u.data(), b.data(), P + 1, P); });
        mpfr_t x, y, z;
        mpfr_inits2(8 * P, x, y, z, (mpfr_ptr)0);
        mpfr_urandomb(x, st);
        mpfr_urandomb(y, st);
        double fm = per_call([&] { mpfr_mul(z, x, y, MPFR_RNDZ); });
        double fi = per_call([&] { mpfr_ui_div(z, 1, y, MPFR_RNDZ); });
        mpfr_clears(x, y, z, (mpfr_ptr)0);
        double em = prev_p ? std::log(tm / prev_mul) / std::log(double(P) / prev_p) : 0;
        double ei = prev_p ? std::log(ti / prev_inv) / std::log(double(P) / prev_p) : 0;
        std::printf("%6d %10.3f %10.3f %8.2f %8.2f %11.4f %11.4f %9.1f %9.1f\n", P, tm * 1e6, ti * 1e6, em, ei,
                    fm * 1e6, fi * 1e6, tm / fm, ti / fi);
        prev_mul = tm;
        prev_inv = ti;
        prev_p = P;
    }
    gmp_randclear(st);
}
