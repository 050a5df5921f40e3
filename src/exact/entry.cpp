/* entry.cpp: sorvane_exact, the routine through which R calls the exact
 * engine. Only this file of src/exact needs R. */
#include <R.h>
#include <Rinternals.h>

#include "../export.h"
#include "../interrupt.h"
#include "coxian_exact.h"

using sorvane::interrupt_state;
using sorvane::poll_interrupt;

/* sorvane_exact(x, prob, rate, quantity, log): the quantity (1 density, 2
 * lower tail, 3 upper tail, 4 hazard, 5 cumulative hazard) at the points x,
 * on the log scale when log is TRUE. x, prob and rate are double vectors,
 * prob and rate of one length, already checked by the caller. Returns a new
 * double vector, or NULL when the user interrupted the evaluation: the R
 * caller then signals the interrupt, so that it surfaces in the user's call
 * as R's own. */
extern "C" SORVANE_EXPORT SEXP sorvane_exact(SEXP x, SEXP prob, SEXP rate, SEXP quantity, SEXP log)
{
    if (TYPEOF(x) != REALSXP || TYPEOF(prob) != REALSXP || TYPEOF(rate) != REALSXP ||
        XLENGTH(prob) != XLENGTH(rate) || XLENGTH(rate) < 1 || XLENGTH(rate) > 1000000000)
        Rf_error("sorvane_exact: x, prob and rate must be double vectors, prob and rate of one non-zero length");
    const int what = Rf_asInteger(quantity);
    const int give_log = Rf_asLogical(log);
    if (give_log == NA_LOGICAL)
        Rf_error("sorvane_exact: log must be TRUE or FALSE");
    const R_xlen_t n = XLENGTH(x);
    SEXP out = PROTECT(Rf_allocVector(REALSXP, n));
    interrupt_state s{false};
    int status = coxian_exact(REAL(out), REAL(x), static_cast<long>(n), REAL(prob), REAL(rate),
                              static_cast<int>(XLENGTH(rate)), what, give_log, poll_interrupt, &s);
    UNPROTECT(1);
    if (status == COXIAN_STOPPED)
        return R_NilValue;
    if (status == COXIAN_NOMEM)
        Rf_error("cannot allocate the work space of the exact evaluation");
    if (status != COXIAN_OK)
        Rf_error("sorvane_exact: unknown quantity %d", what);
    return out;
}
