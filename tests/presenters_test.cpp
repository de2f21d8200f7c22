// The presenters: the plain log, the terminal's frames, and which of them a
// run gets.
#include "presenters.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(LogPresenterTest, ALogOfLines) {
  struct Case {
    const char* what;
    std::vector<std::string> writes;  // "" stands for a clrscr
    std::string log;
  };
  // The window is 80 columns wide, so 85 x's fill one row and leave 5 on the next. Eight
  // backspaces stop at that second row's start, and `ab` overwrites two of the five, leaving
  // `abxxx` after the 80. In the last case all five are erased, and the new message gets its own
  // line.
  const Case cases[] = {
      {"new line is \\n\\r", {"one\n\rtwo"}, "one\ntwo\n"},
      {"erased text is gone", {"abc\b \b\b \b"}, "a\n"},
      {"overwritten text",
       {" Reading .Ctl file...", "\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b",
        " Reading \"stats\\Penscore.Dat\"..."},
       " Reading \"stats\\Penscore.Dat\"...\n"},
      {"clearing starts a new line", {"one", "", "two"}, "one\ntwo\n"},
      {"trailing blanks trimmed, blank runs folded",
       {"\n\r\n\r a   \n\r\n\r\n\r\n\rb"},
       " a\n\nb\n"},
      {"code page 437 as UTF-8", {" \xFE \x1B"}, " ■ ←\n"},
      {"a line goes on past the window's width: one message, one line",
       {std::string(85, 'x') + "\n\r(" + std::string(90, 'y') + ")!"},
       std::string(85, 'x') + "\n(" + std::string(90, 'y') + ")!\n"},
      {"backspaces erase no more than on the screen: not past the row's start",
       {std::string(85, 'x') + std::string(8, '\b') + "ab"},
       std::string(80, 'x') + "abxxx\n"},
      {"text where a wrapped row was erased stands on a line of its own",
       {std::string(85, 'x') + "\b \b\b \b\b \b\b \b\b \b\b \b", " Reading \"max.log\"..."},
       std::string(80, 'x') + "\n Reading \"max.log\"...\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LogPresenter log(-1);
    for (const std::string& w : c.writes) w.empty() ? log.cleared() : log.wrote(w);
    // Several cases stop mid-line, yet each expected log ends in a newline, so finish() comes
    // before the comparison.
    log.finish();
    EXPECT_EQ(log.text(), c.log);
  }
}

TEST(TerminalFrameTest, SendsOnlyChangedCellsWithTheirColours) {
  Screen shown, wanted;
  // Colours are PC numbers, whose red and blue bits are swapped against the terminal's: 14 is 8 +
  // 6, and 6 becomes 3, hence 93; background 4 becomes 41. B follows A in the same colours, so it
  // needs no escape code. Rows and columns count from 1, which makes cell [24][79] 25;80.
  wanted.cells[0][0] = Cell{'A', 14, 5};
  wanted.cells[0][1] = Cell{'B', 14, 5};
  wanted.cells[24][79] = Cell{0xFE, 15, 4};
  std::string frame = TerminalPresenter::frame(shown, wanted, false, true, 25, 80);
  EXPECT_EQ(frame, "\x1b[1;1H\x1b[93;45mAB\x1b[25;80H\x1b[97;41m■");

  EXPECT_EQ(TerminalPresenter::frame(wanted, wanted, false, true, 25, 80), "");
}

TEST(TerminalFrameTest, FirstFrameClearsAndNormalColoursAreTheDefaults) {
  Screen shown, wanted;
  wanted.cells[1][0] = Cell{'x', kNormalColour, kNormalColour};
  // 7 on 0 isn't the same as the terminal's defaults: it is sent as 37;40, where kNormalColour
  // gives 39;49.
  wanted.cells[1][1] = Cell{' ', 7, 0};
  // For a first frame the setup goes ahead of the cells: hide the cursor, turn off line wrap,
  // reset the colours, clear the screen.
  std::string frame = TerminalPresenter::frame(shown, wanted, true, true, 25, 80);
  EXPECT_EQ(frame, "\x1b[?25l\x1b[?7l\x1b[0m\x1b[H\x1b[2J\x1b[2;1H\x1b[39;49mx\x1b[37;40m ");
}

TEST(TerminalFrameTest, NoColourAndSmallTerminals) {
  Screen shown, wanted;
  wanted.cells[0][0] = Cell{'a', 12, 4};
  // This cell and the next lie in the last column and the last row; a 40x10 terminal has room for
  // neither, which leaves only the `a`.
  wanted.cells[0][79] = Cell{'z', 12, 4};
  wanted.cells[24][0] = Cell{'q', 12, 4};
  EXPECT_EQ(TerminalPresenter::frame(shown, wanted, false, false, 25, 80),
            "\x1b[1;1H\x1b[39;49ma\x1b[1;80Hz\x1b[25;1Hq");
  // A 40x10 terminal shows what fits and nothing wraps.
  EXPECT_EQ(TerminalPresenter::frame(shown, wanted, false, false, 10, 40), "\x1b[1;1H\x1b[39;49ma");
  // A colour-only change is no change without colours.
  Screen recoloured = wanted;
  recoloured.cells[0][0].fg = 2;
  EXPECT_EQ(TerminalPresenter::frame(wanted, recoloured, false, false, 25, 80), "");
}

TEST(PresentationTest, TerminalLogAndColours) {
  struct Case {
    const char* what;
    bool terminal;
    const char* term;
    const char* no_colour;
    Presentation shown;
  };
  // nullptr means the variable isn't set. The log wins whenever the output is no terminal or TERM
  // is dumb; NO_COLOR matters only after that, and only when it isn't empty.
  const Case cases[] = {
      {"a terminal", true, "xterm", nullptr, Presentation::kColourTerminal},
      {"no TERM at all", true, nullptr, nullptr, Presentation::kColourTerminal},
      {"NO_COLOR set", true, "xterm", "1", Presentation::kPlainTerminal},
      {"NO_COLOR empty counts as not set", true, "xterm", "", Presentation::kColourTerminal},
      {"TERM=dumb writes the log", true, "dumb", nullptr, Presentation::kLog},
      {"TERM=dumb and NO_COLOR", true, "dumb", "1", Presentation::kLog},
      {"a pipe or a file", false, "xterm", nullptr, Presentation::kLog},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(presentation_for(c.terminal, c.term, c.no_colour), c.shown);
  }
}

}  // namespace
