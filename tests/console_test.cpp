#include "console.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "presenters.h"
#include "test_support.h"
#include "title_screen.h"

namespace {

class ConsoleTest : public StageTest {
 protected:
  void SetUp() override {
    StageTest::SetUp();
    textmode(kColour80);
    clrscr();
  }
  const Cell& cell(int r, int c) { return console_screen().cells[r - 1][c - 1]; }
};

TEST_F(ConsoleTest, WritingRulesInsideAWindow) {
  struct Case {
    const char* what;
    const char* text;
    const char* rows[3];  // rows 5 to 7 of the screen, window columns 11 to 15
    int x, y;             // cursor afterwards
  };
  const Case cases[] = {
      {"plain text", "ab", {"          ab", "", ""}, 13, 5},
      {"wrap at the right column", "abcdefg", {"          abcde", "          fg", ""}, 13, 6},
      {"full line then new line leaves an empty row",
       "abcde\n\rx",
       {"          abcde", "", "          x"},
       12,
       7},
      {"line feed keeps the column", "ab\ncd", {"          ab", "            cd", ""}, 15, 6},
      {"backspace stops at the left column", "ab\b\b\b\bX", {"          Xb", "", ""}, 12, 5},
      {"backspace space backspace erases", "abc\b \b", {"          ab", "", ""}, 13, 5},
      {"carriage return overwrites", "abc\rX", {"          Xbc", "", ""}, 12, 5},
      {"scrolls inside the window only",
       "1\n\r2\n\r3\n\r4",
       {"          2", "          3", "          4"},
       12,
       7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    textmode(kColour80);
    clrscr();
    console_write("##########\n\r");  // row 1: must survive every scroll
    window(11, 5, 15, 7);
    console_write(c.text);
    EXPECT_EQ(row(1), "##########");
    for (int r = 0; r < 3; ++r) EXPECT_EQ(row(5 + r), c.rows[r]) << "row " << 5 + r;
    EXPECT_EQ(row(8), "");
    EXPECT_EQ(console_screen().x, c.x);
    EXPECT_EQ(console_screen().y, c.y);
  }
}

TEST_F(ConsoleTest, ColoursAndModes) {
  textbackground(kRed);
  textcolor(kYellow);
  window(2, 2, 4, 3);
  clrscr();  // blanks the window in the current colours
  console_write("Z");
  EXPECT_EQ(cell(2, 2), (Cell{'Z', 14, 4}));
  EXPECT_EQ(cell(3, 4), (Cell{' ', 14, 4}));
  EXPECT_EQ(cell(1, 1), Cell{});  // outside the window: untouched

  window(0, 1, 81, 25);  // invalid: nothing changes
  EXPECT_EQ(console_screen().left, 2);

  textmode(kColour80);
  const Screen& s = console_screen();
  EXPECT_EQ(s.left, 1);
  EXPECT_EQ(s.right, 80);
  EXPECT_EQ(s.bottom, 25);
  EXPECT_EQ(s.fg, kNormalColour);
  EXPECT_EQ(s.bg, kNormalColour);
}

TEST_F(ConsoleTest, BottomRightCellScrollsTheWholeScreen) {
  console_write("top");
  for (int i = 0; i < 24; ++i) console_write("\n\r");
  console_write(std::string(80, 'x'));
  EXPECT_EQ(row(23), "");
  EXPECT_EQ(row(24), std::string(80, 'x'));
  EXPECT_EQ(row(25), "");
  EXPECT_EQ(console_screen().y, 25);
}

TEST_F(ConsoleTest, DelayReachesThePresenter) {
  delay(50);
  delay(1500);
  EXPECT_EQ(presenter_.paused_ms, 1550);
}

// The log follows the screen's writing rules: fed the same random bytes as
// the model, its lines cut at the window's width are the window's rows,
// blanks trimmed, leading blank rows dropped and blank runs folded, as a log
// writes them; a line that wrapped on the screen stays one line in the log.
TEST_F(ConsoleTest, TheLogAgreesWithTheScreenRowByRow) {
  for (unsigned seed = 1; seed <= 500; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    restart();
    window(6, 1, 71, 25);  // the working window's width, tall enough not to scroll
    std::string bytes;
    int line_feeds = 0;
    for (int piece = 0; piece < 40; ++piece) {
      switch (random() % 6) {
        case 0:
          if (line_feeds < 6) bytes += '\n', ++line_feeds;
          break;
        case 1:
          bytes += '\r';
          break;
        case 2:
          bytes += std::string(1 + random() % 4, '\b');
          break;
        default:
          for (int n = int(random() % 70); n > 0; --n) bytes += char(' ' + random() % 95);
      }
    }
    console_write(bytes);

    const Screen& screen = console_screen();
    std::vector<std::string> rows;
    for (int y = 1; y <= screen.y; ++y) {
      std::string row = screen_row_text(screen, y).substr(5, 66);
      row.erase(row.find_last_not_of(' ') + 1);
      if (y == screen.y && row.empty()) break;  // the cursor's row, still blank
      rows.push_back(row);
    }
    auto folded = [](const std::vector<std::string>& lines) {
      std::string text;
      bool last_blank = true;
      for (const std::string& line : lines) {
        if (line.empty() && last_blank) continue;
        text += line + "\n";
        last_blank = line.empty();
      }
      return text;
    };
    std::vector<std::string> cut;
    std::istringstream lines(log());
    for (std::string line; std::getline(lines, line);) {
      do {
        std::string piece = line.substr(0, 66);
        piece.erase(piece.find_last_not_of(' ') + 1);
        cut.push_back(piece);
        line.erase(0, 66);
      } while (!line.empty());
    }
    ASSERT_EQ(folded(cut), folded(rows)) << testing::PrintToString(bytes);
  }
}

}  // namespace
