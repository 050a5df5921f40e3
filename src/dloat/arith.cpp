/* arith.cpp: signed arithmetic on dloat numbers: add, multiply, reciprocal, compare, sum of products. */
#include "dloat.h"

/* PLACEHOLDER: not yet implemented. */
void dadd(int *, struct dloat *, struct dloat *, struct dloat *) {}
void dmul(int *, struct dloat *, struct dloat *, struct dloat *) {}
void dinv(struct dloat *, struct dloat *) {}
int dabsbig(struct dloat *, struct dloat *) { return 1; }
void sum(struct dloat *, struct dloat **, struct dloat **, int) {}
