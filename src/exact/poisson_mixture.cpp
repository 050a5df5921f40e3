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
 * v_0 = e_1. Every entry of a step is non-negative, and rate_j / Lambda is
 * exact. Then
 *
 *   f = e^(-lambda) sum_m a_m lambda^m / m!,  a_m = sum_j prob_j rate_j v_mj,
 *   S = e^(-lambda) sum_m s_m lambda^m / m!,  s_m = sum_j upper_j v_mj,
 *   F = e^(-lambda) sum_m b_m lambda^m / m!,  b_m = sum_j lower_j v_mj,
 *
 * where F's chain has one phase more, n + 1, which holds what has passed
 * the last phase (its lower is the sum of prob). Every term is
 * non-negative, so each rounding moves a result by a unit of its own size
 * at most. The share that stays, 1 - rate_j / Lambda, is held as hi + lo
 * and its product taken exactly, and mu^8 below likewise: a rounded
 * constant would err the same way at every step, m units after m steps,
 * where the roundings of the entries go either way (measured against MPFR,
 * a few units of 1e-16 up to lambda = 512).
 *
 * The coefficients are kept as c_m = a_m 256^m / m! (256^m / m! from
 * double-double steps), and the sums are polynomials in mu = lambda / 256
 * <= 2, exact too, summed by Horner's scheme in eight interleaved lanes
 * (the polynomials in mu^8 of the coefficients of m modulo 8), then the
 * lanes by Estrin's scheme.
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
 * i = 0..1024 (Poisson tails are increasing in lambda, so the entry at
 * ceil(2 lambda) serves every lambda up to it). Checked against MPFR in
 * the engine's tests. */
