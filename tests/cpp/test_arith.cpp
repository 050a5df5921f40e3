// test_arith.cpp: dadd, dmul, dinv, dabsbig and sum. Results are compared
// digit for digit with an exact model built on GMP rationals: the exact sum or
// product, the smaller addend first cut to the digit positions of the larger,
// then truncated to P significant digits, then the exponent range rules.
// Records carry guard bytes, so that a write outside digits 1..P shows.
#include <gtest/gtest.h>
#include <gmp.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include "console.h"
#include "digits.h"
#include "dloat.h"

namespace {

using sorvane_test::GuardedNum;
using sorvane_test::to_mpz;

// A guarded record; made with its precision alone it is garbage, with the
// exponent 4242.
struct Num : GuardedNum {
    explicit Num(int p_) : GuardedNum(p_, 4242) {}
    Num(int p_, int sign, int exponent, std::vector<int> lead) : GuardedNum(p_, sign, exponent, std::move(lead)) {}
};

// ---- The exact model ---------------------------------------------------------

// What a result must be: sign, exponent (64 bits, as the exact rules give it),
// digits 1..P and the flag.
struct Model {
    int sign;
    long long exponent;
    std::vector<int> digits;
    int flag;
};

Model canonical_zero(int p) { return Model{1, 0, std::vector<int>(static_cast<size_t>(p), 0), 0}; }

Model copy_of(const Num &v) { return Model{v.rec.sign, v.rec.exponent, v.digits(), 0}; }

// The mantissa digits[1] + digits[2]/256 + ... as an exact signed rational.
void mantissa(mpq_t out, const Num &v)
{
    mpz_t m;
    mpz_init(m);
    to_mpz(m, v.rec.digits, v.p);
    mpq_set_z(out, m);
    mpq_div_2exp(out, out, static_cast<mp_bitcnt_t>(8 * (v.p - 1)));
    if (v.rec.sign < 0)
        mpq_neg(out, out);
    mpz_clear(m);
}

// q * 256^k for a small k of either sign.
void scale256(mpq_t q, long k)
{
    if (k >= 0)
        mpq_mul_2exp(q, q, static_cast<mp_bitcnt_t>(8 * k));
    else
        mpq_div_2exp(q, q, static_cast<mp_bitcnt_t>(-8 * k));
}

// Truncation toward zero of x * 256^base to P significant base-256 digits,
// before any range rule: x != 0 is a rational of moderate size, base carries
// the large part of the exponent.
Model truncate(const mpq_t x, int p, long long base)
{
    Model m{mpq_sgn(x) < 0 ? -1 : 1, 0, {}, 0};
    mpq_t a, t;
    mpq_inits(a, t, nullptr);
    mpq_abs(a, x);
    // e = floor(log256 |x|): 256^e <= |x| < 256^(e+1)
    long e = (static_cast<long>(mpz_sizeinbase(mpq_numref(a), 2)) -
              static_cast<long>(mpz_sizeinbase(mpq_denref(a), 2))) / 8;
    for (;;) {
        mpq_set_ui(t, 1, 1);
        scale256(t, e);
        if (mpq_cmp(a, t) < 0) {
            e--;
            continue;
        }
        scale256(t, 1);
        if (mpq_cmp(a, t) >= 0) {
            e++;
            continue;
        }
        break;
    }
    mpz_t mant;
    mpz_init(mant);
    mpq_set(t, a);
    scale256(t, p - 1 - e);
    mpz_fdiv_q(mant, mpq_numref(t), mpq_denref(t)); // P digits, truncated
    m.digits.assign(static_cast<size_t>(p), 0);
    for (int j = p; j >= 1; j--) {
        m.digits[static_cast<size_t>(j) - 1] = static_cast<int>(mpz_fdiv_ui(mant, 256));
        mpz_fdiv_q_2exp(mant, mant, 8);
    }
    m.exponent = base + e;
    mpz_clear(mant);
    mpq_clears(a, t, nullptr);
    return m;
}

Model range_rules(Model m, int p)
{
    if (m.exponent < DLOAT_EXP_MIN)
        return canonical_zero(p);
    m.flag = m.exponent > DLOAT_EXP_MAX ? -1 : 0;
    return m;
}

bool is_zero(const Num &v) { return v.rec.digits[1] == 0; }

// |a| >= |b| from exponents and exact mantissas.
bool magnitude_at_least(const Num &a, const Num &b)
{
    if (a.rec.exponent != b.rec.exponent)
        return a.rec.exponent > b.rec.exponent;
    mpq_t x, y;
    mpq_inits(x, y, nullptr);
    mantissa(x, a);
    mantissa(y, b);
    mpq_abs(x, x);
    mpq_abs(y, y);
    bool ge = mpq_cmp(x, y) >= 0;
    mpq_clears(x, y, nullptr);
    return ge;
}

Model model_add(const Num &a, const Num &b)
{
    const int p = a.p;
    if (is_zero(b))
        return copy_of(a);
    if (is_zero(a))
        return copy_of(b);
    const Num &big = magnitude_at_least(a, b) ? a : b;
    const Num &small = &big == &a ? b : a;
    long long d = (long long)big.rec.exponent - small.rec.exponent;
    if (d >= p) // |small| < 256^(eL - P + 1): nothing of it is left after the cut
        return copy_of(big);
    mpq_t l, s;
    mpq_inits(l, s, nullptr);
    mantissa(l, big);
    mantissa(s, small);
    // the smaller addend on the larger one's digit grid, cut toward zero
    scale256(s, -static_cast<long>(d));
    scale256(s, p - 1);
    mpz_t q;
    mpz_init(q);
    mpz_tdiv_q(q, mpq_numref(s), mpq_denref(s));
    mpq_set_z(s, q);
    scale256(s, -(p - 1));
    mpq_add(l, l, s);
    Model m = mpq_sgn(l) == 0 ? canonical_zero(p) : range_rules(truncate(l, p, big.rec.exponent), p);
    mpz_clear(q);
    mpq_clears(l, s, nullptr);
    return m;
}

Model model_mul(const Num &a, const Num &b)
{
    const int p = a.p;
    if (is_zero(a) || is_zero(b))
        return canonical_zero(p);
    mpq_t x, y;
    mpq_inits(x, y, nullptr);
    mantissa(x, a);
    mantissa(y, b);
    mpq_mul(x, x, y);
    Model m = range_rules(truncate(x, p, (long long)a.rec.exponent + b.rec.exponent), p);
    mpq_clears(x, y, nullptr);
    return m;
}

// A clamped exponent is only expected where the model leaves the int range.
int stored_exponent(long long e) { return e > INT_MAX ? INT_MAX : static_cast<int>(e); }

::testing::AssertionResult matches(const Num &got, int flag, const Model &want)
{
    const std::vector<int> digits = got.digits();
    if (got.rec.sign == want.sign && got.rec.exponent == stored_exponent(want.exponent) &&
        digits == want.digits && flag == want.flag && got.guards_intact())
        return ::testing::AssertionSuccess();
    auto show = [](int sign, long long e, const std::vector<int> &d, int f) {
        std::string s = (sign < 0 ? "-" : "+") + std::string("[");
        for (size_t j = 0; j < d.size() && j < 12; j++)
            s += (j ? " " : "") + std::to_string(d[j]);
        if (d.size() > 12) {
            s += " ... " + std::to_string(d.back());
        }
        return s + "] e=" + std::to_string(e) + " flag=" + std::to_string(f);
    };
    return ::testing::AssertionFailure()
           << "got " << show(got.rec.sign, got.rec.exponent, digits, flag) << " want "
           << show(want.sign, want.exponent, want.digits, want.flag)
           << (got.guards_intact() ? "" : " (guard bytes overwritten)");
}

// ---- Operands ----------------------------------------------------------------

// Digits in long runs of 0x00 and 0xFF, where carries and borrows travel,
// mixed with random ones; digit 1 is never 0.
struct Gen {
    std::mt19937_64 rng;
    explicit Gen(unsigned seed) : rng(seed) {}
    int below(int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); }
    Num number(int p, int exponent)
    {
        Num v(p, below(2) ? 1 : -1, exponent, {});
        const int style = below(4);
        int run_digit = 0, run_left = 0;
        for (int j = 1; j <= p; j++) {
            int d;
            if (style == 0) {
                d = below(256);
            } else {
                if (run_left == 0) {
                    run_left = 1 + below(p / 2 + 1);
                    int r = below(3);
                    run_digit = r == 0 ? 0 : r == 1 ? 255 : -1;
                }
                run_left--;
                d = run_digit < 0 ? below(256) : run_digit;
            }
            v[j] = static_cast<unsigned char>(d);
        }
        if (v[1] == 0)
            v[1] = static_cast<unsigned char>(style == 3 ? 1 : 1 + below(255));
        return v;
    }
};

