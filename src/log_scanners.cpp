// The Max, BlueWave and Silver Xpress log scanners and their message counters.
// One scanner loop and one counter loop serve all three; a dialect is data.
#include "log_scanners.h"

#include <array>
#include <cstring>

#include "console.h"
#include "penscore.h"

const Dialect kMaxDialect = {
    .door = nullptr,
    .setting = log_name,
    .open_error = kCantOpenMaxLog,
    .caller_mark = '+',
    .test_offset = 20,
    .test_char = 'X',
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
    .test_offset = 21,
    .test_char = 'X',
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
    .test_offset = 27,
    .test_char = 'N',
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
  // Markers are a few characters long and most lines differ in the first.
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
  if (len <= d.test_offset || line[0] != d.caller_mark || line[d.test_offset] != d.test_char)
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
  // "Mmm.dd", byte by byte: a copy through a temporary stalled on every caller.
  char* date = caller.date;
  date[0] = line[5], date[1] = line[6], date[2] = line[7], date[3] = '.';
  date[4] = line[2], date[5] = line[3], date[6] = '\0';
  return true;
}

// ---- Counting one visit ----------------------------------------------------------

namespace {

bool excluded(const char* fullname) {
  // The first characters settle almost every test without a call.
  for (const char* name : {exclude1, exclude2, exclude3, exclude4, exclude5})
    if (name[0] == fullname[0] && std::strcmp(fullname, name) == 0) return true;
  return false;
}

bool is_message_line(const Dialect& d, const char* line, int len) {
  for (std::string_view mark : d.message_mark)
    if (!mark.empty() && marker_at(line, len, 23, mark)) return true;
  return false;
}

void count_visit(const Dialect& d, const char* fullname) {
  char mwtemp[kNameSize];
  copy_text(mwtemp, sizeof mwtemp, fullname);
  if (excluded(fullname)) {
    textcolor(10);
    cputs("\n\r   ...exclusion requested.");
    return;
  }
  const int end_offset = d.end_at + (d.end_after_name ? int(std::strlen(fullname)) : 0);
  int msg_counter = 0;  // wider than the table's totals: a long visit must not wrap
  char line[kLogReadSize + 1];
  int len;
  while (!dos_eof(fp) && (len = dos_read_line(fp, line, kLogReadSize)) > 0) {
    if (marker_at(line, len, end_offset, d.end_mark)) break;
    if (!is_message_line(d, line, len)) continue;
    ++msg_counter;
    textcolor(2);
    if (msg_counter == 1)
      cputs("\n\r   ...wrote 1 message.");
    else
      cprintf("\n\r   ...wrote %d messages!", msg_counter);
    delay(50);
    textcolor(7);
  }
  if (msg_counter > 0) tally_messages(mwtemp, msg_counter);
}

// ---- Scanning a whole log --------------------------------------------------------

void show_reading_line(const char* path) {
  cprintf(" Reading \"%s\"...", path);
}

void scan_log(const Dialect& d) {
  char line[kLogReadSize + 1];
  int len;
  bool read_a_line = false, found_a_caller = false;
  while ((len = dos_read_line(fp, line, kLogReadSize)) > 0) {
    read_a_line = true;
    Caller caller;
    if (!parse_caller_line(d, line, len, caller)) continue;
    found_a_caller = true;
    textcolor(11);
    cputs("\n\r \xFE ");
    textcolor(7);
    cprintf(d.shown_as, caller.name, caller.surname, caller.date);
    delay(150);
    d.counter(caller.fullname);
  }
  dos_close(fp);
  // A wrong path or a wrong log mode shows here, not as a silently empty bulletin.
  if (read_a_line && !found_a_caller) {
    textcolor(14);
    cputs("\n\r   ...no caller lines in this log.");
    textcolor(7);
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
    textcolor(10);
    cputs("\n\r --- ");
    textcolor(11);
    cprintf("%s Option Disabled in .Ctl file.", d.door);
    textcolor(10);
    cputs(" ---\n\r\n\r");
    textcolor(7);
    cputs(" ...NOT parsing it (obviously)...!");
    delay(2000);
    return;
  }
  textcolor(7);
  clrscr();
  cputs("\n\r");
  show_reading_line(path);
  textcolor(7);
  delay(700);
  cputs("\n\r");
  if (!disk().open_read(fp, path)) penscore_end(d.open_error, path);
  scan_log(d);
}

}  // namespace

void messages_written(const char* fullname) {
  count_visit(kMaxDialect, fullname);
}
void bw_messages_written(const char* fullname) {
  count_visit(kBlueWaveDialect, fullname);
}
void sx_messages_written(const char* fullname) {
  count_visit(kSilverXpressDialect, fullname);
}

void read_max_log(int x) {
  char path[kPathSize];
  copy_text(path, sizeof path, log_name);
  // Blanks the data file's reading line, x + 14 characters long.
  for (int i = 0; i < x + 15; ++i) cputs("\b \b");
  textcolor(7);
  show_reading_line(path);
  textcolor(7);
  delay(1000);
  cputs("\n\r");
  if (!disk().open_read(fp, path)) penscore_end(kCantOpenMaxLog, path);
  scan_log(kMaxDialect);
}

void read_bw_log() {
  read_door_log(kBlueWaveDialect);
}
void read_sx_log() {
  read_door_log(kSilverXpressDialect);
}
