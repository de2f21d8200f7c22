// Eight bytes at a time: the log reader and the log presenter look at every
// byte of logs of hundreds of megabytes for a few rare ones (line ends,
// control bytes, bytes above 0x7E). Each test flags a byte in its high bit,
// exactly (no carry crosses from one byte into the next).
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

#if defined(__SSE2__)
// find_first sixteen bytes a step, for scans the run makes of every line,
// in a text of sixteen bytes or more, from `from` (at most its size) on:
// `flags(v, at)` marks the bytes sought in the vector `v` read at `at`, and
// may do more with it.
template <class VectorTest>
size_t find_first_by_vectors(std::string_view bytes, VectorTest flags, size_t from = 0) {
  const size_t n = bytes.size();
  auto found_at = [&](size_t at) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + at));
    return unsigned(_mm_movemask_epi8(flags(v, at)));
  };
  size_t i = from;
  for (; i + 16 <= n; i += 16)
    if (unsigned found = found_at(i)) return i + size_t(std::countr_zero(found));
  if (i == n) return n;
  // The last sixteen bytes, of which those before i were seen already.
  const unsigned found = found_at(n - 16) >> (16 - (n - i));
  return found ? i + size_t(std::countr_zero(found)) : n;
}
#endif

// The index of the first line feed or carriage return in `bytes`, or its
// size when there is none: the end of the usual line.
inline size_t find_line_end(std::string_view bytes) {
#if defined(__SSE2__)
  if (bytes.size() >= 16)
    return find_first_by_vectors(bytes, [](__m128i v, size_t) {
      return _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n')),
                          _mm_cmpeq_epi8(v, _mm_set1_epi8('\r')));
    });
#endif
  return find_first(bytes, [](uint64_t w) { return equal(w, '\n') | equal(w, '\r'); });
}

// The index of the first byte `c` in `bytes`, or its size when there is none.
inline size_t find_byte(std::string_view bytes, char c) {
#if defined(__SSE2__)
  if (bytes.size() >= 16)
    return find_first_by_vectors(
        bytes, [c](__m128i v, size_t) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); });
#endif
  return find_first(bytes, [c](uint64_t w) { return equal(w, static_cast<unsigned char>(c)); });
}

// The index of the first byte below 0x0E (line feed and carriage return
// among them) in the first `length` bytes at `bytes`, or `length` when there
// is none; `length` a multiple of 16 (and of 8): no step needs a test of
// what is left. One test a step finds them all.
[[gnu::always_inline]] inline size_t find_low_control_in_steps(const char* bytes, size_t length) {
#if defined(__SSE2__)
#pragma GCC unroll 8
  for (size_t at = 0; at < length; at += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
    // Zero where a byte is 0x0D or below.
    const __m128i over = _mm_subs_epu8(v, _mm_set1_epi8(0x0D));
    if (unsigned found = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(over, _mm_setzero_si128()))))
      return at + size_t(std::countr_zero(found));
  }
  return length;
#else
  return find_first(std::string_view(bytes, length), low_controls);
#endif
}

// Copies the printable ASCII (0x20 to 0x7E) that `text` begins with to `to`
// and returns its length. `to` has room for text.size() + 16 bytes: a step
// may store a few bytes past the copy, which the caller writes over.
inline size_t copy_printable(char* to, std::string_view text) {
#if defined(__SSE2__)
  // The last step stores again the bytes before it that were seen already,
  // as they were.
  if (text.size() >= 16)
    return find_first_by_vectors(text, [to](__m128i v, size_t at) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to + at), v);
      return _mm_or_si128(_mm_cmplt_epi8(v, _mm_set1_epi8(0x20)),  // signed: 0x80 and up too
                          _mm_cmpeq_epi8(v, _mm_set1_epi8(0x7F)));
    });
#endif
  size_t i = 0;
  for (; i < text.size() && text[i] >= 0x20 && text[i] < 0x7F; ++i) to[i] = text[i];
  return i;
}

}  // namespace byte_scan