const int precisions[] = {1, 2, 3, 20, 42, 300};

// Exponents around 0 and at both ends of the range, where the rules bite.
int base_exponent(Gen &g, int t)
{
    switch (t % 4) {
    case 0: return DLOAT_EXP_MIN + g.below(3);
    case 1: return DLOAT_EXP_MAX - g.below(3);
    default: return g.below(11) - 5;
    }
}

// ---- dadd ------------------------------------------------------------------

struct AddCase {
    const char *name;
    int p;
    Num a, b;
    Model want;
};

TEST(ArithAdd, DocumentedCases)
{
    const int M = DLOAT_EXP_MAX, m = DLOAT_EXP_MIN;
    const AddCase cases[] = {
        {"1 + 256^-20 drops the smaller", 20, Num(20, 1, 0, {1}), Num(20, 1, -20, {1}), {1, 0, {1}, 0}},
        {"1 + 256^-19 keeps it in the last digit", 20, Num(20, 1, 0, {1}), Num(20, 1, -19, {1}),
         {1, 0, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 0}},
        {"carry out", 2, Num(2, 1, 0, {255, 255}), Num(2, 1, -1, {1}), {1, 1, {1, 0}, 0}},
        {"alignment drops a digit", 2, Num(2, 1, 0, {1, 1}), Num(2, 1, -1, {1, 1}), {1, 0, {1, 2}, 0}},
        {"1 - 255/256", 3, Num(3, 1, 0, {1}), Num(3, -1, -1, {255}), {1, -1, {1, 0, 0}, 0}},
        {"(1 + 256^-19) - 1", 20, Num(20, 1, 0, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}),
         Num(20, -1, 0, {1}), {1, -19, {1}, 0}},
        {"x + (-x)", 5, Num(5, -1, 7, {3, 1, 4, 1, 5}), Num(5, 1, 7, {3, 1, 4, 1, 5}), {1, 0, {}, 0}},
        {"(-x) + x", 5, Num(5, 1, 7, {3, 1, 4, 1, 5}), Num(5, -1, 7, {3, 1, 4, 1, 5}), {1, 0, {}, 0}},
        {"larger negative decides the sign", 3, Num(3, 1, 0, {2}), Num(3, -1, 0, {3}), {-1, 0, {1}, 0}},
        {"x + 0", 4, Num(4, -1, 9, {7, 8}), Num(4, 1, 0, {}), {-1, 9, {7, 8}, 0}},
        {"0 + x", 4, Num(4, 1, 0, {}), Num(4, -1, 9, {7, 8}), {-1, 9, {7, 8}, 0}},
        {"zero with a garbage exponent + x", 4, Num(4, -1, INT_MIN, {0, 9, 9}), Num(4, 1, 2, {5}), {1, 2, {5}, 0}},
        {"below the range after normalising", 3, Num(3, 1, m, {1}), Num(3, -1, m - 1, {255}), {1, 0, {}, 0}},
        {"at the bottom of the range", 3, Num(3, 1, m, {2}), Num(3, -1, m - 1, {255}), {1, m, {1, 1}, 0}},
        {"carry above the range", 3, Num(3, 1, M, {255}), Num(3, 1, M, {255}), {1, M + 1LL, {1, 254}, -1}},
        {"carry to the top of the range", 3, Num(3, 1, M - 1, {255}), Num(3, 1, M - 1, {1}), {1, M, {1}, 0}},
        {"zero shortcut applies no range rule", 3, Num(3, 1, M + 5, {1}), Num(3, 1, 0, {}), {1, M + 5LL, {1}, 0}},
        {"far-apart shortcut applies no range rule", 3, Num(3, -1, m - 9, {2}), Num(3, 1, m - 20, {2}),
         {-1, m - 9LL, {2}, 0}},
        {"exponents 2^31 apart", 3, Num(3, 1, M, {1}), Num(3, 1, m, {1}), {1, M, {1}, 0}},
        {"exponents further apart than an int spans", 3, Num(3, 1, INT_MAX - 10, {1}), Num(3, -1, m, {1}),
         {1, INT_MAX - 10LL, {1}, 0}},
        {"carry at the int limit is held there", 2, Num(2, 1, INT_MAX, {255}), Num(2, 1, INT_MAX, {255}),
         {1, INT_MAX + 1LL, {1, 254}, -1}},
    };
    for (const AddCase &c : cases) {
        SCOPED_TRACE(c.name);
        precision_scope scope(c.p);
        Num a(c.a), b(c.b), r(c.p);
        Model want = c.want;
        want.digits.resize(static_cast<size_t>(c.p), 0);
        int flag = 99;
        dadd(&flag, &r, &a, &b);
        EXPECT_TRUE(matches(r, flag, want));
        EXPECT_TRUE(matches(r, flag, model_add(c.a, c.b))); // the model agrees with the literal
    }
}

