// The text console: a virtual 80x25 screen of code page 437 cells that the
// eight console operations change, and the presenters that show it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

constexpr int kScreenCols = 80;
constexpr int kScreenRows = 25;

// The 16 text-console colours, by their console numbers.
enum Colour : uint8_t {
  kBlack,
  kBlue,
  kGreen,
  kCyan,
  kRed,
  kMagenta,
  kBrown,
  kLightGray,
  kDarkGray,
  kLightBlue,
  kLightGreen,
  kLightCyan,
  kLightRed,
  kLightMagenta,
  kYellow,
  kWhite,
};

// Stands for "the colours in force when the program started": the terminal's
// own default colours, which may be neither light gray nor black.
constexpr uint8_t kNormalColour = 0xFF;

struct Cell {
  uint8_t ch = ' ';
  uint8_t fg = kNormalColour;
  uint8_t bg = kNormalColour;
  bool operator==(const Cell&) const = default;
};

// Window corners and cursor are 1-based screen coordinates, inclusive.
struct Screen {
  Cell cells[kScreenRows][kScreenCols];
  int left = 1, top = 1, right = kScreenCols, bottom = kScreenRows;
  int x = 1, y = 1;
  uint8_t fg = kNormalColour, bg = kNormalColour;
};

// Shows the screen model to somebody, or to nobody. The operations tell the
// presenter what they did; the presenter decides what reaches standard output
// and whether a pause really takes time.
class Presenter {
 public:
  virtual ~Presenter() = default;
  // False when the presenter never looks at the screen model, so the
  // operations may leave it be; the byte stream still arrives through wrote().
  virtual bool needs_screen() const { return true; }
  virtual void wrote(std::string_view /*bytes*/) {}
  virtual void cleared() {}
  // The window is now `columns` wide and the cursor at its left column.
  virtual void window_set(int /*columns*/) {}
  virtual void pause(int /*ms*/) {}
  // What was written so far reaches the reader now: the run is about to wait.
  virtual void show_now() {}
  virtual void finish() {}
};

// The text modes the console knows: only the 80x25 colour screen.
enum TextMode { kColour80 = 3 };

// The eight operations, acting on the one console.
void textmode(TextMode mode);
void clrscr();
void window(int left, int top, int right, int bottom);
void textcolor(int colour);
void textbackground(int colour);
void cputs(const char* text);
void cprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void delay(int ms);

// Writes bytes by the writing rules; cputs and cprintf come through here.
void console_write(std::string_view bytes);

// The console's model and its presenter. console_use does not own the presenter.
Screen& console_screen();
void console_use(Presenter* presenter);
Presenter& console_presenter();
// Resets the model to a blank screen in the normal colours.
void console_reset();

// Text of screen row `row` (1-based), cells as raw code page 437 bytes,
// trailing blanks kept; for tests.
std::string screen_row_text(const Screen& s, int row);
