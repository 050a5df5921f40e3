// fuzz_dadd.cpp: dadd against its exact model (see binary.h). The result may
// be the same record as either operand.
#include "binary.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    check_binary("dadd", dadd, model_add, 4, data, size);
    return 0;
}
