/* record.cpp: numbers and their storage: create, free, zero, copy, 1-based vectors of numbers. */
#include "dloat.h"

/* PLACEHOLDER: not yet implemented. */
int d_inner_precision = 0;
struct dloat *create_dloat(void) { return nullptr; }
void free_dloat(struct dloat *) {}
void letitbe0(struct dloat *) {}
void dcopy(struct dloat *, struct dloat *) {}
struct dloat **create_dloat_vector(int) { return nullptr; }
void free_dloat_vector(struct dloat **, int) {}
