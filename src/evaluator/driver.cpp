/* driver.cpp: the evaluator's module state and the evaluation driver. */
#include "evaluator_internal.h"

#include <climits>
#include <cmath>

int ord = 0, xn = 0, pn = 0, lower_tail = 0, log_p = 0, log_ord = 0;
double *xv = nullptr, *pbv = nullptr, *lmbd = nullptr, *srt = nullptr;
double *betav = nullptr, *weightv = nullptr, *outv = nullptr;
double tolerance = 0.001;
int suggested_precision = 20;
int hpnflag = 1;

/* log10(256): the decimal digits carried by one base-256 digit. The R layer
 * (R/native.R, limit_digits) repeats the limit suggested_precision *
 * digits_per_byte. */
static const long double digits_per_byte = 2.4082399653118496L;

/* Decimal digits that double precision is taken to carry: a bound of at
 * most this clears hpnflag. Twin: double_digits in R/native.R, whose
 * precision gate must draw the same line. */
static const long double double_precision_digits = 17.0L;

/* The largest count accepted: a vector of it plus the unused slot 0 still has
 * a length that fits an int. */
static const double max_count = static_cast<double>(INT_MAX - 1);

/* Truncates a count toward zero, refusing what is not a count that a vector
 * can have. */
static int read_count(double value, const char *what)
{
    double t = std::trunc(value);
    if (!(t >= 0.0 && t <= max_count))
        sorvane_fail("Error: %s must be a finite count from 0 to %d, not %g.\n",
                     what, INT_MAX - 1, value);
    return static_cast<int>(t);
}

int sorvane_check_params(const double *P, long long len)
{
    if (len < 6)
        sorvane_fail("Error: the parameter vector has %lld elements; it needs at least 6.\n", len);
    int nx = read_count(P[1], "the number of x values P[1]");
    int np = read_count(P[2], "the number of phases P[2]");
    long long need = 6LL + nx + 3LL * np;
    if (len < need)
        sorvane_fail("Error: the parameter vector has %lld elements; %d x values and %d phases need %lld.\n",
                     len, nx, np, need);

    /* The visiting order must name every phase once: a position outside the
     * vectors would be read and written, a repeated one leaves a separated
     * rate unset. */
    if (np > 0) {
        const double *order = P + 6 + nx + 2LL * np;
        scratch_buffer<char> seen(static_cast<long long>(np) + 1);
        seen.zero(static_cast<long long>(np) + 1);
        for (int k = 1; k <= np; k++) {
            double e = std::trunc(order[k - 1]);
            if (!(e >= 1.0 && e <= static_cast<double>(np)))
                sorvane_fail("Error: entry %d of the visiting order is %g, not a phase number from 1 to %d.\n",
                             k, order[k - 1], np);
            int phase = static_cast<int>(e);
            if (seen[phase])
                sorvane_fail("Error: the visiting order names phase %d more than once.\n", phase);
            seen[phase] = 1;
        }
    }
    return nx;
}

namespace {

/* Owns the seven work vectors for one call: releases them, in the order
 * outv, xv, weightv, srt, lmbd, betav, pbv, whether the call ends normally or
 * by an error, and leaves the module pointers null so that nothing uses them
 * between calls. */
struct work_vectors {
    work_vectors()
    {
        pbv = betav = lmbd = srt = weightv = xv = outv = nullptr;
    }
    ~work_vectors()
    {
        double **all[] = {&outv, &xv, &weightv, &srt, &lmbd, &betav, &pbv};
        for (double **v : all) {
            free_vec(*v);
            *v = nullptr;
        }
    }
};

} // namespace

void sorvane_drive(const double *P, long long len, double *result)
{
    int nx = sorvane_check_params(P, len);
    pn = static_cast<int>(std::trunc(P[2]));
    xn = nx;

    work_vectors hold;
    pbv = create_vec(pn);
    betav = create_vec(pn);
    lmbd = create_vec(pn);
    srt = create_vec(pn);
    weightv = create_vec(pn);
    xv = create_vec(xn);
    outv = create_vec(xn);

    const double *x = P + 6;
    const double *p = x + xn;
    const double *rate = p + pn;
    const double *order = rate + pn;
    for (int k = 1; k <= pn; k++) {
        pbv[k] = p[k - 1];
        lmbd[k] = rate[k - 1];
        srt[k] = order[k - 1];
    }
    for (int i = 1; i <= xn; i++)
        xv[i] = x[i - 1];

    /* Order and flags: truncated toward zero; a value that no int holds is
     * no valid order either, and the flags are never read. */
    auto flag = [](double v) {
        double t = std::trunc(v);
        return (t >= INT_MIN && t <= INT_MAX) ? static_cast<int>(t) : 0;
    };
    ord = flag(P[0]);
    lower_tail = flag(P[3]);
    log_p = flag(P[4]);
    log_ord = flag(P[5]);

    coef_mod_from_1(tolerance, pn);
    weightv_ini();

    /* The bound decides twice: against the limit of the working precision,
     * then whether double precision suffices. It depends only on the rates,
     * weights and tolerance, which nothing changes in between, so one
     * computation serves both (its logarithms are a good part of a short
     * call's cost). */
    long double limit = static_cast<long double>(suggested_precision) * digits_per_byte;
    const long double bound = prec_low_bound();
    if (bound > limit)
        sorvane_fail("Error: Precision is too small.\n");
    if (bound <= double_precision_digits)
        hpnflag = 0;

    if (ord == 1)
        compute_dcox(xv, outv, xn);
    else if (ord == 2)
        compute_pcox(xv, outv, xn);
    else
        sorvane_fail("Error: wrong order.\n");

    /* The high-precision probe; its value is not used. With no x values it
     * has no argument and is not run. */
    if (xn > 0)
        (void)mymain(xv[1] + 1.0);

    for (int i = 1; i <= xn; i++)
        result[i - 1] = outv[i];
}
