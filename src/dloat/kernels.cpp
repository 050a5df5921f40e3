/* kernels.cpp: digit-string kernels: add, subtract, complement, move, compare, double vectors. */
#include "dloat.h"

/* PLACEHOLDER: not yet implemented. */
void d_inner_add(unsigned char *, unsigned char *, unsigned char *, int) {}
void d_inner_sub(int *, unsigned char *, unsigned char *, unsigned char *, int) {}
void ddfun1(unsigned char *, int) {}
void d_inner_mov(unsigned char *, unsigned char *, int) {}
int d_inner_cmp(struct dloat *, struct dloat *) { return 1; }
double *ddfun2(int, int) { return nullptr; }
void ddfun3(double *, int) {}
