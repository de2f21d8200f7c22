// One target per log dialect: the scanner reads the input as its log.
#pragma once

#include <cstring>

#include "fuzz_support.h"

inline void fuzz_log(const uint8_t* data, size_t size, void (*scan)()) {
  fuzz_start(data, size);
  std::strcpy(exclude1, "Ann Lee");
  std::strcpy(log_name, "max.log");
  std::strcpy(bwlog_name, "bw.log");
  std::strcpy(sxlog_name, "sx.log");
  fuzz_run(scan);
  for (int i = 0; i < kMaxWriters; ++i) {
    if (std::strlen(mw[i]) >= kNameSize || mi[i] < 0) __builtin_trap();
    if ((mw[i][0] == '\0') != (mi[i] == 0)) __builtin_trap();
  }
}
