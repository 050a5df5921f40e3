// fuzz_dexp.cpp: dexp on fuzzer-chosen numbers at small precisions (and a
// few around the guard-digit step at 200), the result separate from
// the argument or the same record. It must end, write only digits 1..P of
// the result (the arrays have exactly P + 1 bytes), set the flag to 0 or -1,
// give a normalised number or the canonical zero, leave a separate argument
// unchanged, print nothing and set the working precision back to P. For
// arguments below 256 in magnitude, where the guard digits cover the
// squarings, the result must also lie within two units of its last digit of
// e^x (MPFR).
//
// Exponents of the argument are held where the work is bounded: the
// squarings number 8 (e + 1), and every 32 units of |e| add a digit of
// working precision, so a hugely negative exponent alone would cost
// thousands of digits.
#include <mpfr.h>

#include <cstdint>
#include <string>

#include "common.h"
#include "mpfr_digits.h"

namespace {

int pick_argument_exponent(FuzzedDataProvider &in, bool long_series)
{
    // At 200 digits a series for |x| near 1 has some 170 terms; small
    // arguments keep such runs short.
    if (long_series)
        return in.ConsumeIntegralInRange<int>(-60, -8);
    switch (in.ConsumeIntegralInRange<int>(0, 9)) {
    case 0: return in.ConsumeIntegralInRange<int>(-16000, -41);
    case 1: return in.ConsumeIntegralInRange<int>(5, 300);
    default: return in.ConsumeIntegralInRange<int>(-40, 4);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider in(data, size);
    // 200 digits is where the guard grows from 2 to 5.
    static const int steps[] = {198, 199, 200, 201};
    const bool at_step = in.ConsumeIntegralInRange<int>(0, 15) == 0;
    const int p = at_step ? steps[in.ConsumeIntegralInRange<int>(0, sizeof steps / sizeof steps[0] - 1)]
                          : in.ConsumeIntegralInRange<int>(1, 32);
    WorkingPrecision scope(p);
    const bool in_place = in.ConsumeBool();
    // Now and then the same exponential goes through hpn_exp as well, from
    // some other working precision, with an argument of its own precision px:
    // it must give what dexp gives at P for the argument's digits up to px
    // followed by zeros, and restore the working precision.
    const bool through_hpn = in.ConsumeIntegralInRange<int>(0, 3) == 0;
    const int px = in.ConsumeIntegralInRange<int>(1, p + 8);
    const int outer = in.ConsumeIntegralInRange<int>(0, 64);
    Rec x(p), r(p);
    x.d.sign = in.ConsumeBool() ? -1 : 1;
    x.d.exponent = pick_argument_exponent(in, at_step);
    fill_digits(in, x.d.digits, p);
    if (in.ConsumeIntegralInRange<int>(0, 15) == 0) {
        for (int k = 1; k <= p; k++)
            x.d.digits[k] = 0;
    } else if (x.d.digits[1] == 0) {
        x.d.digits[1] = static_cast<unsigned char>(in.ConsumeIntegralInRange<int>(1, 255));
    }
    if (through_hpn)
        for (int k = px + 1; k <= p; k++)
            x.d.digits[k] = 0;
    const Snapshot before = snap(x.get(), p);
    const std::string what = "P=" + std::to_string(p) + " in_place=" + std::to_string(in_place) + " x=" + show(before);
    dloat *pr = in_place ? x.get() : r.get();

    printed();
    int flag = 7;
    must_not_fail("dexp", what, [&] { dexp(&flag, pr, x.get()); });
    scope.check("dexp");
    FUZZ_CHECK(printed().empty(), what + "\ndexp printed something");
    FUZZ_CHECK(flag == 0 || flag == -1, what + "\nflag " + std::to_string(flag));
    const Snapshot got = snap(pr, p);
    const std::string result = what + "\ngot " + show(got) + " flag=" + std::to_string(flag);
    if (got.digits[0] == 0) {
        Snapshot zero;
        zero.sign = 1;
        zero.digits.assign(static_cast<size_t>(p), 0);
        FUZZ_CHECK(got == zero && flag == 0, result + "\na zero that is not the canonical one");
    }
    if (!in_place)
        FUZZ_CHECK(snap(x.get(), p) == before, what + "\nthe argument was changed");

    if (through_hpn) {
        d_inner_precision = outer;
        struct hpn *hr = nullptr, *hx = nullptr;
        must_not_fail("create_hpn", what, [&] {
            hr = create_hpn(p);
            hx = px == p && in_place ? hr : create_hpn(px);
        });
        hx->value->sign = before.sign;
        hx->value->exponent = before.exponent;
        for (int k = 1; k <= px; k++)
            hx->value->digits[k] = k <= p ? before.digits[static_cast<size_t>(k) - 1] : static_cast<unsigned char>(k * 37);
        int hflag = 7;
        must_not_fail("hpn_exp", what, [&] { hpn_exp(&hflag, hr, hx); });
        FUZZ_CHECK(d_inner_precision == outer, what + "\nhpn_exp left d_inner_precision at " +
                                                   std::to_string(d_inner_precision) + ", not " +
                                                   std::to_string(outer));
        const Snapshot via_hpn = snap(hr->value, p);
        FUZZ_CHECK(via_hpn == got && hflag == flag, result + "\nhpn_exp with px=" + std::to_string(px) + " gave " +
                                                        show(via_hpn) + " flag=" + std::to_string(hflag));
        if (hx != hr)
            free_hpn(hx);
        free_hpn(hr);
        d_inner_precision = p;
    }

    if (before.exponent <= 0) {
        FUZZ_CHECK(flag == 0 && got.digits[0] != 0, result);
        const mpfr_prec_t bits = 8 * static_cast<mpfr_prec_t>(p) + 128;
        mpfr_t xv, want, have, unit;
        mpfr_inits2(bits, xv, want, have, unit, static_cast<mpfr_ptr>(nullptr));
        {
            Rec copy(p);
            copy.d.sign = before.sign;
            copy.d.exponent = before.exponent;
            std::memcpy(copy.d.digits + 1, before.digits.data(), static_cast<size_t>(p));
            exact_value(xv, copy.get(), p);
        }
        mpfr_exp(want, xv, MPFR_RNDN);
        exact_value(have, pr, p);
        mpfr_sub(have, have, want, MPFR_RNDN);
        mpfr_abs(have, have, MPFR_RNDN);
        mpfr_set_ui(unit, 2, MPFR_RNDN);
        mpfr_mul_2si(unit, unit, 8L * (got.exponent - p + 1), MPFR_RNDN);
        FUZZ_CHECK(mpfr_cmp(have, unit) <= 0, result + "\nmore than two units of the last digit from e^x");
        mpfr_clears(xv, want, have, unit, static_cast<mpfr_ptr>(nullptr));
    }
    return 0;
}
