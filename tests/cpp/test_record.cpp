// test_record.cpp: numbers and their storage.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "console.h"
#include "digits.h"
#include "dloat.h"

namespace {

using sorvane_test::AddressSpaceCap;
using sorvane_test::digit_values;
using sorvane_test::heap_in_use;

} // namespace

TEST(Record, NewNumberHasRoomForEveryDigitOfItsPrecision)
{
    // Writing every digit 1..p of a fresh number must stay inside its block
    // (the sanitizer build and valgrind catch a short allocation here).
    for (int p : {1, 2, 4, 20, 1000}) {
        precision_scope prec(p);
        dloat *v = create_dloat();
        ASSERT_NE(v, nullptr);
        ASSERT_NE(v->digits, nullptr);
        for (int k = 0; k <= p; k++)
            v->digits[k] = static_cast<unsigned char>(k);
        EXPECT_EQ(v->digits[p], static_cast<unsigned char>(p));
        free_dloat(v);
    }
}

TEST(Record, LetItBe0GivesTheCanonicalZero)
{
    precision_scope prec(6);
    dloat *v = create_dloat();
    v->sign = -1;
    v->exponent = 77;
    for (int k = 1; k <= 6; k++)
        v->digits[k] = 0xFF;
    letitbe0(v);
    EXPECT_EQ(v->sign, 1);
    EXPECT_EQ(v->exponent, 0);
    EXPECT_EQ(digit_values(v, 6), std::vector<int>(6, 0));
    free_dloat(v);
}

TEST(Record, AtPrecisionZeroOnlySignAndExponentAreSet)
{
    // A number made at precision 2 is zeroed and copied at precision 0: its
    // digits must stay as they were.
    dloat *a, *b;
    {
        precision_scope prec(2);
        a = create_dloat();
        b = create_dloat();
    }
    a->digits[1] = 9;
    a->digits[2] = 8;
    a->sign = -1;
    a->exponent = 5;
    b->digits[1] = 1;
    b->digits[2] = 2;
    b->sign = -1;
    b->exponent = 3;
    {
        precision_scope prec(0);
        letitbe0(a);
        EXPECT_EQ(a->sign, 1);
        EXPECT_EQ(a->exponent, 0);
        EXPECT_EQ(digit_values(a, 2), (std::vector<int>{9, 8}));
        dcopy(a, b);
        EXPECT_EQ(a->sign, -1);
        EXPECT_EQ(a->exponent, 3);
        EXPECT_EQ(digit_values(a, 2), (std::vector<int>{9, 8}));
    }
    free_dloat(a);
    free_dloat(b);
}

TEST(Record, DcopyCopiesOnlyTheWorkingPrecision)
{
    dloat *dst;
    {
        precision_scope prec(10);
        dst = create_dloat();
        for (int k = 1; k <= 10; k++)
            dst->digits[k] = static_cast<unsigned char>(200 + k);
        dst->sign = 1;
        dst->exponent = 0;
    }
    precision_scope prec(8);
    dloat *src = create_dloat();
    src->sign = -1;
    src->exponent = -12;
    for (int k = 1; k <= 8; k++)
        src->digits[k] = static_cast<unsigned char>(k);
    dcopy(dst, src);
    EXPECT_EQ(dst->sign, -1);
    EXPECT_EQ(dst->exponent, -12);
    EXPECT_EQ(digit_values(dst, 10), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 209, 210}));

    // Onto itself: unchanged.
    dcopy(src, src);
    EXPECT_EQ(src->sign, -1);
    EXPECT_EQ(src->exponent, -12);
    EXPECT_EQ(digit_values(src, 8), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
    free_dloat(src);
    free_dloat(dst);
}

TEST(Record, VectorsOfNumbers)
{
    precision_scope prec(5);
    for (int n : {-3, 0, 1, 3, 50}) {
        dloat **v = create_dloat_vector(n);
        ASSERT_NE(v, nullptr);
        for (int i = 1; i <= n; i++) {
            ASSERT_NE(v[i], nullptr);
            // Every slot owns a number of its own with room for p digits.
            letitbe0(v[i]);
            v[i]->digits[5] = static_cast<unsigned char>(i);
        }
        for (int i = 1; i <= n; i++)
            EXPECT_EQ(v[i]->digits[5], static_cast<unsigned char>(i));
        free_dloat_vector(v, n);
    }
}

// The address-space limit below cannot be combined with AddressSanitizer,
// which reserves its shadow memory up front and treats a failed allocation as
// fatal; these checks run in the plain build (and under valgrind).
#if defined(SORVANE_TEST_ASAN)
#define SORVANE_NO_MEMORY_LIMIT 1
#endif

TEST(Record, AllocationFailuresAreReportedAndLeaveNothingBehind)
{
#ifdef SORVANE_NO_MEMORY_LIMIT
    GTEST_SKIP() << "address-space limits do not work under AddressSanitizer";
#else
    // Each failing call is measured on its own; what may remain is the small
    // bookkeeping of the test itself (the message string), never a digit
    // array of 4 MiB, a record array of 8 KiB or a block of doubles.
    const size_t slack = 4096;
    {
        // A vector of 1000 numbers of 4 MiB each runs out part of the way:
        // the numbers already made must be released with the array.
        precision_scope prec(4 << 20);
        AddressSpaceCap cap(size_t(256) << 20);
        dloat **v = nullptr;
        size_t before = heap_in_use();
        std::string msg = library_error([&] { v = create_dloat_vector(1000); });
        EXPECT_LT(heap_in_use(), before + slack);
        EXPECT_EQ(msg, "Error: cannot allocate memory of 4194305*sizeof(unsigned char) for the digits of a number\n");
        EXPECT_EQ(v, nullptr);
    }
    {
        // A single number whose digits cannot be had.
        precision_scope prec(INT_MAX);
        AddressSpaceCap cap(size_t(256) << 20);
        dloat *x = nullptr;
        size_t before = heap_in_use();
        std::string msg = library_error([&] { x = create_dloat(); });
        EXPECT_LT(heap_in_use(), before + slack);
        EXPECT_EQ(msg, "Error: cannot allocate memory of 2147483648*sizeof(unsigned char) for the digits of a number\n");
        EXPECT_EQ(x, nullptr);
    }
    {
        // The widest double vector there is: 2^32 doubles.
        AddressSpaceCap cap(size_t(256) << 20);
        double *d = nullptr;
        EXPECT_EQ(library_error([&] { d = ddfun2(INT_MIN, INT_MAX); }),
                  "Error: cannot allocate memory of 4294967296*sizeof(double)\n");
        EXPECT_EQ(d, nullptr);
    }
#endif
}
