// floor.cpp: the reference points the routine is timed against: the bare
// evaluation loops, a function that does nothing but open the random-number
// scope, and a nanosecond clock.
//
// The loops do what no implementation of the sum-of-exponentials form can
// skip: for every point and every phase one extended-precision exponential of
// (-beta_j) x_i, the multiply-add into the running sum, and the rounding of
// the sum to double after each term, in the routine's order. The per-phase
// products w_j beta_j are formed once, outside the loop over the points.
#include <Rcpp.h>

#include <chrono>
#include <cmath>
#include <vector>

// [[Rcpp::export]]
Rcpp::NumericVector floor_dcox(Rcpp::NumericVector x, Rcpp::NumericVector w, Rcpp::NumericVector b)
{
    const R_xlen_t n = x.size();
    const int pn = static_cast<int>(b.size());
    std::vector<long double> nb(pn), wb(pn);
    for (int j = 0; j < pn; j++) {
        nb[j] = -static_cast<long double>(b[j]);
        wb[j] = static_cast<long double>(w[j]) * static_cast<long double>(b[j]);
    }
    Rcpp::NumericVector out(n);
    for (R_xlen_t i = 0; i < n; i++) {
        const long double xi = x[i];
        double t = 0.0;
        for (int j = 0; j < pn; j++)
            t = static_cast<double>(t + wb[j] * expl(nb[j] * xi));
        out[i] = t;
    }
    return out;
}

// [[Rcpp::export]]
Rcpp::NumericVector floor_pcox(Rcpp::NumericVector x, Rcpp::NumericVector w, Rcpp::NumericVector b)
{
    const R_xlen_t n = x.size();
    const int pn = static_cast<int>(b.size());
    std::vector<long double> nb(pn), wl(pn);
    for (int j = 0; j < pn; j++) {
        nb[j] = -static_cast<long double>(b[j]);
        wl[j] = w[j];
    }
    Rcpp::NumericVector out(n);
    for (R_xlen_t i = 0; i < n; i++) {
        const long double xi = x[i];
        double t = 0.0;
        for (int j = 0; j < pn; j++)
            t = static_cast<double>(t + wl[j] * (1.0L - expl(nb[j] * xi)));
        out[i] = t;
    }
    return out;
}

// The fixed cost of any routine called the way sorvane_sorvane is: the
// wrapper opens the random-number scope, takes the argument as a numeric
// vector and returns a new one of the length the parameter vector names.
// [[Rcpp::export]]
Rcpp::NumericVector scope_only(Rcpp::NumericVector params)
{
    R_xlen_t n = params.size() > 1 ? static_cast<R_xlen_t>(params[1]) : 0;
    Rcpp::NumericVector out(n);
    return out;
}

// Monotonic clock in nanoseconds, as a double (exact below 2^53 ns, some
// 104 days of uptime).
// [[Rcpp::export(rng = false)]]
double clock_ns()
{
    using namespace std::chrono;
    return static_cast<double>(duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count());
}
