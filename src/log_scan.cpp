// The hot scan: one log file read line by line through the line reader,
// each caller shown, each visit's messages counted by the visit counter and
// its notices, and tallied into the totals and the day counts. One scanner
// loop and one counter loop serve all three dialects, each built for its
// dialect so that its columns and marks are known when the program is
// built; the speed tricks live here.
#include "log_scan.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "common.h"
#include "console.h"
#include "run_control.h"

bool excluded(const Settings& settings, const char* writer) {
  // Comparing first characters first keeps this test off the strcmp for
  // nearly every caller, since most exclusion slots are empty.
  for (const char* name : settings.excluded)
    if (name[0] == writer[0] && std::strcmp(writer, name) == 0) return true;
  return false;
}

namespace {

// The exclusions, their first characters looked up first: the names of
// nearly all callers begin with none of them.
class Exclusions {
 public:
  explicit Exclusions(const Settings& settings) : settings_(settings) {
    for (const char* name : settings.excluded)
      if (name[0] != '\0') first_[static_cast<unsigned char>(name[0])] = true;
  }
  bool of(const char* writer) const {
    return first_[static_cast<unsigned char>(writer[0])] && excluded(settings_, writer);
  }

 private:
  const Settings& settings_;
  bool first_[256] = {};
};

// The marks a line holds, found first by its byte at the column where
// nearly all of them stand: most lines meet one test of a mark, or none.
// Worked out when the program is built, one for each dialect (marks_of).
class LineMarks {
 public:
  enum : unsigned { kMessage = 1, kOldFormMessage = 2, kEnd = 4, kRestart = 8 };
  constexpr explicit LineMarks(const Dialect& d) : d_(d) {
    for (const Mark& mark : d.message_mark) add(mark, kMessage);
    add(d.old_form_message_mark, kOldFormMessage);
    // The end mark after the writer name is the counter's own test.
    if (!d.end_after_name) end_elsewhere_ = d.end_at != kColumn || !add(d.end_mark, kEnd);
    restart_elsewhere_ = d.name_offset != kColumn || !add(d.restart_mark, kRestart);
    restart_elsewhere_ = restart_elsewhere_ && !d.restart_mark.empty();
  }
  // The marks that stand in the line, as kMessage, kEnd... bits.
  [[gnu::always_inline]] unsigned of(const char* line, int len) const {
    unsigned found = 0;
    if (len >= kColumn + 8) {
      uint64_t word;
      std::memcpy(&word, line + kColumn, 8);
      for (unsigned tests = tests_by_byte_[static_cast<unsigned char>(line[kColumn])]; tests;
           tests &= tests - 1) {
        const Test& test = tests_[std::countr_zero(tests)];
        if ((word & test.mask) == test.word &&
            (!test.longer || marker_at(line, len, kColumn, test.mark->text)))
          found |= test.kind;
      }
    } else if (len > kColumn) {
      for (unsigned tests = tests_by_byte_[static_cast<unsigned char>(line[kColumn])]; tests;
           tests &= tests - 1) {
        const Test& test = tests_[std::countr_zero(tests)];
        if (marker_at(line, len, kColumn, test.mark->text)) found |= test.kind;
      }
    }
    if (end_elsewhere_ && marker_at(line, len, d_.end_at, d_.end_mark)) found |= kEnd;
    if (restart_elsewhere_ && marker_at(line, len, d_.name_offset, d_.restart_mark))
      found |= kRestart;
    return found;
  }

