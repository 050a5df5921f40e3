// binary.h: one input for a two-operand operation with an overflow flag
// (dadd, dmul) checked against its exact model, at a fuzzer-chosen precision,
// digits, signs and exponents (any int), with the result separate from the
// operands or the same record as one of them, and the operands the same
// record or not. An operand that is not also the result must come back
// unchanged, and nothing may be printed.
#ifndef SORVANE_FUZZ_BINARY_H
#define SORVANE_FUZZ_BINARY_H

#include <cstdint>
#include <string>

#include "common.h"
#include "model.h"

using binary_op = void (*)(int *, dloat *, dloat *, dloat *);
using binary_model = Result (*)(const dloat *, const dloat *, int);

// alias_kinds: 4 allows 0 none, 1 r=a, 2 r=b, 3 a=b; 5 adds 4 r=a=b.
inline void check_binary(const char *name, binary_op op, binary_model model, int alias_kinds, const uint8_t *data,
                         size_t size)
{
    FuzzedDataProvider in(data, size);
    const int p = pick_precision(in, 48, 1200);
    WorkingPrecision scope(p);
    const int alias = in.ConsumeIntegralInRange<int>(0, alias_kinds - 1);
    Rec a(p), b(p), r(p);
    read_number(in, a.get(), p, true, true);
    read_number(in, b.get(), p, true, true);
    dloat *pa = a.get(), *pb = alias >= 3 ? a.get() : b.get();
    dloat *pr = alias == 1 || alias == 4 ? pa : alias == 2 ? pb : r.get();

    const Result want = model(pa, pb, p);
    const Snapshot before_a = snap(pa, p), before_b = snap(pb, p);
    printed();
    int flag = 7;
    const std::string ops = std::string(name) + " P=" + std::to_string(p) + " alias=" + std::to_string(alias) +
                            "\na=" + show(before_a) + "\nb=" + show(before_b);
    must_not_fail(name, ops, [&] { op(&flag, pr, pa, pb); });
    scope.check(name);
    FUZZ_CHECK(printed().empty(), std::string(name) + " printed something");

    const Snapshot got = snap(pr, p);
    FUZZ_CHECK(got == as_snapshot(want) && flag == want.flag,
               ops + "\ngot  " + show(got) + " flag=" + std::to_string(flag) + "\nwant " + show(as_snapshot(want)) +
                   " flag=" + std::to_string(want.flag));
    if (pr != pa)
        FUZZ_CHECK(snap(pa, p) == before_a, ops + "\na was changed");
    if (pr != pb)
        FUZZ_CHECK(snap(pb, p) == before_b, ops + "\nb was changed");
}

#endif
