/* evaluator_internal.h: what the evaluator's own files share and do not
 * export: the driver on a plain array, so that it runs without R (the routine
 * R calls, the tests, benchmarks and fuzz targets go through it). C++ only. */
#ifndef SORVANE_EVALUATOR_INTERNAL_H
#define SORVANE_EVALUATOR_INTERNAL_H

#include "evaluator.h"
#include "../scratch.h"

/* Checks the layout of the parameter vector P of len doubles (length, counts,
 * visiting order) and returns the number of x values, the length of the
 * result. Fails with a message when the vector cannot be read safely. */
int sorvane_check_params(const double *P, long long len);

/* The evaluation driver: unpacks P into the module state, separates, weighs,
 * checks the precision, evaluates, runs the probe and writes xn results into
 * result[0 .. xn-1]. P must have passed sorvane_check_params. Every work
 * vector it allocates is released on every way out, the error paths included. */
void sorvane_drive(const double *P, long long len, double *result);

#endif