// Random pairs at every precision: alignment at all distances, both signs,
// pairs built to cancel and to carry out.
TEST(ArithAdd, MatchesTheExactModel)
{
    Gen g(1);
    for (int p : precisions) {
        precision_scope scope(p);
        for (int t = 0; t < 3000; t++) {
            const int e = base_exponent(g, t);
            Num a = g.number(p, e);
            Num b = g.number(p, e - g.below(p + 2));
            switch (g.below(5)) {
            case 0: { // cancellation: -a with its low digits changed
                b = Num(a);
                b.rec.sign = -a.rec.sign;
                for (int j = 1 + g.below(p); j <= p; j++)
                    b[j] = static_cast<unsigned char>(g.below(256));
                if (b[1] == 0)
                    b[1] = 1;
                break;
            }
            case 1: // 1 - 0.FFFF...: cancels all but the last digits
                a = Num(p, 1, e, {1});
                b = Num(p, -1, e - 1, std::vector<int>(static_cast<size_t>(p), 255));
                b[p] = static_cast<unsigned char>(g.below(256));
                break;
            case 2: // carry out of leading 255s
                for (int j = 1; j <= p && j <= 3; j++)
                    a[j] = b[j] = 255;
                b.rec.sign = a.rec.sign;
                break;
            default: break;
            }
            if (g.below(2))
                std::swap(a, b);
            Num r(p);
            int flag = 99;
            dadd(&flag, &r, &a, &b);
            ASSERT_TRUE(matches(r, flag, model_add(a, b))) << "P=" << p << " t=" << t;
        }
    }
}

