// fuzz_inner_mul.cpp: the digit-string product d_inner_mul against the exact
// integer product, for fuzzer-chosen lengths (0 included) and digits. The
// result array has exactly the na + nb + 1 elements it may use (two when
// na + nb <= 1, where only r[1] = 0 is written); the factors must come back
// unchanged.
#include <cstdint>
#include <string>
#include <vector>

#include "common.h"
#include "model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider in(data, size);
    const int na = pick_precision(in, 64, 2048) - (in.ConsumeIntegralInRange<int>(0, 15) == 0 ? 1 : 0);
    const int nb = in.ConsumeBool() ? na : pick_precision(in, 64, 2048) - (in.ConsumeIntegralInRange<int>(0, 15) == 0 ? 1 : 0);
    const int nr = na + nb > 1 ? na + nb : 1;
    std::vector<unsigned char> a(static_cast<size_t>(na) + 1, 0), b(static_cast<size_t>(nb) + 1, 0);
    fill_digits(in, a.data(), na);
    fill_digits(in, b.data(), nb);
    const std::vector<unsigned char> a0 = a, b0 = b;
    // Heap blocks of the exact size, so that AddressSanitizer sees any
    // access beyond them.
    unsigned char *pa = static_cast<unsigned char *>(std::malloc(a.size()));
    unsigned char *pb = static_cast<unsigned char *>(std::malloc(b.size()));
    unsigned char *pr = static_cast<unsigned char *>(std::malloc(static_cast<size_t>(nr) + 1));
    std::memcpy(pa, a.data(), a.size());
    std::memcpy(pb, b.data(), b.size());
    std::memset(pr, 0x5A, static_cast<size_t>(nr) + 1);

    const std::string ops = "na=" + std::to_string(na) + " nb=" + std::to_string(nb) + "\na=" +
                            show_string(a0.data(), na) + "\nb=" + show_string(b0.data(), nb);
    printed();
    must_not_fail("d_inner_mul", ops, [&] { d_inner_mul(pr, pa, pb, na, nb); });
    FUZZ_CHECK(printed().empty(), "d_inner_mul printed something");

    const std::vector<unsigned char> want =
        na + nb > 1 ? to_digits(from_digits(pa, na) * from_digits(pb, nb), na + nb) : std::vector<unsigned char>{0};
    const std::vector<unsigned char> got(pr + 1, pr + 1 + nr);
    if (got != want) {
        size_t k = 0;
        while (got[k] == want[k])
            k++;
        fuzz_fail("product differs from the exact one",
                  ops + "\nfirst difference at r[" + std::to_string(k + 1) + "]: " + std::to_string(got[k]) +
                      " instead of " + std::to_string(want[k]));
    }
    FUZZ_CHECK(std::memcmp(pa, a0.data(), a0.size()) == 0 && std::memcmp(pb, b0.data(), b0.size()) == 0,
               ops + "\na factor was changed");
    std::free(pa);
    std::free(pb);
    std::free(pr);
    return 0;
}
