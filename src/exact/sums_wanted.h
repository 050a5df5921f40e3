/* sums_wanted.h: for_sums_wanted, by which the expansion's loops are compiled
 * for the sums a call wants (its coefficients and its sums at a point). */
#ifndef SORVANE_EXACT_SUMS_WANTED_H
#define SORVANE_EXACT_SUMS_WANTED_H

#include <type_traits>

#include "variants.h"

namespace exact {
inline namespace EXACT_VARIANT {

/* Calls body(with_f, with_S) with the two flags as compile-time constants,
 * so that a loop inside it is compiled for the sums wanted, without a test
 * in it; at least one of the two is set. */
template <typename Body>
inline void for_sums_wanted(bool want_f, bool want_S, Body &&body)
{
    if (want_f && want_S)
        body(std::true_type(), std::true_type());
    else if (want_f)
        body(std::true_type(), std::false_type());
    else
        body(std::false_type(), std::true_type());
}

}  // namespace EXACT_VARIANT
}  // namespace exact

#endif
