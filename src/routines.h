/* routines.h: the routines R calls, as init.cpp registers them. */
#ifndef SORVANE_ROUTINES_H
#define SORVANE_ROUTINES_H

#include <Rinternals.h>

#include "export.h"

extern "C" {

/* The closed method: the parameter vector laid out as README.md describes;
 * defined in evaluator/entry.cpp. */
SORVANE_EXPORT SEXP sorvane_sorvane(SEXP params);

/* The exact engine: a quantity at the points x; defined in exact/entry.cpp. */
SORVANE_EXPORT SEXP sorvane_exact(SEXP x, SEXP prob, SEXP rate, SEXP quantity, SEXP log, SEXP tolerance);

/* Its quantiles at the probabilities p; defined in exact/entry.cpp. */
SORVANE_EXPORT SEXP sorvane_quantile(SEXP p, SEXP prob, SEXP rate, SEXP lower, SEXP log);

/* Many distributions, one per row of prob and rate, each at its own points;
 * defined in rows/entry.cpp. */
SORVANE_EXPORT SEXP sorvane_rows(SEXP x, SEXP row, SEXP prob, SEXP rate, SEXP phases,
                                 SEXP quantity, SEXP log);

/* Their quantiles, and random draws from them; defined in rows/entry.cpp. */
SORVANE_EXPORT SEXP sorvane_rows_quantile(SEXP p, SEXP row, SEXP prob, SEXP rate, SEXP phases,
                                          SEXP lower, SEXP log);
SORVANE_EXPORT SEXP sorvane_rows_draw(SEXP row, SEXP prob, SEXP rate, SEXP phases);

/* Fitting: the log-likelihood of a Coxian and its gradient over observed
 * and right-censored times, and the threads it can use; defined in
 * fit/entry.cpp. */
SORVANE_EXPORT SEXP sorvane_fit_loglik(SEXP x, SEXP w, SEXP y, SEXP v, SEXP prob, SEXP rate,
                                       SEXP gradient, SEXP threads, SEXP stepped);
SORVANE_EXPORT SEXP sorvane_fit_threads(void);

/* The significand bits of the long double arithmetic the library computes
 * with, measured at run time; defined in long_double.cpp. */
SORVANE_EXPORT SEXP sorvane_long_double_digits(void);
}

#endif
