/* entry.cpp: the routines through which R calls the fitting code. Only this
 * file of src/fit needs R. */
#include <cstring>

#include <R.h>
#include <Rinternals.h>

#include "../export.h"
#include "coxian_fit.h"

/* sorvane_fit_loglik(x, w, y, v, prob, rate, gradient, threads, stepped): the
 * log-likelihood of the Coxian (prob, rate) for the observed times x with
 * weights w and the censored times y with weights v, all double vectors
 * checked by the caller (positive finite times, x and w of one length, y
 * and v of one length, a valid Coxian). Returns the value alone, or with
 * gradient TRUE the value followed by its derivatives with respect to prob
 * (free coordinates) and rate. stepped TRUE propagates the chain from point
 * to point (x and y must then be sorted), FALSE evaluates every point by the
 * exact engine; the string "doubled" propagates it with the gradient from
 * the doubled chains instead of the adjoint (for the tests). */
extern "C" SORVANE_EXPORT SEXP sorvane_fit_loglik(SEXP x, SEXP w, SEXP y, SEXP v, SEXP prob,
                                                  SEXP rate, SEXP gradient, SEXP threads,
                                                  SEXP stepped)
{
    if (TYPEOF(x) != REALSXP || TYPEOF(w) != REALSXP || TYPEOF(y) != REALSXP ||
        TYPEOF(v) != REALSXP || TYPEOF(prob) != REALSXP || TYPEOF(rate) != REALSXP ||
        XLENGTH(x) != XLENGTH(w) || XLENGTH(y) != XLENGTH(v) || XLENGTH(prob) != XLENGTH(rate) ||
        XLENGTH(rate) < 1 || XLENGTH(rate) > 100000)
        Rf_error("sorvane_fit_loglik: bad arguments");
    const int pn = static_cast<int>(XLENGTH(rate));
    const int grad = Rf_asLogical(gradient) == 1;
    const int nt = Rf_asInteger(threads);
    SEXP out = PROTECT(Rf_allocVector(REALSXP, grad ? 1 + 2 * pn : 1));
    const bool doubled = TYPEOF(stepped) == STRSXP && XLENGTH(stepped) == 1 &&
                         STRING_ELT(stepped, 0) != NA_STRING &&
                         std::strcmp(CHAR(STRING_ELT(stepped, 0)), "doubled") == 0;
    int status = (doubled                          ? coxian_loglik_stepped_doubled
                  : Rf_asLogical(stepped) == 1 ? coxian_loglik_stepped
                                               : coxian_loglik)(
                                 REAL(out), grad ? REAL(out) + 1 : nullptr, REAL(x), REAL(w),
                               static_cast<long>(XLENGTH(x)), REAL(y), REAL(v),
                               static_cast<long>(XLENGTH(y)), REAL(prob), REAL(rate), pn,
                               nt == NA_INTEGER ? 1 : nt);
    UNPROTECT(1);
    if (status == COXIAN_FIT_NOMEM)
        Rf_error("cannot allocate the work space of the log-likelihood");
    if (status == COXIAN_FIT_ENGINE)
        Rf_error("the exact engine refused a point of the log-likelihood");
    if (status != COXIAN_FIT_OK)
        Rf_error("sorvane_fit_loglik: bad arguments");
    return out;
}

/* sorvane_fit_threads(): how many threads the log-likelihood can use (the
 * processors OpenMP sees; 1 without OpenMP). */
extern "C" SORVANE_EXPORT SEXP sorvane_fit_threads(void)
{
    return Rf_ScalarInteger(coxian_fit_max_threads());
}
