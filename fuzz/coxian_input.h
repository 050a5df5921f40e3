// coxian_input.h: what the fuzz targets of the exact engine share: a number
// and a Coxian written out in full (so that a report reproduces the input
// to the bit), a decade drawn from the fuzzer's bytes, and a Coxian's mean.
#ifndef SORVANE_FUZZ_COXIAN_INPUT_H
#define SORVANE_FUZZ_COXIAN_INPUT_H

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

// v with all 17 significant digits.
inline std::string num(double v)
{
    char b[40];
    std::snprintf(b, sizeof b, "%.17g", v);
    return b;
}

// The phases, rates and stopping probabilities of a Coxian, one per line.
inline std::string describe(const std::vector<double> &prob, const std::vector<double> &rate)
{
    std::string s = "pn=" + std::to_string(rate.size()) + "\nrate=";
    for (double r : rate)
        s += num(r) + " ";
    s += "\nprob=";
    for (double p : prob)
        s += num(p) + " ";
    return s;
}

// A number 10^e for e uniform in [lo, hi].
inline double decade(FuzzedDataProvider &in, double lo, double hi)
{
    return std::pow(10.0, lo + (hi - lo) * in.ConsumeProbability<double>());
}

// The mean of the Coxian: the sum over where it stops of the time taken to
// get there.
inline double coxian_mean(const std::vector<double> &prob, const std::vector<double> &rate)
{
    double mean = 0, path = 0;
    for (size_t k = 0; k < rate.size(); k++) {
        path += 1 / rate[k];
        mean += prob[k] * path;
    }
    return mean;
}

#endif
