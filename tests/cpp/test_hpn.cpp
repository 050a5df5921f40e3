// test_hpn.cpp: numbers that carry their own precision, and the precision
// scopes around their operations.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "console.h"
#include "dloat.h"
#include "mpfr_digits.h"

namespace {


struct Hpn {
    hpn *h;
    explicit Hpn(int p) : h(create_hpn(p)) {}
    ~Hpn() { free_hpn(h); }
    Hpn(const Hpn &) = delete;
    Hpn &operator=(const Hpn &) = delete;
    hpn *operator->() const { return h; }
    operator hpn *() const { return h; }
};

const char *negative_message =
    "Error: Input i of function `void int2d(int i, struct dloat *v)' must be not less than 0, Now, i= -1\n";

} // namespace

TEST(Hpn, CreateMakesANumberOfItsOwnPrecision)
{
    for (int outer : {0, 7, 100}) {
        precision_scope prec(outer);
        Hpn a(42);
        EXPECT_EQ(d_inner_precision, outer);
        ASSERT_NE(a.h, nullptr);
        EXPECT_EQ(a->precision, 42);
        ASSERT_NE(a->value, nullptr);
        // All 42 digits belong to the number (the sanitizer build checks the
        // block's size).
        for (int k = 1; k <= 42; k++)
            a->value->digits[k] = static_cast<unsigned char>(k);
        EXPECT_EQ(a->value->digits[42], 42);
    }
    free_hpn(nullptr);
}

TEST(Hpn, EveryOperationRestoresThePrecisionAlsoWhenItFails)
{
    // (what runs, what it prints) with the working precision set to each
    // outer value before; afterwards it must be that value again.
    Hpn one(1), two(2), wide(42), twenty(20), thirty(30);
    struct Case {
        const char *what;
        std::function<void()> run;
        std::string printed;
    } cases[] = {
        {"int2hpn 300 at 1", [&] { int2hpn(300, one); },
         "Error: Precision is too small, cannot transform i= 300\n"},
        {"int2hpn -1", [&] { int2hpn(-1, wide); }, negative_message},
        {"int2hpn 300 at 2", [&] { int2hpn(300, two); }, "<no error>"},
        {"show_hpn", [&] { int2hpn(3, twenty); show_hpn(twenty, 5); }, "<no error>"},
        {"hpn_exp", [&] { int flag; int2hpn(2, wide); hpn_exp(&flag, thirty, wide); }, "<no error>"},
    };
    for (const Case &c : cases) {
        for (int outer : {0, 5, 64}) {
            precision_scope prec(outer);
            std::string out = library_error(c.run);
            EXPECT_EQ(d_inner_precision, outer) << c.what;
            EXPECT_EQ(out, c.printed) << c.what;
        }
    }
}

TEST(Hpn, Int2hpnConvertsAtTheNumbersPrecision)
{
    Hpn two(2), wide(42);
    int2hpn(300, two);
    EXPECT_EQ(two->value->sign, 1);
    EXPECT_EQ(two->value->exponent, 1);
    EXPECT_EQ(two->value->digits[1], 1);
    EXPECT_EQ(two->value->digits[2], 44);

    // Zero at 42 digits: every one of them is written.
    for (int k = 1; k <= 42; k++)
        wide->value->digits[k] = 0xFF;
    int2hpn(0, wide);
    Digits zero;
    zero.d.assign(42, 0);
    EXPECT_EQ(digits_of(wide->value, 42), zero);
}

TEST(Hpn, ShowHpnOfEPrintsItsDecimalExpansion)
{
    Hpn x(20), r(20);
    int2hpn(1, x);
    int flag = 99;
    hpn_exp(&flag, r, x);
    EXPECT_EQ(flag, 0);
    console_take();
    show_hpn(r, 20);
    EXPECT_EQ(console_take(), "+2.7182818284590452353E+0");

    // A negative number: "-" first, and its sign is +1 afterwards.
    Number v(20);
    set_from(v, "-2.5", 20);
    hpn *h = r;
    {
        precision_scope prec(20);
        dcopy(h->value, v);
    }
    show_hpn(r, 3);
    EXPECT_EQ(console_take(), "-2.49E+0");
    EXPECT_EQ(r->value->sign, 1);
}

TEST(Hpn, ExpWorksAtTheResultsPrecision)
{
    // The argument's digits are read only up to the result's precision:
    // 42 digits of 1/3 give at 30 digits what dexp gives for its first 30.
    Hpn x(42), r(30);
    set_quotient(x->value, 1, 3, 42);
    Number want(30), arg(30);
    set_quotient(arg, 1, 3, 30);
    int flag = 99;
    {
        precision_scope prec(30);
        dexp(&flag, want, arg);
    }
    flag = 99;
    hpn_exp(&flag, r, x);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(digits_of(r->value, 30), digits_of(want, 30));
}

TEST(Hpn, ExpOfAShorterArgumentReadsOnlyItsDigits)
{
    // An argument of 10 digits under a result of 40: the digits beyond its
    // own count as 0 (the sanitizer build would see a read past them).
    Hpn x(10), r(40);
    set_quotient(x->value, 1, 3, 10);

    Real arg(8), e(8 * 40 + 256);
    value_of(arg, x->value, 10);
    mpfr_exp(e, arg, MPFR_RNDZ);
    int flag = 99;
    hpn_exp(&flag, r, x);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(digits_of(r->value, 40), cut_off(e, 40));
}

TEST(Hpn, ExpMayWriteIntoItsArgumentAndReportsOverflow)
{
    Hpn x(20), y(20);
    int2hpn(1, x);
    int flag = 99;
    hpn_exp(&flag, x, x);
    EXPECT_EQ(flag, 0);
    int2hpn(1, y);
    hpn_exp(&flag, y, y);
    EXPECT_EQ(digits_of(x->value, 20), digits_of(y->value, 20));
    EXPECT_EQ(x->value->digits[1], 2);

    // 6e9 lies above 1073741821 * ln 256 (about 5.95e9): a square leaves the
    // exponent range, and the flag says so.
    Hpn big(20);
    Real threshold(64);
    mpfr_set_d(threshold, 6.0e9, MPFR_RNDN);
    set_from(big->value, threshold, 20);
    hpn_exp(&flag, y, big);
    EXPECT_EQ(flag, -1);
    EXPECT_GT(y->value->exponent, DLOAT_EXP_MAX);
}
