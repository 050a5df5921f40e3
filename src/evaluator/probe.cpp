/* probe.cpp: the high-precision probe run on every call. */
#include "evaluator.h"

#include <cmath>

/* PLACEHOLDER: not yet implemented. */
double mymain(double x) { return std::exp(x); }