// The result may be either operand, or both: the sum is formed in place.
TEST(ArithAdd, ResultMayBeAnOperand)
{
    Gen g(2);
    for (int p : precisions) {
        precision_scope scope(p);
        for (int t = 0; t < 600; t++) {
            Num a = g.number(p, 0), b = g.number(p, -g.below(p + 2));
            if (t % 3 == 0)
                b.rec.sign = -a.rec.sign;
            if (t % 2)
                std::swap(a, b);
            const Model sum_ab = model_add(a, b), twice_a = model_add(a, a);
            int flag = 99;
            Num x(a), y(b);
            dadd(&flag, &x, &x, &y);
            ASSERT_TRUE(matches(x, flag, sum_ab)) << "r == a, P=" << p;
            Num u(a), w(b);
            dadd(&flag, &w, &u, &w);
            ASSERT_TRUE(matches(w, flag, sum_ab)) << "r == b, P=" << p;
            Num z(a);
            dadd(&flag, &z, &z, &z);
            ASSERT_TRUE(matches(z, flag, twice_a)) << "r == a == b, P=" << p;
        }
    }
}

// ---- dmul ------------------------------------------------------------------

struct MulCase {
    const char *name;
    int p;
    Num a, b;
    Model want;
};

TEST(ArithMul, DocumentedCases)
{
    const int M = DLOAT_EXP_MAX, m = DLOAT_EXP_MIN;
    std::vector<int> ones(42, 255);
    const MulCase cases[] = {
        {"2 * 128", 20, Num(20, 1, 0, {2}), Num(20, 1, 0, {128}), {1, 1, {1}, 0}},
        {"-3 * 5", 20, Num(20, -1, 0, {3}), Num(20, 1, 0, {5}), {-1, 0, {15}, 0}},
        {"-2 * -0.5", 3, Num(3, -1, 0, {2}), Num(3, -1, -1, {128}), {1, 0, {1}, 0}},
        {"1/3 * 3 truncates", 4, Num(4, 1, -1, {85, 85, 85, 85}), Num(4, 1, 0, {3}), {1, -1, {255, 255, 255, 255}, 0}},
        {"all 255s squared", 42, Num(42, 1, 0, ones), Num(42, 1, 0, ones),
         {1, 1, [] { std::vector<int> d(42, 255); d[41] = 254; return d; }(), 0}},
        {"zero * huge", 3, Num(3, 1, 0, {}), Num(3, 1, M, {9}), {1, 0, {}, 0}},
        {"huge * zero with a garbage exponent", 3, Num(3, -1, M, {9}), Num(3, -1, INT_MIN, {0, 7}), {1, 0, {}, 0}},
        {"above the range", 3, Num(3, 1, M, {1}), Num(3, 1, 1, {1}), {1, M + 1LL, {1}, -1}},
        {"top of the range", 3, Num(3, 1, M, {1}), Num(3, -1, 0, {1}), {-1, M, {1}, 0}},
        {"carry above the range", 3, Num(3, 1, M - 5, {16}), Num(3, 1, 5, {16}), {1, M + 1LL, {1}, -1}},
        {"below the range", 3, Num(3, 1, m, {1}), Num(3, 1, -1, {1}), {1, 0, {}, 0}},
        {"bottom of the range", 3, Num(3, -1, m, {1}), Num(3, 1, 0, {1}), {-1, m, {1}, 0}},
        {"carry lifts it into the range", 3, Num(3, 1, m - 5, {16}), Num(3, 1, 4, {16}), {1, m, {1}, 0}},
        {"carry short of the range", 3, Num(3, 1, m - 5, {16}), Num(3, 1, 3, {16}), {1, 0, {}, 0}},
        {"overflowed values multiply on", 2, Num(2, 1, M + 1, {1}), Num(2, 1, M + 1, {1}),
         {1, 2LL * (M + 1), {1}, -1}},
        {"beyond the int range is held at INT_MAX", 2, Num(2, 1, INT_MAX - 1, {16}), Num(2, 1, INT_MAX - 1, {16}),
         {1, 2LL * INT_MAX - 1, {1}, -1}},
    };
    for (const MulCase &c : cases) {
        SCOPED_TRACE(c.name);
        precision_scope scope(c.p);
        Num a(c.a), b(c.b), r(c.p);
        Model want = c.want;
        want.digits.resize(static_cast<size_t>(c.p), 0);
        int flag = 99;
        dmul(&flag, &r, &a, &b);
        EXPECT_TRUE(matches(r, flag, want));
        EXPECT_TRUE(matches(r, flag, model_mul(c.a, c.b)));
    }
}

