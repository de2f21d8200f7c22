#include "presenters.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "byte_scan.h"
#include "common.h"
#include "cp437.h"
#include "stop_signals.h"

namespace {

// Writes the run's own output. A failure has nobody to tell (the screen is
// the only report channel) and never changes the run's level.
void show(int fd, std::string_view data) {
  (void)write_all(fd, data);
}

}  // namespace

// ---- Log presenter -----------------------------------------------------------

namespace {

// Line feed, carriage return and backspace act; every other byte is drawn.
bool is_control(char c) {
  return c == '\n' || c == '\r' || c == '\b';
}

// The length of the leading run of drawn bytes.
size_t drawn_prefix(std::string_view bytes) {
  size_t i = 0;
  for (;;) {
    i += byte_scan::find_first(bytes.substr(i), byte_scan::low_controls);
    if (i == bytes.size() || is_control(bytes[i])) return i;
    ++i;
  }
}

// Bytes that the log cannot copy as they are: all but printable ASCII and
// the line feeds between lines.
uint64_t needs_glyph(uint64_t w) {
  using namespace byte_scan;
  return (below(w, 0x20) & ~equal(w, '\n')) | above_ascii(w);
}

}  // namespace

void LogPresenter::wrote(std::string_view bytes) {
  while (!bytes.empty()) {
    if (size_t run = is_control(bytes[0]) ? 0 : drawn_prefix(bytes)) {
      draw(bytes.substr(0, run));
      bytes.remove_prefix(run);
      continue;
    }
    switch (bytes[0]) {
      case '\n':
        // A row filled to its edge put the cursor on a new row of its own.
        if (row_start_ > 0 && col_ == row_start_ && rest_of_row_blank()) {
          col_ = 0;
          end_line();
        }
        col_ -= row_start_;  // the column on the screen's row is kept
        end_line();
        break;
      case '\r':
        col_ = row_start_;
        break;
      default:  // backspace: never past the start of the screen's row
        if (col_ > row_start_) --col_;
    }
    bytes.remove_prefix(1);
  }
}

// Inlined: it runs for nearly every notice of a run.
[[gnu::always_inline]] inline void LogPresenter::put(std::string_view text) {
  const size_t at = line_start_ + col_;
  if (at == out_.size()) {
    out_.append(text);
  } else {
    // The cursor keeps its column across a line feed, as on the screen, so
    // the line may need padding up to it; text under the cursor is overwritten.
    if (at > out_.size()) out_.append(at - out_.size(), ' ');
    out_.replace(at, std::min(text.size(), out_.size() - at), text);
  }
  col_ += text.size();
}

void LogPresenter::window_set(int columns) {
  width_ = size_t(columns);
  col_ = row_start_ = 0;
}

void LogPresenter::draw(std::string_view run) {
  // Text written where the screen's row was erased back to its start, after
  // a wrap, goes on a line of its own, as the row it replaces stood.
  if (row_start_ > 0 && col_ == row_start_ && rest_of_row_blank()) {
    out_.resize(line_start_ + row_start_);
    col_ -= row_start_;
    end_line();
  }
  // A line goes on past the window's edge, so that a message stays one
  // line of the log; the screen's rows are counted for the backspaces.
  while (col_ - row_start_ + run.size() >= width_) {
    const size_t part = width_ - (col_ - row_start_);
    put(run.substr(0, part));
    run.remove_prefix(part);
    row_start_ = col_;
  }
  put(run);
}

bool LogPresenter::rest_of_row_blank() const {
  return out_.find_first_not_of(' ', line_start_ + row_start_) == std::string::npos;
}

bool LogPresenter::line_has_text() const {
  return out_.find_first_not_of(' ', line_start_) != std::string::npos;
}

void LogPresenter::cleared() {
  if (line_has_text())
    end_line();
  else
    out_.resize(line_start_);
  col_ = row_start_ = 0;
}

void LogPresenter::end_line() {
  // Lines before this one end in a line feed, so the search stops at its start.
  const size_t last = out_.find_last_not_of(' ');
  const bool blank = last == std::string::npos || last < line_start_;
  out_.resize(blank ? line_start_ : last + 1);
  if (!blank || !last_was_blank_) out_ += '\n';
  last_was_blank_ = blank;
  line_start_ = out_.size();
  row_start_ = 0;
  if (line_start_ >= kFlushSize) flush();
}

void LogPresenter::flush() {
  // The finished lines, code page 437 turned into UTF-8.
  std::string& utf8 = fd_ < 0 ? text_ : utf8_;
  std::string_view done(out_.data(), line_start_);
  while (!done.empty()) {
    const size_t run = byte_scan::find_first(done, needs_glyph);
    utf8.append(done.substr(0, run));
    if (run == done.size()) break;
    utf8 += cp437_glyph(static_cast<unsigned char>(done[run]));
    done.remove_prefix(run + 1);
  }
  out_.erase(0, line_start_);
  line_start_ = 0;
  if (fd_ >= 0) {
    show(fd_, utf8_);
    utf8_.clear();  // keeps its room for the next block
  }
}

