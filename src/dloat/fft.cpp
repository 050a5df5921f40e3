/* fft.cpp: complex and real fast Fourier transforms. */
#include "dloat.h"

/* PLACEHOLDER: not yet implemented. */
void ddfun4(double *, unsigned int, int) {}
void ddfun5(double *, unsigned int, int) {}
