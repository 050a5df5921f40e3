/* exp.cpp: the exponential of a dloat number. */
#include "dloat.h"

/* PLACEHOLDER: not yet implemented. */
void d_exp(struct dloat *, struct dloat *) {}
void dexp1(int *, struct dloat *, struct dloat *) {}
void dexp(int *, struct dloat *, struct dloat *) {}
