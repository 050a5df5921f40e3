/* coxian_exact.h: exact evaluation of Coxian distributions at many points.
 *
 * A Coxian distribution is a chain of exponential phases with rates
 * rate[0..pn-1], passed through in order; the process ends right after phase
 * k with probability prob[k]. This engine evaluates its density, both tails
 * of its distribution function, its hazard and its cumulative hazard, on the
 * natural or the logarithmic scale, without moving the rates: equal rates,
 * rates that differ in their last digits and rates spread over many orders of
 * magnitude are evaluated as given. Each tail is formed directly, never as 1
 * minus the other where it is small, so that both keep their relative
 * accuracy. Most methods of the engine sum non-negative terms (the positive
 * series, the Poisson mixtures, the stepped chain, the lower series of F
 * near 0); two have terms of both signs, the expansion over the distinct
 * rates and the grouped sums, and each measures its own cancellation at
 * every point and is taken only where that keeps the bound below; the
 * router at the head of router.cpp states each method's domain and bound.
 *
 * The engine keeps no state between calls and touches nothing but its
 * arguments and the memory it allocates for the call: it may run on several
 * threads at once. It needs neither R nor Rcpp. */
#ifndef SORVANE_COXIAN_EXACT_H
#define SORVANE_COXIAN_EXACT_H

#ifdef __cplusplus
extern "C" {
#endif

/* What coxian_exact computes at each point. */
enum coxian_quantity {
    COXIAN_DENSITY = 1, /* f(x) */
    COXIAN_LOWER = 2,   /* F(x) = P(T <= x) */
    COXIAN_UPPER = 3,   /* S(x) = P(T > x) */
    COXIAN_HAZARD = 4,  /* f(x) / S(x) */
    COXIAN_CUMHAZ = 5   /* -log S(x) */
};

/* What coxian_exact returns. */
enum coxian_status {
    COXIAN_OK = 0,
    COXIAN_STOPPED = 1, /* poll asked to stop; out is partly written */
    COXIAN_NOMEM = 2,   /* the work space could not be allocated */
    COXIAN_BADARG = 3   /* pn < 1, n < 0 or an unknown quantity */
};

/* Called once the work since the last call has taken about 10^7 steps of
 * the methods' inner loops (some milliseconds), with the context given to
 * coxian_exact: between points, and within a point in the stepped method,
 * the one whose single point can take seconds; a non-zero return stops the
 * evaluation. May be null. */
typedef int (*coxian_poll)(void *context);

/* Writes the quantity at x[0..n-1] into out[0..n-1], or its natural
 * logarithm when give_log is non-zero. out and x may be the same array.
 *
 * The parameters must describe a Coxian distribution: pn >= 1, every
 * rate[k] positive and finite, every prob[k] in [0, 1], their sum 1 (within
 * rounding; the engine does not rescale them). The caller checks this.
 *
 * Points below 0 lie outside the support (density, hazard and distribution
 * function 0, survival 1); at +Inf the density is 0, F is 1 and S is 0; a
 * NaN point gives NaN. At 0 the density is prob[0]*rate[0] and the hazard
 * the same.
 *
 * Accuracy: every result carries a relative error of a few units of the
 * double rounding unit times the condition of the problem in x (about the
 * largest rate*x whose phase still matters), in both tails, down to the
 * smallest normal double; logarithms are formed from a scaled value, so they
 * stay finite where the value itself underflows. Where no method meets that
 * bound at a point (rare: long chains of rates at moderate gaps, spread
 * beyond the positive series' reach, whose other methods would cost too
 * much), the value is the best the methods gave; coxian_exact_report counts
 * such points.
 *
 * Returns COXIAN_OK, or one of the other statuses; allocates only for the
 * duration of the call and frees everything before it returns. */
int coxian_exact(double *out, const double *x, long n, const double *prob,
                 const double *rate, int pn, int quantity, int give_log,
                 coxian_poll poll, void *context);

/* What coxian_exact_report tells beside the values, and the count of
 * polls it carries on. */
typedef struct coxian_report {
    /* out: the number of points whose value may miss the accuracy stated
     * above (about 1e-13 relative, beyond the condition of the problem): no
     * method met it there within what the engine spends on a point */
    long degraded;
    /* in and out: the steps of work since the last poll. A caller that
     * evaluates many parameter sets one after another (rows of a matrix)
     * sets it to 0 once and passes the same report to every call: the
     * polls then come every 10^7 steps or so across all of its calls,
     * however few points each has. */
    unsigned long long steps;
} coxian_report;

/* coxian_exact, with what the call found reported in *report (where report
 * is not null; degraded is set when the status is COXIAN_OK or
 * COXIAN_STOPPED, for the points evaluated). The values are those
 * coxian_exact writes, bit for bit, and the status the same: a degraded
 * point is not an error, and callers of coxian_exact that never ask keep
 * their results. */
int coxian_exact_report(double *out, const double *x, long n, const double *prob,
                        const double *rate, int pn, int quantity, int give_log,
                        coxian_poll poll, void *context, coxian_report *report);

#ifdef __cplusplus
}
#endif

#endif
