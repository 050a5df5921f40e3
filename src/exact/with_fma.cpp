/* with_fma.cpp: the exact engine compiled a second time, for x86-64
 * processors with the fused multiply-add instruction, in the namespace
 * exact::with_fma (variants.h). Empty where that build is not made.
 *
 * The library's headers come first, outside the instruction's reach, so
 * that what they define is compiled for every processor and the two builds
 * share only code that either may run. Contraction of a product and a sum
 * into one instruction is turned off: each operation is rounded as in the
 * other build, and only the exact products change their form. */
#define EXACT_VARIANT with_fma
#define EXACT_COMPILING_WITH_FMA 1
#include "variants.h"

#if EXACT_BUILDS_FMA

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <immintrin.h>
#include <limits>
#include <new>
#include <numeric>
#include <type_traits>
#include <vector>

#pragma GCC target("fma")
#pragma GCC optimize("fp-contract=off")

#include "evaluate.cpp"
#include "router.cpp"
#include "series.cpp"
#include "grouped.cpp"
#include "scaled.cpp"
#include "exp_dd.cpp"
#include "expansion_coefficients.cpp"
#include "expansion_sums.cpp"
#include "stepped.cpp"
#include "lower_series.cpp"
#include "lower_split.cpp"
#include "poisson_mixture.cpp"
#include "poisson_mode.cpp"

#endif
