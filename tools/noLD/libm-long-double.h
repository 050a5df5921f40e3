/* libm-long-double.h: the long double maths routines bound to the double
 * ones, for builds with -mlong-double-64 only (make noLD).
 *
 * With -mlong-double-64 on x86-64, long double is the IEEE double format,
 * but glibc's expl, ldexpl, sinl and the rest still take and return the x87
 * 80-bit format: a call to them returns garbage. In such a build long
 * double and double are one format, so the double routines compute exactly
 * what the long double ones should. Each declaration below gives the long
 * double routine the double routine's symbol (an assembler label), which
 * also covers the calls the compiler emits itself, for std::ldexp on a long
 * double or for sinl and cosl merged into sincosl. Force-included
 * (-include), so it comes before every declaration in <math.h>, which then
 * only repeats these. */
#ifndef SORVANE_LIBM_LONG_DOUBLE_H
#define SORVANE_LIBM_LONG_DOUBLE_H

#if __LDBL_MANT_DIG__ != __DBL_MANT_DIG__
#error "libm-long-double.h is meant for builds with -mlong-double-64"
#endif

#include <sys/cdefs.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SORVANE_AS(name) __THROW __asm__(#name)
long double expl(long double) SORVANE_AS(exp);
long double expm1l(long double) SORVANE_AS(expm1);
long double logl(long double) SORVANE_AS(log);
long double log1pl(long double) SORVANE_AS(log1p);
long double powl(long double, long double) SORVANE_AS(pow);
long double sqrtl(long double) SORVANE_AS(sqrt);
long double ldexpl(long double, int) SORVANE_AS(ldexp);
long double frexpl(long double, int *) SORVANE_AS(frexp);
long double sinl(long double) SORVANE_AS(sin);
long double cosl(long double) SORVANE_AS(cos);
void sincosl(long double, long double *, long double *) SORVANE_AS(sincos);
#undef SORVANE_AS

#ifdef __cplusplus
}
#endif

#endif
