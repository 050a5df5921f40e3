/* vec.cpp: 1-based vectors of doubles and row-table matrices. */
#include "evaluator.h"
#include "../fail.h"

#include <cstdlib>

/* Returns n + 1 doubles with unspecified contents; slot 0 is never used.
 * Fails with the allocation message (n + 1 doubles) when memory cannot be had,
 * and for a negative n, which names no vector. */
double *create_vec(int n)
{
    long long slots = (long long)n + 1;
    double *v = nullptr;
    if (n >= 0)
        v = static_cast<double *>(std::malloc(static_cast<size_t>(slots) * sizeof(double)));
    if (v == nullptr)
        sorvane_fail("Error: cannot allocate memory of %lld*sizeof(double)\n", slots);
    return v;
}

void free_vec(double *v)
{
    std::free(v);
}

/* Releases rows m[1] .. m[n] in this order, then the table; m[0] is not
 * touched. With n below 1 only the table is released. */
void free_c_matrix(double **m, int n)
{
    if (m == nullptr)
        return;
    for (int k = 1; k <= n; k++)
        free_vec(m[k]);
    std::free(m);
}