const unsigned short REACH[2 * 512 + 1] = {
      0,  16,  20,  23,  25,  27,  29,  31,  33,  35,  36,  38,  39,  41,  42,  44,
     45,  46,  48,  49,  50,  51,  53,  54,  55,  56,  57,  59,  60,  61,  62,  63,
     64,  65,  66,  67,  68,  69,  71,  72,  73,  74,  75,  76,  77,  78,  79,  80,
     81,  82,  82,  83,  84,  85,  86,  87,  88,  89,  90,  91,  92,  93,  94,  95,
     96,  96,  97,  98,  99, 100, 101, 102, 103, 104, 105, 105, 106, 107, 108, 109,
    110, 111, 111, 112, 113, 114, 115, 116, 117, 117, 118, 119, 120, 121, 122, 122,
    123, 124, 125, 126, 127, 127, 128, 129, 130, 131, 132, 132, 133, 134, 135, 136,
    136, 137, 138, 139, 140, 140, 141, 142, 143, 144, 144, 145, 146, 147, 148, 148,
    149, 150, 151, 152, 152, 153, 154, 155, 155, 156, 157, 158, 159, 159, 160, 161,
    162, 162, 163, 164, 165, 165, 166, 167, 168, 169, 169, 170, 171, 172, 172, 173,
    174, 175, 175, 176, 177, 178, 178, 179, 180, 181, 181, 182, 183, 184, 184, 185,
    186, 187, 187, 188, 189, 190, 190, 191, 192, 193, 193, 194, 195, 195, 196, 197,
    198, 198, 199, 200, 201, 201, 202, 203, 204, 204, 205, 206, 206, 207, 208, 209,
    209, 210, 211, 211, 212, 213, 214, 214, 215, 216, 217, 217, 218, 219, 219, 220,
    221, 222, 222, 223, 224, 224, 225, 226, 227, 227, 228, 229, 229, 230, 231, 232,
    232, 233, 234, 234, 235, 236, 236, 237, 238, 239, 239, 240, 241, 241, 242, 243,
    244, 244, 245, 246, 246, 247, 248, 248, 249, 250, 251, 251, 252, 253, 253, 254,
    255, 255, 256, 257, 257, 258, 259, 260, 260, 261, 262, 262, 263, 264, 264, 265,
    266, 266, 267, 268, 269, 269, 270, 271, 271, 272, 273, 273, 274, 275, 275, 276,
    277, 277, 278, 279, 280, 280, 281, 282, 282, 283, 284, 284, 285, 286, 286, 287,
    288, 288, 289, 290, 290, 291, 292, 292, 293, 294, 295, 295, 296, 297, 297, 298,
    299, 299, 300, 301, 301, 302, 303, 303, 304, 305, 305, 306, 307, 307, 308, 309,
    309, 310, 311, 311, 312, 313, 313, 314, 315, 315, 316, 317, 317, 318, 319, 319,
    320, 321, 321, 322, 323, 323, 324, 325, 325, 326, 327, 327, 328, 329, 329, 330,
    331, 331, 332, 333, 333, 334, 335, 335, 336, 337, 337, 338, 339, 339, 340, 341,
    341, 342, 343, 343, 344, 345, 345, 346, 347, 347, 348, 349, 349, 350, 351, 351,
    352, 353, 353, 354, 355, 355, 356, 356, 357, 358, 358, 359, 360, 360, 361, 362,
    362, 363, 364, 364, 365, 366, 366, 367, 368, 368, 369, 370, 370, 371, 372, 372,
    373, 374, 374, 375, 375, 376, 377, 377, 378, 379, 379, 380, 381, 381, 382, 383,
    383, 384, 385, 385, 386, 387, 387, 388, 388, 389, 390, 390, 391, 392, 392, 393,
    394, 394, 395, 396, 396, 397, 398, 398, 399, 399, 400, 401, 401, 402, 403, 403,
    404, 405, 405, 406, 407, 407, 408, 408, 409, 410, 410, 411, 412, 412, 413, 414,
    414, 415, 416, 416, 417, 417, 418, 419, 419, 420, 421, 421, 422, 423, 423, 424,
    425, 425, 426, 426, 427, 428, 428, 429, 430, 430, 431, 432, 432, 433, 433, 434,
    435, 435, 436, 437, 437, 438, 439, 439, 440, 441, 441, 442, 442, 443, 444, 444,
    445, 446, 446, 447, 447, 448, 449, 449, 450, 451, 451, 452, 453, 453, 454, 454,
    455, 456, 456, 457, 458, 458, 459, 460, 460, 461, 461, 462, 463, 463, 464, 465,
    465, 466, 467, 467, 468, 468, 469, 470, 470, 471, 472, 472, 473, 473, 474, 475,
    475, 476, 477, 477, 478, 479, 479, 480, 480, 481, 482, 482, 483, 484, 484, 485,
    485, 486, 487, 487, 488, 489, 489, 490, 490, 491, 492, 492, 493, 494, 494, 495,
    495, 496, 497, 497, 498, 499, 499, 500, 500, 501, 502, 502, 503, 504, 504, 505,
    506, 506, 507, 507, 508, 509, 509, 510, 511, 511, 512, 512, 513, 514, 514, 515,
    516, 516, 517, 517, 518, 519, 519, 520, 520, 521, 522, 522, 523, 524, 524, 525,
    525, 526, 527, 527, 528, 529, 529, 530, 530, 531, 532, 532, 533, 534, 534, 535,
    535, 536, 537, 537, 538, 539, 539, 540, 540, 541, 542, 542, 543, 543, 544, 545,
    545, 546, 547, 547, 548, 548, 549, 550, 550, 551, 552, 552, 553, 553, 554, 555,
    555, 556, 557, 557, 558, 558, 559, 560, 560, 561, 561, 562, 563, 563, 564, 565,
    565, 566, 566, 567, 568, 568, 569, 569, 570, 571, 571, 572, 573, 573, 574, 574,
    575, 576, 576, 577, 577, 578, 579, 579, 580, 581, 581, 582, 582, 583, 584, 584,
    585, 585, 586, 587, 587, 588, 589, 589, 590, 590, 591, 592, 592, 593, 593, 594,
    595, 595, 596, 597, 597, 598, 598, 599, 600, 600, 601, 601, 602, 603, 603, 604,
    605, 605, 606, 606, 607, 608, 608, 609, 609, 610, 611, 611, 612, 612, 613, 614,
    614, 615, 616, 616, 617, 617, 618, 619, 619, 620, 620, 621, 622, 622, 623, 623,
    624, 625, 625, 626, 627, 627, 628, 628, 629, 630, 630, 631, 631, 632, 633, 633,
    634, 634, 635, 636, 636, 637, 637, 638, 639, 639, 640, 641, 641, 642, 642, 643,
    644, 644, 645, 645, 646, 647, 647, 648, 648, 649, 650, 650, 651, 651, 652, 653,
    653, 654, 655, 655, 656, 656, 657, 658, 658, 659, 659, 660, 661, 661, 662, 662,
    663, 664, 664, 665, 665, 666, 667, 667, 668, 668, 669, 670, 670, 671, 672, 672,
    673, 673, 674, 675, 675, 676, 676, 677, 678, 678, 679, 679, 680, 681, 681, 682,
    682, 683, 684, 684, 685, 685, 686, 687, 687, 688, 688, 689, 690, 690, 691, 691,
    692, 693, 693, 694, 694, 695, 696, 696, 697, 698, 698, 699, 699, 700, 701, 701,
    702, 702, 703, 704, 704, 705, 705, 706, 707, 707, 708, 708, 709, 710, 710, 711,
    711, 712, 713, 713, 714, 714, 715, 716, 716, 717, 717, 718, 719, 719, 720, 720,
    721, 722, 722, 723, 723, 724, 725, 725, 726, 726, 727, 728, 728, 729, 729, 730,
    731};

