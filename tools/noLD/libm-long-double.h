/* libm-long-double.h: long double maths routed to the double routines, for
 * builds with -mlong-double-64 only (make noLD).
 *
 * With -mlong-double-64 on x86-64, long double is the IEEE double format,
 * but glibc's expl, sinl and cosl still take and return the x87 80-bit
 * format on the x87 stack: a call through them returns garbage. In this
 * build long double and double are the same format, so the double routines
 * compute exactly what the long double ones should. The compiler already
 * routes std::exp(long double), frexp and ldexp that way; these are the C
 * names the sources call directly. Force-included (-include) before any
 * source, so the macros are defined after <math.h> has declared the
 * originals. */
#ifndef SORVANE_LIBM_LONG_DOUBLE_H
#define SORVANE_LIBM_LONG_DOUBLE_H

#include <float.h>
#include <math.h>

#if LDBL_MANT_DIG != DBL_MANT_DIG
#error "libm-long-double.h is meant for builds with -mlong-double-64"
#endif

#define expl(x) exp(static_cast<double>(x))
#define sinl(x) sin(static_cast<double>(x))
#define cosl(x) cos(static_cast<double>(x))

#endif
