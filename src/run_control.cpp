// Run control: the argument check, the one way out, and the control file.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console.h"
#include "penscore.h"
#include "writer_stats.h"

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

DosFile fp;

// ---- Argument check --------------------------------------------------------------

void check_argument(int argc, char** argv) {
  if (argc < 2) penscore_end(kNoCtlFile);
  const char* argument = argv[1];
  if (std::strcmp(argument, "--version") == 0) {
    // Before any screen: scripts and package tools read this line alone.
    std::printf("penscore %s\n", PENSCORE_VERSION);
    std::exit(0);
  }
  // The Unix spellings of a request for help do what "?" does.
  if (std::strcmp(argument, "-h") == 0 || std::strcmp(argument, "--help") == 0) argument = "?";
  // A path that does not fit is refused rather than cut to another file's name.
  if (std::strlen(argument) >= sizeof ctrl_filename) penscore_end(kCantOpenCtl);
  std::strcpy(ctrl_filename, argument);
  if (std::strcmp(ctrl_filename, "?") == 0) penscore_end(kUsage);
}

// ---- Exit routine ----------------------------------------------------------------

namespace {

[[noreturn]] void exit_process(int status) {
  std::exit(status);
}
ExitHook exit_hook = nullptr;

const char* message_for(int16_t level) {
  switch (level) {
    case kUsage:
      return "Usage : Penscore [<d:><path><filename.ctl>]\n\r";
    case kNoCtlFile:
      return "No .Ctl file specified.  Type \"Penscore ?\" for help.\n\r";
    case kCantOpenCtl:
      return "Can't open .Ctl file for reading!\n\r";
    case kCantOpenMaxLog:
      return "Can't open Max log \"%s\" for reading!\n\r";
    case kCantOpenBwLog:
      return "Can't open BlueWave log \"%s\" for reading!\n\r";
    case kCantOpenSxLog:
      return "Can't open Silver Xpress log \"%s\" for reading!\n\r";
    case kNoSysop:
      return "No `Sysop' keyword in .Ctl file!\n\r";
    case kNoSystem:
      return "No `System' keyword in .Ctl file!\n\r";
    case kNoPenscores:
      return "No `Penscores' keyword in .Ctl file!\n\r";
    case kNoMaxLog:
      return "No `MaxLog' keyword in .Ctl file!\n\r";
    case kNoBwLog:
      return "No `BwLog' keyword in .Ctl file!\n\r";
    case kNoMeccaFile:
      return "No `MeccaFile' keyword in .Ctl file!\n\r";
    case kNoSxLog:
      return "No `SxLog' keyword in .Ctl file!\n\r";
    case kCantWrite:
      return "Can't write to \"%s\"!\n\r";
    default:
      return "";
  }
}

}  // namespace

void set_exit_hook(ExitHook hook) {
  exit_hook = hook;
}

void penscore_end(int16_t error_level, const char* some_string) {
  disk().discard();  // an early end leaves every output file as it was
  textmode(3);
  clrscr();
  textcolor(13);
  cputs("\n\rPenscores ");
  textcolor(7);
  cputs("v.020a (beta) by ");
  textcolor(11);
  cputs("the Penscore team ");
  textcolor(7);
  cputs("<pens@core.example>.\n\rFree to use and to share; it comes with no warranty.\n\r\n\r");
  textcolor(10);
  const char* message = message_for(error_level);
  if (std::strstr(message, "%s"))
    cprintf(message, some_string ? some_string : "");
  else
    cputs(message);
  if (error_level == kSuccess) {
    textcolor(10);
    cputs(" --- ");
    textcolor(11);
    cputs("Successful Exit; Penscores End ");
    textcolor(10);
    cputs("---\n\r");
  }
  textcolor(7);
  console_presenter().finish();
  if (exit_hook) exit_hook(error_level);
  exit_process(error_level);
}

// ---- Control file ----------------------------------------------------------------

namespace {

enum FlagState : uint8_t { kNotFound = 0, kCapturing = 1, kFound = 3, kChained = 4 };

constexpr int kCtrlReadSize = 74;
constexpr int kExcludeSlots = 5;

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
  if (!disk().open_read(fp, ctrl_filename)) {
    textmode(3);
    clrscr();
    penscore_end(kCantOpenCtl);
  }
  textcolor(7);
  cputs(" Reading .Ctl file...");
  textcolor(7);
  delay(1500);

  FlagState flag[kKeywords] = {};
  char ctrl_line[kCtrlReadSize + 6];
  int len;
  while ((len = dos_read_line(fp, ctrl_line, kCtrlReadSize)) > 0) {
    bool valid_line = false;
    int value_start = 0;
    for (int i = 0; i < kKeywords; ++i) {
      if (!rule_holds(keywords[i], ctrl_line, len)) continue;
      if (i < kFirstExclude) {
        if (flag[i] != kNotFound) continue;
        dos_rewind(fp);
      } else if (i == kFirstExclude) {
        if (flag[i] != kNotFound) continue;
      } else {
        if (flag[i - 1] != kFound) continue;
        flag[i - 1] = kChained;
      }
      flag[i] = kCapturing;
      value_start = int(std::strlen(keywords[i].name));
      valid_line = true;
    }
    if (!valid_line) continue;

    int from = value_start_at(ctrl_line, len, value_start);
    int to = from;
    while (to < len && ctrl_line[to] != '\n') ++to;
    for (int i = 0; i < kKeywords; ++i) {
      if (flag[i] != kCapturing) continue;
      int n = to - from;
      if (n > keywords[i].field_size - 1) n = keywords[i].field_size - 1;
      std::memcpy(keywords[i].field, ctrl_line + from, size_t(n));
      keywords[i].field[n] = '\0';
      flag[i] = kFound;
    }
  }

  // Table order, so a missing SxLog (16) is reported before MeccaFile (15).
  for (int i = 0; i < kFirstExclude; ++i) {
    if (flag[i] == kNotFound) {
      dos_close(fp);
      penscore_end(keywords[i].missing_level);
    }
  }
  dos_close(fp);
}

// ---- For tests ----------------------------------------------------------------

void reset_run_state() {
  for (char* field : {ctrl_filename, sysop_name, system_name, penscore_name, log_name, bwlog_name,
                      sxlog_name, mecca_name})
    std::memset(field, 0, kPathSize);
  for (char* field : {exclude1, exclude2, exclude3, exclude4, exclude5})
    std::memset(field, 0, kExcludeSize);
  reset_writer_table();
  dos_close(fp);
  console_reset();
}
