// Code page 437, the character set of every text Penscore shows and writes,
// and Unicode, the character set of the terminal and the log.
#include "cp437.h"

#include <algorithm>
#include <array>

namespace {

// Code points back to bytes, sorted by code point; where two bytes share a
// glyph, the higher byte is found.
struct Reverse {
  char16_t code;
  unsigned char byte;
};
constexpr auto kByCodePoint = [] {
  std::array<Reverse, 256> table{};
  for (int b = 0; b < 256; ++b)
    table[size_t(b)] = {cp437_detail::kCodePoints[b], static_cast<unsigned char>(b)};
  std::sort(table.begin(), table.end(), [](const Reverse& x, const Reverse& y) {
    return x.code != y.code ? x.code < y.code : x.byte < y.byte;
  });
  return table;
}();

// The code page 437 byte of one UTF-8 glyph of two or three bytes, else '?'.
char byte_of(std::string_view glyph) {
  unsigned code;
  if (glyph.size() == 2)
    code = (unsigned(glyph[0]) & 0x1F) << 6 | (unsigned(glyph[1]) & 0x3F);
  else if (glyph.size() == 3)
    code = (unsigned(glyph[0]) & 0x0F) << 12 | (unsigned(glyph[1]) & 0x3F) << 6 |
           (unsigned(glyph[2]) & 0x3F);
  else
    return '?';
  const auto after = std::upper_bound(kByCodePoint.begin(), kByCodePoint.end(), code,
                                      [](unsigned c, const Reverse& r) { return c < r.code; });
  if (after == kByCodePoint.begin() || (after - 1)->code != code) return '?';
  // The glyph must be the one the byte is written as, not just decode alike.
  const char byte = char((after - 1)->byte);
  return cp437_glyph(static_cast<unsigned char>(byte)) == glyph ? byte : '?';
}

}  // namespace

std::string cp437(std::string_view utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    const unsigned char lead = utf8[i];
    const size_t len = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    out += len == 1 ? char(lead) : byte_of(utf8.substr(i, len));
    i += len;
  }
  return out;
}
