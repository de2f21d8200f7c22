// The control file: keyword lines known by two letters, read in passes.
#include "control_file.h"

#include <cstring>
#include <span>
#include <utility>

#include "console.h"
#include "dos_file.h"
#include "run_control.h"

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
  int16_t missing_level;  // 0: optional
};

constexpr Keyword kKeywords[] = {
    {"Sysop", kNoSysop},
    {"System", kNoSystem},
    {"Penscores", kNoPenscores},
    {"MaxLog", kNoMaxLog},
    {"BwLog", kNoBwLog},
    {"SxLog", kNoSxLog},
    {"MeccaFile", kNoMeccaFile},
    {"Exclude", 0},
    {"Exclude", 0},
    {"Exclude", 0},
    {"Exclude", 0},
    {"Exclude", 0},
};
constexpr int kKeywordCount = sizeof kKeywords / sizeof kKeywords[0];
constexpr int kFirstExclude = kKeywordCount - kExcludeSlots;

// The field that keyword `i` of the table fills.
std::span<char> field_of(Settings& s, int i) {
  switch (i) {
    case 0:
      return s.sysop_name;
    case 1:
      return s.system_name;
    case 2:
      return s.data_directory;
    case 3:
      return s.max_log;
    case 4:
      return s.bluewave_log;
    case 5:
      return s.silver_xpress_log;
    case 6:
      return s.bulletin;
    default:
      return s.excluded[i - kFirstExclude];
  }
}

char upper(char c) {
  return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}

bool is_separator(char c) {
  return c == ' ' || c == '\t' || c == '=' || c == ':';
}

bool rule_holds(const Keyword& k, const char* line, int len) {
  const int last = int(std::strlen(k.name)) - 1;
  return len > last && upper(line[0]) == upper(k.name[0]) &&
         upper(line[last]) == upper(k.name[last]);
}

}  // namespace

namespace {

// Whether `line` begins with the word `upper_word` in any case and a blank
// or tab after it.
bool begins_with_word(const char* line, int len, std::string_view upper_word) {
  if (len <= int(upper_word.size()) ||
      (line[upper_word.size()] != ' ' && line[upper_word.size()] != '\t'))
    return false;
  for (size_t i = 0; i < upper_word.size(); ++i)
    if (upper(line[i]) != upper_word[i]) return false;
  return true;
}

}  // namespace

bool is_top_list_line(const char* line, int len) {
  return begins_with_word(line, len, "TOPLIST");
}

bool is_old_dir_line(const char* line, int len) {
  return begins_with_word(line, len, "OLDDIR");
}

