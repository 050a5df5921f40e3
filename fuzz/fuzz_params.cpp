// fuzz_params.cpp: the parameter vector. The input's first byte chooses the
// state of hpnflag (so that both sides of the latch are reached and each run
// is reproducible), the rest is read as doubles and handed to the driver as
// the routine does: counts, flags, order, x values, probabilities, rates and
// visiting order, whatever they hold. The only acceptable outcomes are a
// result with nothing printed, or the library's error exception after one
// "Error: ...\n" message; either way the work vectors are gone and the
// working precision is as before. Leaks are LeakSanitizer's to find.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common.h"
#include "evaluator_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    hpnflag = data[0] & 1;
    const size_t len = (size - 1) / sizeof(double);
    std::vector<double> P(len);
    if (len > 0)
        std::memcpy(P.data(), data + 1, len * sizeof(double));
    printed();
    d_inner_precision = 0;

    bool failed = false;
    size_t n = 0;
    try {
        const int nx = sorvane_check_params(P.data(), static_cast<long long>(len));
        FUZZ_CHECK(nx >= 0, "negative result length " + std::to_string(nx));
        n = static_cast<size_t>(nx);
        // The result is exactly as long as the count says, so that a write
        // beyond it is caught.
        std::vector<double> result(n, 0.0);
        sorvane_drive(P.data(), static_cast<long long>(len), result.data());
        FUZZ_CHECK(xn == nx, "xn " + std::to_string(xn) + " but the layout check said " + std::to_string(nx));
    } catch (int e) {
        FUZZ_CHECK(e == 0, "error exception of value " + std::to_string(e));
        failed = true;
    }
    const std::string text = printed();
    if (failed)
        FUZZ_CHECK(is_library_message(text), "a failure printed \"" + text + "\"");
    else
        FUZZ_CHECK(text.empty(), "a successful call printed \"" + text + "\"");
    FUZZ_CHECK(d_inner_precision == 0, "d_inner_precision left at " + std::to_string(d_inner_precision));
    FUZZ_CHECK(xv == nullptr && pbv == nullptr && lmbd == nullptr && srt == nullptr && betav == nullptr &&
                   weightv == nullptr && outv == nullptr,
               "a work vector is still set after the call");
    return 0;
}
