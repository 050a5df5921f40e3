/* mul.cpp: product of digit strings through the real FFT. */
#include "dloat.h"

/* PLACEHOLDER: not yet implemented. */
void d_inner_mul(unsigned char *, unsigned char *, unsigned char *, int, int) {}