const int LANES = 8;

/* The coefficients are those of the polynomials in mu = lambda / 256 <= 2:
 * 256^m / m! stays within the doubles for every m the sums reach (from
 * 1e110 at m = 256 to 1e-16 at m = 731). */
const double MIXTURE_SCALE = 256.0;

/* Blocks of the sums up to which mu^8 is taken rounded (lambda up to about
 * 128). */
const int SHORT_BLOCKS = 32;

/* Steps times phases up to which the coefficients are formed (a few tenths
 * of a second). */
const double MIXTURE_MAX_WORK = 5e7;

/* v (hi + lo) + in, with the product taken exactly before the one rounding
 * of the sum (in, the share passed on from the phase before, is rounded
 * once, either way) */
inline double stay_step(double v, double hi, double lo, double in)
{
    if (v == 0.0)
        return in;
    const dd t = two_prod(v, hi);
    return t.hi + ((t.lo + v * lo) + in);
}

/* Steps m = p.done..top of the chain: the coefficients of f, S and F (as
 * WF, WS and WL ask) from v_m, and v_(m+1) with the mass left in it, in one
 * pass over the phases from the last down (so that v[j - 1] is still the
 * previous step's where v[j] takes it). After m steps the chain is in
 * phases 0..m at most, and the pass stops there. The share that stays,
 * 1 - rate_j / Lambda, is hi + lo with its product taken exactly before the
 * one rounding of the new entry: a rounded share would err the same way at
 * every step, m units after m steps, where the roundings of the entries go
 * either way. */
template <bool WF, bool WS, bool WL>
void steps(poisson_mixture &p, int top)
{
    const int n = p.n, states = p.states;
    double *v = p.v.data();
    const double *stay = p.stay.data(), *stay_lo = p.stay_lo.data(), *pass = p.pass.data();
    const double *flow = p.flow.data(), *upper = p.upper.data(), *lower = p.lower.data();
    for (int m = p.done; m <= top; ++m) {
        double a = 0.0, s = 0.0, b = 0.0, mass = 0.0;
        for (int j = std::min(states - 1, m + 1); j > 0; --j) {
            const double old = v[j];
            if (j < n) {
                if (WF)
                    a += flow[j] * old;
                if (WS)
                    s += upper[j] * old;
            }
            if (WL)
                b += lower[j] * old;
            v[j] = stay_step(old, stay[j], stay_lo[j], v[j - 1] * pass[j - 1]);
            if (j < n)
                mass += v[j];
        }
        const double old = v[0];
        if (WF)
            a += flow[0] * old;
        if (WS)
            s += upper[0] * old;
        v[0] = stay_step(old, stay[0], stay_lo[0], 0.0);
        mass += v[0];
        const double g = p.g.hi + p.g.lo;
        if (WF)
            p.cf[m] = a * g;
        if (WS)
            p.cs[m] = s * g;
        if (WL)
            p.cF[m] = b * g;
        p.mass[m + 1] = mass;
        p.g = dd_div_d(dd_mul_d(p.g, MIXTURE_SCALE), static_cast<double>(m + 1));
    }
    p.done = top + 1;
}

/* The coefficients up to index top (inclusive), and the mass left in the
 * chain after top + 1 steps. */
