// The Max, BlueWave and Silver Xpress log scanners and their message counters.
// One scanner loop and one counter loop serve all three; a dialect is data.
#include "log_scanners.h"

#include <fnmatch.h>

#include <algorithm>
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
  const std::string_view name(line + d.name_offset, size_t(name_length));
  if (name_words(name, kWordSize - 1) < 3) return 0;
  return int(name.find(' '));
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

bool is_message_line(const Dialect& d, const OpenVisit& visit, const char* line, int len) {
  for (std::string_view mark : d.message_mark)
    if (!mark.empty() && marker_at(line, len, 23, mark)) return true;
  return !visit.calling_form && !d.old_form_message_mark.empty() &&
         marker_at(line, len, 23, d.old_form_message_mark);
}

// Reads one log file piece by piece. Where the text ends inside a line, the
// next run reads that line again, whole, from the state before it, and adds
// only what this reading did not: so the position notes where it began and
// the visit as it stood there.
struct LogReader {
  DosFile& log;
  LogPosition& position;
  bool cut_off = false;

  // The next piece into `line`; 0 at the end of the text. `visit` is the
  // visit open before it.
  int next(char* line, const OpenVisit& visit) {
    const uint64_t line_start = dos_offset(log);
    const int len = dos_read_line(log, line, kLogReadSize);
    if (len > 0 && len < kLogReadSize && line[len - 1] != '\n') {
      cut_off = true;
      position.resume_at = line_start;
      position.visit = visit;
    }
    return len;
  }
};

// The counter: reads the open visit's lines to its end line, which closes it
// and adds its messages to `writers`, or to the end of the text, where it
// stays open. `shown`: with its notices on screen.
void messages_written(const Dialect& d, LogReader& reader, OpenVisit& visit, WriterTable& writers,
                      DayCounts& days, bool shown) {
  const int end_offset = d.end_at + (d.end_after_name ? int(std::strlen(visit.writer)) : 0);
  char line[kLogReadSize + 1];
  int len;
  while ((len = reader.next(line, visit)) > 0) {
    if (marker_at(line, len, end_offset, d.end_mark)) {
      tally_visit(visit, writers, days);
      visit.open = false;
      return;
    }
    if (visit.calling_form && !visit.overlap_shown) {
      // Nodes that share one log interleave their callers' lines: what
      // follows is counted for this caller, as it always was, but said.
      Caller other;
      if (parse_caller_line(d, line, len, other) && other.calling_form) {
        visit.overlap_shown = true;
        if (shown) {
          textcolor(kYellow);
          cputs("\n\r   ...another caller came on before this visit ended.");
          textcolor(kLightGray);
          delay(2000);
        }
      }
    }
    if (!is_message_line(d, visit, line, len)) continue;
    ++visit.counted;
    // A message read again after its line was cut off was dated then.
    if (visit.counted > visit.tallied) {
      const Day day = days.date_of(line, len);
      // A visit past midnight: the messages before go under their own day.
      if (visit.counted - 1 > visit.tallied && day != visit.untallied_day) {
        --visit.counted;
        tally_visit(visit, writers, days);
        ++visit.counted;
      }
      visit.untallied_day = day;
    }
    if (!shown) continue;
    textcolor(kGreen);
    if (visit.counted == 1)
      cputs("\n\r   ...wrote 1 message.");
    else
      cprintf("\n\r   ...wrote %d messages!", visit.counted);
    delay(50);
    textcolor(kLightGray);
  }
}

}  // namespace

// ---- Scanning a log file -----------------------------------------------------------

