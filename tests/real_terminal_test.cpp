// The terminal presenter in a real terminal: penscore runs inside tmux at
// 80x25, and what tmux shows is compared, cell by cell and with colours, with
// what the screen model holds at the same moment.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "cp437.h"
#include "test_support.h"
#include "title_screen.h"

namespace fs = std::filesystem;

namespace {

struct TermCell {
  std::string glyph = " ";
  int fg = -1, bg = -1;  // -1: the terminal's default; else ANSI 0-15 (fg), 0-7 (bg)
};
using Grid = std::vector<std::vector<TermCell>>;

std::string shell(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// Reads `tmux capture-pane -p -e` output back into cells.
Grid parse_capture(const std::string& text) {
  Grid grid(kScreenRows, std::vector<TermCell>(kScreenCols));
  int row = 0, col = 0, fg = -1, bg = -1;
  for (size_t i = 0; i < text.size() && row < kScreenRows;) {
    unsigned char c = text[i];
    if (c == '\n') {
      ++row, col = 0, ++i;
      continue;
    }
    if (c == 0x1b && i + 1 < text.size() && text[i + 1] == '[') {
      size_t end = text.find_first_of("ABCDEFGHJKSTfmhlr", i + 2);
      if (end == std::string::npos) break;
      if (text[end] == 'm') {
        std::vector<int> params;
        std::string body = text.substr(i + 2, end - i - 2);
        size_t at = 0;
        do {
          size_t semi = body.find(';', at);
          std::string p =
              body.substr(at, semi == std::string::npos ? std::string::npos : semi - at);
          params.push_back(p.empty() ? 0 : std::stoi(p));
          at = semi == std::string::npos ? body.size() + 1 : semi + 1;
        } while (at <= body.size());
        for (size_t k = 0; k < params.size(); ++k) {
          int p = params[k];
          if (p == 0)
            fg = bg = -1;
          else if (p >= 30 && p <= 37)
            fg = p - 30;
          else if (p >= 90 && p <= 97)
            fg = p - 90 + 8;
          else if (p == 39)
            fg = -1;
          else if (p >= 40 && p <= 47)
            bg = p - 40;
          else if (p == 49)
            bg = -1;
          else if ((p == 38 || p == 48) && k + 2 < params.size() && params[k + 1] == 5) {
            (p == 38 ? fg : bg) = params[k + 2];
            k += 2;
          }
        }
      }
      i = end + 1;
      continue;
    }
    size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    if (col < kScreenCols) grid[row][col++] = TermCell{text.substr(i, len), fg, bg};
    i += len;
  }
  return grid;
}

constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

Grid grid_of(const Screen& s) {
  Grid grid(kScreenRows, std::vector<TermCell>(kScreenCols));
  for (int r = 0; r < kScreenRows; ++r)
    for (int c = 0; c < kScreenCols; ++c) {
      const Cell& cell = s.cells[r][c];
      TermCell& t = grid[r][c];
      t.glyph = std::string(cp437_glyph(cell.ch));
      t.fg = cell.fg == kNormalColour ? -1 : (cell.fg & 8) + kAnsi[cell.fg & 7];
      t.bg = cell.bg == kNormalColour ? -1 : kAnsi[cell.bg & 7];
    }
  return grid;
}

// Compares rows [from, to]; a blank's foreground cannot be seen and is not compared.
void expect_same(const Grid& shown, const Grid& model, int from, int to) {
  for (int r = from - 1; r < to; ++r) {
    std::string shown_text, model_text;
    for (int c = 0; c < kScreenCols; ++c)
      shown_text += shown[r][c].glyph, model_text += model[r][c].glyph;
    EXPECT_EQ(shown_text, model_text) << "row " << r + 1;
    for (int c = 0; c < kScreenCols; ++c) {
      const TermCell& a = shown[r][c];
      const TermCell& b = model[r][c];
      EXPECT_EQ(a.bg, b.bg) << "background at row " << r + 1 << " column " << c + 1;
      if (b.glyph != " ") {
        EXPECT_EQ(a.fg, b.fg) << "foreground at row " << r + 1 << " column " << c + 1;
      }
    }
  }
}

class RealTerminalTest : public StageTest {
 protected:
  void SetUp() override {
    StageTest::SetUp();
    if (shell("command -v tmux").empty()) {
      // CI must not pass on a machine where the one test of the real screen cannot run.
      const char* ci = std::getenv("CI");
      if (ci && std::string(ci) == "true")
        FAIL() << "tmux is not installed, and CI needs this test";
      GTEST_SKIP() << "tmux is not installed";
    }
    socket_ = "penscore-test-" + std::to_string(getpid());
    fs::copy(std::string(PENSCORE_SOURCE_DIR) + "/examples/board", board_.path(),
             fs::copy_options::recursive);
    dat_before_ = read_file(board_ / "stats/Penscore.Dat");
  }
  void TearDown() override {
    shell(tmux("kill-server") + " 2>/dev/null");
    StageTest::TearDown();
  }
  std::string tmux(const std::string& args) { return "tmux -L " + socket_ + " " + args; }
  // Each start gets a server of its own: a killed server may still hold its
  // socket for a moment.
  void start() {
    shell(tmux("kill-server") + " 2>/dev/null");
    socket_ = "penscore-test-" + std::to_string(getpid()) + "-" + std::to_string(++starts_);
    // The shell leaves a mark after penscore ends, to show the colours it left.
    std::string inner = "cd '" + board_.path() + "' && " + shell_assignments(on_date(kSuiteDate)) +
                        "'" + PENSCORE_BINARY +
                        "' Penscore.Ctl; echo \\$? > rc; printf AFTER; sleep 600";
    shell(tmux("-f /dev/null new-session -d -x 80 -y 25 \"" + inner + "\""));
  }
  std::string capture() { return shell(tmux("capture-pane -p -e -N -t 0")); }
  // Polls the pane until `text` shows, or `seconds` pass (ample on a loaded
  // machine; a pass takes far less); returns the capture,
  // with colours, that shows it (empty when it never did).
  std::string wait_for(const std::string& text, int seconds = 300) {
    for (int i = 0; i < seconds * 20; ++i) {
      std::string shown = capture();
      std::string plain;
      for (const auto& row : parse_capture(shown))
        for (const TermCell& cell : row) plain += cell.glyph;
      if (plain.find(text) != std::string::npos) return shown;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return "";
  }
  std::string cursor() {
    return shell(tmux("display-message -p -t 0 '#{cursor_x},#{cursor_y},#{cursor_flag}'"));
  }

  std::string socket_;
  int starts_ = 0;
  TempDir board_;
  std::string dat_before_;
};

TEST_F(RealTerminalTest, TitleScreenThenExitScreen) {
  start();
  const std::string shown = wait_for("Reading .Ctl file...");
  ASSERT_FALSE(shown.empty());
  const Grid title = parse_capture(shown);
  draw_screen();
  reset_window();
  begin_banner();
  cputs(" Reading .Ctl file...");
  expect_same(title, grid_of(console_screen()), 1, 25);

  const std::string ended = wait_for("AFTER");
  ASSERT_FALSE(ended.empty());
  const Grid last = parse_capture(ended);
  EXPECT_EQ(read_file(board_ / "rc"), "100\n");
  reset_run_state();
  EXPECT_EQ(run([] { penscore_end(kSuccess); }), kSuccess);
  expect_same(last, grid_of(console_screen()), 1, 5);
  // Below the exit screen the shell writes in the terminal's own colours.
  EXPECT_EQ(last[5][0].glyph, "A");
  EXPECT_EQ(last[5][0].fg, -1);
  EXPECT_EQ(last[5][0].bg, -1);
  EXPECT_EQ(cursor(), "5,5,1\n");
}

TEST_F(RealTerminalTest, SignalDuringAPauseRestoresTheTerminal) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(sig);
    fs::remove(board_ / "rc");
    start();
    // The band stays in view until the exit screen, long after the store.
    ASSERT_FALSE(wait_for("Compiled on July 18, 1994").empty());
    // Signalled directly, so the shell around it lives on to report the status.
    std::string shell_pid = shell(tmux("display-message -p -t 0 '#{pane_pid}'"));
    std::string pid = shell("pgrep -P " + shell_pid);
    ASSERT_FALSE(pid.empty());
    kill(std::stoi(pid), sig);
    const std::string ended = wait_for("AFTER");
    ASSERT_FALSE(ended.empty());
    EXPECT_EQ(read_file(board_ / "rc"), std::to_string(128 + sig) + "\n");
    const Grid last = parse_capture(ended);
    // The screen stays as it was, and the terminal's own colours are back.
    EXPECT_EQ(last[5][5].bg, 1);  // red: the working window
    int row = 0;
    while (row < kScreenRows && last[row][0].glyph != "A") ++row;
    ASSERT_LT(row, kScreenRows);
    EXPECT_EQ(last[row][0].fg, -1);
    EXPECT_EQ(last[row][0].bg, -1);
    std::string where = cursor();
    EXPECT_EQ(where.substr(where.size() - 3), ",1\n") << where;               // the cursor is shown
    EXPECT_EQ(shell(tmux("display-message -p -t 0 '#{wrap_flag}'")), "1\n");  // lines wrap again
    EXPECT_EQ(read_file(board_ / "stats/Penscore.Dat"), dat_before_);
  }
}

}  // namespace
