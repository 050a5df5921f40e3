/* variants.h: the builds of the exact engine that the library holds, and
 * the entry of each. Shared by the files of src/exact only.
 *
 * The engine is compiled once for every processor of its architecture (the
 * namespace exact::plain). With GCC on x86-64, unless the library as a
 * whole is compiled for the fused multiply-add instruction already, it is
 * compiled once more for processors that have it (exact::with_fma, from
 * with_fma.cpp), and coxian_exact takes that build where the processor
 * has the instruction. The instruction forms an exact product in one step
 * where the other build takes Dekker's seventeen, and both builds round
 * every operation alike, so their results are the same bit for bit. */
#ifndef SORVANE_EXACT_VARIANTS_H
#define SORVANE_EXACT_VARIANTS_H

#include "coxian_exact.h"
#include "route_options.h"

#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && !defined(__FMA__)
#define EXACT_BUILDS_FMA 1
#else
#define EXACT_BUILDS_FMA 0
#endif

/* Whether the build being compiled may use the instruction. */
#if defined(__FMA__) || defined(__aarch64__) || defined(FP_FAST_FMA) || defined(EXACT_COMPILING_WITH_FMA)
#define EXACT_HAS_FMA 1
#else
#define EXACT_HAS_FMA 0
#endif

/* The namespace of the build being compiled; code names exact::... and so
 * reaches its own build. */
#ifndef EXACT_VARIANT
#define EXACT_VARIANT plain
#endif

namespace exact {

/* coxian_exact's work, in each build: the same contract, arguments checked;
 * route, which may be null, forces a method and counts the routes taken
 * (route_options.h); steps, where not null, carries the count of steps
 * since the last poll in and out (coxian_report). */
inline namespace EXACT_VARIANT {
int evaluate(double *out, const double *x, long n, const double *prob, const double *rate, int pn,
             int quantity, int give_log, coxian_poll poll, void *context, route_options *route,
             unsigned long long *steps);
int evaluate(double *out, const double *x, long n, const double *prob, const double *rate, int pn,
             int quantity, int give_log, coxian_poll poll, void *context, route_options *route);
int evaluate(double *out, const double *x, long n, const double *prob, const double *rate, int pn,
             int quantity, int give_log, coxian_poll poll, void *context);
}  // namespace EXACT_VARIANT

#if EXACT_BUILDS_FMA
namespace with_fma {
int evaluate(double *out, const double *x, long n, const double *prob, const double *rate, int pn,
             int quantity, int give_log, coxian_poll poll, void *context, route_options *route,
             unsigned long long *steps);
int evaluate(double *out, const double *x, long n, const double *prob, const double *rate, int pn,
             int quantity, int give_log, coxian_poll poll, void *context, route_options *route);
int evaluate(double *out, const double *x, long n, const double *prob, const double *rate, int pn,
             int quantity, int give_log, coxian_poll poll, void *context);
}  // namespace with_fma
#endif

}  // namespace exact

#endif
