// The three ways the console's screen reaches a person: a real terminal, a
// plain-text log for cron and pipes, and nothing at all for tests.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "console.h"

// Tests: no output, no waiting, but the pauses asked for are added up.
class SilentPresenter : public Presenter {
 public:
  void pause(int ms) override { paused_ms += ms; }
  long paused_ms = 0;
};

// Nobody watches: the run becomes a UTF-8 log of lines, without pauses and
// without escape sequences. With fd -1 the log is kept in memory, for text().
//
// Most lines are written plainly: "\n\r" and then text that fits its row.
// Such a line goes straight into the output as the UTF-8 it ends up as, and
// the console writes the usual notices there itself, through the lane. A
// line that the cursor moves back in, wraps or pads is kept as code page
// 437 by the screen's writing rules until it ends.
class LogPresenter : public Presenter {
 public:
  explicit LogPresenter(int fd);
  bool needs_screen() const override { return false; }
  bool takes_pauses() const override { return false; }
  LogLane* lane() override { return needs_screen() ? nullptr : &lane_; }
  void wrote(std::string_view bytes) override;
  void cleared() override;
  void window_set(int columns) override;
  void show_now() override;
  void finish() override;
  const std::string& text() const { return text_; }

 private:
  static constexpr size_t kFlushSize = 1 << 15;  // a block to write; fewer pages to touch
  // The output: finished lines as UTF-8, then the plain line. Its end is
  // the lane's, and while the lane is open the console may move it.
  size_t size() const { return size_t(lane_.end - buffer_.get()); }
  size_t line_start() const { return size_t(lane_.line - buffer_.get()); }
  char* room(size_t n);  // the output's end, with at least n bytes of room
  void append(std::string_view bytes);
  void resize(size_t size) { lane_.end = buffer_.get() + size; }  // never larger
  void write(std::string_view bytes);  // wrote(), the lane left unsettled
  // The plain line: the output's end, the cursor right after it.
  size_t write_plain(std::string_view bytes);  // how many bytes it took
  size_t trimmed_plain_end() const;
  void end_plain_line();
  void to_screen_line();
  // The screen line: line_, the cursor anywhere on it.
  size_t write_screen(std::string_view bytes);  // one drawn run or one control byte
  void draw(std::string_view run);
  void put(std::string_view text);  // at the cursor, within the row
  bool line_has_text() const;
  bool rest_of_row_blank() const;  // from the screen row's start to the line's end
  void end_line();
  void line_ended(bool blank);
  void flush();
  int fd_;
  std::unique_ptr<char[]> buffer_;
  size_t capacity_ = 0;
  // Open while the line being written is plain; its columns, the window's
  // width, and whether the line before was blank.
  LogLane lane_;
  std::string line_;  // the screen line, as code page 437
  size_t col_ = 0;
  size_t row_start_ = 0;  // where the screen's row the cursor is on begins in line_
  std::string text_;      // the log so far, when kept in memory
};

// Somebody watches: the model is drawn with ANSI escape sequences, changed
// cells only, once per pause and at the end; pauses take real time.
class TerminalPresenter : public Presenter {
 public:
  TerminalPresenter(int fd, bool colour);
  ~TerminalPresenter() override;
  void pause(int ms) override;
  void show_now() override { present(); }
  void finish() override;

  // The escape sequences that bring the terminal from `shown` to `wanted`;
  // `first` clears the terminal first. Pure, for tests.
  static std::string frame(const Screen& shown, const Screen& wanted, bool first, bool colour,
                           int term_rows, int term_cols);

 private:
  void present();
  void restore();
  int fd_;
  bool colour_;
  bool started_ = false;
  bool restored_ = false;
  Screen shown_;
};

// How a run is shown: on a terminal in colour or without, or as the log.
enum class Presentation { kColourTerminal, kPlainTerminal, kLog };
// A terminal unless TERM is dumb, the log otherwise; a NO_COLOR that is set
// and not empty drops the colours. `term` and `no_colour` may be null.
Presentation presentation_for(bool stdout_is_terminal, const char* term, const char* no_colour);
// The presenter fit for standard output and the environment.
Presenter& presenter_for_stdout();
