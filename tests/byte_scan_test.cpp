#include "byte_scan.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace byte_scan;

// Each word test against the byte it stands for, for every byte value in
// every position of a word, with every other byte of the word a neighbour
// that could carry or borrow into it.
TEST(ByteScanTest, WordTestsFlagExactlyTheirBytes) {
  struct Case {
    const char* what;
    uint64_t (*test)(uint64_t);
    bool (*wanted)(unsigned char);
  };
  const Case cases[] = {
      {"below 0x20", [](uint64_t w) { return below(w, 0x20); },
       [](unsigned char c) { return c < 0x20; }},
      {"below 1", [](uint64_t w) { return below(w, 1); }, [](unsigned char c) { return c == 0; }},
      {"above 0x7E", above_ascii, [](unsigned char c) { return c > 0x7E; }},
      {"equal CR", [](uint64_t w) { return equal(w, '\r'); },
       [](unsigned char c) { return c == '\r'; }},
      // Flags taken away must be exact too: a borrow after a line feed must
      // not hide the control byte that follows it.
      {"below 0x20 but a line feed", [](uint64_t w) { return below(w, 0x20) & ~equal(w, '\n'); },
       [](unsigned char c) { return c < 0x20 && c != '\n'; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (unsigned char neighbour : {0x00, 0x0A, 0x0B, 0x1F, 0x20, 0x7E, 0x7F, 0x80, 0xFF}) {
      for (int byte = 0; byte < 256; ++byte) {
        for (size_t at = 0; at < 8; ++at) {
          std::string text(8, char(neighbour));
          text[at] = char(byte);
          size_t wanted = 8;
          for (size_t i = 0; i < 8 && wanted == 8; ++i)
            if (c.wanted(static_cast<unsigned char>(text[i]))) wanted = i;
          ASSERT_EQ(find_first(text, c.test), wanted) << "byte " << byte << " at " << at;
        }
      }
    }
  }
}

// Texts of every length up to three words, the byte sought at every place,
// and once not at all: the full words, the overlapping last word and the
// padded short text must all find the first one.
TEST(ByteScanTest, FindFirstAtEveryLengthAndPlace) {
  auto is_cr = [](uint64_t w) { return equal(w, '\r'); };
  for (size_t n = 0; n <= 24; ++n) {
    const std::string plain(n, 'a');
    EXPECT_EQ(find_first(plain, is_cr), n) << n;
    for (size_t at = 0; at < n; ++at) {
      std::string text = plain;
      text[at] = '\r';
      if (at + 2 < n) text[at + 2] = '\r';  // a later one must not win
      EXPECT_EQ(find_first(text, is_cr), at) << n << " " << at;
      // Bytes beyond the text never count.
      EXPECT_EQ(find_first(std::string_view(text).substr(0, at), is_cr), at);
    }
  }
}

// The vector scans and the copy at every length up to three vectors, the
// byte sought at every place and once not at all: the full steps, the
// overlapping last step and the short text all find the first one, and the
// copy holds exactly the bytes before it.
TEST(ByteScanTest, VectorScansAndTheCopyAtEveryLengthAndPlace) {
  struct Case {
    const char* what;
    size_t (*find)(std::string_view);
    char sought;
  };
  auto copied = [](std::string_view text) {
    std::string to(text.size() + 16, '\0');
    const size_t n = copy_printable(to.data(), text);
    EXPECT_EQ(to.substr(0, n), text.substr(0, n));
    return n;
  };
  const Case cases[] = {
      {"line feed", find_line_end, '\n'},
      {"carriage return", find_line_end, '\r'},
      {"copy: a byte above 0x7E", copied, '\xFE'},
      {"copy: the first byte above 0x7F", copied, '\x80'},
      {"copy: DEL", copied, '\x7F'},
      {"copy: a control byte", copied, '\x1F'},
      {"copy: a tab", copied, '\t'},
      {"copy: NUL", copied, '\0'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (size_t n = 0; n <= 48; ++n) {
      const std::string plain(n, 'a');
      EXPECT_EQ(c.find(plain), n) << n;
      for (size_t at = 0; at < n; ++at) {
        std::string text = plain;
        text[at] = c.sought;
        if (at + 3 < n) text[at + 3] = c.sought;  // a later one must not win
        EXPECT_EQ(c.find(text), at) << n << " " << at;
        EXPECT_EQ(c.find(std::string_view(text).substr(0, at)), at);
      }
    }
  }
  // Every printable byte is copied, the blank and the tilde at its ends too.
  std::string printable;
  for (char c = ' '; c <= '~'; ++c) printable += c;
  EXPECT_EQ(copied(printable), printable.size());
}

}  // namespace