// The precisions of the other tests, and 512 and 513 either side of the
// length (1024 digits) where dmul's scratch string moves from the stack to
// the heap.
const int mul_precisions[] = {1, 2, 3, 20, 42, 300, 512, 513};

TEST(ArithMul, MatchesTheExactModel)
{
    Gen g(3);
    for (int p : mul_precisions) {
        precision_scope scope(p);
        const int trials = p >= 300 ? 400 : 1500;
        for (int t = 0; t < trials; t++) {
            const int e = base_exponent(g, t);
            Num a = g.number(p, e / 2), b = g.number(p, e - e / 2 - g.below(3) + 1);
            if (t % 7 == 0)
                for (int j = 1; j <= p; j++)
                    a[j] = b[j] = 255;
            Num r(p);
            int flag = 99;
            dmul(&flag, &r, &a, &b);
            ASSERT_TRUE(matches(r, flag, model_mul(a, b))) << "P=" << p << " t=" << t;
        }
    }
}

TEST(ArithMul, ResultMayBeEitherOrBothOperands)
{
    Gen g(4);
    for (int p : precisions) {
        precision_scope scope(p);
        for (int t = 0; t < 200; t++) {
            Num a = g.number(p, g.below(5) - 2), b = g.number(p, g.below(5) - 2);
            const Model ab = model_mul(a, b), aa = model_mul(a, a);
            int flag = 99;
            Num x(a), y(b);
            dmul(&flag, &x, &x, &y);
            ASSERT_TRUE(matches(x, flag, ab)) << "r == a, P=" << p;
            Num u(a), w(b);
            dmul(&flag, &w, &u, &w);
            ASSERT_TRUE(matches(w, flag, ab)) << "r == b, P=" << p;
            Num z(a), s(a);
            dmul(&flag, &s, &z, &z);
            ASSERT_TRUE(matches(s, flag, aa)) << "a == b, P=" << p;
            dmul(&flag, &z, &z, &z);
            ASSERT_TRUE(matches(z, flag, aa)) << "r == a == b, P=" << p;
        }
    }
}

