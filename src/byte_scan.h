// Eight bytes at a time: the log reader and the log presenter look at every
// byte of logs of hundreds of megabytes for a few rare ones (line ends,
// control bytes, bytes above 0x7E). Each test flags a byte in its high bit,
// exactly (no carry crosses from one byte into the next).
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace byte_scan {

constexpr uint64_t kOnes = 0x0101010101010101;
constexpr uint64_t kHighs = 0x8080808080808080;

// Flags the bytes below `n` (n at most 0x80).
constexpr uint64_t below(uint64_t w, unsigned n) {
  return ~(((w & ~kHighs) + kOnes * (0x80 - n)) | w) & kHighs;
}
// Flags the bytes above 0x7E: DEL and everything with the high bit set.
constexpr uint64_t above_ascii(uint64_t w) {
  return (((w & ~kHighs) + kOnes) | w) & kHighs;
}
// Flags the bytes equal to `c`.
constexpr uint64_t equal(uint64_t w, unsigned char c) {
  return below(w ^ (kOnes * c), 1);
}

// Flags the bytes below 0x0E: among them line feed, carriage return and
// backspace, and few others that text holds.
constexpr uint64_t low_controls(uint64_t w) {
  return below(w, 0x0E);
}

// Where the first flagged byte of a word stands in memory.
inline size_t first_flagged(uint64_t flags) {
  if constexpr (std::endian::native == std::endian::little)
    return size_t(std::countr_zero(flags)) / 8;
  else
    return size_t(std::countl_zero(flags)) / 8;
}

// The index of the first byte of `bytes` that `test` flags, or the size when
// there is none.
template <class Test>
size_t find_first(std::string_view bytes, Test test) {
  const size_t n = bytes.size();
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, bytes.data() + i, 8);
    if (uint64_t flags = test(w)) return i + first_flagged(flags);
  }
  if (i == n) return n;
  uint64_t w;
  if (n >= 8) {
    // The last eight bytes, of which the first 8 - (n - i) were seen already.
    std::memcpy(&w, bytes.data() + n - 8, 8);
    const unsigned seen = unsigned(8 - (n - i)) * 8;
    const uint64_t unseen =
        std::endian::native == std::endian::little ? ~uint64_t(0) << seen : ~uint64_t(0) >> seen;
    if (uint64_t flags = test(w) & unseen) return n - 8 + first_flagged(flags);
    return n;
  }
  // A short text: padded with blanks, which no test here flags.
  w = kOnes * ' ';
  std::memcpy(&w, bytes.data(), n);
  if (uint64_t flags = test(w)) return first_flagged(flags);
  return n;
}

}  // namespace byte_scan
