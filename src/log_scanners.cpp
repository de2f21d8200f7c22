// The Max, BlueWave and Silver Xpress log scanners and their message counters.
// One scanner loop and one counter loop serve all three; a dialect is data.
#include "log_scanners.h"

#include <array>
#include <cerrno>
#include <cstring>

#include "console.h"
#include "data_file.h"
#include "disk.h"
#include "penscore.h"

const Dialect kMaxDialect = {
    .door = nullptr,
    .setting = log_name,
    .open_error = kCantOpenMaxLog,
    .caller_mark = '+',
    .second_mark_at = 20,
    .second_mark = 'X',
    .name_offset = 23,
    .confirm_at = 33,
    .confirm = "(U#=",
    .ends_with = " calling",  // Max 3.x writes no user number
    .convert_case = false,
    .shown_as = "%s %s logged on %s",
    .message_mark = {"Msg to ", "MsgFr", "QWK msg to "},
    .end_at = 23,
    .end_after_name = false,
    .end_mark = "End,",
    .counter = messages_written,
};

const Dialect kBlueWaveDialect = {
    .door = "BlueWave/Max",
    .setting = bwlog_name,
    .open_error = kCantOpenBwLog,
    .caller_mark = '=',
    .second_mark_at = 21,
    .second_mark = 'X',
    .name_offset = 23,
    .confirm_at = 25,
    .confirm = "ente",
    .ends_with = {},
    .convert_case = false,
    .shown_as = "%s %s BlueWaved on %s",
    .message_mark = {"NEW mes", {}},
    .end_at = 24,
    .end_after_name = true,  // "lea" where "ente" stood in the caller's own line
    .end_mark = "lea",
    .counter = bw_messages_written,
};

const Dialect kSilverXpressDialect = {
    .door = "Silver Xpress/Max",
    .setting = sxlog_name,
    .open_error = kCantOpenSxLog,
    .caller_mark = '+',
    .second_mark_at = 27,
    .second_mark = 'N',
    .name_offset = 29,
    .confirm_at = 31,
    .confirm = "@",
    .ends_with = {},
    .convert_case = true,
    .shown_as = "%s %s Xpress'd on %s",
    .message_mark = {"NEW MSG", {}},
    .end_at = 23,
    .end_after_name = false,
    .end_mark = "END",
    .counter = sx_messages_written,
};

// ---- Pure helpers --------------------------------------------------------------

namespace {

constexpr auto kNameChars = [] {
  std::array<bool, 256> table{};
  for (int c = 0x21; c <= 0x7E; ++c) table[size_t(c)] = !(c >= '0' && c <= '9');
  return table;
}();

}  // namespace

bool is_name_char(unsigned char c) {
  return kNameChars[c];
}

int name_word(const char* line, int len, int at) {
  int n = 0;
  while (at + n < len && is_name_char(static_cast<unsigned char>(line[at + n]))) ++n;
  return n;
}

bool marker_at(const char* line, int len, int offset, std::string_view mark) {
  if (offset < 0 || offset + int(mark.size()) > len) return false;
  // A plain loop: markers are a few characters long and most lines differ in
  // the first.
  for (size_t i = 0; i < mark.size(); ++i)
    if (line[size_t(offset) + i] != mark[i]) return false;
  return true;
}

bool ends_with_at(const char* line, int len, int at, std::string_view words) {
  const int end = at + int(words.size());
  const bool nothing_after = len == end || (len == end + 1 && line[end] == '\n');
  return nothing_after && marker_at(line, len, at, words);
}

