/* show.cpp: decimal display of a dloat number on R's console. */
#include "dloat.h"

/* PLACEHOLDER: not yet implemented. */
void myshow(struct dloat *, int) {}
