/* methods.h: the methods of the exact engine, each as its files define it:
 * the positive series, the grouped sums, the expansion, the lower series,
 * the Poisson mixture and the stepped method, with the work space of one
 * call. Shared by the files of src/exact only. */
#ifndef SORVANE_EXACT_METHODS_H
#define SORVANE_EXACT_METHODS_H

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

#include "coxian_exact.h"
#include "number_types.h"
#include "router_thresholds.h"
#include "variants.h"

namespace exact {
inline namespace EXACT_VARIANT {

/* ---- the node set of one point -------------------------------------------
 * The chain's phases at the point x give the nodes a_i = rate_i * x, held
 * exactly as hi + lo; the divided differences below are those of exp at the
 * points -a_i. */

struct nodes {
    int n;                 /* number of nodes */
    const double *hi;      /* a_i rounded, i = 0..n-1, in chain order */
    const double *lo;      /* a_i - hi_i, exact */
    const int *ascending;  /* the node indices in ascending order of a */
};

/* Work space of one call, sized once for the parameter set and reused at
 * every point. */
struct work {
    std::vector<double> row;     /* the series row of the positive method */
    std::vector<dd> row_dd;
    std::vector<long double> row_ld;
    std::vector<long double> recip; /* 1/d, d = 1.. (the series' divisors) */
    std::vector<double> q, qa;   /* outside-factor series of the clusters */
    std::vector<double> h;       /* cluster node polynomials */
    std::vector<long double> q_ld, qa_ld, h_ld;
    std::vector<int> cluster_of, first, size, offset, hoffset, length, count;
    std::vector<double> center, center_lo, radius, reach, tau, tau_lo;
    std::vector<long> qexp;
    std::vector<xdd> scale;      /* e^-(centre - lowest centre) of each group */
    std::vector<xdd> inv_fact_dd; /* 1/k!, k = 0..n, for the grouped sums */
    std::vector<double> mult;    /* each group's factor in the sums, m 2^e */
    std::vector<long double> mult_ld;
    std::vector<long> mult_e;
    std::vector<xd> keep_out, keep_size; /* sums kept while others are tried */
    int phases;                  /* the chain's length n */
    std::vector<xd> inv_fact;    /* 1/k!, k = 0..n+1, once inv_factorials formed them */
    std::vector<double> step_hi, step_lo; /* the stepped method's nodes */
    std::vector<int> step_order;
    std::vector<xd> step_matrix, step_scratch;
    std::vector<double> log_int; /* log m, m = 0.., as the series' lengths need them */
    unsigned long long steps;    /* inner-loop steps since the last poll */
    coxian_poll poll;            /* the caller's poll, and its context */
    void *context;
    bool stopped;                /* the poll asked to stop */
    bool degraded;               /* no method met its bound at the last point */
    bool inner;                  /* the chain of quantity_far: none left from it */
};

/* Steps of work between two polls (coxian_exact.h promises about 10^7). */
const unsigned long long POLL_STEPS = 10000000ULL;

/* Polls once the steps since the last poll pass POLL_STEPS: between
 * points, and within a point in the methods whose one point can cost more
 * than that. True where the poll asks to stop, and from then on; a method
 * that sees it gives up its point as it gives up one beyond its reach, and
 * the evaluation then ends with COXIAN_STOPPED. */
inline bool stop_requested(work &w)
{
    if (w.stopped)
        return true;
    if (w.steps <= POLL_STEPS)
        return false;
    w.steps = 0;
    w.stopped = w.poll && w.poll(w.context) != 0;
    return w.stopped;
}

/* 1/k! for k = 0..n+1, formed at the first call of an evaluation (most
 * points never need them). */
const xd *inv_factorials(work &w);
/* 1/k! for k = 0..n+1 as double-doubles with exponents, formed at the
 * first point of a call that needs them (the grouped sums). */
const xdd *inv_factorials_dd(work &w);

/* The positive method. For j = 1..n, writes into out[j-1] the scaled divided
 * difference E_j = (j-1)! * exp[-a_0, ..., -a_(j-1)], as the sum of
 * non-negative terms of the series of exp about the smallest node (the
 * largest a). spread is max a - min a; the series has about e * spread terms.
 * Double-double arithmetic when wide is set. Returns 0, or 1 when the
 * spread is beyond what the method takes (see series.cpp). */
int series_prefix(xd *out, const nodes &nd, double spread, bool wide, work &w);

/* About how many double steps series_prefix takes over n nodes at this
 * spread, with the wide series where the double one does not reach; HUGE_VAL
 * where neither does. */
double series_cost(int n, double spread, work *w = nullptr);

/* The grouped method: nodes closer than a gap are grouped, the divided
 * difference is the sum over the groups of the divided difference over the
 * group of exp divided by the node polynomial of the others, each formed
 * from a Taylor series about the group's centre. For j = 1..n writes into
 * out[j-1] the divided difference D_j = exp[-a_0, ..., -a_(j-1)] and into
 * size[j-1] the sum of the magnitudes of its terms, with what the Taylor
 * series leave off counted as the rounding it equals (a D_j that cancels
 * to 0 or below is written as 0). Returns
 * the largest ratio of the sum of the terms' magnitudes to the value over
 * all j (the factor by which rounding errors may grow; Inf where one
 * cancelled), or NaN when the grouping does not suit the nodes, or when its
 * sums would take more than budget double steps, and out holds nothing. */
double grouped_prefix(xd *out, xd *size, const nodes &nd, double budget, work &w);

/* The same in long double, where the platform has a 64-bit significand:
 * its sums cancel by EXTENDED_GAIN more before they lose what double's
 * lose. */
double grouped_prefix_extended(xd *out, xd *size, const nodes &nd, double budget, work &w);
const double EXTENDED_GAIN = 2048.0;

/* The same sums with the nodes within the positive series' reach of the
 * smallest, up to the widest gap there, taken as one group about its
 * largest node, where exp's series has non-negative terms: for a run of
 * clustered and spread nodes far below the rest, whose groups of close
 * nodes cancel. In extended precision where the platform has it (its
 * growth then counts in units of that precision, as for
 * grouped_prefix_extended). NaN where every node is within that reach,
 * or as for grouped_prefix. */
double grouped_prefix_wide(xd *out, xd *size, const nodes &nd, double budget, work &w);

/* The expanded method: f and S as sums over the distinct rates c_g of
 * e^(-c_g x) times a polynomial in x, prepared once per parameter set. */
/* What the expansion is asked for: f (NEED_F), S (NEED_S), or both. */
const int NEED_F = 1, NEED_S = 2;

struct expansion {
    bool usable;
    int n;                   /* phases */
    std::vector<double> c;   /* distinct rates, ascending */
    std::vector<int> size;   /* their multiplicities */
    std::vector<int> off;    /* where each group's coefficients start */
    std::vector<dd> Add, Bdd;      /* polynomial coefficients of f and S */
    std::vector<double> Ad, Bd;    /* the same rounded to double */
    std::vector<double> Aa, Ba;    /* sums of the magnitudes behind each */
    double total;                  /* sum of prob, the limit of F */
    double rate0;                  /* the first phase's rate */
    int has;                       /* NEED_F, NEED_S: which sums it holds */
    double coef_unit;              /* relative error of the coefficients,
                                      in units of their magnitudes */
    double sigma;                  /* a power of 2: the coefficients are
                                      those of the polynomials in sigma x,
                                      f's divided by sigma */
};

/* Prepares the expansion of a Coxian from its rates, prob_k rate_k (flow)
 * and the sums of prob from k on (upper), for what need asks (f, S or
 * both; F needs S); leaves it unusable above EXPANSION_MAX_PHASES phases
 * or when a coefficient overflows. */
void expansion_prepare(expansion &e, const double *rate, int n, const double *flow,
                       const double *upper, int need);

/* f and S at x > 0 by the expansion, and F = 1 - S when F is not null;
 * returns false where the terms of f or S cancel too much to be taken, and
 * writes a negative F where only those of F do. Only what need asks for
 * is formed (NEED_F for f, NEED_S for S; F needs S); what is not asked
 * for is left as it was. Where F is asked for and S cancels too much but
 * is surely at least 1/2, S is written roughly and S_rough set: F is then
 * what counts. f and S are the values times e^(-log_lead): log_lead is 0
 * but where the smallest rate times x passes HUGE_EXPONENT, and then it is
 * minus that product. */
bool expansion_at(xd &f, xd &S, xd *F, double &log_lead, bool &S_rough, const expansion &e, double x,
                  int need);
const double HUGE_EXPONENT = 1e17;

/* Relative error estimate up to which the expansion's sums are taken (16
 * units of double rounding), and the unit of the extended arithmetic in
 * which its coefficients are prepared. The coefficients are differences,
 * so the expansion is used only where that arithmetic has 64 bits. */
const double EXPANSION_TOLERANCE = 16.0 * 1.1102230246251565e-16;
constexpr double EXTENDED_UNIT = 5.421010862427522e-20;

/* The distribution function near 0 as a power series (lower_series.cpp):
 * F = lead y^first sum_i coef_i y^i with y = 2^sigma_exp x, prepared once
 * per parameter set where a point first asks for it. */
enum { LOWER_SERIES_UNPREPARED = 0, LOWER_SERIES_USABLE = 1, LOWER_SERIES_UNUSABLE = 2 };
/* the largest y taken, and how many halvings of it have a shorter series */
const double LOWER_SERIES_REACH = 4.0;
const int LOWER_SERIES_LEVELS = 7;

struct lower_series {
    int state;
    int first;             /* the first phase with prob > 0, from 1 */
    long sigma_exp;
    xd lead;               /* prob_first r_1 ... r_first / first! */
    std::vector<dd> coef;  /* relative to lead, from y^first up */
    double coef_max;       /* the largest magnitude among them */
    int top[LOWER_SERIES_LEVELS]; /* the highest power kept for
                                     y <= LOWER_SERIES_REACH 2^-t */
};

/* A point as the series sees it: y = mx 2^ey = 2^sigma_exp x, and the
 * number of terms taken there, 0 where the series does not reach it. */
struct lower_series_point {
    double y, mx;
    long ey;
    int count;
};

void lower_series_prepare(lower_series &s, const double *prob, const double *rate, int n);
lower_series_point lower_series_locate(const lower_series &s, double x);
bool lower_series_at(xd &F, const lower_series &s, const lower_series_point &pt, work &w);

/* F in the lower tail from the positive series over the longest prefix of
 * the chain within that series' reach and the grouped sums' phase
 * probabilities of the rest (lower_split.cpp). nf holds the nodes 0, a_1,
 * ..., a_n of F's chain with 0 first in its ascending order, pre[m] = a_1
 * ... a_m, upper the sums of prob from each phase on. Writes F and returns
 * its error bound in units of double rounding relative to F; Inf, F
 * untouched, where it does not apply. */
double lower_split(xd &F, const nodes &nf, const xd *pre, const double *prob, const double *upper, work &w);

/* The Poisson mixture (poisson_mixture.cpp): f, S and F as e^(-lambda)
 * times power series in lambda = Lambda x with non-negative coefficients,
 * Lambda a power of 2 at least the largest rate, from the steps of the
 * chain at the uniform rate Lambda; for lambda <= MIXTURE_MAX_LAMBDA. The
 * coefficients are formed as far as the points need them. */
enum { MIXTURE_UNPREPARED = 0, MIXTURE_USABLE = 1, MIXTURE_UNUSABLE = 2 };

struct poisson_mixture {
    int state;
    int n, states;         /* phases, and one more where F is formed */
    int has;               /* NEED_F, NEED_S: the coefficients formed */
    bool has_F;
    double rate_scale;     /* Lambda */
    double flow_max;       /* the largest prob_j rate_j / Lambda */
    double total;          /* the sum of prob, where F is formed */
    std::vector<double> stay, stay_lo, pass; /* per step: 1 - rate/Lambda as hi + lo, rate/Lambda */
    std::vector<double> flow, upper, lower; /* prob_j rate_j / Lambda, and the sums of prob */
    std::vector<double> v; /* the chain after done steps */
    dd g;                  /* 256^done / done! */
    int done;
    std::size_t len;       /* the coefficients' length, whole blocks */
    std::vector<double> cf, cs, cF; /* c_m of f, S, F */
    std::vector<double> mass;       /* the mass in the chain after m steps */
};

/* Prepares the mixture for what need asks of f and S, and F where want_F;
 * lower holds the sums of prob before each phase, n + 1 of them. */
void poisson_mixture_prepare(poisson_mixture &p, const double *rate, int n, const double *flow,
                             const double *upper, const double *lower, int need, bool want_F);

/* The index of the last term the sums take at x, or -1 where the mixture
 * does not take x: Lambda x beyond MIXTURE_MAX_LAMBDA, or sums that would
 * cost more than the expansion or run long without a poll. */
int poisson_mixture_reach(const poisson_mixture &p, double x);

/* f (where f is not null), S (where S is not null) and, where S >= 1/2 and
 * F is not null, F at x, the sums taken to index top (from
 * poisson_mixture_reach). Returns false where f or F would lose digits to
 * the terms left off; the caller takes another method there. */
bool poisson_mixture_at(double *f, double *S, double *F, poisson_mixture &p, double x, int top);

/* The table behind poisson_mixture_reach, 1025 entries at lambda = i / 2. */
const unsigned short *poisson_mixture_reach_table();

/* The stepped method: u_j(x), j = 1..n, the probabilities of the chain's
 * phases at x, as e_1' exp(L x / K)^K with K a power of 2 that brings the
 * rates' spread over x / K within STEPPED_SPREAD. Every step is a sum of
 * non-negative terms; rounding errors grow to about K units. Returns false,
 * leaving u as it was, when K would pass max_steps. */
bool stepped_u(xd *u, const double *rate, int n, double x, double max_steps, work &w);

/* About how many double steps stepped_u takes for n phases at x (HUGE_VAL
 * where it would not run). */
double stepped_cost(const double *rate, int n, double x);

/* About how many units of rounding stepped_u's results may carry for n
 * phases at x: the number of steps it takes (HUGE_VAL where it would not
 * run). */
double stepped_error(const double *rate, int n, double x);

/* The chain as uniformization sees it: per phase, the shares of the mass
 * that stay and that pass on in a step at the largest rate. */
struct uniform_chain {
    int n;
    double rmax;
    std::vector<long double> down, across;
};

void uniform_prepare(uniform_chain &c, const double *rate, int n);

/* The number of halvings of x that bring the largest rate times x within
 * STEPPED_SPREAD_EXTENDED. */
int uniform_halvings(double rate_x);

/* Whether the stepped method takes the vector's steps on their own (few
 * steps along a long chain, with an extended long double) rather than
 * powers of the matrix, for the largest rate times x and n phases. */
bool stepped_by_vector(double rate_x, int n);

}  // namespace EXACT_VARIANT
}  // namespace exact

#endif
