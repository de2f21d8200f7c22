// Penscore: counts the messages each caller of a Max BBS wrote, keeps running
// totals and writes a MECCA "Top Message Writers" bulletin. This header holds
// what the stages share: the settings, the writer table, the one open file and
// the stages themselves, in the order main runs them.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "dos_file.h"

// ---- Error levels ------------------------------------------------------------

enum ErrorLevel : int16_t {
  kUsage = 1,
  kNoCtlFile = 3,
  kCantOpenCtl = 4,
  kCantOpenMaxLog = 5,
  kCantOpenBwLog = 6,
  kCantOpenSxLog = 7,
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

// ---- Settings: filled once by check_ctrl_file --------------------------------

constexpr int kPathSize = 80;     // 79 characters and the terminating zero
constexpr int kExcludeSize = 60;  // 59 characters; a longer Exclude value is cut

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

// ---- Writer table ------------------------------------------------------------
// 200 writers, names of at most 49 characters, totals from 1 to 32767. Used
// entries are contiguous from index 0; an empty name marks a free entry. A
// total stops at 32767 rather than wrapping, and a 201st writer is not added.

constexpr int kMaxWriters = 200;
constexpr int kNameSize = 50;
constexpr int16_t kMaxTotal = 32767;

extern char mw[kMaxWriters][kNameSize];
extern int16_t mi[kMaxWriters];

// ---- The one open file, shared by the stages in turn -------------------------

extern DosFile fp;

// ---- Stages, in the order main runs them ---------------------------------------

void check_argument(int argc, char** argv);
void draw_screen();
void reset_window();
void begin_banner();
void check_ctrl_file();
int read_data_file();
void read_max_log(int x);
void read_bw_log();
void read_sx_log();
void sort_messages();
void store_messages();
void create_mecca_file();

// Ends the run: the exit screen, the level's message, the level as exit status.
[[noreturn]] void penscore_end(int16_t error_level, const char* some_string = nullptr);

// ---- Used across stages ----------------------------------------------------------

// Copies zero-terminated `from` into a field of `size` (at least 1) characters,
// cut to fit.
inline void copy_text(char* to, size_t size, const char* from) {
  const size_t n = strnlen(from, size - 1);
  std::memcpy(to, from, n);
  to[n] = '\0';
}

// Where a control-file value begins in `line` (`len` characters), given where
// its keyword ends: at its first letter, or at a leading `/`, `\` or `.` after
// blanks, tabs, `=` and `:`; at the line's end when it holds no value.
int value_start_at(const char* line, int len, int after_keyword);
void tally_messages(const char* mwtemp, int msg_counter);
// The number of leading entries with a non-zero total.
int count_elements();
// "<penscore_name>\Penscore.Dat", the data file's path as shown and opened.
std::string data_file_path();
// The data file's whole text, line feeds as in memory (one LF per line end).
std::string data_file_text();
// The bulletin's whole text, "\n\r" line ends as in memory.
std::string mecca_text();

// ---- For tests --------------------------------------------------------------------

// How the process ends; tests replace it so that penscore_end can be watched.
using ExitHook = void (*)(int status);
void set_exit_hook(ExitHook hook);
// Back to program start: settings and table zero, file closed, blank screen.
void reset_run_state();
