/* entry.cpp: sorvane_rows, the routine through which R evaluates many
 * distributions per call. Only this file of src/rows needs R. */
#include <R.h>
#include <Rinternals.h>

#include "../export.h"
#include "../interrupt.h"
#include "coxian_rows.h"

using sorvane::interrupt_state;
using sorvane::poll_interrupt;

/* sorvane_rows(x, row, prob, rate, phases, quantity, log): the quantity (as
 * for sorvane_exact) at the points x, point i for the distribution of row
 * row[i] (1-based) of the double matrices prob and rate, whose row r has
 * phases[r] phases; all already checked by the caller. Returns a new double
 * vector, or NULL when the user interrupted the evaluation. */
extern "C" SORVANE_EXPORT SEXP sorvane_rows(SEXP x, SEXP row, SEXP prob, SEXP rate, SEXP phases,
                                            SEXP quantity, SEXP log)
{
    if (TYPEOF(x) != REALSXP || TYPEOF(row) != INTSXP || XLENGTH(row) != XLENGTH(x) ||
        TYPEOF(prob) != REALSXP || TYPEOF(rate) != REALSXP || !Rf_isMatrix(prob) ||
        !Rf_isMatrix(rate) || Rf_nrows(prob) != Rf_nrows(rate) || Rf_ncols(prob) != Rf_ncols(rate) ||
        TYPEOF(phases) != INTSXP || XLENGTH(phases) != Rf_nrows(prob))
        Rf_error("sorvane_rows: x, row, prob, rate and phases do not fit together");
    const int give_log = Rf_asLogical(log);
    if (give_log == NA_LOGICAL)
        Rf_error("sorvane_rows: log must be TRUE or FALSE");
    const R_xlen_t n = XLENGTH(x);
    const int rows = Rf_nrows(prob);
    SEXP zero_based = PROTECT(Rf_allocVector(INTSXP, n));
    for (R_xlen_t i = 0; i < n; i++)
        INTEGER(zero_based)[i] = INTEGER(row)[i] - 1;
    SEXP out = PROTECT(Rf_allocVector(REALSXP, n));
    interrupt_state s{false};
    const int status = coxian_rows(REAL(out), REAL(x), INTEGER(zero_based), static_cast<long>(n),
                                   REAL(prob), REAL(rate), rows, Rf_ncols(prob), INTEGER(phases),
                                   Rf_asInteger(quantity), give_log, poll_interrupt, &s);
    UNPROTECT(2);
    if (status == COXIAN_STOPPED)
        return R_NilValue;
    if (status == COXIAN_NOMEM)
        Rf_error("cannot allocate the work space of the exact evaluation");
    if (status != COXIAN_OK)
        Rf_error("sorvane_rows: a row, a number of phases or the quantity is out of range");
    return out;
}
