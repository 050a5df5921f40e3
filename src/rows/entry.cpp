/* entry.cpp: sorvane_rows, sorvane_rows_quantile and sorvane_rows_draw, the
 * routines through which R evaluates many distributions per call, finds
 * their quantiles and draws from them. Only this file of src/rows needs R. */
#include <R.h>
#include <R_ext/Random.h>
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
    long degraded = 0;
    const int status = coxian_rows_report(REAL(out), REAL(x), INTEGER(zero_based), static_cast<long>(n),
                                          REAL(prob), REAL(rate), rows, Rf_ncols(prob), INTEGER(phases),
                                          Rf_asInteger(quantity), give_log, poll_interrupt, &s, &degraded);
    if (status == COXIAN_STOPPED) {
        UNPROTECT(2);
        return R_NilValue;
    }
    if (status == COXIAN_NOMEM)
        Rf_error("cannot allocate the work space of the exact evaluation");
    if (status != COXIAN_OK)
        Rf_error("sorvane_rows: a row, a number of phases or the quantity is out of range");
    /* the points no method met the engine's bound at, for R to warn of */
    if (degraded > 0)
        Rf_setAttrib(out, Rf_install("degraded"), Rf_ScalarReal(static_cast<double>(degraded)));
    UNPROTECT(2);
    return out;
}

namespace {

/* The check every routine here makes of its matrices. */
bool rows_fit(SEXP prob, SEXP rate, SEXP phases)
{
    return TYPEOF(prob) == REALSXP && TYPEOF(rate) == REALSXP && Rf_isMatrix(prob) && Rf_isMatrix(rate) &&
           Rf_nrows(prob) == Rf_nrows(rate) && Rf_ncols(prob) == Rf_ncols(rate) &&
           TYPEOF(phases) == INTSXP && XLENGTH(phases) == Rf_nrows(prob);
}

/* The 1-based row numbers as 0-based ones. */
SEXP zero_based_rows(SEXP row)
{
    const R_xlen_t n = XLENGTH(row);
    SEXP out = Rf_allocVector(INTSXP, n);
    for (R_xlen_t i = 0; i < n; i++)
        INTEGER(out)[i] = INTEGER(row)[i] - 1;
    return out;
}

/* R's own generators: exp_rand, and unif_rand as runif draws from it,
 * refusing 0 and 1. */
double r_exp(void *) { return exp_rand(); }

double r_unif(void *)
{
    double u;
    do {
        u = unif_rand();
    } while (u <= 0 || u >= 1);
    return u;
}

}  // namespace

/* sorvane_rows_quantile(p, row, prob, rate, phases, lower, log): the
 * quantiles (as for sorvane_quantile) at the probabilities p, point i for
 * the distribution of row row[i] (1-based) of prob and rate, whose row r
 * has phases[r] phases; all already checked by the caller. Returns a new
 * double vector, with an attribute "failed" where the search could not
 * give some quantiles, or NULL when the user interrupted the search. */
extern "C" SORVANE_EXPORT SEXP sorvane_rows_quantile(SEXP p, SEXP row, SEXP prob, SEXP rate, SEXP phases,
                                                     SEXP lower, SEXP log)
{
    if (TYPEOF(p) != REALSXP || TYPEOF(row) != INTSXP || XLENGTH(row) != XLENGTH(p) ||
        !rows_fit(prob, rate, phases))
        Rf_error("sorvane_rows_quantile: p, row, prob, rate and phases do not fit together");
    const int lower_tail = Rf_asLogical(lower), log_p = Rf_asLogical(log);
    if (lower_tail == NA_LOGICAL || log_p == NA_LOGICAL)
        Rf_error("sorvane_rows_quantile: lower and log must be TRUE or FALSE");
    const R_xlen_t n = XLENGTH(p);
    SEXP zero_based = PROTECT(zero_based_rows(row));
    SEXP out = PROTECT(Rf_allocVector(REALSXP, n));
    interrupt_state s{false};
    long failed = 0;
    const int status = coxian_rows_quantile(REAL(out), REAL(p), INTEGER(zero_based), static_cast<long>(n),
                                            REAL(prob), REAL(rate), Rf_nrows(prob), Rf_ncols(prob),
                                            INTEGER(phases), lower_tail, log_p, &failed, poll_interrupt, &s);
    if (status == COXIAN_STOPPED) {
        UNPROTECT(2);
        return R_NilValue;
    }
    if (status == COXIAN_NOMEM)
        Rf_error("cannot allocate the work space of the quantile search");
    if (status != COXIAN_OK)
        Rf_error("sorvane_rows_quantile: a row or a number of phases is out of range");
    if (failed > 0)
        Rf_setAttrib(out, Rf_install("failed"), Rf_ScalarReal(static_cast<double>(failed)));
    UNPROTECT(2);
    return out;
}

/* sorvane_rows_draw(row, prob, rate, phases): one random draw for each
 * element of row, from the distribution of that row (1-based) of prob and
 * rate, whose row r has phases[r] phases; all already checked by the
 * caller. Draws with R's generator, in the order R's rcox would for each
 * row in turn. Returns a new double vector, or NULL when the user
 * interrupted the draws. */
extern "C" SORVANE_EXPORT SEXP sorvane_rows_draw(SEXP row, SEXP prob, SEXP rate, SEXP phases)
{
    if (TYPEOF(row) != INTSXP || !rows_fit(prob, rate, phases))
        Rf_error("sorvane_rows_draw: row, prob, rate and phases do not fit together");
    const R_xlen_t n = XLENGTH(row);
    SEXP zero_based = PROTECT(zero_based_rows(row));
    SEXP out = PROTECT(Rf_allocVector(REALSXP, n));
    interrupt_state s{false};
    GetRNGstate();
    const int status = coxian_rows_draw(REAL(out), INTEGER(zero_based), static_cast<long>(n), REAL(prob),
                                        REAL(rate), Rf_nrows(prob), Rf_ncols(prob), INTEGER(phases), r_exp,
                                        r_unif, nullptr, poll_interrupt, &s);
    PutRNGstate();
    UNPROTECT(2);
    if (status == COXIAN_STOPPED)
        return R_NilValue;
    if (status == COXIAN_NOMEM)
        Rf_error("cannot allocate the work space of the draws");
    if (status != COXIAN_OK)
        Rf_error("sorvane_rows_draw: a row or a number of phases is out of range");
    return out;
}