namespace {

bool is_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
char to_small(char c) {
  return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

}  // namespace

void convert_name_case(char* word, int len) {
  if (len > 1) word[1] = to_small(word[1]);
  for (int i = 2; i < len && is_letter(word[i]); ++i) word[i] = to_small(word[i]);
}

bool parse_caller_line(const Dialect& d, const char* line, int len, Caller& caller) {
  if (len <= d.second_mark_at || line[0] != d.caller_mark ||
      line[d.second_mark_at] != d.second_mark)
    return false;
  int f = name_word(line, len, d.name_offset);
  int s = name_word(line, len, d.name_offset + f + 1);
  if (f >= kWordSize || s >= kWordSize || f + 1 + s > kNameSize - 1) return false;
  if (!marker_at(line, len, f + s + d.confirm_at, d.confirm) &&
      (d.ends_with.empty() || !ends_with_at(line, len, d.name_offset + f + 1 + s, d.ends_with)))
    return false;

  std::memcpy(caller.name, line + d.name_offset, size_t(f));
  caller.name[f] = '\0';
  std::memcpy(caller.surname, line + d.name_offset + f + 1, size_t(s));
  caller.surname[s] = '\0';
  if (d.convert_case) {
    convert_name_case(caller.name, f);
    convert_name_case(caller.surname, s);
  }
  std::memcpy(caller.fullname, caller.name, size_t(f));
  caller.fullname[f] = ' ';
  std::memcpy(caller.fullname + f + 1, caller.surname, size_t(s) + 1);
  // "Mmm.dd": offsets 5-7, a full stop, offsets 2-3.
  char* date = caller.date;
  date[0] = line[5], date[1] = line[6], date[2] = line[7], date[3] = '.';
  date[4] = line[2], date[5] = line[3], date[6] = '\0';
  return true;
}

// ---- Counting one visit ----------------------------------------------------------

namespace {

bool excluded(const char* fullname) {
  // Comparing first characters first keeps this test off the strcmp for
  // nearly every caller, since most exclusion slots are empty.
  for (const char* name : {exclude1, exclude2, exclude3, exclude4, exclude5})
    if (name[0] == fullname[0] && std::strcmp(fullname, name) == 0) return true;
  return false;
}

bool is_message_line(const Dialect& d, const char* line, int len) {
  for (std::string_view mark : d.message_mark)
    if (!mark.empty() && marker_at(line, len, 23, mark)) return true;
  return false;
}

void count_visit(const Dialect& d, DosFile& log, const char* fullname) {
  if (excluded(fullname)) {
    textcolor(kLightGreen);
    cputs("\n\r   ...exclusion requested.");
    return;
  }
  const int end_offset = d.end_at + (d.end_after_name ? int(std::strlen(fullname)) : 0);
  int messages = 0;  // wider than the table's totals: a long visit must not wrap
  char line[kLogReadSize + 1];
  int len;
  while (!dos_eof(log) && (len = dos_read_line(log, line, kLogReadSize)) > 0) {
    if (marker_at(line, len, end_offset, d.end_mark)) break;
    if (!is_message_line(d, line, len)) continue;
    ++messages;
    textcolor(kGreen);
    if (messages == 1)
      cputs("\n\r   ...wrote 1 message.");
    else
      cprintf("\n\r   ...wrote %d messages!", messages);
    delay(50);
    textcolor(kLightGray);
  }
  if (messages > 0) tally_messages(fullname, messages);
}

// ---- Scanning a whole log --------------------------------------------------------

void show_reading_line(const char* path) {
  cprintf(" Reading \"%s\"...", path);
}

// Reads the log at `path` to its end; each confirmed caller line hands the
// log to the dialect's counter for the length of the visit.
void scan_log(const Dialect& d, const char* path) {
  DosFile log;
  if (disk().open_read(log, path) != 0) penscore_end(d.open_error, path);
  char line[kLogReadSize + 1];
  int len;
  bool read_a_line = false, found_a_caller = false;
  while ((len = dos_read_line(log, line, kLogReadSize)) > 0) {
    read_a_line = true;
    Caller caller;
    if (!parse_caller_line(d, line, len, caller)) continue;
    found_a_caller = true;
    textcolor(kLightCyan);
    cputs("\n\r \xFE ");
    textcolor(kLightGray);
    cprintf(d.shown_as, caller.name, caller.surname, caller.date);
    delay(150);
    d.counter(log, caller.fullname);
  }
  // A log cut short by a failing disk would count as read.
  if (int error = dos_read_error(log)) penscore_end(kCantRead, path, strerror(error));
  // A wrong path or a wrong log mode shows here, not as a silently empty bulletin.
  if (read_a_line && !found_a_caller) {
    textcolor(kYellow);
    cputs("\n\r   ...no caller lines in this log.");
    textcolor(kLightGray);
    delay(2000);
  }
}

bool switched_off(const char* value) {
  const char none[] = "NONE";
  for (int i = 0; i < 4; ++i)
    if (value[i] != none[i] && value[i] != none[i] - 'A' + 'a') return false;
  return true;
}

// The BlueWave and Silver Xpress doors: either may be switched off with NONE.
void read_door_log(const Dialect& d) {
  delay(1000);
  char path[kPathSize];
  copy_text(path, sizeof path, d.setting);
  if (switched_off(path)) {
    clrscr();
    textcolor(kLightGreen);
    cputs("\n\r --- ");
    textcolor(kLightCyan);
    cprintf("%s Option Disabled in .Ctl file.", d.door);
    textcolor(kLightGreen);
    cputs(" ---\n\r\n\r");
    textcolor(kLightGray);
    cputs(" ...NOT parsing it (obviously)...!");
    delay(2000);
    return;
  }
  textcolor(kLightGray);
  clrscr();
  cputs("\n\r");
  show_reading_line(path);
  textcolor(kLightGray);
  delay(700);
  cputs("\n\r");
  scan_log(d, path);
}

}  // namespace

void messages_written(DosFile& log, const char* fullname) {
  count_visit(kMaxDialect, log, fullname);
}
void bw_messages_written(DosFile& log, const char* fullname) {
  count_visit(kBlueWaveDialect, log, fullname);
}
void sx_messages_written(DosFile& log, const char* fullname) {
  count_visit(kSilverXpressDialect, log, fullname);
}

void read_max_log() {
  char path[kPathSize];
  copy_text(path, sizeof path, log_name);
  // The data file's reading line, " Reading "<path>"...", is the path's length
  // plus 14 long. A backspace never leaves the row, so this blanks the row the
  // line ends on, up to the window's left column; a line that wrapped keeps
  // its first row.
  const int erase = int(data_file_path().size()) + 15;
  for (int i = 0; i < erase; ++i) cputs("\b \b");
  textcolor(kLightGray);
  show_reading_line(path);
  textcolor(kLightGray);
  delay(1000);
  cputs("\n\r");
  scan_log(kMaxDialect, path);
}

void read_bw_log() {
  read_door_log(kBlueWaveDialect);
}
void read_sx_log() {
  read_door_log(kSilverXpressDialect);
}
