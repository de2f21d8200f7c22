/*
 * Draws the title screen through the console model and checks its text, colours and window cell by
 * cell. The fixture draws the screen, resets the window and starts the banner before each test, so
 * the tests only read the finished state. The last one also prints on, to show that later output
 * stays inside the window.
 */
#include "title_screen.h"

#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace {

constexpr uint8_t N = kNormalColour;

struct Span {
  int from, to;  // columns, inclusive
  uint8_t fg, bg;
};

// Expected colours, row by row; columns no span names keep the normal colours.
// A blank shows only its background, so the foreground is checked only where
// a glyph stands.
const std::vector<Span> kColours[26] = {
    {},
    /* 1 */ {{6, 71, 14, 5}, {72, 75, 14, 0}},
    /* 2 */ {{1, 5, 14, 0}, {6, 41, 14, 5}, {42, 71, 15, 5}, {72, 75, 15, 0}},
    /* 3 */ {{1, 5, 15, 0}, {6, 42, 14, 5}, {43, 71, 7, 5}, {72, 75, 7, 0}},
    /* 4 */ {{1, 5, 7, 0}, {6, 71, 14, 5}, {72, 75, 14, 0}},
    /* 5 */ {{1, 5, 14, 0}, {6, 71, 7, 4}},
    /* 6 */ {{6, 10, 10, 4}, {11, 32, 11, 4}, {33, 36, 10, 4}, {37, 71, 7, 4}},
    /* 7 */ {{6, 71, 7, 4}},
    /* 8 */ {{6, 71, 7, 4}},
    /* 9 */ {{6, 71, 7, 4}},
    /* 10 */ {{6, 71, 7, 4}},
    /* 11 */ {{6, 71, 7, 4}},
    /* 12 */ {{1, 5, 7, 0}, {6, 71, 0, 7}},
};

class TitleScreenTest : public StageTest {
 protected:
  void SetUp() override {
    StageTest::SetUp();
    draw_screen();
    reset_window();
    begin_banner();
  }
};

TEST_F(TitleScreenTest, Texts) {
  // Strings count from 0 and columns from 1, so offset 41 is column 42, where the second span of
  // row 2 begins.
  EXPECT_EQ(row(2).substr(41), "Top Message'ers Statistics");
  EXPECT_EQ(row(3).substr(42), "Compiled on July 18, 1994");
  EXPECT_EQ(row(6), "      --- Penscores v.020a Begin ---");
  for (int r : {5, 7, 8, 9, 10, 11}) EXPECT_EQ(row(r), "") << r;
  // Taken untrimmed, unlike row(), because the blank that closes the credit matters; offset 5 and
  // length 66 cover columns 6 to 71.
  const std::string credit = screen_row_text(console_screen(), 12).substr(5, 66);
  EXPECT_EQ(credit.substr(0, 28), " Penscores v.020a (beta) by ");
  EXPECT_EQ(credit.back(), ' ');
  EXPECT_NE(credit[64], ' ');
  for (int r = 13; r <= 25; ++r) EXPECT_EQ(row(r), "") << r;
}

TEST_F(TitleScreenTest, LogoSpellsWithBoxCharactersOnly) {
  const std::string allowed = std::string(" ") + "\xDA\xBF\xC0\xD9\xB3\xC4\xC3\xB4\xC1\xFE";
  for (int r = 1; r <= 4; ++r) {
    std::string text = screen_row_text(console_screen(), r);
    EXPECT_EQ(text.substr(5, 4), "    ");
    std::string logo = text.substr(9, 30);
    EXPECT_EQ(logo.find_first_not_of(allowed), std::string::npos) << r;
    EXPECT_NE(logo.find_first_not_of(' '), std::string::npos) << r;
  }
  // row() drops trailing blanks, so a size of 39 means the last glyph stands in column 39.
  EXPECT_EQ(row(1).size(), 39u);  // the logo's last column is drawn on every row
}

TEST_F(TitleScreenTest, ColoursOfEveryVisibleCell) {
  const Screen& s = console_screen();
  for (int r = 1; r <= 25; ++r) {
    for (int c = 1; c <= 80; ++c) {
      uint8_t fg = N, bg = N;
      // Rows 13 to 25 have no spans and must show the normal colours throughout.
      if (r <= 12)
        for (const Span& span : kColours[r])
          if (c >= span.from && c <= span.to) fg = span.fg, bg = span.bg;
      const Cell& cell = s.cells[r - 1][c - 1];
      if (cell.ch != ' ') {
        // ASSERT stops at the first wrong cell, so one shifted row doesn't report hundreds of
        // failures.
        ASSERT_EQ(cell.fg, fg) << "row " << r << " column " << c;
      }
      ASSERT_EQ(cell.bg, bg) << "row " << r << " column " << c;
    }
  }
}

TEST_F(TitleScreenTest, OutputContinuesInTheWindow) {
  const Screen& s = console_screen();
  EXPECT_EQ(s.left, 6);
  EXPECT_EQ(s.top, 5);
  EXPECT_EQ(s.right, 71);
  EXPECT_EQ(s.bottom, 11);
  EXPECT_EQ(s.x, 6);
  EXPECT_EQ(s.y, 8);
  EXPECT_EQ(s.fg, 7);
  EXPECT_EQ(s.bg, 4);
  // Progress that overflows the window scrolls inside it and spares the rest.
  for (int i = 0; i < 20; ++i)
    cputs(
        "\n\r"
        "a line of progress that is long enough to wrap round the window's edge");
  // The window is 66 columns wide and each line has 70 characters, so every pass wraps as well as
  // starting a new line.
  EXPECT_EQ(row(4).substr(0, 5), "     ");
  EXPECT_EQ(row(12).substr(0, 27), "      Penscores v.020a (bet");
  EXPECT_EQ(screen_row_text(s, 11).substr(71), std::string(9, ' '));
  EXPECT_EQ(presenter_.paused_ms, 0);
}

}  // namespace
