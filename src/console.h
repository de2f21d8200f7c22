// The text console: a virtual 80x25 screen of code page 437 cells, the
// eight console operations that change it, the Presenter interface that
// shows it (presenters.h holds the presenters), and the log lane and fixed
// lines through which a log takes text at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "cp437.h"
#include "stop_signals.h"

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
  // The length of the reading line a stage left where the cursor stands,
  // which the next stage writes its own over (title_screen.h); 0: none.
  size_t reading_line = 0;
};

// Where nobody watches, the log presenter keeps the end of its output in a
// lane, and text that the writing rules would only add to the log goes in
// at once, as the bytes it ends up as: a new line of drawn characters, or
// printable ASCII at the end of the line being written, that fits its row.
// The lane is open only while the line being written is plain (its bytes
// are the log's and the cursor stands after them on its first row); the
// console hands everything else to the presenter.
struct LogLane {
  bool open = false;
  char* line = nullptr;        // the line being written
  char* end = nullptr;         // its end and the log's, with kLaneRoom bytes of room past it
  char* last_line = nullptr;   // a line begins before this, or the presenter flushes first
  size_t columns = 0;          // the line's width on the screen
  size_t width = 0;            // the window's: a line of this many columns wraps
  bool last_was_blank = true;  // the line before was blank, so a blank line now is folded
  // A fixed line may go in while the end stands below this: the lane is
  // open, the line being written ends in a character other than a blank,
  // and the window is wider than kNarrow columns. nullptr otherwise.
  char* fixed_lines_below = nullptr;
  // A fixed line narrower than this fits every window the lane takes one in.
  static constexpr size_t kNarrow = 40;
  // Works out fixed_lines_below after the presenter's own changes.
  void settle() { fixed_lines_below = line_ends_in_text(open && end != line && end[-1] != ' '); }
  // fixed_lines_below for a line that ends in text or not.
  char* line_ends_in_text(bool ends_in_text) const {
    return ends_in_text && width > kNarrow ? last_line : nullptr;
  }
};
constexpr size_t kLaneRoom = 256;  // a row of 80 glyphs of 3 bytes, and more

// Shows the screen model to somebody, or to nobody. The operations tell the
// presenter what they did; the presenter decides what reaches standard output
// and whether a pause really takes time.
class Presenter {
 public:
  virtual ~Presenter() = default;
  // False when the presenter never looks at the screen model, so the
  // operations may leave it be; the byte stream still arrives through wrote().
  virtual bool needs_screen() const { return true; }
  // False when a pause takes no time and counts for nothing.
  virtual bool takes_pauses() const { return true; }
  // The lane into the presenter's output, or nullptr when it has none.
  virtual LogLane* lane() { return nullptr; }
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

// A line that the program writes, known when it is built: "\n\r", then
// drawn characters only. Its UTF-8 for the log is worked out then too, in
// `Room` bytes: as many as three a character, fewer for a line known to
// need fewer.
template <size_t N, size_t Room = 3 * N>
class FixedLine {
 public:
  consteval FixedLine(const char (&text)[N]) {
    if (N < 3 || text[0] != '\n' || text[1] != '\r') throw "a fixed line begins with \\n\\r";
    for (size_t i = 0; i + 1 < N; ++i) screen_[i] = text[i];
    for (size_t i = 2; i + 1 < N; ++i) {
      const char c = text[i];
      if (c == '\n' || c == '\r' || c == '\b' || c == '\0')
        throw "a fixed line holds drawn characters";
      for (char byte : cp437_glyph(static_cast<unsigned char>(c))) {
        if (log_size_ == Room) throw "a fixed line's UTF-8 fits its room";
        log_[log_size_++] = byte;
      }
    }
    ends_in_text_ = log_size_ > 0 && log_[log_size_ - 1] != ' ';
  }
  // What the screen gets: the line as written, code page 437.
  std::string_view screen() const { return {screen_, N - 1}; }
  // What a log gets after the line before: its text as UTF-8.
  std::string_view log() const { return {log_, log_size_}; }
  size_t columns() const { return N - 3; }
  // Its last character is no blank: a fixed line may follow it in the lane.
  bool ends_in_text() const { return ends_in_text_; }
  // Copies the log's bytes, and a few more that are no part of it: a copy of
  // a size fixed when the program is built takes no call.
  void copy_log(char* to) const {
    constexpr size_t kStep = sizeof log_ < 32 ? sizeof log_ : 32;
    std::memcpy(to, log_, kStep);
    if constexpr (sizeof log_ > kStep)
      if (log_size_ > kStep) std::memcpy(to + kStep, log_ + kStep, sizeof log_ - kStep);
  }
  static_assert(Room < kLaneRoom, "a fixed line fits the lane's room");

