/* bound.cpp: the number of decimal digits the evaluation needs.
 *
 * The largest term of F is at most |w_j| and the largest of f at most
 * |w_j| beta_j; cancelling them down to the accuracy `tolerance` needs
 * |log10 tolerance| + max(0, max_j log10 |w_j|, max_j log10(|w_j| beta_j))
 * digits. */
#include "evaluator.h"

#include <cmath>

long double prec_low_bound(void)
{
    double t = std::fabs(std::log10(tolerance));
    if (pn < 1)
        return t;

    /* A logarithm that is not a number (a negative rate) or minus infinity
     * (a zero weight) fails the comparisons and changes neither maximum. */
    double m1 = 0.0, m2 = 0.0;
    for (int j = 1; j <= pn; j++) {
        double l = std::log10(std::fabs(weightv[j]));
        if (l >= m1)
            m1 = l;
        long double s = static_cast<long double>(std::log10(betav[j])) + l;
        if (s >= m2)
            m2 = static_cast<double>(s);
    }
    return (m1 > m2) ? static_cast<long double>(t) + m1 : static_cast<long double>(t) + m2;
}
