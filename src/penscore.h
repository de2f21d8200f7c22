// Penscore: counts the messages each caller of a Max BBS wrote, keeps running
// totals and writes a MECCA "Top Message Writers" bulletin. This header holds
// what the stages share, the error levels and the settings, and the step
// table: every stage once, in the order it runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "bulletin.h"
#include "control_file.h"
#include "data_file.h"
#include "log_scanners.h"
#include "run_control.h"
#include "title_screen.h"
#include "writer_table.h"

// ---- Error levels ------------------------------------------------------------

enum ErrorLevel : int16_t {
  kUsage = 1,
  kNoCtlFile = 3,
  kCantOpenCtl = 4,
  kCantOpenMaxLog = 5,
  kCantOpenBwLog = 6,
  kCantOpenSxLog = 7,
  kCantRead = 8,
  kNoSysop = 10,
  kNoSystem = 11,
  kNoPenscores = 12,
  kNoMaxLog = 13,
  kNoBwLog = 14,
  kNoMeccaFile = 15,
  kNoSxLog = 16,
  kCantWrite = 20,
  kSuccess = 100,
};

// ---- Settings: filled once by check_ctrl_file, read by the later stages -------

constexpr int kPathSize = 80;     // 79 characters and the terminating zero
constexpr int kExcludeSize = 60;  // 59 characters; a longer Exclude value is cut
constexpr int kExcludeSlots = 5;

extern char ctrl_filename[kPathSize];
extern char sysop_name[kPathSize];
extern char system_name[kPathSize];
extern char penscore_name[kPathSize];
extern char log_name[kPathSize];
extern char bwlog_name[kPathSize];
extern char sxlog_name[kPathSize];
extern char mecca_name[kPathSize];
extern char exclude1[kExcludeSize];
extern char exclude2[kExcludeSize];
extern char exclude3[kExcludeSize];
extern char exclude4[kExcludeSize];
extern char exclude5[kExcludeSize];

// Copies zero-terminated `from` into a field of `size` (at least 1) characters,
// cut to fit.
inline void copy_text(char* to, size_t size, const char* from) {
  const size_t n = strnlen(from, size - 1);
  std::memcpy(to, from, n);
  to[n] = '\0';
}

// ---- The step table ---------------------------------------------------------
// main runs it on the terminal or the log; the benchmarks and the whole-run
// fuzzer run the same list on a silent console. Every way out, success
// included, goes through penscore_end.

[[noreturn]] inline void run_penscore(int argc, char** argv) {
  check_argument(argc, argv);
  draw_screen();
  reset_window();
  begin_banner();
  check_ctrl_file();
  read_data_file();
  read_max_log();
  read_bw_log();
  read_sx_log();
  sort_messages();
  store_messages();
  create_mecca_file();
  commit_output_files();
  penscore_end(kSuccess);
}
