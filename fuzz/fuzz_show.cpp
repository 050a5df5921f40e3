// fuzz_show.cpp: myshow on fuzzer-chosen numbers at small precisions and
// digit counts (below 1 included). It must end, print zero as "0\n" and
// leave it untouched, print any other number as sign, digit, point, n - 1
// digits, "E" and a signed exponent (n taken as 1 when below 1), leave the
// number with sign +1 and the working precision as it was; show_hpn must
// print the same from any other working precision and restore it. The printed
// digits are cut off from a value a little below the number: they must lie
// within the truncation error of the library's own products of the exact
// value (MPFR), which says something from four or so digits of precision on.
#include <mpfr.h>

#include <cmath>
#include <cstdint>
#include <regex>
#include <string>

#include "common.h"
#include "mpfr_digits.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider in(data, size);
    const int p = in.ConsumeIntegralInRange<int>(0, 15) == 0 ? in.ConsumeIntegralInRange<int>(1, 300)
                                                               : in.ConsumeIntegralInRange<int>(1, 40);
    WorkingPrecision scope(p);
    const int n = in.ConsumeIntegralInRange<int>(-3, 64);
    // Now and then the same number goes through show_hpn as well, from some
    // other working precision, which it must print the same and restore.
    const bool through_hpn = in.ConsumeIntegralInRange<int>(0, 3) == 0;
    const int outer = in.ConsumeIntegralInRange<int>(0, 64);
    Rec v(p);
    v.d.sign = in.ConsumeBool() ? -1 : 1;
    v.d.exponent = in.ConsumeIntegralInRange<int>(0, 7) == 0 ? in.ConsumeIntegralInRange<int>(-400, 400)
                                                             : in.ConsumeIntegralInRange<int>(-20, 20);
    fill_digits(in, v.d.digits, p);
    if (in.ConsumeIntegralInRange<int>(0, 15) == 0)
        v.d.digits[1] = 0;
    else if (v.d.digits[1] == 0)
        v.d.digits[1] = 1;
    const Snapshot before = snap(v.get(), p);
    const std::string what = "P=" + std::to_string(p) + " n=" + std::to_string(n) + " v=" + show(before);

    mpfr_t exact;
    mpfr_init2(exact, 8 * static_cast<mpfr_prec_t>(p) + 64);
    exact_value(exact, v.get(), p);
    mpfr_abs(exact, exact, MPFR_RNDN);

    printed();
    must_not_fail("myshow", what, [&] { myshow(v.get(), n); });
    scope.check("myshow");
    const std::string text = printed();

    if (through_hpn) {
        d_inner_precision = outer;
        struct hpn *h = nullptr;
        must_not_fail("create_hpn", what, [&] { h = create_hpn(p); });
        FUZZ_CHECK(d_inner_precision == outer, what + "\ncreate_hpn left d_inner_precision at " +
                                                   std::to_string(d_inner_precision));
        h->value->sign = before.sign;
        h->value->exponent = before.exponent;
        std::memcpy(h->value->digits + 1, before.digits.data(), static_cast<size_t>(p));
        must_not_fail("show_hpn", what, [&] { show_hpn(h, n); });
        FUZZ_CHECK(d_inner_precision == outer, what + "\nshow_hpn left d_inner_precision at " +
                                                   std::to_string(d_inner_precision) + ", not " +
                                                   std::to_string(outer));
        const std::string again = printed();
        FUZZ_CHECK(again == text, what + "\nshow_hpn printed \"" + again + "\", myshow \"" + text + "\"");
        free_hpn(h);
        d_inner_precision = p;
    }

    if (before.digits[0] == 0) {
        FUZZ_CHECK(text == "0\n", what + "\nzero printed \"" + text + "\"");
        FUZZ_CHECK(snap(v.get(), p) == before, what + "\nzero was changed");
        mpfr_clear(exact);
        return 0;
    }
    const int digits = n < 1 ? 1 : n;
    static const std::regex shape(R"(([+-])([0-9])\.([0-9]*)E([+-][0-9]+))");
    std::smatch m;
    FUZZ_CHECK(std::regex_match(text, m, shape) && m[3].length() == digits - 1,
               what + "\nprinted \"" + text + "\"");
    FUZZ_CHECK((m[1] == "-") == (before.sign < 0), what + "\nwrong sign in \"" + text + "\"");
    FUZZ_CHECK(v.d.sign == 1, what + "\nsign afterwards " + std::to_string(v.d.sign));

    // D = d1.d2...dn x 10^E. Products are cut off to P digits (one unit of
    // 256^(1-P) relative at most) and one tenth lies below 0.1 by as little,
    // so with k products the scaled value lies in [V (1 - delta), V]; D is
    // that value cut to n digits: D <= V and V (1 - delta) < D + 10^(E-n+1).
    const long e10 = std::stol(m[4].str());
    const double products = 2.41 * std::fabs(static_cast<double>(before.exponent)) + digits + 8;
    // delta = scale * 256^(1-p), kept apart: 256^(1-p) leaves the double range
    const double scale = 4 * products + 16;
    if (std::log2(scale) + 8.0 * (1 - p) < -1) {
        const mpfr_prec_t bits = 8 * static_cast<mpfr_prec_t>(p) + 8 * digits + 64;
        mpfr_t shown, ulp, lo, hi;
        mpfr_inits2(bits, shown, ulp, lo, hi, static_cast<mpfr_ptr>(nullptr));
        std::string decimal = m[2].str() + "." + m[3].str() + "e" + m[4].str();
        mpfr_set_str(shown, decimal.c_str(), 10, MPFR_RNDN);
        mpfr_set_ui(ulp, 10, MPFR_RNDN);
        mpfr_pow_si(ulp, ulp, e10 - digits + 1, MPFR_RNDN);
        // hi leaves room for the rounding of the decimal conversion
        mpfr_mul_2si(hi, exact, -static_cast<long>(bits) + 16, MPFR_RNDU);
        mpfr_add(hi, exact, hi, MPFR_RNDU);
        mpfr_mul_d(lo, exact, scale, MPFR_RNDU);
        mpfr_mul_2si(lo, lo, 8L * (1 - p), MPFR_RNDU);
        mpfr_sub(lo, exact, lo, MPFR_RNDD);
        mpfr_add(ulp, ulp, shown, MPFR_RNDU);
        FUZZ_CHECK(mpfr_cmp(shown, hi) <= 0, what + "\nprinted \"" + text + "\", above the number");
        FUZZ_CHECK(mpfr_cmp(lo, ulp) < 0, what + "\nprinted \"" + text + "\", too far below the number");
        mpfr_clears(shown, ulp, lo, hi, static_cast<mpfr_ptr>(nullptr));
    }
    mpfr_clear(exact);
    return 0;
}
