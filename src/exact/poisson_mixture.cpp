/* poisson_mixture.cpp: f, S and F as Poisson mixtures over the steps of the
 * chain at one uniform rate, for points where that rate times x is small. */
#include <cmath>

#include "exact_internal.h"

namespace exact {
inline namespace EXACT_VARIANT {

/* With Lambda a power of 2 at least the largest rate and lambda = Lambda x
 * (exact), the chain's phase probabilities at x are
 *
 *   u(x) = sum_(m >= 0) e^(-lambda) lambda^m / m!  v_m,
 *
 * v_m the distribution after m steps of the chain that stays in phase j
 * with probability 1 - rate_j / Lambda and passes on with rate_j / Lambda,
 * v_0 = e_1. Every entry of a step is non-negative: rate_j / Lambda is
 * exact, and so is 1 - rate_j / Lambda where rate_j >= Lambda / 2 (it is
 * rounded once elsewhere). Then
 *
 *   f = e^(-lambda) sum_m a_m lambda^m / m!,  a_m = sum_j prob_j rate_j v_mj,
 *   S = e^(-lambda) sum_m s_m lambda^m / m!,  s_m = sum_j upper_j v_mj,
 *   F = e^(-lambda) sum_m b_m lambda^m / m!,  b_m = sum_j lower_j v_mj,
 *
 * where F's chain has one phase more, n + 1, which holds what has passed
 * the last phase (its lower is the sum of prob). Every term is
 * non-negative; each step of v rounds an entry a few times, so that after
 * m steps the coefficients are good to about 4 m units, and the sums add
 * about M / 4 units more (for lambda <= MIXTURE_MAX_LAMBDA, M <= 244).
 *
 * The coefficients are kept as c_m = a_m 64^m / m! (64^m / m! from
 * double-double steps), and the sums are polynomials in mu = lambda / 64
 * <= 1, exact too, summed by Horner's scheme in eight interleaved lanes
 * (the polynomials in mu^8 of the coefficients of m modulo 8), then the
 * lanes by Estrin's scheme: non-negative throughout, so the rounding stays
 * a unit a step.
 *
 * The sums stop at M with P(Pois(lambda) > M) <= MIXTURE_TAIL. Beyond M,
 * s_m does not grow (mass moves down the chain, where upper is smaller),
 * so S loses at most MIXTURE_TAIL of itself; a_m <= max(prob_j rate_j)
 * times the mass left in the chain, which does not grow either, and
 * b_m <= the sum of prob: f and F are taken only where what is left off
 * is at most 2^-54 of them. */

namespace {

/* 2^-64: P(Pois(lambda) > reach) at most this. */
const double MIXTURE_TAIL = 0x1p-64;

/* The smallest M with P(Pois(lambda) > M) <= 2^-64 at lambda = i / 2, for
 * i = 0..256 (Poisson tails are increasing in lambda, so the entry at
 * ceil(2 lambda) serves every lambda up to it). Checked against MPFR in
 * the engine's tests. */
const unsigned char REACH[2 * 128 + 1] = {
      0,  16,  20,  23,  25,  27,  29,  31,  33,  35,  36,  38,  39,  41,  42,  44,  45,  46,  48,
     49,  50,  51,  53,  54,  55,  56,  57,  59,  60,  61,  62,  63,  64,  65,  66,  67,  68,  69,
     71,  72,  73,  74,  75,  76,  77,  78,  79,  80,  81,  82,  82,  83,  84,  85,  86,  87,  88,
     89,  90,  91,  92,  93,  94,  95,  96,  96,  97,  98,  99, 100, 101, 102, 103, 104, 105, 105,
    106, 107, 108, 109, 110, 111, 111, 112, 113, 114, 115, 116, 117, 117, 118, 119, 120, 121, 122,
    122, 123, 124, 125, 126, 127, 127, 128, 129, 130, 131, 132, 132, 133, 134, 135, 136, 136, 137,
    138, 139, 140, 140, 141, 142, 143, 144, 144, 145, 146, 147, 148, 148, 149, 150, 151, 152, 152,
    153, 154, 155, 155, 156, 157, 158, 159, 159, 160, 161, 162, 162, 163, 164, 165, 165, 166, 167,
    168, 169, 169, 170, 171, 172, 172, 173, 174, 175, 175, 176, 177, 178, 178, 179, 180, 181, 181,
    182, 183, 184, 184, 185, 186, 187, 187, 188, 189, 190, 190, 191, 192, 193, 193, 194, 195, 195,
    196, 197, 198, 198, 199, 200, 201, 201, 202, 203, 204, 204, 205, 206, 206, 207, 208, 209, 209,
    210, 211, 211, 212, 213, 214, 214, 215, 216, 217, 217, 218, 219, 219, 220, 221, 222, 222, 223,
    224, 224, 225, 226, 227, 227, 228, 229, 229, 230, 231, 232, 232, 233, 234, 234, 235, 236, 236,
    237, 238, 239, 239, 240, 241, 241, 242, 243, 244};

const int LANES = 8;

/* v (hi + lo) + in, rounded once but for the rounding of in, which is
 * exact where in is v_(j-1) times a power of 2 */
inline double stay_step(double v, double hi, double lo, double in)
{
    if (v == 0.0)
        return in;
    const dd t = two_prod(v, hi);
    return t.hi + ((t.lo + v * lo) + in);
}

/* The coefficients up to index top (inclusive), and the mass left in the
 * chain after top + 1 steps, formed by further steps of v. v holds the
 * chain after p.done steps, whose coefficients come next. */
void extend(poisson_mixture &p, int top)
{
    const int n = p.n, states = p.states;
    const std::size_t len = static_cast<std::size_t>((top + LANES) / LANES) * LANES;
    if (p.len < len) {
        if (p.has & NEED_F)
            p.cf.resize(len, 0.0);
        if (p.has & NEED_S)
            p.cs.resize(len, 0.0);
        if (p.has_F)
            p.cF.resize(len, 0.0);
        p.mass.resize(len + 1, 0.0);
        p.len = len;
    }
    double *v = p.v.data();
    for (int m = p.done; m <= top; ++m) {
        const double g = p.g.hi + p.g.lo;
        if (p.has & NEED_F) {
            double a = 0.0;
            for (int j = 0; j < n; ++j)
                a += p.flow[j] * v[j];
            p.cf[m] = a * g;
        }
        if (p.has & NEED_S) {
            double s = 0.0;
            for (int j = 0; j < n; ++j)
                s += p.upper[j] * v[j];
            p.cs[m] = s * g;
        }
        if (p.has_F) {
            double b = 0.0;
            for (int j = 1; j < states; ++j)
                b += p.lower[j] * v[j];
            p.cF[m] = b * g;
        }
        p.g = dd_div_d(dd_mul_d(p.g, 64.0), static_cast<double>(m + 1));
        /* One step, from the last phase down, so that v[j - 1] is still
         * the previous step's. The share that stays is 1 - rate_j / Lambda
         * as hi + lo and its product is taken exactly before the one
         * rounding of the new entry: a rounded share would err the same
         * way at every step, m units after m steps, where the roundings of
         * the entries go either way. */
        for (int j = states - 1; j > 0; --j)
            v[j] = stay_step(v[j], p.stay[j], p.stay_lo[j], v[j - 1] * p.pass[j - 1]);
        v[0] = stay_step(v[0], p.stay[0], p.stay_lo[0], 0.0);
        double mass = 0.0;
        for (int j = 0; j < n; ++j)
            mass += v[j];
        p.mass[m + 1] = mass;
        p.done = m + 1;
    }
}

/* sum_(m <= top) c_m mu^m, c non-negative and padded with zeros to whole
 * blocks of eight. */
double sum_at(const double *c, int top, double mu)
{
    const int blocks = (top + LANES) / LANES;
    /* mu^8 rounded once: the Horner steps raise it to the power of the
     * block */
    const dd m2 = two_prod(mu, mu), m4 = dd_mul(m2, m2), m8 = dd_mul(m4, m4);
    const double mu2 = m2.hi, mu4 = m4.hi, mu8 = m8.hi;
    double acc[LANES];
    const double *b = c + static_cast<std::size_t>(blocks - 1) * LANES;
    for (int k = 0; k < LANES; ++k)
        acc[k] = b[k];
    for (int i = blocks - 2; i >= 0; --i) {
        b = c + static_cast<std::size_t>(i) * LANES;
        for (int k = 0; k < LANES; ++k)
            acc[k] = acc[k] * mu8 + b[k];
    }
    const double q0 = acc[0] + mu * acc[1], q1 = acc[2] + mu * acc[3];
    const double q2 = acc[4] + mu * acc[5], q3 = acc[6] + mu * acc[7];
    return (q0 + mu2 * q1) + mu4 * (q2 + mu2 * q3);
}

}  // namespace

void poisson_mixture_prepare(poisson_mixture &p, const double *rate, int n, const double *flow,
                             const double *upper, const double *lower, int need, bool want_F)
{
    p.n = n;
    p.has = need | (want_F ? NEED_S : 0);
    p.has_F = want_F;
    p.states = want_F ? n + 1 : n;
    double rmax = 0.0;
    for (int j = 0; j < n; ++j)
        rmax = std::max(rmax, rate[j]);
    int k;
    std::frexp(rmax, &k);
    /* Lambda = 2^k > rmax, or rmax itself where it is a power of 2 */
    p.rate_scale = std::ldexp(1.0, k) == 2.0 * rmax ? rmax : std::ldexp(1.0, k);
    if (!(rmax > 0.0) || !std::isfinite(p.rate_scale)) {
        p.state = MIXTURE_UNUSABLE;
        return;
    }
    p.stay.resize(p.states);
    p.stay_lo.resize(p.states);
    p.pass.resize(p.states);
    p.flow.assign(flow, flow + n);
    p.upper.assign(upper, upper + n);
    p.lower.assign(lower, lower + p.states);
    double fmax = 0.0;
    for (int j = 0; j < n; ++j) {
        const double r = rate[j] / p.rate_scale;
        p.pass[j] = r;
        const dd st = two_sum(1.0, -r);
        p.stay[j] = st.hi;
        p.stay_lo[j] = st.lo;
        fmax = std::max(fmax, flow[j]);
    }
    if (want_F) {
        p.pass[n] = 0.0;
        p.stay[n] = 1.0;
        p.stay_lo[n] = 0.0;
    }
    p.flow_max = fmax;
    p.total = want_F ? lower[n] : 0.0;
    p.v.assign(p.states, 0.0);
    p.v[0] = 1.0;
    p.g = dd{1.0, 0.0};
    p.done = 0;
    p.len = 0;
    p.cf.clear();
    p.cs.clear();
    p.cF.clear();
    p.mass.assign(1, 1.0);
    p.state = MIXTURE_USABLE;
}

int poisson_mixture_reach(const poisson_mixture &p, double x)
{
    const double lambda = p.rate_scale * x;
    if (!(lambda <= MIXTURE_MAX_LAMBDA))
        return -1;
    return REACH[static_cast<int>(std::ceil(2.0 * lambda))];
}

bool poisson_mixture_at(double *f, double *S, double *F, poisson_mixture &p, double x, int top)
{
    if (p.done <= top)
        extend(p, top);
    const double lambda = p.rate_scale * x, mu = lambda / 64.0;
    const dd e = dd_exp(-lambda, 0.0);
    const double lead = e.hi;
    if (f) {
        const double v = lead * sum_at(p.cf.data(), top, mu);
        if (!(v >= 0x1p54 * MIXTURE_TAIL * p.flow_max * p.mass[top + 1]))
            return false;
        *f = v;
    }
    if (S) {
        const double s = lead * sum_at(p.cs.data(), top, mu);
        *S = s;
        if (F && s >= 0.5) {
            const double v = lead * sum_at(p.cF.data(), top, mu);
            if (!(v >= 0x1p54 * MIXTURE_TAIL * p.total))
                return false;
            *F = v;
        }
    }
    return true;
}

const unsigned char *poisson_mixture_reach_table() { return REACH; }

}  // namespace EXACT_VARIANT
}  // namespace exact
