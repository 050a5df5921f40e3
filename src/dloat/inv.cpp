/* inv.cpp: reciprocal of a digit string by Newton iteration. */
#include "dloat.h"

/* PLACEHOLDER: not yet implemented. */
void d_inner_inv(unsigned char *, unsigned char *, int, int) {}
