// The three ways the console's screen reaches a person: a real terminal, a
// plain-text log for cron and pipes, and nothing at all for tests.
#pragma once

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
class LogPresenter : public Presenter {
 public:
  explicit LogPresenter(int fd) : fd_(fd) {}
  bool needs_screen() const override { return false; }
  void wrote(std::string_view bytes) override;
  void cleared() override;
  void window_set(int columns) override;
  void show_now() override { flush(); }
  void finish() override;
  const std::string& text() const { return text_; }

 private:
  static constexpr size_t kFlushSize = 1 << 16;
  void draw(std::string_view run);
  void put(std::string_view text);  // at the cursor, within the row
  bool line_has_text() const;
  bool rest_of_row_blank() const;  // from the screen row's start to the line's end
  void end_line();
  void flush();
  int fd_;
  std::string out_;        // finished lines and the one being written, as code page 437
  size_t line_start_ = 0;  // where the line being written begins in out_
  size_t col_ = 0;
  size_t row_start_ = 0;        // where the screen's row the cursor is on begins in the line
  size_t width_ = kScreenCols;  // of the window: where the screen's rows wrap
  bool last_was_blank_ = true;  // no blank lines at the very start
  std::string utf8_;            // a block on its way to fd
  std::string text_;            // the log so far, when kept in memory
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
