// The Max, BlueWave and Silver Xpress log scanners and their message counters.
// One scanner loop and one counter loop serve all three; a dialect is data.
#include "log_scanners.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <tuple>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common.h"
#include "console.h"
#include "run_control.h"
#include "title_screen.h"

constexpr Dialect kMaxDialect = {
    .door = nullptr,
    .log = &Settings::max_log,
    .open_error = kCantOpenMaxLog,
    .caller_mark = '+',
    .second_mark_at = 20,
    .second_mark = 'X',
    .name_offset = 23,
    .confirm_at = 33,
    .confirm = Mark("(U#="),
    .ends_with = Mark(" calling"),  // Max 3.x writes no user number
    .convert_case = false,
    .shown_as = " logged on ",
    .message_mark = {Mark("Msg to "), Mark("QWK msg to "), {}},
    // Max 3.x writes "MsgFrom: <caller> -=> <name>" right before the "Msg to"
    // line of a message saved under another name: one message, two lines.
    .old_form_message_mark = Mark("MsgFr"),
    .end_at = 23,
    .end_after_name = false,
    .end_mark = Mark("End,"),
    .restart_mark = Mark("Begin,"),
};

constexpr Dialect kBlueWaveDialect = {
    .door = "BlueWave/Max",
    .log = &Settings::bluewave_log,
    .open_error = kCantOpenBwLog,
    .caller_mark = '=',
    .second_mark_at = 21,
    .second_mark = 'X',
    .name_offset = 23,
    .confirm_at = 25,
    .confirm = Mark("ente"),
    .ends_with = {},
    .convert_case = false,
    .shown_as = " BlueWaved on ",
    .message_mark = {Mark("NEW mes"), {}, {}},
    .old_form_message_mark = {},
    .end_at = 24,
    .end_after_name = true,  // "lea" where "ente" stood in the caller's own line
    .end_mark = Mark("lea"),
    .restart_mark = {},
};

constexpr Dialect kSilverXpressDialect = {
    .door = "Silver Xpress/Max",
    .log = &Settings::silver_xpress_log,
    .open_error = kCantOpenSxLog,
    .caller_mark = '+',
    .second_mark_at = 27,
    .second_mark = 'N',
    .name_offset = 29,
    .confirm_at = 31,
    .confirm = Mark("@"),
    .ends_with = {},
    .convert_case = true,
    .shown_as = " Xpress'd on ",
    .message_mark = {Mark("NEW MSG"), {}, {}},
    .old_form_message_mark = {},
    .end_at = 23,
    .end_after_name = false,
    .end_mark = Mark("END"),
    .restart_mark = {},
};

// ---- Pure helpers --------------------------------------------------------------

namespace {

#if defined(__SSE2__)
// Bit i set where byte i of the sixteen at `bytes` is no name character.
unsigned name_break_bits(const char* bytes) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
  const __m128i digit = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('0' - 1)),
                                      _mm_cmplt_epi8(v, _mm_set1_epi8('9' + 1)));
  // Signed: the bytes from 0x80 up are below the blank too.
  const __m128i outside =
      _mm_or_si128(_mm_cmplt_epi8(v, _mm_set1_epi8(0x21)), _mm_cmpeq_epi8(v, _mm_set1_epi8(0x7F)));
  return unsigned(_mm_movemask_epi8(_mm_or_si128(digit, outside)));
}
#endif