// ---- dinv ------------------------------------------------------------------

struct InvCase {
    const char *name;
    int p;
    Num a;
    Model want;
};

TEST(ArithInv, DocumentedCases)
{
    const int M = DLOAT_EXP_MAX, m = DLOAT_EXP_MIN;
    std::vector<int> thirds(20, 85), tenths(20, 153);
    tenths[0] = 25;
    const InvCase cases[] = {
        {"1", 20, Num(20, 1, 0, {1}), {1, 0, {1}, 0}},
        {"2", 20, Num(20, 1, 0, {2}), {1, -1, {128}, 0}},
        {"256", 20, Num(20, 1, 1, {1}), {1, -1, {1}, 0}},
        {"-4", 20, Num(20, -1, 0, {4}), {-1, -1, {64}, 0}},
        {"3, cut off", 20, Num(20, 1, 0, {3}), {1, -1, thirds, 0}},
        {"10, cut off", 20, Num(20, 1, 0, {10}), {1, -1, tenths, 0}},
        {"1 at P = 1", 1, Num(1, 1, 0, {1}), {1, 0, {1}, 0}},
        {"2 at P = 1", 1, Num(1, -1, 3, {2}), {-1, -4, {128}, 0}},
        {"canonical zero", 5, Num(5, 1, 0, {}), {1, -1, {}, 0}},
        {"negative zero, exponent 7", 5, Num(5, -1, 7, {}), {-1, -8, {}, 0}},
        {"exponent above the range", 5, Num(5, -1, M + 1, {1}), {1, 0, {}, 0}},
        {"top of the range", 5, Num(5, 1, M, {1}), {1, -M, {1}, 0}},
        {"2 at the top of the range", 5, Num(5, 1, M, {2}), {1, m, {128}, 0}},
        {"bottom of the range: no upper limit", 5, Num(5, 1, m, {1}), {1, -(long long)m, {1}, 0}},
        {"zero with the smallest int exponent", 3, Num(3, 1, INT_MIN, {}), {1, INT_MAX, {}, 0}},
    };
    for (const InvCase &c : cases) {
        SCOPED_TRACE(c.name);
        precision_scope scope(c.p);
        Num a(c.a), r(c.p);
        Model want = c.want;
        want.digits.resize(static_cast<size_t>(c.p), 0);
        dinv(&r, &a);
        EXPECT_TRUE(matches(r, 0, want));
        Num in_place(c.a);
        dinv(&in_place, &in_place);
        EXPECT_TRUE(matches(in_place, 0, want)) << "r == a";
    }
}

// |r - 1/a| within one unit of r's last digit, one and 1/256 when the
// reciprocal keeps its units digit; computed relative to a's exponent e.
TEST(ArithInv, WithinOneUnitOfTheLastDigit)
{
    Gen g(5);
    mpq_t ma, exact, got, err, unit;
    mpq_inits(ma, exact, got, err, unit, nullptr);
    // 1023 and 1024: either side of the length (1024 digits) where dinv's
    // scratch string of P + 1 digits moves from the stack to the heap.
    for (int p : {1, 2, 3, 20, 42, 300, 1023, 1024}) {
        precision_scope scope(p);
        const int trials = p >= 1000 ? 100 : p >= 300 ? 300 : 1500;
        for (int t = 0; t < trials; t++) {
            const int e = base_exponent(g, t);
            Num a = g.number(p, e);
            if (t % 9 == 0) // mantissas just above 1 and just below 256
                for (int j = 1; j <= p; j++)
                    a[j] = t % 2 ? (j == 1 ? 1 : 0) : 255;
            if (t % 9 == 0 && t % 2 && p > 1)
                a[p] = static_cast<unsigned char>(g.below(3));
            Num r(p), in_place(a);
            dinv(&r, &a);
            dinv(&in_place, &in_place);
            ASSERT_TRUE(matches(in_place, 0, copy_of(r))) << "r == a, P=" << p;
            ASSERT_EQ(r.rec.sign, a.rec.sign);
            ASSERT_NE(r[1], 0) << "not normalised";
            const long k = static_cast<long>((long long)r.rec.exponent + e); // -1, or 0 for a mantissa of 1
            ASSERT_TRUE(k == -1 || k == 0) << "exponent " << r.rec.exponent << " for e=" << e;
            mantissa(ma, a);
            mpq_inv(exact, ma);
            mantissa(got, r);
            scale256(got, k);
            mpq_sub(err, got, exact);
            mpq_abs(err, err);
            mpq_set_ui(unit, k == 0 ? 257 : 256, 256);
            scale256(unit, k - (p - 1));
            ASSERT_LE(mpq_cmp(err, unit), 0) << "P=" << p << " t=" << t << " k=" << k;
        }
    }
    mpq_clears(ma, exact, got, err, unit, nullptr);
}

