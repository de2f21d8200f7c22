// The three log dialects as data: the marks that tell one kind of log from
// another, the Max, BlueWave and Silver Xpress tables, and taking a caller
// line apart into a `Caller`. One scanner serves all three (log_scan.h).
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common.h"
#include "control_file.h"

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

inline constexpr Dialect kMaxDialect = {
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

inline constexpr Dialect kBlueWaveDialect = {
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

inline constexpr Dialect kSilverXpressDialect = {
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

// The dialects in the order the stages read them.
inline constexpr const Dialect* kDialects[] = {&kMaxDialect, &kBlueWaveDialect,
                                               &kSilverXpressDialect};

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
inline bool marker_at(const char* line, int len, int offset, std::string_view mark) {
  if (offset < 0 || offset + int(mark.size()) > len) return false;
  // A plain loop: markers are a few characters long and most lines differ in
  // the first.
  for (size_t i = 0; i < mark.size(); ++i)
    if (line[size_t(offset) + i] != mark[i]) return false;
  return true;
}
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
// "jOHN" becomes "john": nothing is made a capital. Inline: a Silver Xpress
// caller line takes it twice.
inline void convert_name_case(char* word, int len) {
  if (len > 1 && word[1] >= 'A' && word[1] <= 'Z') word[1] = char(word[1] - 'A' + 'a');
  // A letter of either case made small is a small letter; nothing else is.
  for (int i = 2; i < len; ++i) {
    const char small = char(word[i] | 0x20);
    if (small < 'a' || small > 'z') break;
    word[i] = small;
  }
}
// True when the piece from `at` holds `words` and then nothing but its line end.
inline bool ends_with_at(const char* line, int len, int at, std::string_view words) {
  const int end = at + int(words.size());
  const bool nothing_after = len == end || (len == end + 1 && line[end] == '\n');
  return nothing_after && marker_at(line, len, at, words);
}
// A Max 3.x caller line of three or more words: from the name's offset to the
// line end, words of name characters joined by single blanks, then " calling".
// Returns the length of the first word, or 0 when the line is no such line.
int long_name_first_word(const Dialect& d, const char* line, int len, int& name_length);

#if defined(__SSE2__)
// Bit i set where byte i of the sixteen at `bytes` is no name character.
inline unsigned name_break_bits(const char* bytes) {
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

// Recognises, takes apart and confirms a caller line of the dialect. A first
// name or surname of 40 characters or more, or a writer name of more than 49,
// makes no caller line. A Max 3.x caller line (the `ends_with` form) may have
// three or more words, each of 1 to 39 name characters, one blank between
// them, and nothing else before " calling".
// Inline: the scanner meets each line outside a visit here.
[[gnu::always_inline]] inline bool parse_caller_line(const Dialect& d, const char* line, int len,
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