// Where the first two words of a name end: bit i is set where the byte at
// `at` + i is no name character or stands past the line's end, for 64 bytes.
// Past the second such byte a bit may be set for a name character too.
[[gnu::always_inline]] inline uint64_t name_breaks(const char* line, int len, int at) {
  uint64_t breaks = ~uint64_t(0);
#if defined(__SSE2__)
  if (len >= 16) {
    // Sixteen bytes a step, until two words have ended.
    for (int chunk = 0; chunk < 4 && at + 16 * chunk < len; ++chunk) {
      const int from = at + 16 * chunk;
      // The last sixteen bytes of the line where fewer are left.
      const unsigned bits =
          from + 16 <= len
              ? name_break_bits(line + from)
              : name_break_bits(line + len - 16) >> (from - (len - 16)) | ~0u << (len - from);
      breaks &= ~(uint64_t(0xFFFF) << (16 * chunk)) | uint64_t(bits & 0xFFFF) << (16 * chunk);
      const uint64_t seen = breaks & (~uint64_t(0) >> (48 - 16 * chunk));
      if (seen & (seen - 1)) break;
    }
    return breaks;
  }
#endif
  for (int i = 0; i < 64 && at + i < len; ++i)
    if (is_name_char(static_cast<unsigned char>(line[at + i]))) breaks &= ~(uint64_t(1) << i);
  return breaks;
}

}  // namespace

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
  // A letter of either case made small is a small letter; nothing else is.
  for (int i = 2; i < len; ++i) {
    const char small = char(word[i] | 0x20);
    if (small < 'a' || small > 'z') break;
    word[i] = small;
  }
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

