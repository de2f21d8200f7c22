// Shared by the suites: a presenter that keeps the log and the pauses, a
// fixture that runs stages in-process from a clean start, and helpers that
// run the built program on a board in a temporary directory.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "console.h"
#include "control_file.h"
#include "day_store.h"
#include "log_dialects.h"
#include "log_placement.h"
#include "log_positions.h"
#include "memory_disk.h"
#include "presenters.h"
#include "run_control.h"
#include "stop_signals.h"
#include "writer_table.h"

// ---- Whole runs on a memory disk --------------------------------------------------

// The control file's path on a memory disk board.
constexpr const char* kControl = "board.ctl";
// One run of the step table on `disk` on `today`, with `kControl`, shown
// to `watching` (or to nobody); the level it ended with.
int run_on(MemoryDisk& disk, Day today = day_number(2026, 12, 17), Presenter* watching = nullptr);
using Totals = std::map<std::string, int>;
// The totals that "stats/Penscore.Dat" holds.
Totals totals_of(const MemoryDisk& disk);

// Back to program start: a blank screen, no stop signal caught.
void reset_run_state();

// The log presenter's text, plus the total of the pauses asked for.
class WatchingPresenter : public LogPresenter {
 public:
  WatchingPresenter() : LogPresenter(-1) {}
  bool needs_screen() const override { return true; }
  bool takes_pauses() const override { return true; }
  void pause(int ms) override { paused_ms += ms; }
  long paused_ms = 0;
};

// Runs stages in-process on a memory disk, watching the console.
class StageTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Runs `stage`; the level when it ended the run, -1 when it returned.
  int run(const std::function<void()>& stage);
  // Back to program start for the next case of a table: a fresh log, no
  // settings, an empty table, nothing on the disk.
  void restart();
  // The log so far, the current line included.
  std::string log();
  // One row of the screen model, trailing blanks removed.
  std::string row(int r);

  MemoryDisk disk_;
  Settings settings_;
  WriterTable writers_;
  DayCounts days_{day_number(2026, 12, 17)};
  PositionRecord positions_;
  WatchingPresenter presenter_;
};

// Lines of each dialect, with the offsets their parts must stand at.
namespace max {
inline std::string caller(const std::string& name) {
  return "+ 16 Dec 21:04:11 MAX  " + name + " calling (U#=7)";
}
inline const std::string msg = "  16 Dec 21:05:00 MAX  Msg to All, area 1";
inline const std::string msgfr = "  16 Dec 21:05:30 MAX  MsgFr Bob Roe";
inline const std::string end = ": 16 Dec 21:10:00 MAX  End, bye";
}  // namespace max

namespace bw {
inline std::string caller(const std::string& name) {
  return "= 17 Jan 22:00:00 BWAX " + name + " entered BlueWave";
}
inline const std::string msg = "  17 Jan 22:01:00 BWAX NEW message to All";
inline std::string end(const std::string& name) {
  return "  17 Jan 22:02:00 BWAX " + name + " leaving";
}
}  // namespace bw

namespace sx {
inline std::string caller(const std::string& name) {
  return "+ 18 Feb 23:00:00 SXPRESS ON " + name + " @ n1";
}
inline const std::string msg = "  18 Feb 23:01:00 SXP  NEW MSG to ALL";
inline const std::string end = "  18 Feb 23:03:00 SXP  END of session";
}  // namespace sx

inline std::string join(const std::vector<std::string>& lines, const char* eol = "\r\n") {
  std::string text;
  for (const std::string& l : lines) text += l + eol;
  return text;
}

// Lines of a Max 3.x log, each its own (its time is the next of a serial):
// a log's bytes tell its files apart.
std::string max_line(const std::string& start, const std::string& text);
std::string max_visit_start(const std::string& writer);
std::string max_message();
std::string max_visit_end();
// A visit of `messages` by `writer`, in such lines.
std::string visit_of(const std::string& writer, int messages);
// A board of one Max log, max.log, with a visit of `messages` by `writer`,
// and a TopList all.
MemoryDisk one_log_board(const std::string& writer, int messages);

// A fixture that runs the log stages on one log, with no placement: each
// log is read whole, as a new one.
class LogStageTest : public StageTest {
 protected:
  // Scans `log` as the dialect's log; the exit status, or -1 when it returned.
  int scan(const Dialect& d, const std::string& log);
  // Runs the dialect's stage on the log its setting names.
  int read(const Dialect& d);

  Placement placement_;
};

// A bulletin's first three lines (the box, `padded_system_name` beside it) and
// its last four, as stored: CR LF CR line ends, code page 437.
std::string stored_bulletin_head(const std::string& padded_system_name);
std::string stored_bulletin_foot();

// Writes `content` to `path`, creating directories on the way.
void write_file(const std::string& path, const std::string& content);
// `text` as gzip writes it: one member.
std::string gzipped(const std::string& text);
std::string read_file(const std::string& path);

// A fresh temporary directory, removed again by the destructor.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// ---- Running the built program --------------------------------------------------

struct Result {
  int status;  // exit status, or 128 + signal
  std::string out;
};

using Env = std::vector<std::pair<std::string, std::string>>;

// How the process starts besides its environment.
struct Launch {
  static Launch ignoring(int signal) {
    Launch l;
    l.ignored_signal = signal;
    return l;
  }
  int ignored_signal = 0;    // ignored from the start, as under nohup
  int uid = -1;              // run as this user and its group
  bool reader_gone = false;  // standard output is a pipe nobody reads
  std::string program;       // another copy of penscore to run; empty: the build's
  // The machine's own clock, for the README's commands as a sysop runs
  // them; every other run is dated by its test.
  bool real_clock = false;
};

// The date of a run whose test names none: the day after the sample
// board's visits. A run never reads the machine's clock by chance.
constexpr const char* kSuiteDate = "2026-12-17";

// The environment that runs a program, and all it starts, as if the clock
// said `when` ("2027-12-31 23:59:30") as it starts, ticking on from there,
// through faketime's library; file times stay true.
Env clock_at(const std::string& when);
// clock_at on `date` ("2027-01-01") at noon.
Env on_date(const std::string& date);
// `env` as the assignments that start a shell command line: "NAME='value' ".
std::string shell_assignments(const Env& env);
// The files of the board in `dir` as a board on the date `env` fakes has
// them: each one written since a day ago and later than that moment is
// dated back by as much as the clock is faked, differences kept, so that
// Penscore sees logs last written before its run. Files a test dated on
// purpose stay as they are. run_penscore does this before each run.
void date_board(const std::string& dir, const Env& env);
// `env` with `more` added; two LD_PRELOAD values are both kept.
Env merged(Env env, const Env& more);

// Runs build's penscore in `dir` with standard output to a pipe, as cron would;
// on `kSuiteDate` unless `env` fakes the clock or `launch` wants the real one.
Result run_penscore(const std::string& dir, const std::vector<std::string>& args,
                    const Env& env = {}, const Launch& launch = {});
// Starts it on `kSuiteDate` with standard output to /dev/null and returns at once.
int spawn_penscore(const std::string& dir, const std::vector<std::string>& args);
// Copies examples/board into `dir`.
void copy_sample_board(const std::string& dir);
// True when a temporary file of the data file or bulletin, or a commit
// record, is left in `dir`.
bool temp_files_left(const std::string& dir);
