// The console's screen model and its eight operations, each by the writing
// rules: line feed, carriage return, backspace, wrap, scroll, clip.
#include "console.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "stop_signals.h"

namespace console_internals {
// The one model that the operations here and the inline ones in console.h share. Its coordinates
// count from 1 and `cells` from 0, hence the "- 1" at each access.
Screen screen;
LogLane idle_lane;  // for a presenter without a lane: never open
LogLane* lane = &idle_lane;
int pauses = 1;
}  // namespace console_internals

namespace {

using console_internals::screen;
Presenter silent;
Presenter* presenter = &silent;
// Set only by console_use, so a presenter whose answer changes later must be installed again.
bool screen_needed = true;  // the presenter's needs_screen(), asked once

// Takes the colours now in force, so clearing and scrolling fill with the current background.
Cell blank() {
  return Cell{' ', screen.fg, screen.bg};
}

// Rows are copied from the top down, so each is read before it is overwritten. A window one row
// high skips the loop and is just blanked.
void scroll_window_up() {
  const size_t width = size_t(screen.right - screen.left + 1);
  for (int row = screen.top; row < screen.bottom; ++row)
    std::memcpy(&screen.cells[row - 1][screen.left - 1], &screen.cells[row][screen.left - 1],
                width * sizeof(Cell));
  std::fill_n(&screen.cells[screen.bottom - 1][screen.left - 1], width, blank());
}

void line_feed() {
  if (screen.y < screen.bottom)
    ++screen.y;
  else
    scroll_window_up();
}

// A line feed keeps the column, which is why lines are written with "\n\r". The wrap comes at
// once: in an 80-column window the 80th character already moves the cursor to the next row,
// scrolling if that was the last.
void write_byte(uint8_t byte) {
  switch (byte) {
    case '\n':
      line_feed();
      return;
    case '\r':
      screen.x = screen.left;
      return;
    case '\b':
      if (screen.x > screen.left) --screen.x;
      return;
    default:
      screen.cells[screen.y - 1][screen.x - 1] = Cell{byte, screen.fg, screen.bg};
      if (++screen.x > screen.right) {
        screen.x = screen.left;
        line_feed();
      }
  }
}

}  // namespace

void console_reset() {
  screen = Screen{};
}
Screen& console_screen() {
  return screen;
}
// A null `p` selects the silent presenter. The presenter must outlive its use here, as only
// pointers to it and its lane are kept.
void console_use(Presenter* p) {
  presenter = p ? p : &silent;
  screen_needed = presenter->needs_screen();
  console_internals::pauses = presenter->takes_pauses();
  LogLane* lane = presenter->lane();
  console_internals::lane = lane ? lane : &console_internals::idle_lane;
}
Presenter& console_presenter() {
  return *presenter;
}

// Resets window, colours and cursor but leaves the cells as they are; clrscr blanks them.
void textmode(TextMode /*mode*/) {
  screen.left = 1, screen.top = 1, screen.right = kScreenCols, screen.bottom = kScreenRows;
  screen.fg = kNormalColour, screen.bg = kNormalColour;
  screen.x = 1, screen.y = 1;
  presenter->window_set(kScreenCols);
}

void clrscr() {
  for (int row = screen.top; row <= screen.bottom; ++row)
    for (int col = screen.left; col <= screen.right; ++col)
      screen.cells[row - 1][col - 1] = blank();
  screen.x = screen.left, screen.y = screen.top;
  presenter->cleared();
}

void window(int left, int top, int right, int bottom) {
  // A bad window is ignored whole, which keeps every later cell index inside the array.
  if (left < 1 || top < 1 || right > kScreenCols || bottom > kScreenRows || left > right ||
      top > bottom)
    return;
  screen.left = left, screen.top = top, screen.right = right, screen.bottom = bottom;
  screen.x = left, screen.y = top;
  presenter->window_set(right - left + 1);
}

void console_write(std::string_view bytes) {
  // The model changes first, so a presenter that looks at it in wrote() finds these bytes already
  // drawn.
  if (screen_needed)
    for (char c : bytes) write_byte(static_cast<uint8_t>(c));
  presenter->wrote(bytes);
}

// The console knows "%s", "%d" and "%c" and nothing else; any other "%"
// stands as it is.
void cprintf(const char* format, ...) {
  char text[512];
  size_t n = 0;
  auto put = [&](const char* p, size_t count) {
    // Text past 512 bytes is dropped; `n` never exceeds the buffer, so the subtraction cannot
    // wrap.
    count = std::min(count, sizeof text - n);
    std::memcpy(text + n, p, count);
    n += count;
  };
  va_list args;
  va_start(args, format);
  for (const char* f = format; *f;) {
    const char* pct = std::strchr(f, '%');
    if (!pct) {
      put(f, std::strlen(f));
      break;
    }
    put(f, size_t(pct - f));
    f = pct + 1;
    if (*f == 's') {
      const char* s = va_arg(args, const char*);
      put(s, std::strlen(s));
    } else if (*f == 'c') {
      const char c = static_cast<char>(va_arg(args, int));
      put(&c, 1);
    } else if (*f == 'd') {
      const int value = va_arg(args, int);
      // Negated as unsigned, since -2147483648 has no positive int; with its sign it takes 11 of
      // the 12 digits.
      unsigned magnitude = value < 0 ? 0u - unsigned(value) : unsigned(value);
      char digits[12];
      char* d = digits + sizeof digits;
      do {
        *--d = char('0' + magnitude % 10);
        magnitude /= 10;
      } while (magnitude);
      if (value < 0) *--d = '-';
      put(d, size_t(digits + sizeof digits - d));
    } else {
      put(pct, 1);
      // Skips the `++f` below: the character after the "%" is then read as ordinary text, and a
      // "%" at the very end does not step past the terminating zero.
      continue;
    }
    ++f;
  }
  va_end(args);
  console_write(std::string_view(text, n));
}

void console_internals::pause(int ms) {
  // Waits before testing, so a signal that arrives during the pause is seen too.
  presenter->pause(ms);
  // Every file is still as it was at a pause, so a stop signal ends the run here.
  if (int signal = stop_signal()) {
    presenter->finish();
    die_by(signal);
  }
}

std::string screen_row_text(const Screen& s, int row) {
  std::string text;
  for (const Cell& cell : s.cells[row - 1]) text += static_cast<char>(cell.ch);
  return text;
}
