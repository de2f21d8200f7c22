// The three log dialects side by side, and the pure helpers their scanners
// share, so tests can reach them.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "control_file.h"
#include "disk.h"
#include "dos_file.h"
#include "log_files.h"
#include "log_positions.h"
#include "writer_table.h"

constexpr int kLogReadSize = 78;  // characters per read, in every dialect
constexpr int kWordSize = 40;     // a first name or surname holds at most 39

// A mark that a line must hold at a fixed offset, with its first eight
// bytes kept as a word and a mask, so that most tests are one compare.
struct Mark {
  constexpr Mark() = default;
  constexpr Mark(std::string_view mark) : text(mark) {
    for (size_t i = 0; i < 8 && i < mark.size(); ++i) {
      const unsigned shift =
          std::endian::native == std::endian::little ? unsigned(8 * i) : unsigned(56 - 8 * i);
      word |= uint64_t(static_cast<unsigned char>(mark[i])) << shift;
      mask |= uint64_t(0xFF) << shift;
    }
  }
  constexpr bool empty() const { return text.empty(); }
  constexpr size_t size() const { return text.size(); }
  std::string_view text;
  uint64_t word = 0, mask = 0;
};

// A text of at most 15 characters kept in 16 bytes, so that it is copied in
// one step whatever its length.
struct ShortText {
  template <size_t N>
  constexpr ShortText(const char (&literal)[N]) : size(N - 1) {
    static_assert(N <= sizeof text);
    for (size_t i = 0; i < N; ++i) text[i] = literal[i];
  }
  char text[16] = {};  // zero-terminated
  size_t size;
};

// What tells one kind of log from another. Offsets are 0-based.
struct Dialect {
  const char* door;                  // name in the switched-off notice; nullptr: never off
  char (Settings::*log)[kPathSize];  // the setting with the log's path (or NONE)
  int16_t open_error;                // error level when the log cannot be opened
  char caller_mark;                  // at offset 0 of a caller line
  int second_mark_at;                // ...and this character here
  char second_mark;
  int name_offset;  // the first name begins here, the surname F + 1 later
  int confirm_at;   // the confirmation begins at offset F + S + confirm_at
  Mark confirm;
  // A second confirmation, when not empty: these words follow the surname
  // directly and nothing but the line end follows them in the piece read.
  Mark ends_with;
  bool convert_case;     // names arrive in capitals and are tidied first
  ShortText shown_as;    // between the caller's name and the date
  Mark message_mark[3];  // at offset 23; unused ones are empty
  // A message mark only in visits opened by a caller line of the older form
  // (confirmed by `confirm`, not by `ends_with`); empty when there is none.
  Mark old_form_message_mark;
  int end_at;           // the end-of-visit mark begins here...
  bool end_after_name;  // ...plus the writer name's length, when set
  Mark end_mark;
  // The BBS starting, at the name's offset: it ends an open visit as the end
  // mark does, unless in a shared log it names another task than the one the
  // visit began under. Empty when the log has none.
  Mark restart_mark;
};

extern const Dialect kMaxDialect;
extern const Dialect kBlueWaveDialect;
extern const Dialect kSilverXpressDialect;

// A caller line, once recognised and confirmed.
struct Caller {
  // The writer name: first name, one space, surname; for a name of three or
  // more words the surname is all but the first.
  char fullname[kNameSize];
  int first_length;   // of the first name
  int length;         // of the writer name
  char date[8];       // "Mmm.dd" from offsets 5-7 and 2-3
  bool calling_form;  // confirmed by `ends_with`: a Max 3.x caller line
  std::string_view first_name() const { return {fullname, size_t(first_length)}; }
  std::string_view surname() const {
    return {fullname + first_length + 1, size_t(length - first_length - 1)};
  }
};

// True when `mark` stands at `offset` of the line, character for character.
bool marker_at(const char* line, int len, int offset, std::string_view mark);
// The same, for a dialect's mark; inline, as every line meets several.
[[gnu::always_inline]] inline bool marker_at(const char* line, int len, int offset,
                                             const Mark& mark) {
  if (offset < 0 || offset + int(mark.size()) > len) return false;
  if (offset + 8 <= len) {
    uint64_t word;
    std::memcpy(&word, line + offset, 8);
    if ((word & mark.mask) != mark.word) return false;
    return mark.size() <= 8 ||
           std::memcmp(line + offset + 8, mark.text.data() + 8, mark.size() - 8) == 0;
  }
  if (len >= 8) {
    // Near the line's end: its last eight bytes, moved down to the offset.
    uint64_t word;
    std::memcpy(&word, line + len - 8, 8);
    const unsigned shift = 8 * unsigned(offset - (len - 8));
    word = std::endian::native == std::endian::little ? word >> shift : word << shift;
    return (word & mark.mask) == mark.word;
  }
  return marker_at(line, len, offset, mark.text);
}
// The first character as it is, the second made small, then the letters after
// it made small up to the first non-letter: "ABC-DEF" becomes "Abc-DEF", and
// "jOHN" becomes "john": nothing is made a capital.
void convert_name_case(char* word, int len);
// True when the piece from `at` holds `words` and then nothing but its line end.
bool ends_with_at(const char* line, int len, int at, std::string_view words);
// Recognises, takes apart and confirms a caller line of the dialect. A first
// name or surname of 40 characters or more, or a writer name of more than 49,
// makes no caller line. A Max 3.x caller line (the `ends_with` form) may have
// three or more words, each of 1 to 39 name characters, one blank between
// them, and nothing else before " calling".
bool parse_caller_line(const Dialect& d, const char* line, int len, Caller& caller);

// The scanners, each a stage: read every file the dialect's setting names,
// each on from where the last run left it (`positions`), show each caller and
// tally the messages of each visit into `writers`, and into `days` under
// the date of each message's line; `positions` then says where each file's
// reading stopped. The Max log's reading line is written over the data
// file's, whose path was `data_path_length` long.
void read_max_log(Disk& disk, const Settings& settings, int data_path_length, WriterTable& writers,
                  DayCounts& days, PositionRecord& positions);
void read_bw_log(Disk& disk, const Settings& settings, WriterTable& writers, DayCounts& days,
                 PositionRecord& positions);
void read_sx_log(Disk& disk, const Settings& settings, WriterTable& writers, DayCounts& days,
                 PositionRecord& positions);
// For --mark-read: records every log's current end in `positions`, counting
// nothing and showing nothing; a visit open at the end goes on next time.
void mark_logs_read(Disk& disk, const Settings& settings, PositionRecord& positions);

// "NONE" (any case, and anything that starts with those four letters): a
// door's log switched off.
bool switched_off(const char* value);
// Every log file the run may read, in reading order: each setting's files
// and the names `positions` lists for a pattern, the doors switched off left
// out.
std::vector<std::string> logs_of_run(Disk& disk, const Settings& settings,
                                     const PositionRecord& positions);
// The log files a setting names (see log_files): a name that `positions`
// lists for a pattern and that is missing now comes too: every one with
// `every_listed`, else those whose generation claimed its position. A
// directory that cannot be listed ends the run with `open_error`.
std::vector<std::string> files_of_setting(Disk& disk, const char* setting,
                                          const PositionRecord& positions, int16_t open_error,
                                          bool every_listed);
