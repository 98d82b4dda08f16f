// The libFuzzer entry of one target, named at compile time by
// KOLV_FUZZ_FUNCTION.
#include "kolv_fuzz.h"

int KOLV_FUZZ_FUNCTION(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return KOLV_FUZZ_FUNCTION(data, size);
}
