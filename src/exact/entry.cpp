/* entry.cpp: sorvane_exact and sorvane_quantile, the routines through which
 * R calls the exact engine and its quantile search. Only this file of src/exact needs R. */
#include <R.h>
#include <Rinternals.h>

#include <cmath>

#include "../export.h"
#include "../interrupt.h"
#include "coxian_exact.h"
#include "coxian_quantile.h"

using sorvane::interrupt_state;
using sorvane::poll_interrupt;

namespace {

/* Whether prob and rate, of pn >= 1 phases, make a Coxian as R's
 * check_coxian accepts it: every value finite, every rate positive, every
 * probability in [0, 1], their sum within tolerance of 1 (summed in long
 * double, as R's sum is). */
bool coxian_valid(const double *prob, const double *rate, R_xlen_t pn, double tolerance)
{
    long double total = 0.0L;
    for (R_xlen_t k = 0; k < pn; ++k) {
        if (!(R_FINITE(prob[k]) && R_FINITE(rate[k]) && rate[k] > 0 && prob[k] >= 0 && prob[k] <= 1))
            return false;
        total += prob[k];
    }
    return std::fabs(static_cast<double>(total) - 1) <= tolerance;
}

}  // namespace

/* sorvane_exact(x, prob, rate, quantity, log, tolerance): the quantity (1
 * density, 2 lower tail, 3 upper tail, 4 hazard, 5 cumulative hazard) at the
 * points x, on the log scale when log is TRUE. x, prob and rate are double
 * vectors. With a tolerance, prob and rate are checked here as R's
 * check_coxian would check them, with the tolerance for the sum of prob,
 * and the integer 0 comes back where they fail, for the caller to name the
 * fault; with NA the caller has checked them. Returns a new double vector,
 * with an attribute "degraded", the number of points whose value may miss
 * the engine's bound (coxian_exact_report), where there are any; or NULL
 * when the user interrupted the evaluation: the R caller then
 * signals the interrupt, so that it surfaces in the user's call as R's
 * own. */
extern "C" SORVANE_EXPORT SEXP sorvane_exact(SEXP x, SEXP prob, SEXP rate, SEXP quantity, SEXP log,
                                             SEXP tolerance)
{
    if (TYPEOF(x) != REALSXP || TYPEOF(prob) != REALSXP || TYPEOF(rate) != REALSXP)
        Rf_error("sorvane_exact: x, prob and rate must be double vectors");
    const R_xlen_t pn = XLENGTH(rate);
    const bool shaped = XLENGTH(prob) == pn && pn >= 1 && pn <= 1000000000;
    const double tol = Rf_asReal(tolerance);
    if (!ISNAN(tol) && (!shaped || !coxian_valid(REAL(prob), REAL(rate), pn, tol)))
        return Rf_ScalarInteger(0);
    if (!shaped)
        Rf_error("sorvane_exact: prob and rate must be of one non-zero length");
    const int what = Rf_asInteger(quantity);
    const int give_log = Rf_asLogical(log);
    if (give_log == NA_LOGICAL)
        Rf_error("sorvane_exact: log must be TRUE or FALSE");
    const R_xlen_t n = XLENGTH(x);
    SEXP out = PROTECT(Rf_allocVector(REALSXP, n));
    interrupt_state s{false};
    coxian_report report{0};
    int status = coxian_exact_report(REAL(out), REAL(x), static_cast<long>(n), REAL(prob), REAL(rate),
                                     static_cast<int>(pn), what, give_log, poll_interrupt, &s, &report);
    if (status == COXIAN_STOPPED) {
        UNPROTECT(1);
        return R_NilValue;
    }
    if (status == COXIAN_NOMEM)
        Rf_error("cannot allocate the work space of the exact evaluation");
    if (status != COXIAN_OK)
        Rf_error("sorvane_exact: unknown quantity %d", what);
    if (report.degraded > 0)
        Rf_setAttrib(out, Rf_install("degraded"), Rf_ScalarReal(static_cast<double>(report.degraded)));
    UNPROTECT(1);
    return out;
}

/* sorvane_quantile(p, prob, rate, lower, log): the quantiles of the Coxian
 * at the probabilities p (double vectors, prob and rate already checked by
 * the caller), of the lower tail when lower is TRUE, with p on the log
 * scale when log is TRUE. Returns a new double vector, with an attribute
 * "failed", the number of quantiles the search could not give, where there
 * are any; or NULL when the user interrupted the search. */
extern "C" SORVANE_EXPORT SEXP sorvane_quantile(SEXP p, SEXP prob, SEXP rate, SEXP lower, SEXP log)
{
    if (TYPEOF(p) != REALSXP || TYPEOF(prob) != REALSXP || TYPEOF(rate) != REALSXP)
        Rf_error("sorvane_quantile: p, prob and rate must be double vectors");
    const R_xlen_t pn = XLENGTH(rate);
    if (XLENGTH(prob) != pn || pn < 1 || pn > 1000000000)
        Rf_error("sorvane_quantile: prob and rate must be of one non-zero length");
    const int lower_tail = Rf_asLogical(lower), log_p = Rf_asLogical(log);
    if (lower_tail == NA_LOGICAL || log_p == NA_LOGICAL)
        Rf_error("sorvane_quantile: lower and log must be TRUE or FALSE");
    const R_xlen_t n = XLENGTH(p);
    SEXP out = PROTECT(Rf_allocVector(REALSXP, n));
    interrupt_state s{false};
    long failed = 0;
    const int status = coxian_quantile(REAL(out), REAL(p), static_cast<long>(n), REAL(prob), REAL(rate),
                                       static_cast<int>(pn), lower_tail, log_p, &failed, poll_interrupt, &s);
    if (status == COXIAN_STOPPED) {
        UNPROTECT(1);
        return R_NilValue;
    }
    if (status == COXIAN_NOMEM)
        Rf_error("cannot allocate the work space of the quantile search");
    if (status != COXIAN_OK)
        Rf_error("sorvane_quantile: bad arguments");
    if (failed > 0)
        Rf_setAttrib(out, Rf_install("failed"), Rf_ScalarReal(static_cast<double>(failed)));
    UNPROTECT(1);
    return out;
}
