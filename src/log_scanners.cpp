// The Max, BlueWave and Silver Xpress log scanners and their message counters.
// One scanner loop and one counter loop serve all three; a dialect is data.
#include "log_scanners.h"

#include <cerrno>
#include <cstring>

#include "common.h"
#include "console.h"
#include "run_control.h"
#include "title_screen.h"

const Dialect kMaxDialect = {
    .door = nullptr,
    .log = &Settings::max_log,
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
    .message_mark = {"Msg to ", "QWK msg to ", {}},
    // Max 3.x writes "MsgFrom: <caller> -=> <name>" right before the "Msg to"
    // line of a message saved under another name: one message, two lines.
    .old_form_message_mark = "MsgFr",
    .end_at = 23,
    .end_after_name = false,
    .end_mark = "End,",
};

const Dialect kBlueWaveDialect = {
    .door = "BlueWave/Max",
    .log = &Settings::bluewave_log,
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
    .message_mark = {"NEW mes", {}, {}},
    .old_form_message_mark = {},
    .end_at = 24,
    .end_after_name = true,  // "lea" where "ente" stood in the caller's own line
    .end_mark = "lea",
};

const Dialect kSilverXpressDialect = {
    .door = "Silver Xpress/Max",
    .log = &Settings::silver_xpress_log,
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
    .message_mark = {"NEW MSG", {}, {}},
    .old_form_message_mark = {},
    .end_at = 23,
    .end_after_name = false,
    .end_mark = "END",
};

// ---- Pure helpers --------------------------------------------------------------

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

char to_small(char c) {
  return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

}  // namespace

void convert_name_case(char* word, int len) {
  if (len > 1) word[1] = to_small(word[1]);
  for (int i = 2; i < len && is_letter(word[i]); ++i) word[i] = to_small(word[i]);
}

namespace {

// A Max 3.x caller line of three or more words: from the name's offset to the
// line end, words of name characters joined by single blanks, then " calling".
// Returns the length of the first word, or 0 when the line is no such line.
int long_name_first_word(const Dialect& d, const char* line, int len, int& name_length) {
  const int end = len > 0 && line[len - 1] == '\n' ? len - 1 : len;
  const int name_end = end - int(d.ends_with.size());
  name_length = name_end - d.name_offset;
  if (name_length <= 0 || name_length > kNameSize - 1 ||
      !marker_at(line, len, name_end, d.ends_with))
    return 0;
  int words = 0, first = 0;
  for (int at = d.name_offset;; ++at) {
    const int word = name_word(line, name_end, at);
    if (word == 0 || word >= kWordSize) return 0;  // two blanks, or a character no name has
    if (++words == 1) first = word;
    at += word;
    if (at == name_end) break;
    if (line[at] != ' ') return 0;
  }
  return words >= 3 ? first : 0;
}

}  // namespace

bool parse_caller_line(const Dialect& d, const char* line, int len, Caller& caller) {
  if (len <= d.second_mark_at || line[0] != d.caller_mark ||
      line[d.second_mark_at] != d.second_mark)
    return false;
  int first = name_word(line, len, d.name_offset);
  int second = name_word(line, len, d.name_offset + first + 1);
  caller.calling_form = false;
  if (first >= kWordSize || second >= kWordSize || first + 1 + second > kNameSize - 1 ||
      !marker_at(line, len, first + second + d.confirm_at, d.confirm)) {
    if (d.ends_with.empty()) return false;
    if (ends_with_at(line, len, d.name_offset + first + 1 + second, d.ends_with) &&
        first < kWordSize && second < kWordSize && first + 1 + second <= kNameSize - 1) {
      caller.calling_form = true;
    } else {
      int name_length = 0;
      first = long_name_first_word(d, line, len, name_length);
      if (first == 0) return false;
      second = name_length - first - 1;  // the words after the first, as one surname
      caller.calling_form = true;
    }
  }

  std::memcpy(caller.name, line + d.name_offset, size_t(first));
  caller.name[first] = '\0';
  std::memcpy(caller.surname, line + d.name_offset + first + 1, size_t(second));
  caller.surname[second] = '\0';
  if (d.convert_case) {
    convert_name_case(caller.name, first);
    convert_name_case(caller.surname, second);
  }
  std::memcpy(caller.fullname, caller.name, size_t(first));
  caller.fullname[first] = ' ';
  std::memcpy(caller.fullname + first + 1, caller.surname, size_t(second) + 1);
  // "Mmm.dd": offsets 5-7, a full stop, offsets 2-3.
  char* date = caller.date;
  date[0] = line[5], date[1] = line[6], date[2] = line[7], date[3] = '.';
  date[4] = line[2], date[5] = line[3], date[6] = '\0';
  return true;
}

