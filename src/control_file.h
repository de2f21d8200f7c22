// The control file: the only configuration, read once into the settings.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common.h"
#include "disk.h"
#include "message_dates.h"

constexpr int kExcludeSize = 60;  // 59 characters; a longer Exclude value is cut
constexpr int kExcludeSlots = 5;

// A `TopList <period> <places> <path>` line: a bulletin of a period's top
// writers. The line is taken as written; the rest is filled in once it is
// checked.
struct TopList {
  std::string line;  // without its line end
  Period period;
  int places = 0;    // 1 to 99
  std::string path;  // as written, `\` a separator
};

// What the control file says, as its keywords' values, each field zero
// terminated and cut to its size.
struct Settings {
  char sysop_name[kPathSize] = {};
  char system_name[kPathSize] = {};     // the board's name, in the bulletin's header
  char data_directory[kPathSize] = {};  // Penscores: where Penscore.Dat lives
  char max_log[kPathSize] = {};
  char bluewave_log[kPathSize] = {};                // or NONE
  char silver_xpress_log[kPathSize] = {};           // or NONE
  char bulletin[kPathSize] = {};                    // MeccaFile: the MECCA file to write
  char excluded[kExcludeSlots][kExcludeSize] = {};  // writers not counted; empty: unused
  std::vector<TopList> top_lists;                   // in file order
  // `OldDir <directory>` lines: where logrotate's `olddir` moves the logs'
  // generations, each as written (`\` a separator); in file order.
  std::vector<std::string> old_dirs;
};

// At most this many OldDir lines.
constexpr size_t kOldDirLimit = 20;

// The notice the reader leaves on the working window's current line, for the
// data file's reading line to be written over.
constexpr std::string_view kCtlReadingNotice = " Reading .Ctl file...";

// Says in the working window which path settings end in a blank or tab: the
// blanks are part of the value, as control files rely on, but a file named
// so is seldom the one meant.
void show_trailing_blanks(const Settings& settings);

// `name` in the data directory, joined as DOS paths are: a backslash
// after the directory unless it ends in one (or in a slash). An empty
// directory is the root.
std::string data_directory_file(const Settings& settings, std::string_view name);

// Reads the control file at `path`; ends the run when it cannot be opened or
// read, a required keyword is missing (10 to 16) or an OldDir line is bad
// (17). TopList lines are collected, not yet checked.
Settings check_ctrl_file(Disk& disk, const char* path);
// Where a control-file value begins in `line` (`len` characters), given where
// its keyword ends: at its first letter, or at a leading `/`, `\` or `.` after
// blanks, tabs, `=` and `:`; at the line's end when it holds no value.
int value_start_at(const char* line, int len, int after_keyword);
// True when the line whose first piece is `line` is a TopList line: its
// first word is "TopList", in any case, followed by a blank or tab.
bool is_top_list_line(const char* line, int len);
// The same for an OldDir line.
bool is_old_dir_line(const char* line, int len);
