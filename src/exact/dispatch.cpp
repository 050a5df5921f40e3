/* dispatch.cpp: coxian_exact and coxian_exact_counted, which hand the
 * work to the build of the engine that suits the processor it runs on
 * (variants.h). */
#include "coxian_exact.h"
#include "variants.h"

extern "C" int coxian_exact_counted(double *out, const double *x, long n, const double *prob,
                                    const double *rate, int pn, int quantity, int give_log,
                                    coxian_poll poll, void *context, unsigned long long *steps)
{
#if EXACT_BUILDS_FMA
    /* reads what the processor reported when the library was loaded */
    if (__builtin_cpu_supports("fma"))
        return exact::with_fma::evaluate(out, x, n, prob, rate, pn, quantity, give_log, poll, context, steps);
#endif
    return exact::plain::evaluate(out, x, n, prob, rate, pn, quantity, give_log, poll, context, steps);
}

extern "C" int coxian_exact(double *out, const double *x, long n, const double *prob,
                            const double *rate, int pn, int quantity, int give_log,
                            coxian_poll poll, void *context)
{
    return coxian_exact_counted(out, x, n, prob, rate, pn, quantity, give_log, poll, context, nullptr);
}
