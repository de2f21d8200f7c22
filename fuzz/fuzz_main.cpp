// A libFuzzer entry point; FUZZ_TARGET names the target it runs.
#include "fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!FUZZ_TARGET(data, size)) __builtin_trap();
  return 0;
}
