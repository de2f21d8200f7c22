// The control file: keyword lines known by two letters, read in passes.
#include "control_file.h"

#include <cstring>

#include "console.h"
#include "disk.h"
#include "dos_file.h"
#include "penscore.h"
#include "run_control.h"

char ctrl_filename[kPathSize];
char sysop_name[kPathSize];
char system_name[kPathSize];
char penscore_name[kPathSize];
char log_name[kPathSize];
char bwlog_name[kPathSize];
char sxlog_name[kPathSize];
char mecca_name[kPathSize];
char exclude1[kExcludeSize];
char exclude2[kExcludeSize];
char exclude3[kExcludeSize];
char exclude4[kExcludeSize];
char exclude5[kExcludeSize];

namespace {

// How far a keyword's line has got: not seen yet; seen on the line at hand,
// whose value it takes; value taken; and, for an Exclude slot, passed on, the
// next line going to the next slot.
enum class Sighting : uint8_t { kNotYet, kTaking, kTaken, kPassedOn };

constexpr int kCtrlReadSize = 74;

// A keyword is known by its first letter and by its last letter at the offset
// of its length minus one, each in either case.
struct Keyword {
  const char* name;
  char* field;
  int field_size;
  int16_t missing_level;  // 0: optional
};

Keyword keywords[] = {
    {"Sysop", sysop_name, kPathSize, kNoSysop},
    {"System", system_name, kPathSize, kNoSystem},
    {"Penscores", penscore_name, kPathSize, kNoPenscores},
    {"MaxLog", log_name, kPathSize, kNoMaxLog},
    {"BwLog", bwlog_name, kPathSize, kNoBwLog},
    {"SxLog", sxlog_name, kPathSize, kNoSxLog},
    {"MeccaFile", mecca_name, kPathSize, kNoMeccaFile},
    {"Exclude", exclude1, kExcludeSize, 0},
    {"Exclude", exclude2, kExcludeSize, 0},
    {"Exclude", exclude3, kExcludeSize, 0},
    {"Exclude", exclude4, kExcludeSize, 0},
    {"Exclude", exclude5, kExcludeSize, 0},
};
constexpr int kKeywords = sizeof keywords / sizeof keywords[0];
constexpr int kFirstExclude = kKeywords - kExcludeSlots;

bool is_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
char upper(char c) {
  return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}

bool is_separator(char c) {
  return c == ' ' || c == '\t' || c == '=' || c == ':';
}

}  // namespace

int value_start_at(const char* line, int len, int after_keyword) {
  int from = after_keyword < len ? after_keyword : len;
  // An absolute or ./ path keeps its first character: without this,
  // "/var/max/max.log" would become a path relative to wherever cron started.
  int first = from;
  while (first < len && is_separator(line[first])) ++first;
  if (first < len && (line[first] == '/' || line[first] == '\\' || line[first] == '.'))
    return first;
  while (from < len && line[from] != '\n' && !is_letter(line[from])) ++from;
  return from;
}

namespace {

bool rule_holds(const Keyword& k, const char* line, int len) {
  int last = int(std::strlen(k.name)) - 1;
  return len > last && upper(line[0]) == upper(k.name[0]) &&
         upper(line[last]) == upper(k.name[last]);
}

}  // namespace

void check_ctrl_file() {
  DosFile control;
  if (disk().open_read(control, ctrl_filename) != 0) {
    textmode(3);
    clrscr();
    penscore_end(kCantOpenCtl);
  }
  textcolor(kLightGray);
  cputs(" Reading .Ctl file...");
  textcolor(kLightGray);
  delay(1500);

  Sighting seen[kKeywords] = {};
  char ctrl_line[kCtrlReadSize + 1];
  int len;
  while ((len = dos_read_line(control, ctrl_line, kCtrlReadSize)) > 0) {
    bool keyword_line = false;
    int keyword_length = 0;
    for (int i = 0; i < kKeywords; ++i) {
      if (!rule_holds(keywords[i], ctrl_line, len)) continue;
      if (i < kFirstExclude) {
        if (seen[i] != Sighting::kNotYet) continue;
        // Reading starts over at each keyword's first sighting, as the DOS
        // reader did; control files written for it rely on what follows: the
        // first line of a keyword counts, and an Exclude line above keyword
        // lines is met on every pass.
        dos_rewind(control);
      } else if (i == kFirstExclude) {
        if (seen[i] != Sighting::kNotYet) continue;
      } else {
        // Each Exclude line fills the slot after the one the last line filled.
        if (seen[i - 1] != Sighting::kTaken) continue;
        seen[i - 1] = Sighting::kPassedOn;
      }
      seen[i] = Sighting::kTaking;
      keyword_length = int(std::strlen(keywords[i].name));
      keyword_line = true;
    }
    if (!keyword_line) continue;

    const int from = value_start_at(ctrl_line, len, keyword_length);
    int to = from;
    while (to < len && ctrl_line[to] != '\n') ++to;
    for (int i = 0; i < kKeywords; ++i) {
      if (seen[i] != Sighting::kTaking) continue;
      int n = to - from;
      if (n > keywords[i].field_size - 1) n = keywords[i].field_size - 1;
      std::memcpy(keywords[i].field, ctrl_line + from, size_t(n));
      keywords[i].field[n] = '\0';
      seen[i] = Sighting::kTaken;
    }
  }

  if (int error = dos_read_error(control)) penscore_end(kCantRead, ctrl_filename, strerror(error));

  // Table order, so a missing SxLog (16) is reported before MeccaFile (15).
  for (int i = 0; i < kFirstExclude; ++i)
    if (seen[i] == Sighting::kNotYet) penscore_end(keywords[i].missing_level);
}

void reset_settings() {
  for (char* field : {ctrl_filename, sysop_name, system_name, penscore_name, log_name, bwlog_name,
                      sxlog_name, mecca_name})
    std::memset(field, 0, kPathSize);
  for (char* field : {exclude1, exclude2, exclude3, exclude4, exclude5})
    std::memset(field, 0, kExcludeSize);
}