// ---- dabsbig ---------------------------------------------------------------

TEST(ArithAbsBig, ComparesMagnitudes)
{
    precision_scope scope(4);
    struct Case {
        const char *name;
        Num x, y;
        int want;
    } const cases[] = {
        {"1 vs -1", Num(4, 1, 0, {1}), Num(4, -1, 0, {1}), 1},
        {"0.5 vs 2", Num(4, 1, -1, {128}), Num(4, 1, 0, {2}), 0},
        {"2 vs 0.5", Num(4, -1, 0, {2}), Num(4, 1, -1, {128}), 1},
        {"zero vs 0.5", Num(4, 1, 0, {}), Num(4, 1, -1, {128}), 0},
        {"0.5 vs zero", Num(4, 1, -1, {128}), Num(4, 1, 0, {}), 1},
        {"zero vs zero", Num(4, 1, 0, {}), Num(4, -1, 5, {}), 1},
        {"last digit decides", Num(4, -1, 3, {9, 9, 9, 1}), Num(4, 1, 3, {9, 9, 9, 2}), 0},
        {"last digit decides, other way", Num(4, 1, 3, {9, 9, 9, 2}), Num(4, -1, 3, {9, 9, 9, 1}), 1},
        {"exponent decides over digits", Num(4, 1, 1, {1}), Num(4, 1, 0, {255, 255, 255, 255}), 1},
        {"extreme exponents", Num(4, 1, DLOAT_EXP_MIN, {1}), Num(4, 1, DLOAT_EXP_MAX, {1}), 0},
    };
    for (const Case &c : cases) {
        Num x(c.x), y(c.y);
        const std::vector<unsigned char> bx = x.store, by = y.store;
        EXPECT_EQ(dabsbig(&x, &y), c.want) << c.name;
        EXPECT_EQ(x.store, bx);
        EXPECT_EQ(y.store, by);
        EXPECT_EQ(dabsbig(&x, &x), 1) << c.name;
    }
}

// ---- sum -------------------------------------------------------------------

// 1-based vectors of pointers into caller-owned records.
std::vector<dloat *> slots(std::vector<Num> &v)
{
    std::vector<dloat *> s(1, nullptr);
    for (Num &n : v)
        s.push_back(&n.rec);
    return s;
}

TEST(ArithSum, SmallCases)
{
    precision_scope scope(6);
    std::vector<Num> a{Num(6, 1, 0, {2}), Num(6, 1, 0, {3})};
    std::vector<Num> b{Num(6, 1, 0, {5}), Num(6, -1, 0, {4})};
    std::vector<dloat *> pa = slots(a), pb = slots(b);
    Num r(6);
    sum(&r, pa.data(), pb.data(), 2);
    EXPECT_TRUE(matches(r, 0, Model{-1, 0, {2, 0, 0, 0, 0, 0}, 0}));
    for (int n : {0, -3}) {
        Num z(6);
        sum(&z, pa.data(), pb.data(), n);
        EXPECT_TRUE(matches(z, 0, canonical_zero(6))) << "n=" << n;
    }
    // r may be one of the operands, even one read by a later term
    sum(&a[0].rec, pa.data(), pb.data(), 2);
    EXPECT_TRUE(matches(a[0], 0, Model{-1, 0, {2, 0, 0, 0, 0, 0}, 0}));
}

