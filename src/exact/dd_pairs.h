/* dd_pairs.h: double-double arithmetic on two numbers at once, in the
 * compiler's vectors of two doubles (one SSE2 or NEON register), for the
 * loops of the exact engine whose iterations are independent. Every
 * operation is the scalar one of number_types.h lane by lane, so the
 * results are the same. Only with GCC and clang (DD_PAIRS is then 1). */
#ifndef SORVANE_DD_PAIRS_H
#define SORVANE_DD_PAIRS_H

#include "exact_internal.h"
#if EXACT_HAS_FMA && defined(__x86_64__)
#include <immintrin.h>
#endif

#if defined(__GNUC__) || defined(__clang__)
#define DD_PAIRS 1

namespace exact {
inline namespace EXACT_VARIANT {

typedef double v2d __attribute__((vector_size(16)));
typedef long long v2i __attribute__((vector_size(16)));

struct dd2 {
    v2d hi, lo;
};

inline v2d v2_abs(v2d a)
{
    const v2i mask = {0x7fffffffffffffffLL, 0x7fffffffffffffffLL};
    return (v2d)((v2i)a & mask);
}

inline dd2 two_sum2(v2d a, v2d b)
{
    const v2d s = a + b;
    const v2d bb = s - a;
    return dd2{s, (a - (s - bb)) + (b - bb)};
}

/* a * b exactly, lane by lane as two_prod: Dekker's product where it is
 * exact, the scalar form (a fused multiply-add) in a lane where it is not,
 * and wherever the platform has the instruction. */
inline dd2 two_prod2(v2d a, v2d b)
{
    const v2d p = a * b;
#if EXACT_HAS_FMA && defined(__x86_64__)
    return dd2{p, (v2d)_mm_fmsub_pd((__m128d)a, (__m128d)b, (__m128d)p)};
#elif EXACT_HAS_FMA
    return dd2{p, v2d{std::fma(a[0], b[0], -p[0]), std::fma(a[1], b[1], -p[1])}};
#else
    const double split = 134217729.0; /* 2^27 + 1 */
    const v2d ta = split * a, a_hi = ta - (ta - a), a_lo = a - a_hi;
    const v2d tb = split * b, b_hi = tb - (tb - b), b_lo = b - b_hi;
    v2d lo = ((a_hi * b_hi - p) + a_hi * b_lo + a_lo * b_hi) + a_lo * b_lo;
    const v2d ap = v2_abs(p);
    const v2i exact = (v2_abs(a) < 0x1p995) & (v2_abs(b) < 0x1p995) & (ap >= 0x1p-900) & (ap < 0x1p1020);
    if (!(exact[0] && exact[1]))
        for (int i = 0; i < 2; ++i)
            if (!exact[i])
                lo[i] = two_prod(a[i], b[i]).lo;
    return dd2{p, lo};
#endif
}

inline dd2 dd2_mul(dd2 a, dd2 b)
{
    const dd2 p = two_prod2(a.hi, b.hi);
    const v2d lo = p.lo + (a.hi * b.lo + a.lo * b.hi);
    return two_sum2(p.hi, lo);
}

/* a + b for a double b */
inline dd2 dd2_add_d(dd2 a, v2d b)
{
    const dd2 s = two_sum2(a.hi, b);
    return two_sum2(s.hi, s.lo + a.lo);
}

inline dd2 dd2_div(dd2 a, dd2 b)
{
    const v2d q1 = a.hi / b.hi;
    const dd2 p = two_prod2(q1, b.hi);
    const v2d r = (((a.hi - p.hi) - p.lo) + a.lo) - q1 * b.lo;
    const v2d q2 = r / b.hi;
    const v2d s = q1 + q2;
    return dd2{s, q2 - (s - q1)};
}

/* lane by lane: m ? a : b, m from a comparison */
inline v2d v2_select(v2i m, v2d a, v2d b) { return (v2d)((m & (v2i)a) | (~m & (v2i)b)); }

}  // namespace EXACT_VARIANT
}  // namespace exact

#else
#define DD_PAIRS 0
#endif

#endif
