/* conv.cpp: conversions between machine numbers and dloat numbers. */
#include "dloat.h"

/* PLACEHOLDER: not yet implemented. */
void int2d(int, struct dloat *) {}
void float2d(float, struct dloat *) {}
float dloat2f(struct dloat *) { return 0.0f; }
