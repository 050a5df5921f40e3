/* dispatch.cpp: coxian_exact and coxian_exact_report, which hand the work
 * to the build of the engine that suits the processor it runs on
 * (variants.h). */
#include "coxian_exact.h"
#include "variants.h"

namespace {

// Both entry points come through here, so they share one choice of build and the same values. A
// null route drops the per-point counts, and null steps makes evaluate count from 0.
int dispatch(double *out, const double *x, long n, const double *prob, const double *rate, int pn, int quantity,
             int give_log, coxian_poll poll, void *context, exact::route_options *route,
             unsigned long long *steps)
{
#if EXACT_BUILDS_FMA
    /* reads what the processor reported when the library was loaded */
    if (__builtin_cpu_supports("fma"))
        return exact::with_fma::evaluate(out, x, n, prob, rate, pn, quantity, give_log, poll, context, route,
                                         steps);
#endif
    // Also the fallback when the FMA build exists but the processor lacks the instruction, which
    // would fault there.
    return exact::plain::evaluate(out, x, n, prob, rate, pn, quantity, give_log, poll, context, route, steps);
}

}  // namespace

extern "C" int coxian_exact(double *out, const double *x, long n, const double *prob,
                            const double *rate, int pn, int quantity, int give_log,
                            coxian_poll poll, void *context)
{
    // With no step count carried over, a run of short calls may never reach a poll.
    return dispatch(out, x, n, prob, rate, pn, quantity, give_log, poll, context, nullptr, nullptr);
}

extern "C" int coxian_exact_report(double *out, const double *x, long n, const double *prob,
                                   const double *rate, int pn, int quantity, int give_log,
                                   coxian_poll poll, void *context, coxian_report *report)
{
    if (!report)
        return dispatch(out, x, n, prob, rate, pn, quantity, give_log, poll, context, nullptr, nullptr);
    exact::route_options route = exact::route_defaults();
    // evaluate starts from report->steps and writes the new total back, also when stopped:
    // entering with 9,000,000 leaves about 1,000,000 steps before the next poll.
    const int status = dispatch(out, x, n, prob, rate, pn, quantity, give_log, poll, context, &route,
                                &report->steps);
    // Overwritten on each call, unlike steps, so a caller wanting a total over several rows must
    // add it up.
    report->degraded = route.degraded;
    return status;
}
