/* entry.cpp: the routine that R calls, sorvane_sorvane, and the Rcpp layer
 * under it (sorvane and mybase). Everything that needs Rcpp lives here, so the
 * rest of the library builds without R. */
#include <Rcpp.h>

#include "evaluator_internal.h"
#include "../routines.h"

/* mybase is one of the library's exported names, found by name like the
 * others: C linkage, visible, though its arguments are Rcpp vectors. */
extern "C" SORVANE_EXPORT double mybase(Rcpp::NumericVector params, Rcpp::NumericVector result);
Rcpp::NumericVector sorvane(Rcpp::NumericVector params);

/* The driver: reads only params and writes result[0 .. xn-1]. Returns 1. */
double mybase(Rcpp::NumericVector params, Rcpp::NumericVector result)
{
    sorvane_drive(params.begin(), static_cast<long long>(params.size()), result.begin());
    return 1.0;
}

/* Makes the zero-filled result of length trunc(P[1]) and lets the driver
 * write into it. The layout is checked first, so that no vector is made from
 * a count that is not one. */
Rcpp::NumericVector sorvane(Rcpp::NumericVector params)
{
    int n = sorvane_check_params(params.begin(), static_cast<long long>(params.size()));
    Rcpp::NumericVector result(n);
    std::fill(result.begin(), result.end(), 0.0);
    mybase(params, result);
    return result;
}

/* The wrapper in the form Rcpp's attributes generate: the random-number scope
 * around the call, the argument coerced to doubles, and every exception
 * turned into an R error (a library error, an int, becomes
 * "c++ exception (unknown reason)" after its message has been printed). */
extern "C" SORVANE_EXPORT SEXP sorvane_sorvane(SEXP paramsSEXP)
{
BEGIN_RCPP
    Rcpp::RObject rcpp_result_gen;
    Rcpp::RNGScope rcpp_rngScope_gen;
    Rcpp::traits::input_parameter< Rcpp::NumericVector >::type params(paramsSEXP);
    rcpp_result_gen = Rcpp::wrap(sorvane(params));
    return rcpp_result_gen;
END_RCPP
}
