/* eval.cpp: density and distribution function as sums of exponentials,
 *   f(x) = sum_j w_j beta_j e^(-beta_j x),   F(x) = sum_j w_j (1 - e^(-beta_j x)),
 * each term formed in extended precision and the running sum rounded to
 * double after every term. */
#include "evaluator.h"
#include "../fail.h"

#include <cmath>

void compute_dcox(double *x, double *out, int n)
{
    if (hpnflag)
        sorvane_fail("Error: Precision is too small for dcox.\n");
    for (int i = 1; i <= n; i++) {
        long double xi = x[i];
        double t = 0.0;
        for (int j = 1; j <= pn; j++) {
            long double b = betav[j];
            long double wb = static_cast<long double>(weightv[j]) * b;
            t = static_cast<double>(t + wb * expl(-b * xi));
        }
        out[i] = t;
    }
}

void compute_pcox(double *x, double *out, int n)
{
    if (hpnflag)
        sorvane_fail("Error: Precision is too small for pcox.\n");
    for (int i = 1; i <= n; i++) {
        long double xi = x[i];
        double t = 0.0;
        for (int j = 1; j <= pn; j++) {
            long double b = betav[j];
            long double w = weightv[j];
            t = static_cast<double>(t + w * (1.0L - expl(-b * xi)));
        }
        out[i] = t;
    }
}