namespace {

// What reading the logs of a run works with.
struct Reading {
  Disk& disk;
  const Settings& settings;
  WriterTable& writers;
  DayCounts& days;
  PositionRecord& positions;
  bool shown;  // false when the logs are only marked as read: nothing on screen
};

void notice(const Reading& r, const char* text) {
  if (!r.shown) return;
  textcolor(kYellow);
  cputs(text);
  textcolor(kLightGray);
  delay(2000);
}

// What one file's reading saw.
struct Seen {
  bool a_line = false;
  bool a_caller = false;
};

// Reads `log` from where it stands to the end of its text, `visit` being the
// visit open there, and fills `position` for the next run. Each confirmed
// caller line opens a visit, whose lines go to the counter until its end
// line; at the end of the text the visit's messages so far count, and the
// visit stays open for the next run.
Seen scan_file(const Reading& r, const Dialect& d, DosFile& log, const std::string& path,
               OpenVisit& visit, LogPosition& position) {
  Seen seen;
  LogReader reader{log, position};
  char line[kLogReadSize + 1];
  for (;;) {
    // A visit open where the last run stopped goes on first.
    if (visit.open) messages_written(d, reader, visit, r.writers, r.days, r.shown);
    const int len = reader.next(line, visit);
    if (len <= 0) break;
    seen.a_line = true;
    Caller caller;
    if (!parse_caller_line(d, line, len, caller)) continue;
    seen.a_caller = true;
    if (r.shown) {
      textcolor(kLightCyan);
      cputs("\n\r \xFE ");
      textcolor(kLightGray);
      cprintf(d.shown_as, caller.name, caller.surname, caller.date);
      delay(150);
    }
    if (excluded(r.settings, caller.fullname)) {
      if (r.shown) {
        textcolor(kLightGreen);
        cputs("\n\r   ...exclusion requested.");
      }
      continue;
    }
    visit = OpenVisit{};
    visit.open = true;
    visit.calling_form = caller.calling_form;
    copy_text(visit.writer, kNameSize, caller.fullname);
  }
  // A log cut short by a failing disk would count as read.
  if (int error = dos_read_error(log)) penscore_end(kCantRead, path.c_str(), strerror(error));
  tally_visit(visit, r.writers, r.days);
  if (reader.cut_off) {
    // The visit open before the last line has had its messages added, up to
    // and with that line.
    if (position.visit.open) position.visit.tallied = visit.tallied;
  } else {
    position.resume_at = dos_offset(log);
    position.visit = visit;
  }
  position.examined_to = dos_offset(log);
  return seen;
}

// The visit open where the last run stopped, as it goes on now: a caller
// excluded since then is not counted any more.
OpenVisit resumed(const Reading& r, const OpenVisit& visit) {
  return visit.open && excluded(r.settings, visit.writer) ? OpenVisit{} : visit;
}

// Opens a log file that the matching found; level 8 when it cannot be read
// now, or when its bytes can no longer be compared. False when it no longer
// holds `position` (replaced since): then it is not read on.
bool open_claimed(Disk& disk, DosFile& file, const std::string& path, const LogPosition& position) {
  if (int error = disk.open_read(file, path.c_str()))
    penscore_end(kCantRead, path.c_str(), strerror(error));
  bool holds = false;
  if (int error = log_holds(file, position, holds))
    penscore_end(kCantRead, path.c_str(), strerror(error));
  return holds;
}

// Reads what was added to a rotated copy "<log>.1" since its position, the
// visit open there going on, under the copy's own reading line; the copy
// keeps a position of its own while a node that still holds it open may
// write to it, and a visit open at its end stays there. Only when the log
// is still the file the position was taken of (logrotate's copytruncate:
// the BBS writes on into it) does that visit go on into the log, as
// `carried`. False when the copy no longer holds its position.
template <typename ShowReading>
bool read_rotated_copy(const Reading& r, const Dialect& d, const std::string& path,
                       const LogPosition& last, ShowReading show_reading, OpenVisit& carried) {
  DosFile copy;
  if (!open_claimed(r.disk, copy, path, last)) return false;
  const int64_t size = dos_size(copy);
  if (size < 0) penscore_end(kCantRead, path.c_str(), strerror(errno));
  const bool rotated_since = last.path != path;  // the log's own position, found in its copy
  if (!rotated_since && uint64_t(size) == last.examined_to) return true;  // nothing new
  if (rotated_since) r.positions.note_change();
  show_reading(path);
  dos_seek(copy, last.resume_at);
  OpenVisit visit = resumed(r, last.visit);
  LogPosition position;
  position.path = path;
  position.identity = copy.identity;
  scan_file(r, d, copy, path, visit, position);
  if (int error = take_fingerprints(copy, position))
    penscore_end(kCantRead, path.c_str(), strerror(error == ENODATA ? EIO : error));
  if (position.examined_to > last.examined_to) r.positions.note_change();
  DosFile log;
  const std::string log_path = path.substr(0, path.size() - 2);
  if (rotated_since && last.identity != 0 && r.disk.open_read(log, log_path.c_str()) == 0 &&
      log.identity == last.identity && position.resume_at == position.examined_to) {
    carried = visit;
    position.visit = OpenVisit{};
  }
  r.positions.put(path, position);
  return true;
}

// The rotated copy at `path` as it stands: none, or its length and
// fingerprints; level 8 when it is there but cannot be read.
CopySeen look_at_copy(Disk& disk, const std::string& path) {
  CopySeen seen;
  DosFile copy;
  if (int error = disk.open_read(copy, path.c_str())) {
    if (error != ENOENT) penscore_end(kCantRead, path.c_str(), strerror(error));
    seen.state = CopySeen::kNone;
    return seen;
  }
  const int64_t size = dos_size(copy);
  if (size < 0) penscore_end(kCantRead, path.c_str(), strerror(errno));
  LogPosition now;
  now.examined_to = uint64_t(size);
  if (int error = take_fingerprints(copy, now))
    penscore_end(kCantRead, path.c_str(), strerror(error == ENODATA ? EIO : error));
  return {CopySeen::kSeen, now.examined_to, now.head, now.tail};
}

// Copytruncate while a log was empty: its position holds in any file, so
// only the copy beside it can tell what happened. A "<log>.1" that was not
// there at the last run, and whose bytes the log does not begin with, is
// the log's past: read from its start (`read_copy`). One the log begins
// with was copied before the truncation, and one from before the record
// kept copies may have been read: either is only recorded as seen (with
// the log's position), unread, so that once the log is truncated the copy
// claims the log's position by its bytes and carries its visit on.
// True when the copy was read.
template <typename ReadCopy>
bool read_copy_of_an_empty_log(const Reading& r, const std::string& log_path, const CopySeen& seen,
                               ReadCopy read_copy) {
  const LogPosition* own = r.positions.claimed_by(log_path);
  if (!own || own->examined_to != 0 || seen.state != CopySeen::kSeen || seen == own->copy)
    return false;
  DosFile log;
  if (r.disk.open_read(log, log_path.c_str()) != 0 || log.identity != own->identity) return false;
  LogPosition copied;
  copied.examined_to = seen.length;
  copied.head = seen.head;
  copied.tail = seen.tail;
  bool log_begins_with_copy = false;
  if (int error = log_holds(log, copied, log_begins_with_copy))
    penscore_end(kCantRead, log_path.c_str(), strerror(error));
  r.positions.note_change();
  if (own->copy.state == CopySeen::kUnknown || log_begins_with_copy) return false;
  LogPosition past = *own;
  past.visit = OpenVisit{};
  return read_copy(past);
}

// Reads the log file at `path` on from the position it claimed, or from its
// start when it is a new log, with no visit open but one `carried` over from
// its copy; records where it stops, and `copy` beside it.
// Right after a rotation a log may not be there yet: when its rotated copy
// was just read, that is no failure.
void read_log_file(const Reading& r, const Dialect& d, const std::string& path, bool copy_read,
                   const OpenVisit& carried, const CopySeen& copy) {
  DosFile log;
  if (int error = r.disk.open_read(log, path.c_str())) {
    if (error == ENOENT && copy_read) {
      notice(r, "\n\r   ...the log is not there yet; read its rotated copy.");
      return;
    }
    penscore_end(d.open_error, path.c_str(), reason_for(path.c_str(), strerror(error)).c_str());
  }
  // Opened now but not when the positions were matched: it was never
  // compared with them, and must not be read as a new log.
  if (int error = r.positions.unexamined(path))
    penscore_end(kCantRead, path.c_str(), strerror(error));
  const LogPosition* last = r.positions.claimed_by(path);
  bool holds = false;
  if (last) {
    if (int error = log_holds(log, *last, holds))
      penscore_end(kCantRead, path.c_str(), strerror(error));
  }
  // A new path or inode is kept only if the record is stored for another
  // reason; the reading fills in the rest.
  LogPosition position = holds ? *last : LogPosition{};
  position.path = path;
  position.identity = log.identity;
  position.copy = copy;
  OpenVisit visit = carried;
  if (holds) {
    if (dos_size(log) == int64_t(last->examined_to)) {
      r.positions.put(path, position);
      notice(r, "\n\r   ...nothing new since the last run.");
      return;
    }
    dos_seek(log, last->resume_at);
    // A visit carried over from the copy of an empty log goes on in it.
    if (!carried.open) visit = resumed(r, last->visit);
  } else {
    r.positions.note_change();  // a log the record did not list
  }
  const uint64_t read_before = holds ? last->examined_to : 0;
  const Seen seen = scan_file(r, d, log, path, visit, position);
  if (int error = take_fingerprints(log, position))
    penscore_end(kCantRead, path.c_str(), strerror(error == ENODATA ? EIO : error));
  if (position.examined_to > read_before) r.positions.note_change();
  r.positions.put(path, position);
  // A wrong path or a wrong log mode shows here, right under the file's
  // reading line, not as a silently empty bulletin.
  if (!holds && seen.a_line && !seen.a_caller) notice(r, "\n\r   ...no caller lines in this log.");
}

}  // namespace