// The total is built term by term in the order i = 1 upward, each product and
// addition truncated: the model does the same in exact arithmetic.
TEST(ArithSum, MatchesTermByTermModel)
{
    Gen g(6);
    for (int p : precisions) {
        precision_scope scope(p);
        for (int t = 0; t < 40; t++) {
            const int n = 1 + g.below(8);
            std::vector<Num> a, b;
            for (int i = 0; i < n; i++) {
                a.push_back(g.number(p, g.below(5) - 2));
                b.push_back(g.number(p, g.below(5) - 2));
            }
            if (t % 4 == 0 && n > 1) { // a cancelling pair of terms
                b[1] = Num(b[0]);
                a[1] = Num(a[0]);
                a[1].rec.sign = -a[0].rec.sign;
            }
            Num total(p, 1, 0, {});
            for (int i = 0; i < n; i++) {
                Model prod = model_mul(a[static_cast<size_t>(i)], b[static_cast<size_t>(i)]);
                Num pn(p, prod.sign, stored_exponent(prod.exponent), prod.digits);
                Model next = model_add(pn, total);
                total = Num(p, next.sign, stored_exponent(next.exponent), next.digits);
            }
            const Model want = copy_of(total);
            std::vector<dloat *> pa = slots(a), pb = slots(b);
            Num r(p);
            sum(&r, pa.data(), pb.data(), n);
            ASSERT_TRUE(matches(r, 0, want)) << "P=" << p << " n=" << n;
            const int k = g.below(n);
            sum(pb[static_cast<size_t>(k) + 1], pa.data(), pb.data(), n);
            ASSERT_TRUE(matches(b[static_cast<size_t>(k)], 0, want)) << "r == b[" << k + 1 << "]";
        }
    }
}

// ---- Scratch that cannot be had ----------------------------------------------

// In a child process whose address space is capped just above what it uses,
// the product and reciprocal strings of a large precision cannot be had: the
// operation must report it in the library's way, not write through null, and
// leave nothing allocated (exit code 2 says something was left).

void cap_address_space(long long extra_bytes)
{
    long pages = 0;
    FILE *f = std::fopen("/proc/self/statm", "r");
    if (f == nullptr || std::fscanf(f, "%ld", &pages) != 1)
        std::_Exit(3);
    std::fclose(f);
    struct rlimit lim;
    lim.rlim_cur = lim.rlim_max = static_cast<rlim_t>(pages * sysconf(_SC_PAGESIZE) + extra_bytes);
    if (setrlimit(RLIMIT_AS, &lim) != 0)
        std::_Exit(4);
}

TEST(ArithScratch, AllocationFailureIsReported)
{
#ifdef SORVANE_TEST_ASAN
    GTEST_SKIP() << "the address-space cap does not work under AddressSanitizer";
#else
    const int p = 1 << 25;
    struct Case {
        const char *name;
        long long headroom;
        std::string message;
    } const cases[] = {
        {"dmul", 16LL << 20, "Error: cannot allocate memory of 67108865*sizeof(unsigned char)\n"},
        {"dinv", 16LL << 20, "Error: cannot allocate memory of 33554434*sizeof(unsigned char)\n"},
        // room for sum's three scratch numbers, not for the product string
        {"sum", 112LL << 20, "Error: cannot allocate memory of 67108865*sizeof(unsigned char)\n"},
    };
    for (const Case &c : cases) {
        auto run = [&] {
            precision_scope scope(p);
            std::vector<unsigned char> digits(static_cast<size_t>(p) + 1, 7);
            dloat a{1, 0, digits.data()};
            dloat *v[2] = {nullptr, &a};
            cap_address_space(c.headroom);
            const size_t mapped = mallinfo2().hblkhd; // large blocks are mapped
            const std::string name = c.name;
            std::string msg = library_error([&] {
                int flag;
                if (name == "dmul")
                    dmul(&flag, &a, &a, &a);
                else if (name == "dinv")
                    dinv(&a, &a);
                else
                    sum(&a, v, v, 1);
            });
            std::_Exit(msg != c.message ? 1 : mallinfo2().hblkhd != mapped ? 2 : 0);
        };
        EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "") << c.name;
    }
#endif
}

} // namespace
