// The title screen, the red working window, the begin banner and the
// reading line a stage leaves for the next to write over.
#include "title_screen.h"

#include <string>

#include "console.h"
#include "cp437.h"

namespace {

// "PENSCORES" in single-line box characters: 30 columns, letters one apart.
const char* const kLogo[4] = {
    "┌─┐ ┌─ ┌─┐ ┌─ ┌─ ┌─┐ ┌─┐ ┌─ ┌─",
    "├─┘ ├─ │ │ └┐ │  │ │ ├─┘ ├─ └┐",
    "│   │  │ │  │ │  │ │ │└┐ │   │",
    "┴   └─ ┴ ┴ ─┘ └─ └─┘ ┴ ┴ └─ ─┘",
};

// Four spaces, the logo, then as many trailing spaces as leave room for the
// band text that follows on its row.
std::string logo_row(int row, int trailing) {
  return "    " + cp437(kLogo[row]) + std::string(size_t(trailing), ' ');
}

void separator() {
  textbackground(kBlack);
  cputs("    \n\r     ");
}

void logo_colours() {
  textbackground(kMagenta);
  textcolor(kYellow);
}

// Exactly 66 columns, the width of the band.
constexpr const char* kTitleCredit =
    " Penscores v.020a (beta) by the Penscore team <pens@core.example> ";
constexpr const char* kBeginBanner = "Penscores v.020a Begin";

}  // namespace

void draw_screen() {
  textmode(kColour80);
  clrscr();
  cputs("     ");

  logo_colours();
  for (char c : logo_row(0, 32)) cprintf("%c", c);
  separator();

  logo_colours();
  cputs(logo_row(1, 2).c_str());
  textcolor(kWhite);
  cputs("Top Message'ers Statistics    ");
  separator();

  logo_colours();
  cputs(logo_row(2, 3).c_str());
  textcolor(kLightGray);
  cputs("Compiled on July 18, 1994    ");
  separator();

  logo_colours();
  cputs(logo_row(3, 32).c_str());
  separator();

  textbackground(kRed);
  textcolor(kLightGray);
  cputs((std::string(66, ' ') + "\n\r").c_str());

  textbackground(kBlack);
  cputs("\n\r\n\r\n\r\n\r\n\r\n\r     ");
  textbackground(kLightGray);
  textcolor(kBlack);
  cputs(kTitleCredit);
  textbackground(kBlack);
  textcolor(kLightGray);
}

void reset_window() {
  window(6, 5, 71, 11);
  textbackground(kRed);
  textcolor(kLightGray);
  clrscr();
  console_internals::screen.reading_line = 0;
}

void show_reading_line(std::string_view line) {
  console_write(line);
  console_internals::screen.reading_line = line.size();
}

void erase_reading_line() {
  const size_t length = console_internals::screen.reading_line;
  if (length == 0) return;
  for (size_t i = 0; i < length + 1; ++i) cputs("\b \b");
  console_internals::screen.reading_line = 0;
}

void show_banner(const char* before, const char* text, const char* after) {
  textcolor(kLightGreen);
  cputs(before);
  cputs(" --- ");
  textcolor(kLightCyan);
  cputs(text);
  textcolor(kLightGreen);
  cputs(" ---");
  cputs(after);
}

void begin_banner() {
  show_banner("\n\r", kBeginBanner, "\n\r\n\r");
  textcolor(kLightGray);
}