bool switched_off(const char* value) {
  const char none[] = "NONE";
  for (int i = 0; i < 4; ++i)
    if (value[i] != none[i] && value[i] != none[i] - 'A' + 'a') return false;
  return true;
}

namespace {

// Every file of the dialect's log setting, each under its reading line; the
// first one's line written by `first_reading_line`, the others' below it.
template <typename ReadingLine>
void read_logs(const Reading& r, const Dialect& d, ReadingLine first_reading_line) {
  const char* setting = r.settings.*d.log;
  const std::vector<std::string> files =
      log_files(r.disk, setting, r.positions, d.open_error, false);
  if (files.empty())
    penscore_end(d.open_error, setting, reason_for(setting, "no file matches").c_str());
  bool first = true;
  auto show_reading = [&](const std::string& file) {
    if (first)
      first_reading_line(file.c_str());
    else if (r.shown)
      cputs(("\n\r" + reading_line(file) + "\n\r").c_str());
    first = false;
  };
  for (const std::string& file : files) {
    if (const std::string* first = r.positions.duplicate_of(file)) {
      show_reading(file);
      if (r.shown) cprintf("\n\r   ...the same file as \"%s\": read once.", first->c_str());
      continue;
    }
    // A rotated copy's rest first, under its own reading line, then the log.
    const std::string copy = file + ".1";
    const LogPosition* last = r.positions.claimed_by(copy);
    OpenVisit carried;
    bool copy_holds = last && read_rotated_copy(r, d, copy, *last, show_reading, carried);
    const CopySeen seen = look_at_copy(r.disk, copy);
    if (!last)
      copy_holds = read_copy_of_an_empty_log(r, file, seen, [&](const LogPosition& past) {
        return read_rotated_copy(r, d, copy, past, show_reading, carried);
      });
    show_reading(file);
    read_log_file(r, d, file, copy_holds, carried, seen);
  }
}

// The BlueWave and Silver Xpress doors: either may be switched off with NONE.
void read_door_log(const Reading& r, const Dialect& d) {
  if (r.shown) delay(1000);
  const char* path = r.settings.*d.log;
  if (switched_off(path)) {
    if (!r.shown) return;
    clrscr();
    show_banner("\n\r", (std::string(d.door) + " Option Disabled in .Ctl file.").c_str(),
                "\n\r\n\r");
    textcolor(kLightGray);
    cputs(" ...NOT parsing it (obviously)...!");
    delay(2000);
    return;
  }
  read_logs(r, d, [&](const char* first) {
    if (!r.shown) return;
    textcolor(kLightGray);
    clrscr();
    cputs("\n\r");
    cputs(reading_line(first).c_str());
    textcolor(kLightGray);
    delay(700);
    cputs("\n\r");
  });
}

void read_max_file(const Reading& r, int data_path_length) {
  read_logs(r, kMaxDialect, [&](const char* first) {
    if (!r.shown) return;
    // The data file's reading line stands on the current row, the cursor at
    // its end. A backspace never leaves the row, so one more than the line's
    // length blanks the row the line ends on, up to the window's left column;
    // a line that wrapped keeps its first row.
    const size_t erase =
        kReadingBefore.size() + size_t(data_path_length) + kReadingAfter.size() + 1;
    for (size_t i = 0; i < erase; ++i) cputs("\b \b");
    textcolor(kLightGray);
    cputs(reading_line(first).c_str());
    textcolor(kLightGray);
    delay(1000);
    cputs("\n\r");
  });
}

}  // namespace

