/*
 * Loads the input as a data file, then traps unless its stored text reloads identically.
 */
#include <cstring>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_start(data, size);
  std::strcpy(penscore_name, "stats");
  fuzz_run(read_data_file);
  // What loads must store and load back the same.
  const std::string stored = data_file_text();
  fuzz_disk().text = stored;
  // Without this, writers from the first load could hide ones the reload lost.
  reset_run_state();
  std::strcpy(penscore_name, "stats");
  fuzz_run(read_data_file);
  if (data_file_text() != stored) __builtin_trap();
  for (int i = 0; i < kMaxWriters; ++i)
    if (std::strlen(mw[i]) >= kNameSize || mi[i] < 0) __builtin_trap();
  return 0;
}