namespace {

// An OldDir line's directory: the rest of the line after its word, without
// the blanks around it, as a TopList line's path is taken.
std::string old_dir_of(const std::string& line) {
  const size_t from = line.find_first_not_of(" \t", 6);
  if (from == std::string::npos) return {};
  return line.substr(from, line.find_last_not_of(" \t") + 1 - from);
}

// The TopList and OldDir lines, in a pass of their own after the keywords'
// passes, so those passes and the pieces they look at stay as they were.
// Only a line's first piece can make one; the line is taken whole.
void collect_line_settings(DosFile& control, Settings& settings) {
  dos_rewind(control);
  char piece[kCtrlReadSize + 1];
  int len;
  bool line_start = true;
  while ((len = dos_read_line(control, piece, kCtrlReadSize)) > 0) {
    const bool first_piece = line_start;
    line_start = piece[len - 1] == '\n';
    const bool top_list = is_top_list_line(piece, len);
    if (!first_piece || !(top_list || is_old_dir_line(piece, len))) continue;
    std::string line(piece, size_t(len));
    while (!line_start && (len = dos_read_line(control, piece, kCtrlReadSize)) > 0) {
      line.append(piece, size_t(len));
      line_start = piece[len - 1] == '\n';
    }
    if (line.ends_with('\n')) line.pop_back();
    if (top_list) {
      settings.top_lists.push_back({line, {}, 0, {}});
      continue;
    }
    const std::string dir = old_dir_of(line);
    if (dir.empty()) penscore_end(kBadTopList, line.c_str(), "no directory");
    if (settings.old_dirs.size() == kOldDirLimit)
      penscore_end(kBadTopList, line.c_str(), "more than 20 OldDir lines");
    settings.old_dirs.push_back(dir);
  }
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

std::string data_directory_file(const Settings& settings, std::string_view name) {
  std::string path = settings.data_directory;
  // A setting written with slashes alone gets a slash, so that the path
  // shown can be pasted into a shell; a DOS-style one gets a backslash.
  const bool posix_style =
      path.find('/') != std::string::npos && path.find('\\') == std::string::npos;
  if (path.empty() || (path.back() != '\\' && path.back() != '/')) path += posix_style ? '/' : '\\';
  return path.append(name);
}

Settings check_ctrl_file(Disk& disk, const char* path) {
  DosFile control;
  if (int error = disk.open_read(control, path)) {
    textmode(kColour80);
    clrscr();
    penscore_end(kCantOpenCtl, nullptr, reason_for(path, strerror(error)).c_str());
  }
  textcolor(kLightGray);
  cputs(kCtlReadingNotice.data());
  textcolor(kLightGray);
  delay(1500);

  Settings settings;
  Sighting seen[kKeywordCount] = {};
  char ctrl_line[kCtrlReadSize + 1];
  int len;
  while ((len = dos_read_line(control, ctrl_line, kCtrlReadSize)) > 0) {
    bool keyword_line = false;
    int keyword_length = 0;
    for (int i = 0; i < kKeywordCount; ++i) {
      if (!rule_holds(kKeywords[i], ctrl_line, len)) continue;
      if (i < kFirstExclude) {
        if (seen[i] != Sighting::kNotYet) continue;
        // Reading starts over at each keyword's first sighting; control
        // files rely on what follows from that: the first line of a keyword
        // counts, and an Exclude line above keyword lines is met on every
        // pass.
        dos_rewind(control);
      } else if (i == kFirstExclude) {
        if (seen[i] != Sighting::kNotYet) continue;
      } else {
        // Each Exclude line fills the slot after the one the last line filled.
        if (seen[i - 1] != Sighting::kTaken) continue;
        seen[i - 1] = Sighting::kPassedOn;
      }
      seen[i] = Sighting::kTaking;
      keyword_length = int(std::strlen(kKeywords[i].name));
      keyword_line = true;
    }
    if (!keyword_line) continue;

    const int from = value_start_at(ctrl_line, len, keyword_length);
    int to = from;
    while (to < len && ctrl_line[to] != '\n') ++to;
    for (int i = 0; i < kKeywordCount; ++i) {
      if (seen[i] != Sighting::kTaking) continue;
      const std::span<char> field = field_of(settings, i);
      const size_t n = std::min(size_t(to - from), field.size() - 1);
      std::memcpy(field.data(), ctrl_line + from, n);
      field[n] = '\0';
      seen[i] = Sighting::kTaken;
    }
  }
  if (int error = dos_read_error(control)) penscore_end(kCantRead, path, strerror(error));

  // Table order, so a missing SxLog (16) is reported before MeccaFile (15).
  for (int i = 0; i < kFirstExclude; ++i)
    if (seen[i] == Sighting::kNotYet) penscore_end(kKeywords[i].missing_level);
  collect_line_settings(control, settings);
  if (int error = dos_read_error(control)) penscore_end(kCantRead, path, strerror(error));
  return settings;
}

void show_trailing_blanks(const Settings& settings) {
  const std::pair<const char*, const char*> paths[] = {{"Penscores", settings.data_directory},
                                                       {"MaxLog", settings.max_log},
                                                       {"BwLog", settings.bluewave_log},
                                                       {"SxLog", settings.silver_xpress_log},
                                                       {"MeccaFile", settings.bulletin}};
  for (const auto& [keyword, value] : paths) {
    const size_t length = std::strlen(value);
    if (length == 0 || (value[length - 1] != ' ' && value[length - 1] != '\t')) continue;
    textcolor(kYellow);
    cprintf("\n\r   ...the %s path ends in a blank or tab: \"%s\".", keyword, value);
    textcolor(kLightGray);
  }
}