 private:
  char screen_[N] = {};
  char log_[Room] = {};
  size_t log_size_ = 0;
  bool ends_in_text_ = false;
};

namespace console_internals {
extern Screen screen;
extern LogLane* lane;  // the presenter's, or one never open
extern int pauses;     // the presenter's takes_pauses(): an int, as stop_signal() is
void pause(int ms);
// Puts `line` at the lane's end as a line of its own (the lane's checks
// made): the end of its text. The caller sets the lane's end and columns.
template <size_t N, size_t Room>
inline char* lane_line(LogLane& lane, const FixedLine<N, Room>& line) {
  char* at = lane.end;
  *at++ = '\n';
  line.copy_log(at);
  lane.line = at;
  lane.last_was_blank = false;
  return at + line.log().size();
}
// After `size` bytes of printable text were copied to the lane's end.
inline void lane_took_text(LogLane& lane, size_t size) {
  if (size == 0) return;
  lane.end += size;
  lane.columns += size;
  lane.fixed_lines_below = lane.line_ends_in_text(lane.end[-1] != ' ');
}
}  // namespace console_internals

// The eight operations, acting on the one console. The ones a run calls for
// every notice are inline, so that a notice costs what its log gets.
void textmode(TextMode mode);
void clrscr();
void window(int left, int top, int right, int bottom);
inline void textcolor(int colour) {
  console_internals::screen.fg = static_cast<uint8_t>(colour & 0x0F);
}
inline void textbackground(int colour) {
  console_internals::screen.bg = static_cast<uint8_t>(colour & 0x07);
}
void cprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline void delay(int ms) {
  // One test for both, as nearly every notice ends in a pause.
  if (console_internals::pauses | stop_signal()) console_internals::pause(ms);
}

// Writes bytes by the writing rules; cputs and cprintf come through here.
void console_write(std::string_view bytes);
// Inline, so that a literal's length is known when the program is built.
inline void cputs(const char* text) {
  console_write(text);
}

// Writes `line`: through the lane, when it is open, the line before ends in
// a character other than a blank and the new one fits its row.
template <size_t N, size_t Room>
inline void console_line(const FixedLine<N, Room>& line) {
  LogLane& lane = *console_internals::lane;
  const bool fits = N - 3 < LogLane::kNarrow || line.columns() < lane.width;
  if (lane.end < lane.fixed_lines_below && fits) {
    lane.end = console_internals::lane_line(lane, line);
    lane.columns = line.columns();
    // fixed_lines_below was last_line, and stays so after a line that ends
    // in text.
    if (!line.ends_in_text()) lane.fixed_lines_below = nullptr;
    return;
  }
  console_write(line.screen());
}

// Writes the first `size` bytes of `text`, which are printable ASCII only
// (0x20 to 0x7E): through the lane, when it is open and they fit the row.
// The lane takes the whole array, a copy of a size fixed when the program
// is built, and keeps only those.
template <size_t N>
inline void console_write_printable(const char (&text)[N], size_t size) {
  static_assert(N < kLaneRoom, "the text fits the lane's room");
  LogLane& lane = *console_internals::lane;
  if (lane.open && lane.columns + size < lane.width) {
    std::memcpy(lane.end, text, N);
    console_internals::lane_took_text(lane, size);
    return;
  }
  console_write(std::string_view(text, size));
}
// console_line(line) and textcolor(colour) through the lane, when it can
// take the line and then `size` bytes of printable text (ending in a
// character other than a blank when `ends_in_text`): where those go, which
// the caller fills before any other operation, with at most `Most` bytes
// (those past `size` are no part of the log). nullptr, and nothing done,
// when the lane cannot take them.
template <size_t Most, size_t N, size_t Room>
[[gnu::always_inline]] inline char* console_line_and_room(const FixedLine<N, Room>& line,
                                                          int colour, size_t size,
                                                          bool ends_in_text) {
  static_assert(Room + 1 + Most < kLaneRoom, "the line and the text fit the lane's room");
  LogLane& lane = *console_internals::lane;
  if (!(lane.end < lane.fixed_lines_below && line.columns() + size < lane.width)) return nullptr;
  char* at = console_internals::lane_line(lane, line);
  lane.end = at + size;
  lane.columns = line.columns() + size;
  // fixed_lines_below was last_line, and stays so after text that ends in
  // a character other than a blank.
  if (!(size > 0 ? ends_in_text : line.ends_in_text())) lane.fixed_lines_below = nullptr;
  textcolor(colour);
  return at;
}
// console_line(line), textcolor(colour), then console_write_printable(text,
// size): through the lane at once, when it can take them.
template <size_t N, size_t Room, size_t M>
inline void console_line_and_text(const FixedLine<N, Room>& line, int colour, const char (&text)[M],
                                  size_t size) {
  const bool ends_in_text = size > 0 && text[size - 1] != ' ';
  if (char* at = console_line_and_room<M>(line, colour, size, ends_in_text)) {
    std::memcpy(at, text, M);
    return;
  }
  console_line(line);
  textcolor(colour);
  console_write_printable(text, size);
}

// The same for any text, whose length is not fixed.
inline void console_write_printable(std::string_view text) {
  LogLane& lane = *console_internals::lane;
  if (lane.open && lane.columns + text.size() < lane.width) {
    std::memcpy(lane.end, text.data(), text.size());
    console_internals::lane_took_text(lane, text.size());
    return;
  }
  console_write(text);
}

// The console's model and its presenter. console_use does not own the presenter.
Screen& console_screen();
void console_use(Presenter* presenter);
Presenter& console_presenter();
// Resets the model to a blank screen in the normal colours.
void console_reset();

// Text of screen row `row` (1-based), cells as raw code page 437 bytes,
// trailing blanks kept; for tests.
std::string screen_row_text(const Screen& s, int row);
