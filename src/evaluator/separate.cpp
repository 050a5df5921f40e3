/* separate.cpp: pulling the rates apart so that no two are equal.
 *
 * One pass visits the positions in the given order; the first visited rate is
 * kept, and every later one carries its predecessor's displacement plus
 * s * g, with g = min(a[cur], 1) / ((a[cur] - a[prev]) + 1). Close rates are
 * pushed hardest. The two-pass procedure measures a pass at unit scale and
 * repeats it at the scale that fits the total displacement into the budget. */
#include "evaluator_internal.h"

#include <cmath>

/* One separation pass at scale s over positions v[0..n-1] of a and b.
 * A visit to a position outside 0..n-1 is skipped: nothing outside the
 * arrays is read or written, and the chain goes on from the last position
 * that was visited. */
void basic_coef_mod(double *a, int *v, double *b, double s, int n)
{
    if (n < 1)
        return;
    int k = 0;
    while (k < n && (v[k] < 0 || v[k] >= n))
        k++;
    if (k == n)
        return;
    int prev = v[k];
    b[prev] = a[prev];
    for (k++; k < n; k++) {
        int cur = v[k];
        if (cur < 0 || cur >= n)
            continue;
        long double acur = a[cur];
        long double aprev = a[prev];
        long double lim = (acur <= 1.0L) ? acur : 1.0L;
        long double g = lim / ((acur - aprev) + 1.0L);
        b[cur] = static_cast<double>(((acur + static_cast<long double>(s) * g) - aprev)
                                     + static_cast<long double>(b[prev]));
        prev = cur;
    }
}

/* The two passes on arrays counted from 0 with the caller's order. */
void coef_mod(double *a, int *v, double *b, double tol, int n)
{
    if (n < 1)
        return;
    basic_coef_mod(a, v, b, 1.0, n);
    if (n == 1)
        return;

    /* Measure the unit-scale displacements in index order. */
    long double s_abs = 0.0L, s_rel = 0.0L;
    for (int i = 0; i < n; i++) {
        long double d = std::fabs(static_cast<long double>(b[i]) - static_cast<long double>(a[i]));
        s_abs += d;
        s_rel += d / static_cast<long double>(a[i]);
    }

    /* The absolute budget is the tighter one for large rates, the relative one
     * for small rates; a sum that is not a number falls to the relative rule. */
    long double scale;
    if (s_abs > s_rel)
        scale = static_cast<long double>(tol) / (1.5L * s_abs);
    else
        scale = static_cast<long double>(tol) / (0.5L * s_rel);
    basic_coef_mod(a, v, b, static_cast<double>(scale), n);
}

/* The two passes on the module state: lmbd and betav seen from slot 1, the
 * visiting order taken from srt as phase numbers 1..n. An entry that is not a
 * phase number (not finite, or outside 1..n) becomes a position that the pass
 * skips; the driver refuses such orders before it gets here. */
void coef_mod_from_1(double tol, int n)
{
    if (n < 1)
        return;
    scratch_buffer<int> hold(n);
    int *v = hold.get();
    for (int k = 1; k <= n; k++) {
        double e = std::trunc(srt[k]);
        v[k - 1] = (e >= 1.0 && e <= static_cast<double>(n)) ? static_cast<int>(e) - 1 : -1;
    }
    coef_mod(lmbd + 1, v, betav + 1, tol, n);
}
