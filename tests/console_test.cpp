/*
 * Checks what the console makes of the bytes written to it, on the screen it models and in the
 * log. The first tests write fixed texts and read back rows, cells and the cursor. The last two
 * draw their input from numbered seeds: one holds the log against the screen, the other holds the
 * log of a presenter with a lane against that of one without. The window, the colours, the cursor
 * and the presenter in use belong to one shared console, so tests and cases reset it before they
 * write.
 */
#include "console.h"

#include <gtest/gtest.h>

#include <cstring>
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
    // The mode comes first: it brings back the whole-screen window and the normal colours, and
    // clrscr blanks just the current window in the current colours.
    textmode(kColour80);
    clrscr();
  }
  // Row first, then column, both from 1, whereas window() takes the column before the row.
  const Cell& cell(int r, int c) { return console_screen().cells[r - 1][c - 1]; }
};

TEST_F(ConsoleTest, WritingRulesInsideAWindow) {
  struct Case {
    const char* what;
    const char* text;
    const char* rows[3];  // rows 5 to 7 of the screen, window columns 11 to 15
    // The cursor is counted from the screen's corner, not the window's: after "ab" in a window
    // that starts at column 11, x is 13.
    int x, y;             // cursor afterwards
  };
  // A character in the last column wraps the cursor at once. So "abcde" already leaves it on row
  // 6, the line feed after it goes on to row 7, and row 6 stays empty.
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
  // The text colour comes before the background: yellow is 14 and red is 4.
  EXPECT_EQ(cell(2, 2), (Cell{'Z', 14, 4}));
  EXPECT_EQ(cell(3, 4), (Cell{' ', 14, 4}));
  EXPECT_EQ(cell(1, 1), Cell{});  // outside the window: untouched

  // Columns 0 and 81 both lie outside 1 to 80. The call is ignored, not trimmed to fit, so the
  // left edge stays at 2.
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
  // From row 1, 24 line feeds reach row 25 without a scroll. The eightieth x then fills the last
  // cell, which scrolls the screen at once: the x's move to row 24 and "top" is gone.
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
  // The presenter adds the delays up: 50 and 1500 make 1550.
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
          // Six line feeds at most, to leave rows of the 25 for the wraps: a row scrolled off the
          // screen would still be in the log, and the two would differ. Past six, this piece adds
          // nothing.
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
      // Window columns 6 to 71 are offsets 5 to 70 of the row, 66 characters.
      std::string row = screen_row_text(screen, y).substr(5, 66);
      // On a blank row find_last_not_of gives npos, and npos + 1 is 0, so the whole row is erased.
      row.erase(row.find_last_not_of(' ') + 1);
      if (y == screen.y && row.empty()) break;  // the cursor's row, still blank
      rows.push_back(row);
    }
    // Starting as if after a blank line drops the leading blanks, and a run of blanks leaves one:
    // "", "a", "", "", "b" gives "a", "", "b". Both sides go through it, so they are held to one
    // form.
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
      // The body runs once even for an empty line, so that a blank line in the log still counts as
      // a row. A line of 150 characters gives pieces of 66, 66 and 18.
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

