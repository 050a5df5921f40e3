// fuzz_inner_inv.cpp: the Newton reciprocal d_inner_inv against its exact
// model (the same estimate, the same passes on exact products, the same
// stopping rule), for fuzzer-chosen lengths n >= 2, m >= 1 and divisors with
// a non-zero first digit or all zeros. The result must also lie within one
// unit of digit n of the exact reciprocal, on either side.
// The arrays have exactly the size the kernel may touch, and the divisor
// must come back unchanged.
#include <cstdint>
#include <string>
#include <vector>

#include "common.h"
#include "model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider in(data, size);
    const int m = pick_precision(in, 48, 1200);
    int n = m + 1;
    if (in.ConsumeIntegralInRange<int>(0, 3) == 0)
        n = 1 + pick_precision(in, 48, 1200);
    std::vector<unsigned char> v(static_cast<size_t>(m) + 1, 0);
    if (in.ConsumeIntegralInRange<int>(0, 15) != 0) {
        fill_digits(in, v.data(), m);
        if (v[1] == 0)
            v[1] = static_cast<unsigned char>(in.ConsumeIntegralInRange<int>(1, 255));
    }
    unsigned char *pv = static_cast<unsigned char *>(std::malloc(v.size()));
    unsigned char *pu = static_cast<unsigned char *>(std::malloc(static_cast<size_t>(n) + 1));
    std::memcpy(pv, v.data(), v.size());
    std::memset(pu, 0x5A, static_cast<size_t>(n) + 1);

    const std::string ops = "n=" + std::to_string(n) + " m=" + std::to_string(m) + "\nv=" + show_string(v.data(), m);
    std::vector<unsigned char> want;
    int passes = 0;
    if (!model_inner_inv(want, &passes, v.data(), n, m, 100000))
        fuzz_fail("the model's Newton iteration did not stop", ops);

    printed();
    must_not_fail("d_inner_inv", ops, [&] { d_inner_inv(pu, pv, n, m); });
    FUZZ_CHECK(printed().empty(), "d_inner_inv printed something");

    const std::vector<unsigned char> got(pu + 1, pu + 1 + n);
    FUZZ_CHECK(got == want, ops + "\npasses=" + std::to_string(passes) + "\ngot  " + show_string(pu, n) +
                                "\nwant " + show_digits(want));
    FUZZ_CHECK(std::memcmp(pv, v.data(), v.size()) == 0, ops + "\nthe divisor was changed");
    if (v[1] != 0 && n <= 400 && m <= 400) {
        // |U / 256^(n-1) - 256^(m-1) / V| <= 256^-(n-1)  <=>  |U V - 256^(n+m-2)| <= V
        const mpz_class U = from_digits(got), V = from_digits(v.data(), m);
        const mpz_class err = abs(U * V - pow256(n + m - 2));
        FUZZ_CHECK(err <= V, ops + "\nmore than one unit of digit n from 1/v: " + show_string(pu, n));
    }
    std::free(pv);
    std::free(pu);
    return 0;
}
