/* poisson_mode.h: the Poisson mixture for many steps of the uniform chain,
 * its weights formed about their mode. Shared by the files of src/exact. */
#ifndef SORVANE_POISSON_MODE_H
#define SORVANE_POISSON_MODE_H

#include <cfloat>
#include <vector>

#include "exact_internal.h"

namespace exact {
inline namespace EXACT_VARIANT {

/* f, S and F as the mixtures of poisson_mixture.cpp,
 *
 *   f = sum_m w_m a_m,  S = sum_m w_m s_m,  F = sum_m w_m b_m,
 *   w_m = e^(-lambda) lambda^m / m!,
 *
 * but with the weights formed about their mode floor(lambda), outward by
 * their recurrence, and the sums taken only as far either side as their
 * remainders are bounded below MODE_TAIL of what is summed: about
 * 20 sqrt(lambda) terms a point in the body of the distribution, for
 * lambda from MODE_MIN_LAMBDA to MODE_WIDE_MAX_LAMBDA, where the chain's
 * steps cost at most MODE_MAX_WORK. The chain's steps are shared by every
 * point of a call and formed as far as the points need them. */
enum { MODE_UNPREPARED = 0, MODE_USABLE = 1, MODE_UNUSABLE = 2 };

/* The smallest lambda taken: from there the mode's weight comes from the
 * few terms of Stirling's series that poisson_mode.cpp sums. */
const double MODE_MIN_LAMBDA = 64.0;
/* How far either side of the mode the sums go at most, in standard
 * deviations of the Poisson weights, and a few terms more: weights beyond
 * are below e^(-800) of the mode's. A point whose sums have not met their
 * bound there is declined. */
const double MODE_MAX_SIGMAS = 40.0;
const int MODE_EXTRA_TERMS = 32;
/* The largest lambda taken with the chain's steps in double: their
 * roundings, some sqrt(m) units after m steps where they go either way,
 * stay within a few units of 1e-15 to here (measured against MPFR); at
 * 10^5 steps and beyond, along chains with shares passed on of 1e-12, they
 * reached 4e-12. Beyond, up to MODE_WIDE_MAX_LAMBDA, the steps are taken
 * in long double where it has a 64-bit significand (2^-64 a rounding),
 * and not at all where it has not. */
const double MODE_MAX_LAMBDA = 8192.0;
const double MODE_WIDE_MAX_LAMBDA = 1048576.0;
const bool MODE_HAS_WIDE = LDBL_MANT_DIG >= 64;
/* Steps times states up to which the chain is stepped for one call (some
 * tenths of a second). */
const double MODE_MAX_WORK = 5e7;
/* What a step of one state costs beside a double step of the chain
 * methods, in double and in long double. */
const double MODE_STEP_COST = 1.0;
const double MODE_WIDE_STEP_COST = 8.0;
/* The smallest value the sums give (relative to the largest coefficient
 * possible): below it the chain's entries may have lost digits below the
 * normal doubles. */
const double MODE_MIN_VALUE = 0x1p-900;
/* The remainder either side of the sums, relative to what they hold. */
const double MODE_TAIL = 0x1p-60;

/* The mixture with the chain's entries of type T: double for lambda up to
 * MODE_MAX_LAMBDA, long double (the wide form) beyond. */
template <typename T>
struct poisson_mode_of {
    int state;
    int n, states;      /* phases, and one more where F is formed */
    bool has_F;
    double rate_scale;  /* Lambda, a power of 2 at least the largest rate */
    double lambda_min, lambda_max; /* the lambda this form takes */
    double step_cost;
    T flow_max, upper0, total;
    std::vector<T> stay, stay_lo, pass, flow, upper, lower; /* per phase: 1 - rate/Lambda as hi + lo, rate/Lambda */
    std::vector<T> v;       /* the chain after done steps */
    int done;
    std::vector<T> a, s, b; /* the coefficients of f, S and F, m = 0..done-1 */
    std::vector<T> mass;    /* the mass in the chain's phases after m steps */
    std::vector<T> amax;    /* the largest a_k, k <= m */
};
typedef poisson_mode_of<double> poisson_mode;
typedef poisson_mode_of<long double> poisson_mode_wide;

/* lower holds the sums of prob before each phase, n + 1 of them; F's
 * coefficients are formed where want_F. Leaves p unusable where a rate is
 * too small beside the largest for its share of a step to be a normal
 * double, where the chain has one phase, and in the wide form where long
 * double has no 64-bit significand. */
template <typename T>
void poisson_mode_prepare(poisson_mode_of<T> &p, const double *rate, int n, const double *flow,
                          const double *upper, const double *lower, bool want_F);

/* What the mixture would cost at x, in double steps, counting the chain's
 * steps from the start (as a call of this point alone pays them), or
 * HUGE_VAL where it does not take x. */
template <typename T>
double poisson_mode_cost(const poisson_mode_of<T> &p, double x);

/* f, S and, where has_F and S >= 1/2, F at x, as scaled numbers; have_F
 * tells whether F was formed. Returns false where the sums did not meet
 * their bound within MODE_MAX_SIGMAS or a value is too small for them to
 * hold its digits; steps counts the work done. */
template <typename T>
bool poisson_mode_at(xd &f, xd &S, xd &F, bool &have_F, poisson_mode_of<T> &p, double x,
                     unsigned long long &steps);

/* The weight of the mode, e^(-lambda) lambda^m / m! at m = floor(lambda),
 * for lambda >= MODE_MIN_LAMBDA, as a double-double. */
dd poisson_mode_weight(double lambda);

}  // namespace EXACT_VARIANT
}  // namespace exact

#endif