// Where nobody watches, the usual notices go into the log through the lane;
// the log must be what the writing rules make of the same bytes. Random runs
// of notices, names, glyphs, blanks, wraps, backspaces, clears and windows,
// some of them long enough to flush, give one log through the lane and
// through a presenter that takes every byte itself.
TEST_F(ConsoleTest, TheLaneWritesWhatTheWritingRulesMake) {
  // With no lane to offer, this presenter gets every byte through the writing rules, which makes
  // its log the one to compare with.
  class WithoutLane : public LogPresenter {
   public:
    WithoutLane() : LogPresenter(-1) {}
    LogLane* lane() override { return nullptr; }
  };
  static constexpr FixedLine kCaller("\n\r \xFE ");
  static constexpr FixedLine<sizeof "\n\r   ...wrote 1 message.", 32> kWrote(
      "\n\r   ...wrote 1 message.");
  // Wider than the working window: it wraps there.
  static constexpr FixedLine kLong(
      "\n\r   ...a notice of seventy-two characters, wider than the working window");
  enum Kind {
    kWrite,
    kCallerLine,
    kCallerAndText,
    kWroteLine,
    kLongLine,
    kPrintable,
    kPrintableArray,
    kClear,
    kWindow,
    kNarrowWindow,
    kWholeScreen
  };
  struct Op {
    Kind kind;
    std::string text;
  };
  // Draws `n` characters from blank to tilde. Unless `printable_only` is set, about one in eight
  // is swapped for a draw from `odd`. Line feeds, returns and backspaces are not in that list:
  // they come from the control runs and the notices.
  auto drawn = [](std::mt19937& random, int n, bool printable_only) {
    std::string text;
    for (int i = 0; i < n; ++i) {
      char c = char(' ' + random() % 95);
      if (!printable_only && random() % 8 == 0) {
        const char odd[] = {'\0', '\x01', '\t', '\x1B', '\x7F', '\x80', '\xFE', '\xFF', ' '};
        c = odd[random() % sizeof odd];
      }
      text += c;
    }
    return text;
  };
  for (unsigned seed = 1; seed <= 400; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    // The whole list is drawn before anything is written, so both presenters replay the same
    // operations.
    std::vector<Op> ops;
    // Every fiftieth seed, 8 of the 400, runs 6000 operations, long enough to make the log flush
    // on the way.
    const int count = seed % 50 == 0 ? 6000 : 60;
    for (int i = 0; i < count; ++i) {
      switch (random() % 12) {
        case 0:
          // The same kind of line goes out in two ways, as one call or as a notice followed by its
          // text.
          if (random() % 2) {
            ops.push_back({kCallerAndText, drawn(random, int(random() % 40), true)});
          } else {
            ops.push_back({kCallerLine, {}});
            ops.push_back({kPrintable, drawn(random, int(random() % 40), true)});
          }
          break;
        case 1:
        case 2:
          ops.push_back({kWroteLine, {}});
          break;
        case 3:
          ops.push_back({kLongLine, {}});
          break;
        case 4:
          ops.push_back({random() % 2 ? kPrintable : kPrintableArray,
                         drawn(random, int(random() % 90), true)});
          break;
        case 5:
          // Half of these are clears, a quarter the working window, and an eighth each the narrow
          // window and the whole screen.
          ops.push_back({random() % 2   ? kClear
                         : random() % 2 ? kWindow
                         : random() % 2 ? kNarrowWindow
                                        : kWholeScreen,
                         {}});
          break;
        case 6: {
          const char controls[] = {'\n', '\r', '\b'};
          ops.push_back({kWrite, std::string(1 + random() % 3, controls[random() % 3])});
          break;
        }
        default:
          ops.push_back({kWrite, (random() % 3 ? "\n\r" : "") +
                                     drawn(random, int(random() % 70), random() % 2)});
      }
    }
    // Plays `ops` to `presenter` and returns its log. The mode is set first because the run before
    // may have left another window behind.
    auto log_of = [&](LogPresenter& presenter) {
      console_use(&presenter);
      textmode(kColour80);
      for (const Op& op : ops) {
        switch (op.kind) {
          case kWrite:
            console_write(op.text);
            break;
          case kCallerLine:
            console_line(kCaller);
            break;
          case kCallerAndText: {
            // The text drawn for this kind has at most 39 characters, so 48 hold it. The bytes
            // after it are unset, and the size passed along marks where it ends.
            char text[48];
            std::memcpy(text, op.text.data(), op.text.size());
            console_line_and_text(kCaller, kLightGray, text, op.text.size());
            break;
          }
          case kWroteLine:
            console_line(kWrote);
            break;
          case kLongLine:
            console_line(kLong);
            break;
          case kPrintable:
            console_write_printable(op.text);
            break;
          case kPrintableArray: {
            // Room for the 89 characters a printable text can have; a longer draw above needs a
            // larger array here.
            char text[96];
            std::memcpy(text, op.text.data(), op.text.size());
            console_write_printable(text, op.text.size());
            break;
          }
          case kClear:
            clrscr();
            break;
          case kWindow:
            window(6, 5, 71, 11);
            break;
          case kNarrowWindow:  // narrower than the wrote line
            // Columns 30 to 50 are 21 wide, and the wrote notice has 22 characters after its line
            // feed and return, so it wraps by one.
            window(30, 5, 50, 11);
            break;
          case kWholeScreen:
            textmode(kColour80);
        }
      }
      presenter.finish();
      // The presenters live for one seed, so the console must let go of each before it is
      // destroyed.
      console_use(nullptr);
      return presenter.text();
    };
    LogPresenter with_lane(-1);
    WithoutLane without_lane;
    // The two calls may be made in either order, which is why each run sets the console up for
    // itself.
    ASSERT_EQ(log_of(with_lane), log_of(without_lane));
  }
}

}  // namespace