// ---- The stages --------------------------------------------------------------------

void read_max_log(Disk& disk, const Settings& settings, int data_path_length, WriterTable& writers,
                  DayCounts& days, PositionRecord& positions) {
  read_max_file({disk, settings, writers, days, positions, true}, data_path_length);
}

void read_bw_log(Disk& disk, const Settings& settings, WriterTable& writers, DayCounts& days,
                 PositionRecord& positions) {
  read_door_log({disk, settings, writers, days, positions, true}, kBlueWaveDialect);
}

void read_sx_log(Disk& disk, const Settings& settings, WriterTable& writers, DayCounts& days,
                 PositionRecord& positions) {
  read_door_log({disk, settings, writers, days, positions, true}, kSilverXpressDialect);
}

void mark_logs_read(Disk& disk, const Settings& settings, PositionRecord& positions) {
  // What the logs hold was counted before.
  WriterTable uncounted;
  DayCounts undated(0);
  const Reading r{disk, settings, uncounted, undated, positions, false};
  read_max_file(r, 0);
  read_door_log(r, kBlueWaveDialect);
  read_door_log(r, kSilverXpressDialect);
  textcolor(kLightGreen);
  cputs("\n\r\n\r   ...every log's end is marked as read; nothing was counted.");
  textcolor(kLightGray);
}

