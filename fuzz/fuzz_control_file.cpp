#include <cstring>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_start(data, size);
  std::strcpy(ctrl_filename, "fuzz.ctl");
  fuzz_run(check_ctrl_file);
  // Every field must still be a terminated string of its size.
  for (const char* field :
       {sysop_name, system_name, penscore_name, log_name, bwlog_name, sxlog_name, mecca_name})
    if (std::strlen(field) >= kPathSize) __builtin_trap();
  for (const char* field : {exclude1, exclude2, exclude3, exclude4, exclude5})
    if (std::strlen(field) >= kExcludeSize) __builtin_trap();
  return 0;
}
