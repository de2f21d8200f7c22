// Code page 437 and Unicode: the glyph of each byte, and back.
#pragma once

#include <string>
#include <string_view>

// The Unicode glyph of a code page 437 byte, as UTF-8.
std::string_view cp437_glyph(unsigned char byte);
// Text of UTF-8 glyphs turned back into code page 437 bytes, so literals in the
// source can show their box characters; a glyph outside the code page is '?'.
std::string cp437(std::string_view utf8);