// ---- Log files ---------------------------------------------------------------------

std::vector<std::string> logs_of_run(Disk& disk, const Settings& settings,
                                     const PositionRecord& positions) {
  std::vector<std::string> logs;
  for (const Dialect* d : {&kMaxDialect, &kBlueWaveDialect, &kSilverXpressDialect}) {
    const char* setting = settings.*(d->log);
    if (d->door && switched_off(setting)) continue;
    for (std::string& file : log_files(disk, setting, positions, d->open_error, true))
      logs.push_back(std::move(file));
  }
  return logs;
}

bool matches_pattern(std::string_view pattern, std::string_view name) {
  // A setting's backslash is a directory separator, never an escape.
  return fnmatch(std::string(pattern).c_str(), std::string(name).c_str(), FNM_NOESCAPE) == 0;
}

bool is_pattern(std::string_view name) {
  return name.find_first_of("*?[") != std::string_view::npos;
}

bool is_rotated_copy(std::string_view name, std::string_view log) {
  if (name.size() <= log.size() + 1 || !name.starts_with(log) || name[log.size()] != '.')
    return false;
  std::string_view rest = name.substr(log.size() + 1);
  for (std::string_view packed : {".gz", ".bz2", ".xz", ".zst"})
    if (rest.ends_with(packed)) {
      rest.remove_suffix(packed.size());
      break;
    }
  return !rest.empty() && rest.find_first_not_of("0123456789") == std::string_view::npos;
}

std::vector<std::string> log_files(Disk& disk, const char* setting, const PositionRecord& positions,
                                   int16_t open_error, bool every_listed) {
  const std::string value = setting;
  const size_t slash = value.find_last_of("/\\");
  const size_t name_at = slash == std::string::npos ? 0 : slash + 1;
  const std::string_view pattern = std::string_view(value).substr(name_at);
  if (!is_pattern(pattern)) return {value};
  const std::string shown_dir = value.substr(0, name_at);
  std::string dir = shown_dir;
  if (dir.size() > 1) dir.pop_back();  // "logs\" is the directory "logs"; "/" stays
  std::vector<std::string> names;
  // A directory that cannot be listed is no pattern that matches nothing.
  if (int error = disk.regular_files(dir, names))
    penscore_end(open_error, setting,
                 reason_for(dir.empty() ? "." : dir.c_str(), strerror(error)).c_str());
  std::vector<std::string> matches;
  for (const std::string& name : names)
    if (matches_pattern(pattern, name)) matches.push_back(name);
  // A node's log that the record knows and that is not there now, right
  // after a rotation, is read through its rotated copy.
  std::vector<std::string> known = matches;
  for (const LogPosition& p : positions.entries()) {
    if (p.path.size() <= shown_dir.size() || p.path.compare(0, shown_dir.size(), shown_dir) != 0)
      continue;
    const std::string name = p.path.substr(shown_dir.size());
    if (name.find_first_of("/\\") != std::string::npos || !matches_pattern(pattern, name) ||
        std::find(matches.begin(), matches.end(), name) != matches.end())
      continue;
    known.push_back(name);
    if (every_listed || positions.claimed_by(p.path + ".1")) matches.push_back(name);
  }
  std::sort(matches.begin(), matches.end());
  // A rotated copy of a match or of a log the record knows (max01.log.1,
  // max01.log.2.gz) is no log of its own: it is reached as its log's
  // "<log>.1".
  std::vector<std::string> files;
  for (const std::string& name : matches)
    if (std::none_of(known.begin(), known.end(),
                     [&](const std::string& log) { return is_rotated_copy(name, log); }))
      files.push_back(shown_dir + name);
  return files;
}