void extend(poisson_mixture &p, int top)
{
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
    const bool wf = (p.has & NEED_F) != 0, ws = (p.has & NEED_S) != 0;
    if (p.has_F)
        wf ? steps<true, true, true>(p, top) : steps<false, true, true>(p, top);
    else if (wf)
        ws ? steps<true, true, false>(p, top) : steps<true, false, false>(p, top);
    else
        steps<false, true, false>(p, top);
}

/* sum_(m <= top) c_m mu^m, c non-negative and padded with zeros to whole
 * blocks of eight. */
double sum_at(const double *c, int top, double mu)
{
    const int blocks = (top + LANES) / LANES;
    /* y = mu^8 as hi + lo: a rounded y errs the same way at every step, by
     * the power of the block in its terms. Up to SHORT_BLOCKS blocks that
     * is at most 16 units of 2^-53 and y is taken rounded; beyond, lo is
     * added into each step's sum, whose roundings then go either way. */
    const dd m2 = two_prod(mu, mu), m4 = dd_mul(m2, m2), m8 = dd_mul(m4, m4);
    const double mu2 = m2.hi, mu4 = m4.hi, y = m8.hi, y_lo = m8.lo;
    double acc[LANES];
    const double *b = c + static_cast<std::size_t>(blocks - 1) * LANES;
    for (int k = 0; k < LANES; ++k)
        acc[k] = b[k];
    if (blocks <= SHORT_BLOCKS) {
        for (int i = blocks - 2; i >= 0; --i) {
            b = c + static_cast<std::size_t>(i) * LANES;
            for (int k = 0; k < LANES; ++k)
                acc[k] = acc[k] * y + b[k];
        }
    } else {
        for (int i = blocks - 2; i >= 0; --i) {
            b = c + static_cast<std::size_t>(i) * LANES;
            for (int k = 0; k < LANES; ++k)
                acc[k] = acc[k] * y + (acc[k] * y_lo + b[k]);
        }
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
    /* f's coefficients are kept divided by Lambda (prob_j rate_j / Lambda
     * <= 1, exactly), so that no sum passes the doubles; rates far out of
     * the doubles' middle range are left to the other methods */
    double fmin = HUGE_VAL;
    for (int j = 0; j < n; ++j)
        if (flow[j] > 0.0)
            fmin = std::min(fmin, flow[j]);
    /* a single phase is one exponential, which the expansion forms at once */
    if (n < 2 || !(rmax > 0.0) || !(p.rate_scale <= 0x1p900) || !(fmin >= 0x1p-900 * p.rate_scale)) {
        p.state = MIXTURE_UNUSABLE;
        return;
    }
    p.stay.resize(p.states);
    p.stay_lo.resize(p.states);
    p.pass.resize(p.states);
    p.flow.resize(n);
    p.upper.assign(upper, upper + n);
    p.lower.assign(lower, lower + p.states);
    double fmax = 0.0;
    for (int j = 0; j < n; ++j) {
        const double r = rate[j] / p.rate_scale;
        p.pass[j] = r;
        const dd st = two_sum(1.0, -r);
        p.stay[j] = st.hi;
        p.stay_lo[j] = st.lo;
        p.flow[j] = flow[j] / p.rate_scale;
        fmax = std::max(fmax, p.flow[j]);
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
    const int top = REACH[static_cast<int>(std::ceil(2.0 * lambda))];
    /* a block of the sums costs about what a phase of the expansion does;
     * beyond some eight blocks a phase the expansion is the cheaper, where
     * its terms do not cancel. The steps to top are taken without a poll
     * for an interrupt: chains so long that they would take more than some
     * tenths of a second go to the methods that poll. */
    if (static_cast<double>(top + 1) * p.states > MIXTURE_MAX_WORK)
        return -1;
    return top / LANES <= 8 * p.n + 8 ? top : -1;
}

bool poisson_mixture_at(double *f, double *S, double *F, poisson_mixture &p, double x, int top)
{
    if (p.done <= top)
        extend(p, top);
    const double lambda = p.rate_scale * x, mu = lambda / MIXTURE_SCALE;
    const double lead = d_exp(-lambda);
    if (f) {
        const double v = lead * sum_at(p.cf.data(), top, mu);
        if (!(v >= 0x1p54 * MIXTURE_TAIL * p.flow_max * p.mass[top + 1]))
            return false;
        *f = v * p.rate_scale;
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

const unsigned short *poisson_mixture_reach_table() { return REACH; }

}  // namespace EXACT_VARIANT
}  // namespace exact