// ---- Counting one visit ----------------------------------------------------------

namespace {

bool excluded(const Settings& settings, const char* writer) {
  // Comparing first characters first keeps this test off the strcmp for
  // nearly every caller, since most exclusion slots are empty.
  for (const char* name : settings.excluded)
    if (name[0] == writer[0] && std::strcmp(writer, name) == 0) return true;
  return false;
}

bool is_message_line(const Dialect& d, const Caller& caller, const char* line, int len) {
  for (std::string_view mark : d.message_mark)
    if (!mark.empty() && marker_at(line, len, 23, mark)) return true;
  return !caller.calling_form && !d.old_form_message_mark.empty() &&
         marker_at(line, len, 23, d.old_form_message_mark);
}

}  // namespace

void messages_written(const Dialect& d, DosFile& log, const Caller& caller,
                      const Settings& settings, WriterTable& writers) {
  const char* writer = caller.fullname;
  if (excluded(settings, writer)) {
    textcolor(kLightGreen);
    cputs("\n\r   ...exclusion requested.");
    return;
  }
  const int end_offset = d.end_at + (d.end_after_name ? int(std::strlen(writer)) : 0);
  int messages = 0;  // wider than the table's totals: a long visit must not wrap
  bool overlap_shown = false;
  char line[kLogReadSize + 1];
  int len;
  while (!dos_eof(log) && (len = dos_read_line(log, line, kLogReadSize)) > 0) {
    if (marker_at(line, len, end_offset, d.end_mark)) break;
    if (caller.calling_form && !overlap_shown) {
      // Nodes that share one log interleave their callers' lines: what
      // follows is counted for this caller, as it always was, but said.
      Caller other;
      if (parse_caller_line(d, line, len, other) && other.calling_form) {
        textcolor(kYellow);
        cputs("\n\r   ...another caller came on before this visit ended.");
        textcolor(kLightGray);
        delay(2000);
        overlap_shown = true;
      }
    }
    if (!is_message_line(d, caller, line, len)) continue;
    ++messages;
    textcolor(kGreen);
    if (messages == 1)
      cputs("\n\r   ...wrote 1 message.");
    else
      cprintf("\n\r   ...wrote %d messages!", messages);
    delay(50);
    textcolor(kLightGray);
  }
  if (messages > 0) writers.tally_messages(writer, messages);
}

// ---- Scanning a whole log --------------------------------------------------------

namespace {

// Reads the log at `path` to its end; each confirmed caller line hands the
// log to the dialect's counter for the length of the visit.
void scan_log(Disk& disk, const Dialect& d, const char* path, const Settings& settings,
              WriterTable& writers) {
  DosFile log;
  if (disk.open_read(log, path) != 0) penscore_end(d.open_error, path);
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
    messages_written(d, log, caller, settings, writers);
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
void read_door_log(Disk& disk, const Dialect& d, const Settings& settings, WriterTable& writers) {
  delay(1000);
  const char* path = settings.*d.log;
  if (switched_off(path)) {
    clrscr();
    show_banner("\n\r", (std::string(d.door) + " Option Disabled in .Ctl file.").c_str(),
                "\n\r\n\r");
    textcolor(kLightGray);
    cputs(" ...NOT parsing it (obviously)...!");
    delay(2000);
    return;
  }
  textcolor(kLightGray);
  clrscr();
  cputs("\n\r");
  cputs(reading_line(path).c_str());
  textcolor(kLightGray);
  delay(700);
  cputs("\n\r");
  scan_log(disk, d, path, settings, writers);
}

}  // namespace

void read_max_log(Disk& disk, const Settings& settings, int data_path_length,
                  WriterTable& writers) {
  const char* path = settings.max_log;
  // The data file's reading line stands on the current row, the cursor at
  // its end. A backspace never leaves the row, so one more than the line's
  // length blanks the row the line ends on, up to the window's left column;
  // a line that wrapped keeps its first row.
  const size_t erase = kReadingBefore.size() + size_t(data_path_length) + kReadingAfter.size() + 1;
  for (size_t i = 0; i < erase; ++i) cputs("\b \b");
  textcolor(kLightGray);
  cputs(reading_line(path).c_str());
  textcolor(kLightGray);
  delay(1000);
  cputs("\n\r");
  scan_log(disk, kMaxDialect, path, settings, writers);
}

void read_bw_log(Disk& disk, const Settings& settings, WriterTable& writers) {
  read_door_log(disk, kBlueWaveDialect, settings, writers);
}
void read_sx_log(Disk& disk, const Settings& settings, WriterTable& writers) {
  read_door_log(disk, kSilverXpressDialect, settings, writers);
}
