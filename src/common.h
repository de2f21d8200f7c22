// What every stage shares: the error levels, and small helpers for text and
// for writing. Nothing here knows a stage.
#pragma once

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

// ---- Error levels: the exit status the calling batch file tests -------------------

enum ErrorLevel : int16_t {
  kUsage = 1,
  kNoCtlFile = 3,
  kCantOpenCtl = 4,
  kCantOpenMaxLog = 5,
  kCantOpenBwLog = 6,
  kCantOpenSxLog = 7,
  kCantRead = 8,
  kNoSysop = 10,
  kNoSystem = 11,
  kNoPenscores = 12,
  kNoMaxLog = 13,
  kNoBwLog = 14,
  kNoMeccaFile = 15,
  kNoSxLog = 16,
  kBadTopList = 17,
  kCantWrite = 20,
  kDataDirectoryBusy = 21,  // another run held the data directory past --wait
  kSuccess = 100,
};

// A path field: 79 characters and the terminating zero.
constexpr int kPathSize = 80;
// A writer's name, as Penscore.Dat and the caller lines fix it: 49
// characters and the terminating zero.
constexpr int kNameSize = 50;

// ---- Text --------------------------------------------------------------------------

// Copies zero-terminated `from` into a field of `size` (at least 1) characters,
// cut to fit.
inline void copy_text(char* to, size_t size, const char* from) {
  const size_t n = strnlen(from, size - 1);
  std::memcpy(to, from, n);
  to[n] = '\0';
}

// Whether a stored file's first line `line` is `header` ("Penscore log
// positions, version 5") of a version above the build's own: a file of a
// newer Penscore, which this build must not take for damage.
inline bool of_a_newer_version(std::string_view line, std::string_view header) {
  const size_t number = header.find_last_of(' ') + 1;
  if (!line.starts_with(header.substr(0, number)) || line.size() == number) return false;
  const std::string_view digits = line.substr(number);
  if (digits.size() > 9 || digits[0] == '0') return false;
  unsigned version = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    version = version * 10 + unsigned(c - '0');
  }
  unsigned own = 0;
  for (char c : header.substr(number)) own = own * 10 + unsigned(c - '0');
  return version > own;
}
inline constexpr const char* kWrittenByANewerPenscore =
    "written by a newer Penscore: install that version or a later one";

// A-Z and a-z only: digits, punctuation and bytes above 127 are no letters.
inline bool is_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Letters and punctuation: every byte from 0x21 to 0x7E except the digits.
// Every other byte (blank, digit, control, 0x80 and up) ends a word of a name.
inline constexpr auto kNameCharacters = [] {
  std::array<bool, 256> table{};
  for (int c = 0x21; c <= 0x7E; ++c) table[size_t(c)] = !(c >= '0' && c <= '9');
  return table;
}();
inline bool is_name_char(unsigned char c) {
  return kNameCharacters[c];
}

// The number of words in `name` when it is words of name characters, each
// at most `longest_word` long, joined by single blanks; 0 when it is not.
inline int name_words(std::string_view name, size_t longest_word) {
  int words = 0;
  for (size_t at = 0;; ++at) {
    size_t word = 0;
    while (at + word < name.size() && is_name_char(static_cast<unsigned char>(name[at + word])))
      ++word;
    if (word == 0 || word > longest_word) return 0;  // two blanks, or a character no name has
    ++words;
    at += word;
    if (at == name.size()) return words;
    if (name[at] != ' ') return 0;
  }
}

// The line a stage shows while it reads a file: " Reading "<path>"...".
inline constexpr std::string_view kReadingBefore = " Reading \"";
inline constexpr std::string_view kReadingAfter = "\"...";
inline std::string reading_line(std::string_view path) {
  return std::string(kReadingBefore).append(path).append(kReadingAfter);
}
// The same, with why the file is read: " Reading "<path>" (new)...".
inline std::string reading_line(std::string_view path, std::string_view why) {
  return std::string(kReadingBefore).append(path).append("\" ").append(why).append("...");
}

// ---- Writing -----------------------------------------------------------------------

// Writes all of `data` to `fd`, going on after short writes and EINTR; false
// when a write fails.
inline bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(size_t(n));
  }
  return true;
}