 private:
  static constexpr int kColumn = 23;
  // A mark, its first eight characters as a word for the first test.
  struct Test {
    uint64_t mask = 0, word = 0;
    bool longer = false;  // more than eight characters: the rest compared too
    unsigned kind = 0;
    const Mark* mark = nullptr;
  };
  // False when the mark is empty: a test that never holds.
  constexpr bool add(const Mark& mark, unsigned kind) {
    if (mark.empty()) return false;
    tests_by_byte_[static_cast<unsigned char>(mark.text[0])] |= uint8_t(1u << count_);
    tests_[count_++] = {mark.mask, mark.word, mark.size() > 8, kind, &mark};
    return true;
  }
  const Dialect& d_;
  Test tests_[8] = {};
  int count_ = 0;
  uint8_t tests_by_byte_[256] = {};
  bool end_elsewhere_ = false, restart_elsewhere_ = false;
};

// The marks of dialect `d`, as constants.
template <const Dialect& d>
constexpr LineMarks marks_of(d);

// The task a restart line names, "(task=2)" anywhere in the piece read;
// kNoTask when it names none.
int task_named(const char* line, int len) {
  constexpr std::string_view kTask = "(task=";
  const std::string_view text(line, size_t(len));
  const size_t at = text.find(kTask);
  if (at == std::string_view::npos) return kNoTask;
  int task = 0, digits = 0;
  for (size_t i = at + kTask.size(); i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    task = task * 10 + (text[i] - '0'), ++digits;
  const size_t close = at + kTask.size() + size_t(digits);
  return digits >= 1 && digits <= 5 && close < text.size() && text[close] == ')' ? task : kNoTask;
}

// Reads one log file piece by piece. Where the text ends inside a line, the
// next run reads that line again, whole, from the state before it, and adds
// only what this reading did not: so the position notes where it began and
// the visit as it stood there.
struct LogReader {
  DosFile& log;
  LogPosition& position;
  bool cut_off = false;
  // In a Max log: a Max 3.x visit was read whole, caller line to end line.
  bool whole_calling_visit = false;
  char scratch[kLogReadSize + 1] = {};

  // The next piece; empty at the end of the text. `visit` is the visit open
  // before it.
  [[gnu::always_inline]] std::string_view next(const OpenVisit& visit) {
    const std::string_view usual = dos_read_usual_piece(log, kLogReadSize);
    return usual.empty() ? next_by_the_rules(visit) : usual;
  }

  // Any other line, and the usual one near the block's end.
  [[gnu::noinline]] std::string_view next_by_the_rules(const OpenVisit& visit) {
    const uint64_t line_start = dos_offset(log);
    const std::string_view piece = dos_read_piece_by_the_rules(log, scratch, kLogReadSize);
    if (!piece.empty() && piece.size() < size_t(kLogReadSize) && piece.back() != '\n') {
      cut_off = true;
      position.resume_at = line_start;
      position.visit = visit;
    }
    return piece;
  }
};

// The notices a run gives for nearly every line it counts, fixed when the
// program is built so that a log takes them as they are.
constexpr FixedLine kCallerMark("\n\r \xFE ");
// Plain ASCII: each fits 32 bytes, copied in two steps.
constexpr FixedLine<sizeof "\n\r   ...wrote 1 message.", 32> kWroteOne(
    "\n\r   ...wrote 1 message.");
constexpr FixedLine<sizeof "\n\r   ...wrote 2 messages!", 32> kWroteFew[] = {
    "\n\r   ...wrote 2 messages!", "\n\r   ...wrote 3 messages!", "\n\r   ...wrote 4 messages!",
    "\n\r   ...wrote 5 messages!", "\n\r   ...wrote 6 messages!", "\n\r   ...wrote 7 messages!",
    "\n\r   ...wrote 8 messages!", "\n\r   ...wrote 9 messages!"};

// The length of "<first name> <surname> logged on Mmm.dd".
[[gnu::always_inline]] inline size_t caller_text_size(const Dialect& d, const Caller& caller) {
  return size_t(caller.length) + d.shown_as.size + 6;
}
// That text into `to`, which has room for kCallerTextRoom bytes: fixed-size
// copies, each written over by the next past its text. Returns its length.
constexpr size_t kCallerTextRoom = kNameSize + sizeof Dialect::shown_as.text + sizeof Caller::date;
[[gnu::always_inline]] inline size_t write_caller_text(char* to, const Dialect& d,
                                                       const Caller& caller) {
  const size_t name = size_t(caller.length);
  std::memcpy(to, caller.fullname, sizeof caller.fullname);
  std::memcpy(to + name, d.shown_as.text, sizeof d.shown_as.text);
  std::memcpy(to + name + d.shown_as.size, caller.date, sizeof caller.date);
  return caller_text_size(d, caller);
}

// Whether the date a caller's line shows is printable ASCII, as its name
// is; the last such date is kept, since lines in a row mostly share theirs.
class PrintableDates {
 public:
  [[gnu::always_inline]] bool of(const Caller& caller) {
    uint64_t date = byte_scan::kOnes * ' ';
    std::memcpy(&date, caller.date, 6);
    if (date == last_) return true;
    if (byte_scan::below(date, 0x20) | byte_scan::above_ascii(date)) return false;
    last_ = date;
    return true;
  }

 private:
  uint64_t last_ = 0;  // no date's: a date ends in two blanks
};

// The caller's line, after the caller's mark; `printable`: its date is.
template <const Dialect& d>
[[gnu::always_inline]] inline void show_caller(const Caller& caller, bool printable) {
  textcolor(kLightCyan);
  if (printable) {
    // Written where the lane takes it, with no copy between.
    const size_t shown = caller_text_size(d, caller);
    if (char* at = console_line_and_room<kCallerTextRoom>(kCallerMark, kLightGray, shown,
                                                          caller.date[5] != ' ')) {
      write_caller_text(at, d, caller);
      return;
    }
  }
  char text[kCallerTextRoom];
  const size_t shown = write_caller_text(text, d, caller);
  console_line(kCallerMark);
  textcolor(kLightGray);
  if (printable)
    console_write_printable(text, shown);
  else
    console_write(std::string_view(text, shown));
}

constexpr FixedLine kWroteMany("\n\r   ...wrote ");

void show_many_written(int added) {
  console_line(kWroteMany);
  constexpr std::string_view kMessages = " messages!";
  char text[16 + kMessages.size()];
  char* end = std::to_chars(text, text + 16, added).ptr;
  std::memcpy(end, kMessages.data(), kMessages.size());
  console_write_printable(text, size_t(end - text) + kMessages.size());
}

[[gnu::always_inline]] inline void show_written(int added) {
  if (added == 1)
    console_line(kWroteOne);
  else if (added <= 9)
    console_line(kWroteFew[added - 2]);
  else
    show_many_written(added);
}

// The counter: reads the open visit's lines to its end line, which closes it
// and adds its messages to `writers`, or to the end of the text, where it
// stays open. `shown`: with its notices on screen.
template <const Dialect& d>
void messages_written(LogReader& reader, OpenVisit& visit, WriterTable& writers, DayCounts& days,
                      bool shown, bool goes_on) {
  constexpr const LineMarks& marks = marks_of<d>;
  const int end_offset = d.end_at + (d.end_after_name ? int(visit.writer_name().size()) : 0);
  // A visit that goes on from the last run, or from a rotated copy, is named
  // before its first new message, and counted from what this run adds.
  const int counted_before = goes_on ? std::max(visit.counted, visit.tallied) : 0;
  bool named = !goes_on;
  for (;;) {
    const std::string_view piece = reader.next(visit);
    if (piece.empty()) break;
    const char* line = piece.data();
    const int len = int(piece.size());
    const unsigned found = marks.of(line, len);
    if (d.end_after_name ? marker_at(line, len, end_offset, d.end_mark)
                         : (found & LineMarks::kEnd) != 0) {
      tally_visit(visit, writers, days);
      reader.whole_calling_visit |= visit.calling_form && !goes_on;
      visit.open = false;
      return;
    }
    if (found & LineMarks::kRestart) {
      // A node that died mid-visit wrote no end line: what follows is the
      // next caller's. In a shared log another node may start meanwhile.
      visit.last_begin = task_named(line, len);
      if (visit.last_begin == kNoTask || visit.task == kNoTask || visit.last_begin == visit.task) {
        if (shown) {
          // The visit may go on from the last run with nothing new: whose it is.
          textcolor(kGreen);
          if (!named) cprintf("\n\r   ...%s's visit goes on.", visit.writer);
          textcolor(kYellow);
          cputs("\n\r   ...the BBS started again before this visit ended.");
          textcolor(kLightGray);
          delay(2000);
        }
        tally_visit(visit, writers, days);
        visit.open = false;
        return;
      }
    }
    if (visit.calling_form && !visit.overlap_shown) {
      // Nodes that share one log interleave their callers' lines: what
      // follows is counted for this caller, and said.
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
    const bool message = (found & LineMarks::kMessage) ||
                         (!visit.calling_form && (found & LineMarks::kOldFormMessage));
    if (!message) continue;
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
    const int added = visit.counted - counted_before;
    if (!shown || added <= 0) continue;
    textcolor(kGreen);
    if (!named) {
      cprintf("\n\r   ...%s's visit goes on.", visit.writer);
      named = true;
    }
    show_written(added);
    delay(50);
    textcolor(kLightGray);
  }
}

// Max's own "Begin," and "End," at the name's column: a node starts, stops.
bool bbs_line(const Dialect& d, unsigned found) {
  return &d == &kMaxDialect && (found & (LineMarks::kRestart | LineMarks::kEnd));
}

// Whether the text of `file` from `from` (a line's start) to `to` holds a line
// marked `#`, into `found`: Max writes them only in its Trace log mode, one
// at every logon. 0, or the system's error number.
int holds_trace_line(const DosFile& file, uint64_t from, uint64_t to, bool& found) {
  constexpr uint64_t kPiece = 1 << 14;
  std::string bytes;
  found = false;
  char before = '\n';  // the byte before the piece: `from` starts a line
  for (uint64_t at = from; at < to && !found; at += kPiece) {
    if (int error = dos_peek(file, at, size_t(std::min(kPiece, to - at)), bytes)) return error;
    found = (before == '\n' && bytes[0] == '#') || bytes.find("\n#") != std::string::npos;
    before = bytes.back();
  }
  return 0;
}

// Reads `log` from where it stands to the end of its text, `visit` being the
// visit open there, and fills `position` for the next run. Each confirmed
// caller line opens a visit, whose lines go to the counter until its end
// line; at the end of the text the visit's messages so far count, and the
// visit stays open for the next run.
template <const Dialect& d>
Seen scan_file_of(const Counting& r, DosFile& log, const std::string& path, OpenVisit& visit,
                  LogPosition& position) {
  Seen seen;
  LogReader reader{log, position};
  const uint64_t from = dos_offset(log);
  constexpr const LineMarks& marks = marks_of<d>;
  const Exclusions exclusions(r.settings);
  PrintableDates printable_dates;
  bool goes_on = visit.open;
  for (;;) {
    // A visit open where the last run stopped goes on first.
    if (visit.open) messages_written<d>(reader, visit, r.writers, r.days, r.shown, goes_on);
    goes_on = false;
    const std::string_view piece = reader.next(visit);
    if (piece.empty()) break;
    const char* line = piece.data();
    const int len = int(piece.size());
    seen.a_line = true;
    const unsigned found = marks.of(line, len);
    if (bbs_line(d, found)) seen.a_line_of_the_bbs = true;
    if (found & LineMarks::kRestart) visit.last_begin = task_named(line, len);
    Caller caller;
    if (!parse_caller_line(d, line, len, caller)) continue;
    seen.a_caller = true;
    if (r.shown) {
      show_caller<d>(caller, printable_dates.of(caller));
      delay(150);
    }
    if (exclusions.of(caller.fullname)) {
      if (r.shown) {
        textcolor(kLightGreen);
        cputs("\n\r   ...exclusion requested.");
      }
      continue;
    }
    const int last_begin = visit.last_begin;
    visit = OpenVisit{};
    visit.open = true;
    visit.task = visit.last_begin = last_begin;
    visit.calling_form = caller.calling_form;
    // Copies of a fixed size, which take no call: mostly the first sixteen
    // bytes, else the whole array. What follows the name's end is never read.
    static_assert(sizeof visit.writer == sizeof caller.fullname);
    if (caller.length < 16)
      std::memcpy(visit.writer, caller.fullname, 16);
    else
      std::memcpy(visit.writer, caller.fullname, sizeof visit.writer);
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
  seen.a_whole_calling_visit = reader.whole_calling_visit;
  // Looked for only where it may be missing, and only until one is found:
  // a Trace log has one in its first visit.
  if (reader.whole_calling_visit)
    if (int error = holds_trace_line(log, from, position.examined_to, seen.a_trace_line))
      penscore_end(kCantRead, path.c_str(), dos_error_text(error == ENODATA ? EIO : error));
  return seen;
}

}  // namespace

Seen scan_file(const Counting& r, const Dialect& d, DosFile& log, const std::string& path,
               OpenVisit& visit, LogPosition& position) {
  if (&d == &kMaxDialect) return scan_file_of<kMaxDialect>(r, log, path, visit, position);
  if (&d == &kBlueWaveDialect) return scan_file_of<kBlueWaveDialect>(r, log, path, visit, position);
  return scan_file_of<kSilverXpressDialect>(r, log, path, visit, position);
}
