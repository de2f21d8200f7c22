/*
 * Feeds each input to read_bw_log through fuzz_log, which checks the table afterwards.
 */
#include "fuzz_log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_log(data, size, read_bw_log);
  return 0;
}
