// The terminal presenter (ANSI colours, changed cells sent at each pause),
// the log presenter with its lane, and the silent one.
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

}  // namespace

LogPresenter::LogPresenter(int fd) : fd_(fd) {
  // A flush's worth of lines and a lane's room: a run's log grows no
  // further unless one line is longer than that.
  capacity_ = kFlushSize + 4 * kLaneRoom;
  buffer_ = std::make_unique_for_overwrite<char[]>(capacity_);
  lane_.open = true;
  lane_.line = lane_.end = buffer_.get();
  lane_.last_line = buffer_.get() + kFlushSize;
  lane_.width = kScreenCols;
}

char* LogPresenter::room(size_t n) {
  if (capacity_ - size() < n + kLaneRoom) {
    const size_t size = this->size(), line = line_start();
    capacity_ = std::max(2 * capacity_, size + n + kLaneRoom);
    auto bytes = std::make_unique_for_overwrite<char[]>(capacity_);
    std::copy(buffer_.get(), buffer_.get() + size, bytes.get());
    buffer_ = std::move(bytes);
    lane_.line = buffer_.get() + line;
    lane_.end = buffer_.get() + size;
    lane_.last_line = buffer_.get() + kFlushSize;
  }
  return lane_.end;
}

void LogPresenter::append(std::string_view bytes) {
  std::copy(bytes.begin(), bytes.end(), room(bytes.size()));
  lane_.end += bytes.size();
}

void LogPresenter::wrote(std::string_view bytes) {
  write(bytes);
  lane_.settle();
}

void LogPresenter::write(std::string_view bytes) {
  while (!bytes.empty()) {
    if (!lane_.open && line_.empty() && col_ == 0) {
      lane_.open = true;  // a line begun at its start, as plain as any
      lane_.columns = 0;
    }
    if (lane_.open) {
      bytes.remove_prefix(write_plain(bytes));
      if (bytes.empty()) return;
      to_screen_line();
    }
    bytes.remove_prefix(write_screen(bytes));
  }
}

size_t LogPresenter::write_plain(std::string_view bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    if (bytes[i] == '\n') {
      if (i + 1 == bytes.size() || bytes[i + 1] != '\r') return i;  // the column stays
      end_plain_line();
      i += 2;
      continue;
    }
    // Drawn bytes, while the row has room: one more would wrap it.
    const std::string_view fits = bytes.substr(i, lane_.width - 1 - lane_.columns);
    const size_t run = byte_scan::copy_printable(room(fits.size() + 16), fits);
    lane_.end += run;
    lane_.columns += run;
    i += run;
    if (run == fits.size()) {
      if (i < bytes.size() && bytes[i] != '\n') return i;  // the row is full
      continue;
    }
    // A NUL's glyph is a blank, which a line's end would trim: the screen
    // line keeps it as the byte it is.
    const char c = bytes[i];
    if (c == '\n') continue;
    if (is_control(c) || c == '\0') return i;
    append(cp437_glyph(static_cast<unsigned char>(c)));
    ++lane_.columns;
    ++i;
  }
  return i;
}

size_t LogPresenter::trimmed_plain_end() const {
  size_t end = size();
  while (end > line_start() && buffer_[end - 1] == ' ') --end;
  return end;
}

void LogPresenter::end_plain_line() {
  const size_t end = trimmed_plain_end();
  resize(end);
  line_ended(end == line_start());
  lane_.columns = 0;
}

void LogPresenter::to_screen_line() {
  // Every byte of a plain line comes back as it was drawn: only NUL shares
  // its glyph with another byte, and a plain line holds none.
  line_ = cp437(std::string_view(lane_.line, size_t(lane_.end - lane_.line)));
  resize(line_start());
  col_ = lane_.columns;
  row_start_ = 0;
  lane_.open = false;
}

size_t LogPresenter::write_screen(std::string_view bytes) {
  if (size_t run = is_control(bytes[0]) ? 0 : drawn_prefix(bytes)) {
    draw(bytes.substr(0, run));
    return run;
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
  return 1;
}

void LogPresenter::put(std::string_view text) {
  if (col_ == line_.size()) {
    line_.append(text);
  } else {
    // The cursor keeps its column across a line feed, as on the screen, so
    // the line may need padding up to it; text under the cursor is overwritten.
    if (col_ > line_.size()) line_.append(col_ - line_.size(), ' ');
    line_.replace(col_, std::min(text.size(), line_.size() - col_), text);
  }
  col_ += text.size();
}

void LogPresenter::window_set(int columns) {
  lane_.width = size_t(columns);
  // Unless the line is empty, the cursor is where it was.
  if (!lane_.open || lane_.end != lane_.line) {
    if (lane_.open) to_screen_line();
    col_ = row_start_ = 0;
  }
  lane_.settle();
}

void LogPresenter::draw(std::string_view run) {
  // Text written where the screen's row was erased back to its start, after
  // a wrap, goes on a line of its own, as the row it replaces stood.
  if (row_start_ > 0 && col_ == row_start_ && rest_of_row_blank()) {
    line_.resize(row_start_);
    col_ -= row_start_;
    end_line();
  }
  // A line goes on past the window's edge, so that a message stays one
  // line of the log; the screen's rows are counted for the backspaces.
  while (col_ - row_start_ + run.size() >= lane_.width) {
    const size_t part = lane_.width - (col_ - row_start_);
    put(run.substr(0, part));
    run.remove_prefix(part);
    row_start_ = col_;
  }
  put(run);
}

bool LogPresenter::rest_of_row_blank() const {
  return line_.find_first_not_of(' ', row_start_) == std::string::npos;
}

bool LogPresenter::line_has_text() const {
  return line_.find_first_not_of(' ') != std::string::npos;
}

void LogPresenter::cleared() {
  if (lane_.open) {
    if (trimmed_plain_end() > line_start()) end_plain_line();
    resize(line_start());
    lane_.columns = 0;
  } else {
    if (line_has_text()) end_line();
    line_.clear();
    col_ = row_start_ = 0;
  }
  lane_.settle();
}

void LogPresenter::end_line() {
  const size_t last = line_.find_last_not_of(' ');
  const bool blank = last == std::string::npos;
  // Code page 437 as UTF-8: printable ASCII is its own.
  for (std::string_view text(line_.data(), blank ? 0 : last + 1); !text.empty();) {
    const size_t run = byte_scan::copy_printable(room(text.size() + 16), text);
    lane_.end += run;
    if (run == text.size()) break;
    append(cp437_glyph(static_cast<unsigned char>(text[run])));
    text.remove_prefix(run + 1);
  }
  line_.clear();
  row_start_ = 0;
  line_ended(blank);
}

void LogPresenter::line_ended(bool blank) {
  if (!blank || !lane_.last_was_blank) append("\n");
  lane_.last_was_blank = blank;
  lane_.line = lane_.end;
  if (line_start() >= kFlushSize) flush();
}

void LogPresenter::flush() {
  // The finished lines; the plain line goes on at the start of the output.
  const std::string_view done(buffer_.get(), line_start());
  if (fd_ < 0)
    text_.append(done);
  else
    show(fd_, done);
  std::copy(lane_.line, lane_.end, buffer_.get());
  lane_.end -= done.size();
  lane_.line = buffer_.get();
}

void LogPresenter::finish() {
  if (lane_.open && trimmed_plain_end() > line_start()) end_plain_line();
  if (!lane_.open && line_has_text()) end_line();
  flush();
  lane_.settle();
}

void LogPresenter::show_now() {
  flush();
  lane_.settle();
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
