#include "cp437.h"

#include <gtest/gtest.h>

namespace {

TEST(Cp437Test, GlyphsBothWays) {
  EXPECT_EQ(cp437_glyph(0xFE), "■");
  EXPECT_EQ(cp437_glyph(0xDA), "┌");
  EXPECT_EQ(cp437_glyph(0x1B), "←");  // an escape byte is only ever a glyph
  EXPECT_EQ(cp437_glyph('A'), "A");
  EXPECT_EQ(cp437("┌─┐│└┘├┤┴■"), "\xDA\xC4\xBF\xB3\xC0\xD9\xC3\xB4\xC1\xFE");
  for (int b = 0x20; b < 0x100; ++b) EXPECT_EQ(cp437(cp437_glyph(b))[0], char(b)) << b;
}

}  // namespace