namespace {

// parse_caller_line, inline where the scanner meets each line outside a visit.
[[gnu::always_inline]] inline bool take_caller_line(const Dialect& d, const char* line, int len,
                                                    Caller& caller) {
  if (len <= d.second_mark_at || line[0] != d.caller_mark ||
      line[d.second_mark_at] != d.second_mark)
    return false;
  const uint64_t breaks = name_breaks(line, len, d.name_offset);
  int first = std::countr_zero(breaks);
  // A first name too long to keep makes no caller line of two words.
  int second = first < kWordSize ? std::countr_zero(breaks >> (first + 1)) : 0;
  caller.calling_form = false;
  if (first >= kWordSize || second >= kWordSize || first + 1 + second > kNameSize - 1 ||
      !marker_at(line, len, first + second + d.confirm_at, d.confirm)) {
    if (d.ends_with.empty()) return false;
    if (ends_with_at(line, len, d.name_offset + first + 1 + second, d.ends_with.text) &&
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

  // The words stand in the line as they are kept, but for what parts them.
  caller.first_length = first;
  caller.length = first + 1 + second;
  // A copy of a size fixed when the program is built takes no call: most
  // names are shorter than sixteen, and the line goes on past them.
  if (caller.length < 16 && d.name_offset + 16 <= len)
    std::memcpy(caller.fullname, line + d.name_offset, 16);
  else
    std::memcpy(caller.fullname, line + d.name_offset, size_t(caller.length));
  caller.fullname[first] = ' ';
  caller.fullname[caller.length] = '\0';
  if (d.convert_case) {
    convert_name_case(caller.fullname, first);
    convert_name_case(caller.fullname + first + 1, second);
  }
  // "Mmm.dd": offsets 5-7, a full stop, offsets 2-3, in one store.
  char date[sizeof caller.date] = {line[5], line[6], line[7], '.', line[2], line[3]};
  std::memcpy(caller.date, date, sizeof date);
  return true;
}

}  // namespace

bool parse_caller_line(const Dialect& d, const char* line, int len, Caller& caller) {
  return take_caller_line(d, line, len, caller);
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

// What the reading of one file, or of a log's family, saw.
struct Seen {
  bool a_line = false;
  bool a_caller = false;
  bool a_line_of_the_bbs = false;  // a Begin, or End, line of Max itself: an idle node
  bool a_trace_line = false;       // a line marked `#`
  bool a_whole_calling_visit = false;
  void add(const Seen& more) {
    a_line |= more.a_line;
    a_caller |= more.a_caller;
    a_line_of_the_bbs |= more.a_line_of_the_bbs;
    a_trace_line |= more.a_trace_line;
    a_whole_calling_visit |= more.a_whole_calling_visit;
  }
};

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
Seen scan_file_of(const Reading& r, DosFile& log, const std::string& path, OpenVisit& visit,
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
    if (!take_caller_line(d, line, len, caller)) continue;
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

// scan_file_of for `d`: each dialect's scanner is built for it, so that
// its columns and marks are known when the program is built.
Seen scan_file(const Reading& r, const Dialect& d, DosFile& log, const std::string& path,
               OpenVisit& visit, LogPosition& position) {
  if (&d == &kMaxDialect) return scan_file_of<kMaxDialect>(r, log, path, visit, position);
  if (&d == &kBlueWaveDialect) return scan_file_of<kBlueWaveDialect>(r, log, path, visit, position);
  return scan_file_of<kSilverXpressDialect>(r, log, path, visit, position);
}

// The visit open where the last run stopped, as it goes on now: a caller
// excluded since then is not counted any more.
OpenVisit resumed(const Reading& r, const OpenVisit& visit) {
  if (!visit.open || !excluded(r.settings, visit.writer)) return visit;
  OpenVisit none;
  none.last_begin = visit.last_begin;
  return none;
}

// Takes `file`'s fingerprints for the position its reading left.
void fingerprint_read(const DosFile& file, const std::string& path, LogPosition& position) {
  if (int error = take_fingerprints(file, position))
    penscore_end(kCantRead, path.c_str(), dos_error_text(error == ENODATA ? EIO : error));
}

// A file that logrotate replaced between the matching and its reading
// would be read on from where another file stood: the run ends with 8,
// nothing changed, and the next run places it anew.
void same_file_as_matched(const DosFile& file, const FamilyFile& member) {
  if (member.identity != 0 && file.identity != member.identity)
    penscore_end(kCantRead, member.path.c_str(), "replaced while this run read its logs");
}

// What a file of a family that is not read leaves in the record: the text
// seen that it is, at its path now, or its whole text.
LogPosition left_unread(const PositionRecord& positions, const FamilyFile& member) {
  LogPosition left = member.whole;
  if (member.kind == FamilyFile::kKnown && member.entry != FamilyFile::kNone) {
    left = positions.entries()[member.entry];
  } else {
    left.resume_at = left.examined_to;
    left.visit = OpenVisit{};
  }
  left.path = member.path;
  left.live = member.live;
  left.identity = member.identity;
  left.seal = member.seal;
  return left;
}

// Reads `member` on from where the matching placed it, `visit` being the
// visit open there, and returns the position its reading leaves.
LogPosition read_member(const Reading& r, const Dialect& d, const FamilyFile& member, DosFile& file,
                        OpenVisit& visit, Seen& seen_in_family) {
  if (member.kind == FamilyFile::kChanged)
    notice(r, ("\n\r   ..." + member.path + " changed where it was read; read on from byte " +
               std::to_string(member.read_from) + ".")
                  .c_str());
  file.log_text = true;
  dos_seek(file, member.kind == FamilyFile::kNew ? 0 : member.read_from);
  // Its lines' year follows the file's date too: its last line was written then.
  const int64_t modified = member.modified ? member.modified : file.modified;
  r.days.dating_a_file_of(modified ? local_day(modified / 1000000000) : kNoDay);
  LogPosition position;
  position.path = member.path;
  position.live = member.live;
  position.identity = file.identity;
  position.seal = member.seal;
  const Seen seen = scan_file(r, d, file, member.path, visit, position);
  fingerprint_read(file, member.path, position);
  seen_in_family.add(seen);
  return position;
}

// The visit open where a text seen was read to, as it goes on now.
OpenVisit visit_of(const Reading& r, const FamilyFile& member) {
  if (member.kind == FamilyFile::kNew || member.entry == FamilyFile::kNone) return OpenVisit{};
  return resumed(r, r.positions.entries()[member.entry].visit);
}

// Reads the generations of a log as the matching placed them: the one that
// holds the log's position first, then the new ones, oldest first. Under
// copytruncate they and the log are one stream: a visit open at a copy's
// end goes on in the next one, and in the log; elsewhere a visit stays in
// its file.
template <typename ShowReading>
OpenVisit read_generations(const Reading& r, const Dialect& d, const LogFamily& family,
                           bool& any_read, Seen& seen, ShowReading show_reading) {
  OpenVisit carried;
  const std::string holder =
      family.own_entry == LogFamily::kNone ? std::string() : r.positions.taker(family.own_entry);
  bool streams_on = false;
  // Stored in the order of their names, whatever the reading order, so that
  // a run with nothing new writes the record as it found it.
  std::vector<std::pair<const FamilyFile*, LogPosition>> left_by_file;
  for (const FamilyFile& member : family.files) {
    if (member.live) continue;
    streams_on = streams_on || member.path == family.stream_from;
    if (member.kind == FamilyFile::kKnown || member.kind == FamilyFile::kHeld) {
      LogPosition left = left_unread(r.positions, member);
      // A copy holding the log's position, with nothing new: the visit open
      // at its end goes on.
      if (member.path == family.stream_from && member.path == holder &&
          member.kind == FamilyFile::kKnown) {
        const LogPosition& own = r.positions.entries()[family.own_entry];
        if (own.resume_at == own.examined_to) carried = resumed(r, own.visit);
        left.visit = OpenVisit{};
      }
      left_by_file.push_back({&member, left});
      continue;
    }
    any_read = true;
    show_reading(
        member.kind == FamilyFile::kNew
            ? reading_line(member.path, "(new)")
            : reading_line(member.path, "(from byte " + std::to_string(member.read_from) + ")"));
    DosFile file;
    if (member.inflated) {
      dos_open_memory(file, *member.inflated);
      file.identity = member.identity;
    } else if (int error = r.disk.open_read(file, member.path.c_str())) {
      penscore_end(kCantRead, member.path.c_str(), dos_error_text(error));
    }
    same_file_as_matched(file, member);
    OpenVisit visit = streams_on && member.kind == FamilyFile::kNew ? carried : visit_of(r, member);
    LogPosition position = read_member(r, d, member, file, visit, seen);
    if (streams_on && member.path == family.stream_to) {
      streams_on = false;  // renamed since: the visit stays in it
      carried = OpenVisit{};
    } else if (streams_on && position.resume_at == position.examined_to) {
      carried = visit;
      position.visit = OpenVisit{};
    }
    left_by_file.push_back({&member, position});
  }
  std::stable_sort(left_by_file.begin(), left_by_file.end(), [](const auto& a, const auto& b) {
    return std::tie(a.first->generation.unpacked, a.first->generation.packing) <
           std::tie(b.first->generation.unpacked, b.first->generation.packing);
  });
  for (const auto& [member, position] : left_by_file) r.positions.put(position);
  return carried;
}

// Whether a file of the family held a text the record knew.
bool knew_any(const LogFamily& family) {
  if (family.own_entry != LogFamily::kNone) return true;
  for (const FamilyFile& f : family.files)
    if (f.entry != FamilyFile::kNone) return true;
  return false;
}

// Reads the log itself as the matching placed it, last of its family, with
// no visit open but one `carried` over from its generations, and records
// where it stops. Right after a rotation a log may not be there yet: when a
// generation holds its position or was just read, that is no failure.
void read_log_file(const Reading& r, const Dialect& d, const LogFamily& family,
                   bool generation_read, const OpenVisit& carried, Seen& seen, bool dropped) {
  const std::string& path = family.log;
  if (family.lost_at >= 0)
    notice(r, ("\n\r   ...the file read to byte " + std::to_string(family.lost_at) +
               " at the last run is gone; what it gained since is not counted.")
                  .c_str());
  DosFile log;
  if (int error = r.disk.open_read(log, path.c_str())) {
    if (error == ENOENT && (generation_read || family.own_entry != LogFamily::kNone) && !dropped) {
      notice(r, "\n\r   ...the log is not there yet; read its rotated copy.");
      return;
    }
    // A log the settings no longer name may be gone: nothing is lost.
    if (error == ENOENT && dropped) return;
    if (dropped) penscore_end(kCantRead, path.c_str(), strerror(error));
    penscore_end(d.open_error, path.c_str(), reason_for(path.c_str(), strerror(error)).c_str());
  }
  // Opened now but not when the positions were matched: it was never
  // compared with them, and must not be read as a new log.
  if (int error = r.positions.unexamined(path))
    penscore_end(kCantRead, path.c_str(), strerror(error));
  FamilyFile member;  // a log there only since the matching is new
  member.path = path;
  member.live = true;
  for (const FamilyFile& f : family.files)
    if (f.live) member = f;
  same_file_as_matched(log, member);
  // A visit carried into a log too short to tell (a copytruncate of an
  // empty log) is read on there from its start.
  const bool unread = member.kind == FamilyFile::kKnown || member.kind == FamilyFile::kHeld;
  if (unread && !(carried.open && member.length < kFingerprintBytes)) {
    r.positions.put(left_unread(r.positions, member));
    notice(r, "\n\r   ...nothing new since the last run.");
    return;
  }
  // A visit carried over from the generations goes on in it.
  OpenVisit visit = carried.open ? carried : visit_of(r, member);
  Seen own;
  r.positions.put(read_member(r, d, member, log, visit, own));
  seen.add(own);
  // A wrong path shows here, right under the file's reading line, not as a
  // silently empty bulletin; an idle node's log after a rotation, whose
  // family the record knew, is no wrong path.
  if (member.kind == FamilyFile::kNew && own.a_line && !own.a_caller && !own.a_line_of_the_bbs &&
      !knew_any(family))
    notice(r, "\n\r   ...no caller lines in this log.");
}

// Reads a log and its generations as the matching placed them. A log that
// the settings no longer name (`dropped`) says so under its reading line.
template <typename ShowReading>
void read_log_family(const Reading& r, const Dialect& d, const std::string& log,
                     ShowReading show_reading, bool dropped = false) {
  LogFamily alone;
  alone.log = log;
  const LogFamily* found = r.positions.family_of(log);
  const LogFamily& family = found ? *found : alone;
  bool generation_read = false;
  Seen seen;
  const OpenVisit carried = read_generations(r, d, family, generation_read, seen, show_reading);
  show_reading(reading_line(log));
  if (dropped)
    notice(r, ("\n\r   ...read on \"" + log + "\": the control file no longer names it.").c_str());
  read_log_file(r, d, family, generation_read, carried, seen, dropped);
  // So does a wrong log mode: callers shown, and nothing counted.
  if (seen.a_whole_calling_visit && !seen.a_trace_line)
    notice(r, "\n\r   ...no message lines in this log: Max writes them only with log_mode Trace.");
}

}  // namespace

bool switched_off(const char* value) {
  const char none[] = "NONE";
  for (int i = 0; i < 4; ++i)
    if (value[i] != none[i] && value[i] != none[i] - 'A' + 'a') return false;
  return true;
}

namespace {

LogSetting setting_of(const Dialect& d) {
  if (&d == &kMaxDialect) return LogSetting::kMax;
  return &d == &kBlueWaveDialect ? LogSetting::kBlueWave : LogSetting::kSilverXpress;
}

const Dialect* const kDialects[] = {&kMaxDialect, &kBlueWaveDialect, &kSilverXpressDialect};

// The log files every setting names now, switched-off doors left out.
std::vector<std::string> named_logs(Disk& disk, const Settings& settings,
                                    const PositionRecord& positions) {
  std::vector<std::string> logs;
  for (const Dialect* d : kDialects) {
    const char* setting = settings.*(d->log);
    if (d->door && switched_off(setting)) continue;
    for (std::string& file : files_of_setting(disk, setting, positions, d->open_error, true))
      logs.push_back(std::move(file));
  }
  return logs;
}

bool is_named(const std::vector<std::string>& named, const std::string& path) {
  return std::find(named.begin(), named.end(), path) != named.end();
}

// The logs that `d`'s setting named at an earlier run and no longer names,
// not yet read on since, in the record's order: read on once, to their end.
std::vector<std::string> dropped_logs(const Settings& settings, const PositionRecord& positions,
                                      const Dialect& d, const std::vector<std::string>& named) {
  std::vector<std::string> dropped;
  if (d.door && switched_off(settings.*d.log)) return dropped;
  for (const LogPosition& p : positions.entries())
    if (p.live && p.named_by == setting_of(d) && !p.read_on_dropped && !is_named(named, p.path) &&
        !is_named(dropped, p.path))
      dropped.push_back(p.path);
  return dropped;
}

// Whether a file of a log the settings name holds, grows or is placed
// against the dropped log's own position: a log moved, renamed or copied to
// a name the settings name is counted there, once.
bool held_elsewhere(const PositionRecord& positions, const LogFamily& family,
                    const std::vector<std::string>& named) {
  const std::vector<LogPosition>& entries = positions.entries();
  for (size_t e = 0; e < entries.size(); ++e) {
    if (!entries[e].live || entries[e].path != family.log) continue;
    if (!positions.taker(e).empty() &&
        std::none_of(family.files.begin(), family.files.end(),
                     [&](const FamilyFile& f) { return f.path == positions.taker(e); }))
      return true;
    for (const std::string& log : named)
      if (const LogFamily* other = positions.family_of(log))
        for (const FamilyFile& f : other->files)
          if (f.entry == e) return true;
  }
  return false;
}

// Whether a dropped log can be examined: it, or its directory, is there to
// be read or is simply gone. One that cannot be is left as the record has
// it: the control file no longer names it, so no run must fail for it.
bool examinable(Disk& disk, const std::string& log) {
  DosFile file;
  const int error = disk.open_read(file, log.c_str());
  if (error != 0 && error != ENOENT) return false;
  std::vector<std::string> names;
  const int listed = disk.regular_files(containing_directory(log), names, last_component(log));
  return listed == 0 || no_such_directory(listed);
}

// Whether the matching left anything of the family to read.
bool anything_to_read(const LogFamily& family) {
  return std::any_of(family.files.begin(), family.files.end(), [](const FamilyFile& f) {
    return f.kind == FamilyFile::kNew || f.kind == FamilyFile::kGrown ||
           f.kind == FamilyFile::kChanged;
  });
}

// A log no longer named and read on before, or of a record that did not say
// which setting named it, that holds more than was read: said, not read.
void say_grown_unnamed(const Reading& r, const Dialect& d, const std::vector<std::string>& named) {
  if (!r.shown) return;
  const std::vector<LogPosition>& entries = r.positions.entries();
  for (size_t e = 0; e < entries.size(); ++e) {
    const LogPosition& p = entries[e];
    const bool of_this_setting = (p.named_by == setting_of(d) && p.read_on_dropped) ||
                                 (&d == &kMaxDialect && p.named_by == LogSetting::kUnknown);
    if (!p.live || !of_this_setting || !r.positions.taker(e).empty() || is_named(named, p.path))
      continue;
    DosFile file;
    if (r.disk.open_read(file, p.path.c_str()) != 0) continue;
    const int64_t size = dos_size(file);
    std::string head;
    bool holds = false;
    if (size <= int64_t(p.examined_to) ||
        dos_peek(file, 0, size_t(std::min<uint64_t>(uint64_t(size), kFingerprintBytes)), head) ||
        text_holds(file, uint64_t(size), head, p, holds) || !holds)
      continue;
    // Only the Ctrl-Z bytes that ended its text when it was read: no growth.
    std::string after;
    const uint64_t more = uint64_t(size) - p.examined_to;
    if (more <= 4096 && dos_peek(file, p.examined_to, size_t(more), after) == 0 &&
        after.find_first_not_of('\x1A') == std::string::npos)
      continue;
    notice(r, ("\n\r   ...\"" + p.path + "\" has grown, but the control file no longer names it.")
                  .c_str());
  }
}

// Every file of the dialect's log setting, each under its reading line; the
// first one's line written by `first_reading_line`, the others' below it;
// then each log the setting no longer names that has grown since its last
// reading, read on once, and those grown since they were read on, said.
template <typename ReadingLine>
void read_logs(const Reading& r, const Dialect& d, ReadingLine first_reading_line) {
  const char* setting = r.settings.*d.log;
  const std::vector<std::string> files =
      files_of_setting(r.disk, setting, r.positions, d.open_error, false);
  if (files.empty())
    penscore_end(d.open_error, setting, reason_for(setting, "no file matches").c_str());
  bool first = true;
  auto show_reading = [&](const std::string& line) {
    if (first)
      first_reading_line(line);
    else if (r.shown)
      cputs(("\n\r" + line + "\n\r").c_str());
    first = false;
  };
  for (const std::string& file : files) {
    if (const std::string* first = r.positions.duplicate_of(file)) {
      show_reading(reading_line(file));
      if (r.shown) cprintf("\n\r   ...the same file as \"%s\": read once.", first->c_str());
      continue;
    }
    const size_t left_before = r.positions.left_count();
    read_log_family(r, d, file, show_reading);
    r.positions.name_left_since(left_before, setting_of(d), false);
  }
  const std::vector<std::string> named = named_logs(r.disk, r.settings, r.positions);
  for (const std::string& log : dropped_logs(r.settings, r.positions, d, named)) {
    const LogFamily* family = r.positions.family_of(log);
    if (r.positions.duplicate_of(log) || !family || held_elsewhere(r.positions, *family, named))
      continue;
    const size_t left_before = r.positions.left_count();
    if (anything_to_read(*family)) {
      read_log_family(r, d, log, show_reading, true);
    } else {
      // Nothing new: left as it is, without a word.
      Reading quiet = r;
      quiet.shown = false;
      read_log_family(
          quiet, d, log, [](const std::string&) {}, true);
    }
    r.positions.name_left_since(left_before, setting_of(d), true);
  }
  say_grown_unnamed(r, d, named);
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
  read_logs(r, d, [&](const std::string& first) {
    if (!r.shown) return;
    textcolor(kLightGray);
    clrscr();
    cputs("\n\r");
    cputs(first.c_str());
    textcolor(kLightGray);
    delay(700);
    cputs("\n\r");
  });
}

void read_max_file(const Reading& r, int data_path_length) {
  read_logs(r, kMaxDialect, [&](const std::string& first) {
    if (!r.shown) return;
    // The data file's reading line stands on the current row, the cursor at
    // its end. A backspace never leaves the row, so one more than the line's
    // length blanks the row the line ends on, up to the window's left column;
    // a line that wrapped keeps its first row.
    const size_t erase =
        kReadingBefore.size() + size_t(data_path_length) + kReadingAfter.size() + 1;
    for (size_t i = 0; i < erase; ++i) cputs("\b \b");
    textcolor(kLightGray);
    cputs(first.c_str());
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

std::vector<std::string> files_of_setting(Disk& disk, const char* setting,
                                          const PositionRecord& positions, int16_t open_error,
                                          bool every_listed) {
  std::vector<std::string> record_paths;
  for (const LogPosition& p : positions.entries()) record_paths.push_back(p.path);
  // Right after a rotation a node's log may not be there yet: it is read
  // through its generations when one of them claimed its position.
  auto wanted = [&](const std::string& path) {
    if (every_listed) return true;
    const std::vector<LogPosition>& entries = positions.entries();
    for (size_t i = 0; i < entries.size(); ++i)
      if (entries[i].path == path && !positions.taker(i).empty() && positions.taker(i) != path)
        return true;
    return false;
  };
  std::vector<std::string> files;
  if (int error = log_files(disk, setting, record_paths, wanted, files)) {
    // A directory that is not there is a log that cannot be opened; one
    // that is there but cannot be listed is a failed read.
    const std::string directory = containing_directory(setting);
    if (!no_such_directory(error)) penscore_end(kCantRead, directory.c_str(), strerror(error));
    penscore_end(open_error, setting, reason_for(directory.c_str(), strerror(error)).c_str());
  }
  return files;
}

std::vector<std::string> logs_of_run(Disk& disk, const Settings& settings,
                                     const PositionRecord& positions) {
  std::vector<std::string> logs = named_logs(disk, settings, positions);
  const std::vector<std::string> named = logs;
  for (const Dialect* d : kDialects)
    for (std::string& dropped : dropped_logs(settings, positions, *d, named))
      if (!is_named(logs, dropped) && examinable(disk, dropped)) logs.push_back(std::move(dropped));
  return logs;
}