void LogPresenter::finish() {
  if (line_has_text()) end_line();
  flush();
}

// ---- Terminal presenter ----------------------------------------------------

namespace {

constexpr std::string_view kHideCursor = "\x1b[?25l";
constexpr std::string_view kShowCursor = "\x1b[?25h";
constexpr std::string_view kWrapOff = "\x1b[?7l";
constexpr std::string_view kWrapOn = "\x1b[?7h";
constexpr std::string_view kResetColours = "\x1b[0m";
constexpr std::string_view kClearAll = "\x1b[H\x1b[2J";

// The console numbers colours blue-first, ANSI red-first.
constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

std::string sgr(uint8_t fg, uint8_t bg) {
  std::string s = "\x1b[";
  s += fg == kNormalColour ? "39" : std::to_string((fg < 8 ? 30 : 90) + kAnsiColour[fg & 7]);
  s += ';';
  s += bg == kNormalColour ? "49" : std::to_string(40 + kAnsiColour[bg & 7]);
  s += 'm';
  return s;
}

std::string move_to(int row, int col) {
  return "\x1b[" + std::to_string(row) + ';' + std::to_string(col) + 'H';
}

int last_used_row(const Screen& s) {
  for (int row = kScreenRows; row >= 1; --row)
    for (const Cell& cell : s.cells[row - 1])
      if (!(cell == Cell{})) return row;
  return 0;
}

}  // namespace

TerminalPresenter::TerminalPresenter(int fd, bool colour) : fd_(fd), colour_(colour) {}

TerminalPresenter::~TerminalPresenter() {
  restore();
}

std::string TerminalPresenter::frame(const Screen& shown, const Screen& wanted, bool first,
                                     bool colour, int term_rows, int term_cols) {
  std::string out;
  if (first) {
    out += kHideCursor;
    out += kWrapOff;
    out += kResetColours;
    out += kClearAll;
  }
  int at_row = 0, at_col = 0;  // unknown
  bool sgr_known = false;
  uint8_t fg = 0, bg = 0;
  for (int row = 1; row <= kScreenRows && row <= term_rows; ++row) {
    for (int col = 1; col <= kScreenCols && col <= term_cols; ++col) {
      Cell want = wanted.cells[row - 1][col - 1];
      if (!colour) want.fg = want.bg = kNormalColour;
      Cell have = first ? Cell{} : shown.cells[row - 1][col - 1];
      if (!colour) have.fg = have.bg = kNormalColour;
      if (want == have) continue;
      if (row != at_row || col != at_col) out += move_to(row, col);
      if (!sgr_known || want.fg != fg || want.bg != bg) {
        out += sgr(want.fg, want.bg);
        fg = want.fg, bg = want.bg, sgr_known = true;
      }
      out += cp437_glyph(want.ch);
      at_row = row, at_col = col + 1;
    }
  }
  return out;
}

void TerminalPresenter::present() {
  if (restored_) return;
  struct winsize ws {};
  int rows = kScreenRows, cols = kScreenCols;
  if (ioctl(fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0)
    rows = ws.ws_row, cols = ws.ws_col;
  const Screen& now = console_screen();
  show(fd_, frame(shown_, now, !started_, colour_, rows, cols));
  started_ = true;
  shown_ = now;
}

void TerminalPresenter::restore() {
  if (restored_ || !started_) return;
  restored_ = true;
  std::string out(kResetColours);
  out += kWrapOn;
  out += kShowCursor;
  int row = last_used_row(shown_) + 1;
  out += move_to(row > kScreenRows ? kScreenRows : row, 1);
  show(fd_, out);
}

void TerminalPresenter::pause(int ms) {
  present();
  // A stop signal cuts the pause short; the console then ends the run.
  struct timespec left = {ms / 1000, (ms % 1000) * 1000000L};
  while (!stop_signal() && nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

void TerminalPresenter::finish() {
  present();
  restore();
}

Presentation presentation_for(bool stdout_is_terminal, const char* term, const char* no_colour) {
  if (!stdout_is_terminal || (term && std::strcmp(term, "dumb") == 0)) return Presentation::kLog;
  return no_colour && *no_colour ? Presentation::kPlainTerminal : Presentation::kColourTerminal;
}

Presenter& presenter_for_stdout() {
  const Presentation how =
      presentation_for(isatty(STDOUT_FILENO), std::getenv("TERM"), std::getenv("NO_COLOR"));
  if (how == Presentation::kLog) {
    static LogPresenter log(STDOUT_FILENO);
    return log;
  }
  static TerminalPresenter terminal(STDOUT_FILENO, how == Presentation::kColourTerminal);
  return terminal;
}
