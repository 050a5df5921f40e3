// fuzz_dinv.cpp: dinv against the exact model of the Newton reciprocal
// (P + 1 digits of 1/mantissa) and the exponent rules, and against the exact
// reciprocal: within one unit of the last digit (1 + 1/256 units when the
// reciprocal keeps its units digit). A zero operand has all digits 0, as the
// library makes it; the result may be the operand.
#include <cstdint>
#include <string>

#include "common.h"
#include "model.h"

namespace {

Result model_inv(const dloat *a, int p, int *passes)
{
    Result r;
    r.sign = a->sign;
    r.exponent = -static_cast<long long>(a->exponent) - 1;
    if (r.exponent < DLOAT_EXP_MIN)
        return canonical_zero(p);
    std::vector<unsigned char> v;
    if (!model_inner_inv(v, passes, a->digits, p + 1, p, 100000))
        fuzz_fail("the model's Newton iteration did not stop", "P=" + std::to_string(p) + " a=" + show(snap(a, p)));
    if (v[0] != 0) {
        r.digits.assign(v.begin(), v.end() - 1);
        r.exponent = -static_cast<long long>(a->exponent);
    } else {
        r.digits.assign(v.begin() + 1, v.end());
    }
    return r;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider in(data, size);
    const int p = pick_precision(in, 48, 1200);
    WorkingPrecision scope(p);
    const bool in_place = in.ConsumeBool();
    Rec a(p), r(p);
    read_number(in, a.get(), p, true, false);
    dloat *pr = in_place ? a.get() : r.get();

    int passes = 0;
    const Result want = model_inv(a.get(), p, &passes);
    const Snapshot before = snap(a.get(), p);
    printed();
    const std::string ops = "dinv P=" + std::to_string(p) + " in_place=" + std::to_string(in_place) +
                            " passes=" + std::to_string(passes) + "\na=" + show(before);
    must_not_fail("dinv", ops, [&] { dinv(pr, a.get()); });
    scope.check("dinv");
    FUZZ_CHECK(printed().empty(), "dinv printed something");
    const Snapshot got = snap(pr, p);
    FUZZ_CHECK(got == as_snapshot(want), ops + "\ngot  " + show(got) + "\nwant " + show(as_snapshot(want)));
    if (!in_place)
        FUZZ_CHECK(snap(a.get(), p) == before, ops + "\na was changed");

    // Independently of the iteration: |r - 1/a| against one unit of r's
    // digit P, on the mantissas (the exponents are the model's business).
    if (before.digits[0] != 0 && want.digits[0] != 0 && p <= 400) {
        const long k = static_cast<long>(want.exponent + before.exponent); // -1, or 0 when 1/m reaches 1
        FUZZ_CHECK(k == -1 || k == 0, ops + "\nexponent " + std::to_string(want.exponent));
        // m = M / 256^(P-1), q = Q / 256^(P-1) * 256^k; |q - 1/m| <= unit * 256^(k-P+1)
        const mpz_class M = from_digits(before.digits);
        const mpz_class Q = from_digits(got.digits);
        // Scaled by 256^(2P-2-k) * M: |Q*M - 256^(2P-2-k)| <= unit * M
        mpz_class diff = Q * M - pow256(2L * p - 2 - k);
        diff = abs(diff) * 256;
        const mpz_class bound = M * (k == 0 ? 257 : 256);
        FUZZ_CHECK(diff <= bound, ops + "\nmore than one unit from 1/a: " + show(got));
    }
    return 0;
}
