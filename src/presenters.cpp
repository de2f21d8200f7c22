#include "presenters.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "byte_scan.h"

// ---- Code page 437 ---------------------------------------------------------

namespace {

// Unicode code points of the 256 code page 437 glyphs. The control bytes have
// glyphs too, so a byte from a log can never reach the terminal as a control.
constexpr char16_t kCp437[256] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18
    0x20,   0x21,   0x22,   0x23,   0x24,   0x25,   0x26,   0x27,    // 20
    0x28,   0x29,   0x2A,   0x2B,   0x2C,   0x2D,   0x2E,   0x2F,    //
    0x30,   0x31,   0x32,   0x33,   0x34,   0x35,   0x36,   0x37,    // 30
    0x38,   0x39,   0x3A,   0x3B,   0x3C,   0x3D,   0x3E,   0x3F,    //
    0x40,   0x41,   0x42,   0x43,   0x44,   0x45,   0x46,   0x47,    // 40
    0x48,   0x49,   0x4A,   0x4B,   0x4C,   0x4D,   0x4E,   0x4F,    //
    0x50,   0x51,   0x52,   0x53,   0x54,   0x55,   0x56,   0x57,    // 50
    0x58,   0x59,   0x5A,   0x5B,   0x5C,   0x5D,   0x5E,   0x5F,    //
    0x60,   0x61,   0x62,   0x63,   0x64,   0x65,   0x66,   0x67,    // 60
    0x68,   0x69,   0x6A,   0x6B,   0x6C,   0x6D,   0x6E,   0x6F,    //
    0x70,   0x71,   0x72,   0x73,   0x74,   0x75,   0x76,   0x77,    // 70
    0x78,   0x79,   0x7A,   0x7B,   0x7C,   0x7D,   0x7E,   0x2302,  //
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  //
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  //
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  //
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  //
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  //
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  //
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  //
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  //
};

struct GlyphTable {
  char utf8[256][4];
  unsigned char size[256];
  constexpr GlyphTable() : utf8{}, size{} {
    for (int b = 0; b < 256; ++b) {
      unsigned cp = kCp437[b];
      if (cp < 0x80) {
        utf8[b][0] = char(cp), size[b] = 1;
      } else if (cp < 0x800) {
        utf8[b][0] = char(0xC0 | (cp >> 6)), utf8[b][1] = char(0x80 | (cp & 0x3F)), size[b] = 2;
      } else {
        utf8[b][0] = char(0xE0 | (cp >> 12)), utf8[b][1] = char(0x80 | ((cp >> 6) & 0x3F));
        utf8[b][2] = char(0x80 | (cp & 0x3F)), size[b] = 3;
      }
    }
  }
};
constexpr GlyphTable kGlyphs;

void write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // nobody to tell: the screen is the only report channel
    data.remove_prefix(size_t(n));
  }
}

}  // namespace

std::string_view cp437_glyph(unsigned char byte) {
  return std::string_view(kGlyphs.utf8[byte], kGlyphs.size[byte]);
}

std::string cp437(std::string_view utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    unsigned char lead = utf8[i];
    size_t len = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    std::string_view glyph = utf8.substr(i, len);
    char byte = '?';
    if (len == 1) {
      byte = char(lead);
    } else {
      for (int b = 0; b < 256; ++b)
        if (cp437_glyph(b) == glyph) byte = char(b);
    }
    out += byte;
    i += len;
  }
  return out;
}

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
        end_line();
        break;
      case '\r':
        col_ = 0;
        break;
      default:  // backspace
        if (col_ > 0) --col_;
    }
    bytes.remove_prefix(1);
  }
}

void LogPresenter::draw(std::string_view run) {
  const size_t at = line_start_ + col_;
  if (at == out_.size()) {
    out_.append(run);
  } else {
    // The cursor keeps its column across a line feed, as on the screen, so
    // the line may need padding up to it; text under the cursor is overwritten.
    if (at > out_.size()) out_.append(at - out_.size(), ' ');
    out_.replace(at, std::min(run.size(), out_.size() - at), run);
  }
  col_ += run.size();
}

bool LogPresenter::line_has_text() const {
  return out_.find_first_not_of(' ', line_start_) != std::string::npos;
}

void LogPresenter::cleared() {
  if (line_has_text())
    end_line();
  else
    out_.resize(line_start_);
  col_ = 0;
}

void LogPresenter::end_line() {
  // Lines before this one end in a line feed, so the search stops at its start.
  const size_t last = out_.find_last_not_of(' ');
  const bool blank = last == std::string::npos || last < line_start_;
  out_.resize(blank ? line_start_ : last + 1);
  if (!blank || !last_was_blank_) out_ += '\n';
  last_was_blank_ = blank;
  line_start_ = out_.size();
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
    write_all(fd_, utf8_);
    utf8_.clear();  // keeps its room for the next block
  }
}

void LogPresenter::finish() {
  if (line_has_text()) end_line();
  flush();
}

// ---- Terminal presenter ----------------------------------------------------

namespace {

volatile sig_atomic_t caught_signal = 0;

void record_signal(int sig) {
  caught_signal = sig;
}

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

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

TerminalPresenter::TerminalPresenter(int fd, bool colour) : fd_(fd), colour_(colour) {
  struct sigaction sa {};
  sa.sa_handler = record_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a pause must wake up to act on the signal
  for (int sig : kStopSignals) {
    struct sigaction old {};
    sigaction(sig, nullptr, &old);
    if (old.sa_handler != SIG_IGN) sigaction(sig, &sa, nullptr);  // nohup stays in force
  }
}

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
  write_all(fd_, frame(shown_, now, !started_, colour_, rows, cols));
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
  write_all(fd_, out);
}

void TerminalPresenter::act_on_signal() {
  int sig = caught_signal;
  if (sig == 0) return;
  restore();
  // End the way the signal would have ended us, so the caller sees it.
  signal(sig, SIG_DFL);
  raise(sig);
}

void TerminalPresenter::pause(int ms) {
  present();
  act_on_signal();
  struct timespec left = {ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) act_on_signal();
}

void TerminalPresenter::finish() {
  present();
  restore();
  act_on_signal();
}

Presenter& presenter_for_stdout() {
  const char* term = std::getenv("TERM");
  bool dumb = term && std::strcmp(term, "dumb") == 0;
  if (isatty(STDOUT_FILENO) && !dumb) {
    const char* no_colour = std::getenv("NO_COLOR");
    static TerminalPresenter terminal(STDOUT_FILENO, !(no_colour && *no_colour));
    return terminal;
  }
  static LogPresenter log(STDOUT_FILENO);
  return log;
}
