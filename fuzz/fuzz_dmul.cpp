// fuzz_dmul.cpp: dmul against its exact model (see binary.h), with the
// result and the operands in any mix of the same records.
#include "binary.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    check_binary("dmul", dmul, model_mul, 5, data, size);
    return 0;
}
