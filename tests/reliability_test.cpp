// No fault loses a total: every system call of a whole run failing in turn,
// signals at every step of the commit, full disks, read-only directories,
// kills at random moments, and the modes and owners of the files replaced.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "disk.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

// A small tmpfs mounted at `path` for one test, unmounted however it ends.
class ScopedTmpfs {
 public:
  explicit ScopedTmpfs(const std::string& path) : path_(path) {
    fs::create_directory(path);
    mounted_ = mount("tmpfs", path.c_str(), "tmpfs", 0, "size=256k") == 0;
  }
  ~ScopedTmpfs() {
    if (mounted_) umount2(path_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }

 private:
  std::string path_;
  bool mounted_;
};

constexpr const char* kOldBulletin = "last night's bulletin\r\n";

// The sample board as last night left it: its logs were read up to a point
// (the Max log inside John Doe's visit, the BlueWave log inside a line) and
// have grown since; a bulletin, the totals and the positions stand beside
// them, so that "old" and "new" are told apart for every output file.
void make_board(const std::string& dir) {
  copy_sample_board(dir);
  const std::string max = read_file(dir + "/logs/Max.Log");
  const std::string bluewave = read_file(dir + "/logs/BlueWave.Log");
  size_t cut = 0;
  for (int line = 0; line < 4; ++line) cut = max.find('\n', cut) + 1;
  write_file(dir + "/logs/Max.Log", max.substr(0, cut));
  write_file(dir + "/logs/BlueWave.Log", bluewave.substr(0, 70));
  EXPECT_EQ(run_penscore(dir, {"Penscore.Ctl"}).status, 100);
  // Then the Max log was rotated and compressed, and grew on in a new file:
  // its rest is read from the gzip generation.
  size_t rotated_at = cut;
  for (int line = 0; line < 3; ++line) rotated_at = max.find('\n', rotated_at) + 1;
  write_file(dir + "/logs/Max.Log.1.gz", gzipped(max.substr(0, rotated_at)));
  fs::remove(dir + "/logs/Max.Log");
  write_file(dir + "/logs/Max.Log", max.substr(rotated_at));
  write_file(dir + "/logs/BlueWave.Log", bluewave);
  write_file(dir + "/TopTen.Mec", kOldBulletin);
}

// The output files of a board: the totals, the bulletin, the positions, the
// messages per day and the period bulletins.
struct Outputs {
  std::string dat, bulletin, positions, days, year, all, month;
  bool operator==(const Outputs&) const = default;
};
// The position record without the logs' inode numbers, which differ from
// one copy of a board to the next.
std::string without_identities(const std::string& positions) {
  std::string out;
  std::istringstream lines(positions);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string word;
    for (int i = 0; words >> word; ++i) out += (i == 4 ? std::string("-") : word) + ' ';
    out += '\n';
  }
  return out;
}

// A failing comparison names the file that differs and its first differing
// line, as text.
::testing::AssertionResult same_outputs(const char*, const char*, const Outputs& a,
                                        const Outputs& b) {
  const std::pair<const char*, const std::string Outputs::*> files[] = {
      {"Penscore.Dat", &Outputs::dat},       {"TopTen.Mec", &Outputs::bulletin},
      {"Penscore.Pos", &Outputs::positions}, {"Penscore.Day", &Outputs::days},
      {"TopYear.Mec", &Outputs::year},       {"TopAll.Mec", &Outputs::all},
      {"TopMonth.Mec", &Outputs::month}};
  for (const auto& [name, member] : files) {
    if (a.*member == b.*member) continue;
    std::istringstream first(a.*member), second(b.*member);
    std::string one, two;
    for (int line = 1;; ++line) {
      const bool more_one = bool(std::getline(first, one)),
                 more_two = bool(std::getline(second, two));
      if (!more_one && !more_two) break;
      if (more_one == more_two && one == two) continue;
      return ::testing::AssertionFailure()
             << name << " differs at line " << line << ": \"" << (more_one ? one : "(none)")
             << "\" against \"" << (more_two ? two : "(none)") << "\"";
    }
    return ::testing::AssertionFailure() << name << " differs in its last line end";
  }
  return ::testing::AssertionSuccess();
}

Outputs outputs_of(const std::string& dir) {
  return {read_file(dir + "/stats/Penscore.Dat"),
          read_file(dir + "/TopTen.Mec"),
          without_identities(read_file(dir + "/stats/Penscore.Pos")),
          read_file(dir + "/stats/Penscore.Day"),
          read_file(dir + "/TopYear.Mec"),
          read_file(dir + "/TopAll.Mec"),
          read_file(dir + "/TopMonth.Mec")};
}

// Where a run starts from: a board never run before (no position record);
// one that reads on from last night's record; or one whose every log was
// read on the last day of a month, run on the first day of the next with
// nothing new, where only the month's bulletin changes.
enum class Start { kFirstRun, kReadsOn, kNewMonth };

// The dates the runs of a start are on: the new month's on 1 January, with
// its board made on 31 December; the others on the clock's date.
Env run_date_of(Start start) {
  return start == Start::kNewMonth ? on_date("2027-01-01") : Env{};
}

void make_start(Start start, const std::string& dir) {
  if (start == Start::kReadsOn) return make_board(dir);
  copy_sample_board(dir);
  write_file(dir + "/TopTen.Mec", kOldBulletin);
  if (start != Start::kNewMonth) return;
  write_file(dir + "/Penscore.Ctl",
             read_file(dir + "/Penscore.Ctl") + "TopList month 10 ./TopMonth.Mec\n");
  EXPECT_EQ(run_penscore(dir, {"Penscore.Ctl"}, on_date("2026-12-31")).status, 100);
}

// The start of the run at hand: its runs all go on its date.
Start current_start = Start::kReadsOn;
Result run_on_its_date(const std::string& dir, const Env& env = {}) {
  return run_penscore(dir, {"Penscore.Ctl"}, merged(env, run_date_of(current_start)));
}

// What the board holds before tonight's run, and after it.
struct Expected {
  Outputs before, once;
};
const Expected& expected(Start start = Start::kReadsOn) {
  static const auto compute = [](Start s) {
    TempDir clean;
    make_start(s, clean.path());
    Expected r;
    r.before = outputs_of(clean.path());
    EXPECT_EQ(run_penscore(clean.path(), {"Penscore.Ctl"}, run_date_of(s)).status, 100);
    r.once = outputs_of(clean.path());
    return r;
  };
  static const Expected reads_on = compute(Start::kReadsOn);
  static const Expected first_run = compute(Start::kFirstRun);
  static const Expected new_month = compute(Start::kNewMonth);
  return start == Start::kReadsOn ? reads_on : start == Start::kFirstRun ? first_run : new_month;
}

Env fault_env(const std::string& board, const std::string& fault, const std::string& report) {
  return {{"LD_PRELOAD", FAULT_INJECT_LIB},
          {"ASAN_OPTIONS", "verify_asan_link_order=0"},
          {"PENSCORE_FAULT_DIR", board},
          {"PENSCORE_FAULT", fault},
          {"PENSCORE_FAULT_REPORT", report}};
}

// Every call kind the fault library knows.
const char* const kCallKinds[] = {"open",   "read",   "write",  "fsync",  "dirfsync", "close",
                                  "linkat", "rename", "unlink", "pread",  "fstat",    "stat",
                                  "statx",  "flock",  "fchmod", "fchown", "lseek"};

// The kinds each table's undisturbed run must make, so that each table fails
// when one of them is no longer intercepted. A whole run makes every kind but
// fchown, which no run on the runner's own files makes: it has a test of its own.
const std::vector<std::string> kKindsOfARun = [] {
  std::vector<std::string> kinds(std::begin(kCallKinds), std::end(kCallKinds));
  std::erase(kinds, "fchown");
  return kinds;
}();
// A commit: the calls a kill may interrupt.
const std::vector<std::string> kKindsOfACommit = {"open",  "write",  "fsync",  "dirfsync",
                                                  "close", "linkat", "rename", "unlink"};
// A recovery: every call until it is done, then only those that write.
const std::vector<std::string> kKindsOfARecovery = {
    "open",   "read",   "write", "fsync", "dirfsync", "close",  "linkat",
    "rename", "unlink", "stat",  "statx", "flock",    "fchmod", "lseek"};

std::map<std::string, int> read_counts(const std::string& file) {
  std::map<std::string, int> calls;
  std::istringstream in(read_file(file));
  std::string kind;
  int n;
  while (in >> kind >> n) calls[kind] = n;
  return calls;
}

// How many calls of each kind a run on the board at `dir` makes on its files.
std::map<std::string, int> calls_of_a_run(const std::string& dir) {
  TempDir counts;
  Env env = fault_env(dir, "", counts / "report");
  env.push_back({"PENSCORE_FAULT_COUNTS", counts / "counts"});
  EXPECT_EQ(run_on_its_date(dir, env).status, 100);
  return read_counts(counts / "counts");
}
std::map<std::string, int> calls_of_a_run(Start start) {
  TempDir board;
  make_start(start, board.path());
  return calls_of_a_run(board.path());
}

// The levels a run may end with when a call on `path` failed and the old
// files stayed: the control file's 4, a log's own 5, 6 or 7, or 8 for a read
// that failed; 8 or 20 for the data directory and the output files.
std::vector<int> levels_for(const std::string& report, const std::string& board) {
  std::istringstream in(report);
  std::string kind, path;
  in >> kind >> path;
  const std::string file = path.substr(board.size());
  const std::map<std::string, int> own = {{"/Penscore.Ctl", 4},
                                          {"/logs/Max.Log", 5},
                                          {"/logs/BlueWave.Log", 6},
                                          {"/logs/SXpress.Log", 7}};
  if (auto it = own.find(file); it != own.end()) return {it->second, 8};
  return {8, 20};
}

// The checks that hold whatever call failed in the run `r` on `board`: all
// old or all new, level 100 exactly when new (or the signal's status), no
// commit record left after a success, nothing else left but by a failed
// unlink; and the next run counts the logs exactly once, leaving nothing. A
// recovery that failed may leave its commit record, for the next run to
// finish: then the files mean nothing until it has; and what a kill left
// beside them may stay until a run gets that far.
void check_row(const std::string& board, const Result& r, const std::string& report,
               const Expected& e, int signal, bool after_a_kill = false) {
  const bool pending = fs::exists(board + "/stats/Penscore.Cmt");
  if (pending) {
    EXPECT_NE(r.status, 100) << report << r.out;
  } else {
    // A failed run leaves the files as they stood before it; `before` is
    // what they meant then.
    const Outputs now = outputs_of(board);
    if (r.status == 100) {
      ASSERT_PRED_FORMAT2(same_outputs, now, e.once) << report << r.out;
    } else {
      ASSERT_PRED_FORMAT2(same_outputs, now, e.before) << report << r.out;
    }
    if (report.rfind("unlink ", 0) != 0 && !(after_a_kill && r.status != 100)) {
      EXPECT_FALSE(temp_files_left(board)) << report << r.out;
    }
  }
  if (r.status != 100) {
    if (signal) {
      EXPECT_EQ(r.status, 128 + signal) << r.out;
    } else {
      const std::vector<int> levels = levels_for(report, board);
      EXPECT_NE(std::find(levels.begin(), levels.end(), r.status), levels.end())
          << "level " << r.status << " for " << report << r.out;
    }
  }
  if (r.status == 100 && !temp_files_left(board)) return;
  const Result again = run_on_its_date(board);
  ASSERT_EQ(again.status, 100) << report << again.out;
  EXPECT_PRED_FORMAT2(same_outputs, outputs_of(board), e.once) << report;
  EXPECT_FALSE(temp_files_left(board)) << report;
}

// One row of the fault table: a fresh board, the Nth call of `kind` failing
// (or raising `signal`), then the checks.
void run_row(Start start, const std::string& kind, int n, int signal) {
  SCOPED_TRACE(kind + " #" + std::to_string(n) + (signal ? " with a signal" : ""));
  TempDir board, scratch;
  make_start(start, board.path());
  Env env = fault_env(board.path(), kind + ":" + std::to_string(n), scratch / "report");
  if (signal) env.push_back({"PENSCORE_FAULT_SIGNAL", std::to_string(signal)});
  const Result r = run_on_its_date(board.path(), env);
  check_row(board.path(), r, read_file(scratch / "report"), expected(start), signal);
}

// Fails for each kind of `must` that a run never made: a kind the fault
// library stopped intercepting would otherwise drop out of a table unseen.
void expect_every_kind(const std::set<std::string>& made, const std::vector<std::string>& must) {
  for (const std::string& kind : must)
    EXPECT_TRUE(made.count(kind)) << kind << " was never intercepted";
  for (const std::string& kind : made)
    EXPECT_NE(std::find(must.begin(), must.end(), kind), must.end())
        << kind << " is made but not listed";
}
std::set<std::string> kinds_in(const std::map<std::string, int>& calls) {
  std::set<std::string> kinds;
  for (const auto& [kind, count] : calls)
    if (count > 0) kinds.insert(kind);
  return kinds;
}

void every_call_fails_in_turn(Start start, const char* name, const std::vector<std::string>& must) {
  current_start = start;
  const std::map<std::string, int> calls = calls_of_a_run(start);
  expect_every_kind(kinds_in(calls), must);
  int rows = 0;
  for (const char* kind : kCallKinds) {
    const int count = calls.count(kind) ? calls.at(kind) : 0;
    for (int n = 1; n <= count; ++n, ++rows) run_row(start, kind, n, 0);
    if (::testing::Test::HasFatalFailure()) return;
  }
  std::cout << "fault table, " << name << ": " << rows << " failing calls of " << must.size()
            << " kinds\n";
  current_start = Start::kReadsOn;
}

TEST(FaultTable, EveryCallOfAFirstRunFailsInTurn) {
  every_call_fails_in_turn(Start::kFirstRun, "a first run", kKindsOfARun);
}

TEST(FaultTable, EveryCallOfARunThatReadsOnFailsInTurn) {
  every_call_fails_in_turn(Start::kReadsOn, "a run that reads on", kKindsOfARun);
}

TEST(FaultTable, EveryCallOfANewMonthWithNothingNewFailsInTurn) {
  // Only the month's bulletin moves on: to the new month, with no messages.
  const Expected& e = expected(Start::kNewMonth);
  EXPECT_EQ(e.once.dat, e.before.dat);
  EXPECT_EQ(e.once.days, e.before.days);
  EXPECT_EQ(e.once.positions, e.before.positions);
  EXPECT_NE(e.before.month.find("December 2026"), std::string::npos);
  EXPECT_NE(e.once.month.find("January 2027\r\n\r            [gray]No messages in this period."),
            std::string::npos);
  every_call_fails_in_turn(Start::kNewMonth, "a new month with nothing new", kKindsOfARun);
}

TEST(FaultTable, ASignalAtEveryStepOfTheCommitWaitsOrEndsBeforeIt) {
  const std::map<std::string, int> calls = calls_of_a_run(Start::kReadsOn);
  for (const char* kind : {"fsync", "dirfsync", "linkat", "rename", "unlink"})
    for (int n = 1; n <= calls.at(kind); ++n) run_row(Start::kReadsOn, kind, n, SIGTERM);
}

// ---- Recovery from every state a kill leaves -----------------------------------

// A run's calls in order, as "KIND PATH HOW FILE" lines.
std::vector<std::string> trace_of_a_run(const std::string& dir) {
  TempDir scratch;
  Env env = fault_env(dir, "", scratch / "report");
  env.push_back({"PENSCORE_FAULT_TRACE", scratch / "trace"});
  EXPECT_EQ(run_penscore(dir, {"Penscore.Ctl"}, env).status, 100);
  std::vector<std::string> lines;
  std::istringstream in(read_file(scratch / "trace"));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The board's files, names and bytes, as one text: two kills that leave
// the same text leave the same state. The position record's inode numbers
// differ from one copy of the board to the next and mean nothing here.
std::string state_of(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    const std::string path = entry.path().string(), bytes = read_file(path);
    files[path.substr(dir.size())] =
        path.find("Penscore.Pos") != std::string::npos ? without_identities(bytes) : bytes;
  }
  std::string text;
  for (const auto& [name, bytes] : files) text += name + '\0' + bytes + '\0';
  return text;
}

void restore(const std::string& snapshot, const std::string& board) {
  fs::remove_all(board);
  // cp -a keeps the hard links between a file and its kept copy.
  ASSERT_EQ(std::system(("cp -a '" + snapshot + "' '" + board + "'").c_str()), 0);
}

// The calls of a run in order, each as its kind and the how-manyth call of
// that kind it is; `worth` picks the calls to keep.
struct Call {
  std::string kind;
  int n;
};
template <typename Worth>
std::vector<Call> calls_in(const std::vector<std::string>& trace, Worth worth) {
  std::map<std::string, int> of_kind;
  std::vector<Call> calls;
  for (size_t i = 0; i < trace.size(); ++i) {
    std::istringstream words(trace[i]);
    std::string kind, path, how;
    words >> kind >> path >> how;
    const int n = ++of_kind[kind];
    if (worth(i, kind, path, how)) calls.push_back({kind, n});
  }
  return calls;
}

// Kills a run at every call of its commit, and from each state that leaves
// (states that hold the same files are one) runs the next run with each of
// its calls failing in turn: every call until its recovery is done (it has
// then read its control file and taken the data directory, and opens the
// data file), and every call after that which writes or removes a file.
// Calls that only read after the recovery are the reads-on table's.
void recover_from_every_kill_state(int shard, int shards) {
  // The board lies at one path throughout: a commit record names its files
  // by absolute path.
  TempDir top;
  const std::string board = top / "board", snapshot = top / "snapshot";
  make_start(Start::kReadsOn, board);
  const std::vector<std::string> trace = trace_of_a_run(board);
  size_t commit_at = 0;  // the commit starts with the first link of a staged file
  while (commit_at < trace.size() && trace[commit_at].rfind("linkat ", 0) != 0) ++commit_at;
  ASSERT_LT(commit_at, trace.size());
  const std::vector<Call> kills =
      calls_in(trace, [&](size_t i, auto&, auto&, auto&) { return i >= commit_at; });
  std::set<std::string> kill_kinds, recovery_kinds;
  for (const Call& kill : kills) kill_kinds.insert(kill.kind);
  expect_every_kind(kill_kinds, kKindsOfACommit);
  std::set<std::string> states;
  int rows = 0, tried = 0;
  for (const Call& kill : kills) {
    SCOPED_TRACE("killed at " + kill.kind + " #" + std::to_string(kill.n));
    fs::remove_all(board);
    make_start(Start::kReadsOn, board);
    Env env = fault_env(board, kill.kind + ":" + std::to_string(kill.n), top / "report");
    env.push_back({"PENSCORE_FAULT_SIGNAL", std::to_string(SIGKILL)});
    ASSERT_EQ(run_penscore(board, {"Penscore.Ctl"}, env).status, 128 + SIGKILL);
    if (!states.insert(state_of(board)).second) continue;  // a state already tried
    if (int(states.size() - 1) % shards != shard) continue;
    ++tried;
    // What the files meant when the kill came: the old ones while the commit
    // record stands, else what is in place.
    Expected meant = expected(Start::kReadsOn);
    if (!fs::exists(board + "/stats/Penscore.Cmt")) meant.before = outputs_of(board);
    ASSERT_TRUE(meant.before == expected().before || meant.before == expected().once);
    fs::remove_all(snapshot);
    ASSERT_EQ(std::system(("cp -a '" + board + "' '" + snapshot + "'").c_str()), 0);
    const std::vector<std::string> recovery = trace_of_a_run(board);
    bool recovered = false;
    const std::vector<Call> faults = calls_in(
        recovery,
        [&](size_t, const std::string& kind, const std::string& path, const std::string& how) {
          recovered = recovered || (kind == "open" && path.ends_with("/stats/Penscore.Dat"));
          const bool writes = how == "w" || (kind != "open" && kind != "read" && kind != "pread" &&
                                             kind != "fstat" && kind != "stat" && kind != "lseek" &&
                                             kind != "flock");
          return !recovered || writes;
        });
    for (const Call& fault : faults) {
      recovery_kinds.insert(fault.kind);
      SCOPED_TRACE(fault.kind + " #" + std::to_string(fault.n) + " in the next run");
      restore(snapshot, board);
      fs::remove(top / "report");
      Env env = fault_env(board, fault.kind + ":" + std::to_string(fault.n), top / "report");
      const Result r = run_penscore(board, {"Penscore.Ctl"}, env);
      check_row(board, r, fs::exists(top / "report") ? read_file(top / "report") : "", meant, 0,
                true);
      ++rows;
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
  expect_every_kind(recovery_kinds, kKindsOfARecovery);
  std::cout << "fault table, recovery: " << tried << " of " << states.size() << " kill states, "
            << rows << " failing calls\n";
}

// Two halves, so that the two can run side by side.
TEST(FaultTable, RecoveryFromEveryKillStateUnderEveryFaultFirstHalf) {
  recover_from_every_kill_state(0, 2);
}
TEST(FaultTable, RecoveryFromEveryKillStateUnderEveryFaultSecondHalf) {
  recover_from_every_kill_state(1, 2);
}

TEST(FaultTable, AFailedChangeOfOwnerIsAFailedWrite) {
  // The table's files are the runner's own, so no run changes an owner;
  // here the data file has another, and keeping it fails.
  if (geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  TempDir board, scratch;
  make_board(board.path());
  ASSERT_EQ(chown((board / "stats/Penscore.Dat").c_str(), 4242, 4242), 0);
  Env env = fault_env(board.path(), "fchown:1", scratch / "report");
  const Result r = run_penscore(board.path(), {"Penscore.Ctl"}, env);
  EXPECT_EQ(r.status, 20) << r.out;
  check_row(board.path(), r, read_file(scratch / "report"), expected(), 0);
  struct stat st;
  ASSERT_EQ(stat((board / "stats/Penscore.Dat").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 4242u);
}

TEST(FaultTable, EveryFileIsSyncedBeforeItIsRenamedIntoPlace) {
  // A power cut keeps a rename and may lose the unsynced bytes behind it:
  // each new file, and the commit record that can undo them, must be on the
  // disk before the first rename, and so must their names and the kept
  // copies' names in their directories.
  for (Start start : {Start::kFirstRun, Start::kReadsOn}) {
    TempDir board;
    make_start(start, board.path());
    const std::vector<std::string> trace = trace_of_a_run(board.path());
    std::set<std::string> synced, unsynced_directories;
    bool record_synced = false;
    int renames = 0;
    for (const std::string& line : trace) {
      std::istringstream words(line);
      std::string kind, path, how, file;
      words >> kind >> path >> how >> file;
      const std::string directory = fs::path(path).parent_path().string();
      if (kind == "linkat" || (kind == "open" && how == "w" && path.ends_with("/Penscore.Cmt")))
        unsynced_directories.insert(directory);
      if (kind == "dirfsync") unsynced_directories.erase(path);
      if (kind == "fsync") {
        synced.insert(file);
        record_synced = record_synced || path.ends_with("/Penscore.Cmt");
      }
      if (kind != "rename") continue;
      ++renames;
      EXPECT_TRUE(synced.count(file)) << path << " renamed before it was synced";
      EXPECT_TRUE(record_synced) << path << " renamed before the commit record was synced";
      for (const std::string& unsynced : unsynced_directories)
        ADD_FAILURE() << path << " renamed before the names in " << unsynced << " were synced";
      unsynced_directories.clear();  // said once
    }
    EXPECT_EQ(renames,
              6);  // Penscore.Dat, the bulletin, Penscore.Pos and .Day, two period bulletins
  }
}

TEST(FaultTable, AnIgnoredSignalStaysIgnored) {
  // nohup: a SIGTERM raised from the first fsync, while the data file is
  // staged, is not acted on.
  TempDir board, scratch;
  make_board(board.path());
  Env env = fault_env(board.path(), "fsync:1", scratch / "report");
  env.push_back({"PENSCORE_FAULT_SIGNAL", std::to_string(SIGTERM)});
  const Result r = run_penscore(board.path(), {"Penscore.Ctl"}, env, Launch::ignoring(SIGTERM));
  EXPECT_EQ(r.status, 100) << r.out;
  EXPECT_PRED_FORMAT2(same_outputs, outputs_of(board.path()), expected().once);
}

// ---- Modes, owners, links ------------------------------------------------------------

TEST(ReplacedFiles, KeepModeOwnerAndLinks) {
  struct Case {
    const char* what;
    mode_t mode;
    int owner;         // -1: the runner's own
    int run_as;        // -1: root, as CI runs
    bool dat_is_link;  // Penscore.Dat is a symbolic link into another directory
    int status;
  };
  const Case cases[] = {
      {"0640", 0640, -1, -1, false, 100},
      {"0664", 0664, -1, -1, false, 100},
      {"0600", 0600, -1, -1, false, 100},
      {"another owner", 0640, 4242, -1, false, 100},
      {"a symbolic link", 0644, -1, -1, true, 100},
      {"a data file this user may not read", 0600, -1, 65534, false, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir board;
    make_board(board.path());
    std::string dat = board / "stats/Penscore.Dat";
    if (c.dat_is_link) {
      fs::create_directories(board / "elsewhere");
      fs::rename(dat, board / "elsewhere/totals.dat");
      fs::create_symlink("../elsewhere/totals.dat", dat);
      dat = board / "elsewhere/totals.dat";
    }
    for (const std::string& file : {dat, board / "TopTen.Mec"}) {
      ASSERT_EQ(chmod(file.c_str(), c.mode), 0);
      if (c.owner >= 0) {
        ASSERT_EQ(chown(file.c_str(), uid_t(c.owner), gid_t(c.owner)), 0);
      }
    }
    Launch launch;
    launch.uid = c.run_as;
    if (c.run_as >= 0) {
      // Another user may not reach the build tree, which may lie under a
      // private directory: it runs a copy of the program from the board.
      chmod(board.path().c_str(), 0777);
      launch.program = board / "penscore";
      fs::copy_file(PENSCORE_BINARY, launch.program);
    }
    const Result r = run_penscore(board.path(), {"Penscore.Ctl"}, {}, launch);
    ASSERT_EQ(r.status, c.status) << r.out;
    if (c.status == 8) {
      EXPECT_NE(r.out.find("Can't read \"stats\\Penscore.Dat\" (Permission denied)!\n"),
                std::string::npos)
          << r.out;
      EXPECT_PRED_FORMAT2(same_outputs, outputs_of(board.path()), expected().before);
      continue;
    }
    EXPECT_EQ(read_file(dat), expected().once.dat);
    for (const std::string& file : {dat, board / "TopTen.Mec"}) {
      struct stat st;
      ASSERT_EQ(stat(file.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, c.mode) << file;
      if (c.owner >= 0) {
        EXPECT_EQ(st.st_uid, uid_t(c.owner)) << file;
      }
    }
    if (c.dat_is_link) {
      EXPECT_TRUE(fs::is_symlink(board / "stats/Penscore.Dat"));
    }
    EXPECT_FALSE(temp_files_left(board.path()));
  }
}

// A table of 100,000 writers is turned to CR LF, compared and written a piece
// at a time: every byte must come out as if it were done whole.
TEST(ReplacedFiles, ATextOfManyPiecesIsStoredExactlyAndComparedWhole) {
  // Lines of many lengths, so that line ends fall on, before and after each
  // cut between pieces; the last line has no line end.
  std::string text;
  for (int i = 0; text.size() < 300'000; ++i)
    text += std::string(size_t(i % 97), char('a' + i % 26)) + '\n';
  text += "the end";
  TempDir dir;
  const std::string path = dir / "Big.Txt";
  auto stage = [&](const std::string& staged) {
    RealDisk disk;
    ASSERT_FALSE(disk.take_data_directory((dir / "Penscore.Dat").c_str(), LockWait{}));
    ASSERT_FALSE(disk.stage(path.c_str(), staged));
    ASSERT_EQ(disk.commit().failed, "");
  };
  auto inode = [&] {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
  };
  stage(text);
  ASSERT_EQ(read_file(path), dos_line_ends(text));
  const ino_t first = inode();
  stage(text);  // unchanged: kept as it is
  EXPECT_EQ(inode(), first);
  // A change anywhere, in the first piece, far into the file, or at its very
  // end, is seen and written; so is a text that only grows or shrinks.
  auto changed_at = [&](size_t at) {
    std::string changed = text;
    changed[at] = changed[at] == 'z' ? 'y' : 'z';
    return changed;
  };
  const std::pair<const char*, std::string> changes[] = {
      {"a byte in the first piece", changed_at(10)},
      {"a byte far into the file", changed_at(text.size() / 2)},
      {"the last byte", changed_at(text.size() - 1)},
      {"one byte shorter", text.substr(0, text.size() - 1)},
      {"a line shorter", text.substr(0, text.rfind('\n'))},
      {"one byte longer", text + "!"},
  };
  for (const auto& [what, changed] : changes) {
    SCOPED_TRACE(what);
    const ino_t before = inode();
    stage(changed);
    EXPECT_EQ(read_file(path), dos_line_ends(changed));
    EXPECT_NE(inode(), before);
    stage(text);
    EXPECT_EQ(read_file(path), dos_line_ends(text));
  }
  EXPECT_FALSE(temp_files_left(dir.path()));
}

TEST(ReplacedFiles, ABulletinThatIsTheDataFileIsRefused) {
  const char* const bulletins[] = {"stats\\Penscore.Dat", "./stats/../stats/Penscore.Dat",
                                   "hard.link"};
  for (const char* bulletin : bulletins) {
    SCOPED_TRACE(bulletin);
    TempDir board;
    make_board(board.path());
    ASSERT_EQ(link((board / "stats/Penscore.Dat").c_str(), (board / "hard.link").c_str()), 0);
    write_file(board / "Penscore.Ctl", std::string("Sysop A\nSystem B\nPenscores stats\n"
                                                   "MaxLog logs\\Max.Log\nBwLog NONE\nSxLog NONE\n"
                                                   "MeccaFile ") +
                                           bulletin + "\n");
    const Result r = run_penscore(board.path(), {"Penscore.Ctl"});
    EXPECT_EQ(r.status, 20);
    EXPECT_NE(r.out.find(std::string("Can't write to \"") + bulletin +
                         "\"!\n(stats/Penscore.Dat: the same file as the bulletin)\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(read_file(board / "stats/Penscore.Dat"), expected().before.dat);
    EXPECT_FALSE(temp_files_left(board.path()));
  }
}

// ---- Whole file systems and kills ------------------------------------------------------

TEST(Reliability, AFullFileSystemChangesNothing) {
  TempDir dir;
  const std::string mnt = dir / "full";
  ScopedTmpfs tmpfs(mnt);
  if (!tmpfs.mounted())
    GTEST_SKIP() << "cannot mount a tmpfs here; the fault table's failing writes cover it";
  make_board(mnt + "/board");
  {
    std::ofstream filler(mnt + "/filler", std::ios::binary);
    const std::string block(4096, 'x');
    while (filler.write(block.data(), std::streamsize(block.size())) && filler.flush()) {
    }
  }
  Result r = run_penscore(mnt + "/board", {"Penscore.Ctl"});
  EXPECT_EQ(r.status, 20) << r.out;
  EXPECT_PRED_FORMAT2(same_outputs, outputs_of(mnt + "/board"), expected().before);
  EXPECT_FALSE(temp_files_left(mnt));
  fs::remove(mnt + "/filler");
  EXPECT_EQ(run_penscore(mnt + "/board", {"Penscore.Ctl"}).status, 100);
  EXPECT_PRED_FORMAT2(same_outputs, outputs_of(mnt + "/board"), expected().once);
}

// A fresh ext4 file system on a loop device, as a restored board gets one:
// it hands out inode numbers in order, and a freed number to the next new
// file. Unmounted and detached however the test ends.
class ScopedExt4 {
 public:
  explicit ScopedExt4(const std::string& dir) : image_(dir + "/ext4.img"), mnt_(dir + "/mnt") {
    fs::create_directory(mnt_);
    if (!shell("truncate -s 16M '" + image_ + "'")) return;
    FILE* loop = popen(("losetup -f --show '" + image_ + "' 2>/dev/null").c_str(), "r");
    char name[64] = {};
    if (loop && std::fgets(name, sizeof name, loop))
      device_ = std::string(name, std::strcspn(name, "\n"));
    if (loop) pclose(loop);
    mounted_ = !device_.empty() && make();
  }
  ~ScopedExt4() {
    if (mounted_) shell("umount '" + mnt_ + "'");
    if (!device_.empty()) shell("losetup -d " + device_);
  }
  bool mounted() const { return mounted_; }
  const std::string& path() const { return mnt_; }
  // A new file system on the same device, so the device number stays.
  bool make() {
    if (mounted_) shell("umount '" + mnt_ + "'");
    mounted_ = shell("mkfs.ext4 -q -F " + device_ + " >/dev/null 2>&1") &&
               shell("mount " + device_ + " '" + mnt_ + "'");
    return mounted_;
  }

 private:
  static bool shell(const std::string& command) { return std::system(command.c_str()) == 0; }
  std::string image_, mnt_, device_;
  bool mounted_ = false;
};

ino_t inode_of(const std::string& path) {
  struct stat st {};
  stat(path.c_str(), &st);
  return st.st_ino;
}

TEST(Reliability, ARestoreOntoAFreshExt4GivesOtherFilesTheRecordsNumbers) {
  TempDir dir;
  ScopedExt4 ext4(dir.path());
  if (!ext4.mounted()) GTEST_SKIP() << "no loop device to mount here";
  const std::string board = ext4.path() + "/board";
  copy_sample_board(board);
  ASSERT_EQ(run_penscore(board, {"Penscore.Ctl"}).status, 100);
  const std::string totals = read_file(board + "/stats/Penscore.Dat");
  const std::string bulletin = read_file(board + "/TopTen.Mec");
  const ino_t max_log = inode_of(board + "/logs/Max.Log");
  // Restored from tar onto a new file system, the logs in another order.
  const std::string tar = dir / "board.tar";
  ASSERT_EQ(std::system(("tar -C '" + board + "' -cf '" + tar +
                         "' Penscore.Ctl TopTen.Mec stats logs/SXpress.Log logs/BlueWave.Log "
                         "logs/Max.Log")
                            .c_str()),
            0);
  ASSERT_TRUE(ext4.make());
  fs::create_directory(board);
  ASSERT_EQ(std::system(("tar -C '" + board + "' -xf '" + tar + "'").c_str()), 0);
  EXPECT_NE(inode_of(board + "/logs/Max.Log"), max_log);
  const Result restored = run_penscore(board, {"Penscore.Ctl"});
  ASSERT_EQ(restored.status, 100) << restored.out;
  EXPECT_EQ(read_file(board + "/stats/Penscore.Dat"), totals);
  EXPECT_EQ(read_file(board + "/TopTen.Mec"), bulletin);
  EXPECT_EQ(restored.out.find("logged on"), std::string::npos) << restored.out;
  const Result again = run_penscore(board, {"Penscore.Ctl"});
  ASSERT_EQ(again.status, 100) << again.out;
  EXPECT_EQ(again.out.find("wrote \""), std::string::npos) << again.out;

  // Two rename rotations with compress, a visit open at the end of each
  // rotated file: the new log, on the number gzip freed, is no copy of it.
  const std::string logs = board + "/logs";
  auto line = [](const char* text) { return std::string(text) + "\r\n"; };
  write_file(logs + "/Max.Log", line("+ 17 Dec 01:00:00 MAX  Zed Quill calling") +
                                    line("# 17 Dec 01:01:00 MAX  Msg to All, area 2"));
  ASSERT_EQ(run_penscore(board, {"Penscore.Ctl"}).status, 100);
  const ino_t followed = inode_of(logs + "/Max.Log");
  // Numbers that the run's commit freed go first: taken, the next file made
  // after gzip gets the followed log's own number.
  for (int i = 0; i < 64; ++i) {
    const std::string spare = logs + "/spare" + std::to_string(i);
    write_file(spare, "");
    if (inode_of(spare) > followed) break;
  }
  auto rotate = [&](const std::string& new_log) {
    if (fs::exists(logs + "/Max.Log.1.gz"))
      fs::rename(logs + "/Max.Log.1.gz", logs + "/Max.Log.2.gz");
    fs::rename(logs + "/Max.Log", logs + "/Max.Log.1");
    ASSERT_EQ(std::system(("gzip '" + logs + "/Max.Log.1'").c_str()), 0);
    write_file(logs + "/Max.Log", new_log);
  };
  rotate(line("+ 17 Dec 02:00:00 MAX  Tom Baker calling") +
         line("# 17 Dec 02:01:00 MAX  Msg to All, area 2"));
  // A message line with no caller line before it: it counts for nobody.
  rotate(line("# 17 Dec 03:00:30 MAX  Msg to All, area 2") +
         line("+ 17 Dec 03:01:00 MAX  Ida Vance calling") +
         line("# 17 Dec 03:02:00 MAX  Msg to All, area 2") +
         line(": 17 Dec 03:03:00 MAX  End, v3.03 (0)"));
  EXPECT_EQ(inode_of(logs + "/Max.Log"), followed) << "the new log took another number";
  const Result rotated = run_penscore(board, {"Penscore.Ctl"});
  ASSERT_EQ(rotated.status, 100) << rotated.out;
  const std::string now = read_file(board + "/stats/Penscore.Dat");
  for (const char* writer : {"Zed Quill 1\r\n", "Tom Baker 1\r\n", "Ida Vance 1\r\n"})
    EXPECT_NE(now.find(writer), std::string::npos) << writer << now;
}

TEST(Reliability, AReadOnlyDataDirectoryChangesNothing) {
  // Root writes through permission bits, so the directory is a read-only mount.
  TempDir dir;
  const std::string mnt = dir / "ro";
  ScopedTmpfs tmpfs(mnt);
  if (!tmpfs.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
  make_board(mnt + "/board");
  ASSERT_EQ(mount(nullptr, mnt.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
  write_file(dir / "Penscore.Ctl",
             "Sysop A\nSystem B\nPenscores ro\\board\\stats\nMaxLog ro\\board\\logs\\Max.Log\n"
             "BwLog NONE\nSxLog NONE\nMeccaFile TopTen.Mec\n");
  Result r = run_penscore(dir.path(), {"Penscore.Ctl"});
  EXPECT_EQ(r.status, 20);
  EXPECT_NE(r.out.find("Can't write to \"ro\\board\\stats\\Penscore.Dat\"!"), std::string::npos)
      << r.out;
  EXPECT_PRED_FORMAT2(same_outputs, outputs_of(mnt + "/board"), expected().before);
  EXPECT_FALSE(fs::exists(dir / "TopTen.Mec"));
}

TEST(Reliability, AKillAtAnyMomentThenARerunCountsEveryLogOnce) {
  // A board big enough for a run to take a while, so kills land all through it.
  std::string log;
  for (int v = 0; v < 20000; ++v) {
    const int writer = v % 150;
    log += "+ 16 Dec 21:04:11 MAX  Caller " + std::string(1, char('A' + writer % 26)) +
           std::string(1, char('a' + writer / 26)) + " calling (U#=1)\r\n";
    log += "  16 Dec 21:05:00 MAX  Msg to All, area 1\r\n: 16 Dec 21:10:00 MAX  End, bye\r\n";
  }
  auto board_with_big_log = [&](const std::string& dir) {
    make_board(dir);
    write_file(dir + "/logs/Max.Log", log);
  };
  TempDir clean;
  board_with_big_log(clean.path());
  auto t0 = std::chrono::steady_clock::now();
  ASSERT_EQ(run_penscore(clean.path(), {"Penscore.Ctl"}).status, 100);
  const auto took = std::chrono::steady_clock::now() - t0;
  const Outputs once = outputs_of(clean.path());

  std::mt19937 random(20261216);
  std::uniform_real_distribution<double> when(0.3, 1.1);  // weighted towards the commit
  const int kills = 25;
  for (int i = 0; i < kills; ++i) {
    SCOPED_TRACE(i);
    TempDir board;
    board_with_big_log(board.path());
    pid_t pid = spawn_penscore(board.path(), {"Penscore.Ctl"});
    std::this_thread::sleep_for(
        std::chrono::duration_cast<std::chrono::microseconds>(took * when(random)));
    kill(pid, SIGKILL);
    int status;
    waitpid(pid, &status, 0);
    // The rerun first undoes a commit the kill cut short, then reads on from
    // where the positions in place say: every line is counted once.
    ASSERT_EQ(run_penscore(board.path(), {"Penscore.Ctl"}).status, 100);
    EXPECT_PRED_FORMAT2(same_outputs, outputs_of(board.path()), once);
    EXPECT_FALSE(temp_files_left(board.path()));
  }
  std::cout << "kills at random moments: " << kills << "\n";
}

TEST(Reliability, TheNextRunUndoesACommitCutShort) {
  // A commit killed after its renames: the new files are in place, the old
  // ones kept beside them, and the record still names them all.
  TempDir board;
  make_board(board.path());
  const std::string stats = fs::canonical(board / "stats").string();
  const std::string dat = stats + "/Penscore.Dat", positions = stats + "/Penscore.Pos";
  const std::string bulletin = fs::canonical(board.path()).string() + "/TopTen.Mec";
  for (const std::string& file : {dat, bulletin, positions}) fs::rename(file, file + ".undo");
  write_file(dat, expected().once.dat);
  write_file(bulletin, expected().once.bulletin);
  write_file(positions, expected().once.positions);
  write_file(dat + ".new", "half a store");
  write_file(board / "stats/Penscore.Cmt", std::string("Penscore commit record\n1") + dat + '\0' +
                                               "1" + bulletin + '\0' + "1" + positions + '\0' +
                                               "end\n");
  ASSERT_EQ(run_penscore(board.path(), {"Penscore.Ctl"}).status, 100);
  EXPECT_PRED_FORMAT2(same_outputs, outputs_of(board.path()), expected().once);
  EXPECT_FALSE(temp_files_left(board.path()));
}

TEST(Reliability, TheNextRunClearsWhatACommitKilledAtItsEndLeft) {
  // Killed after the record went, before the kept old files did: the new
  // files count, and the next run, with nothing new to write, clears the rest.
  TempDir board;
  make_board(board.path());
  ASSERT_EQ(run_penscore(board.path(), {"Penscore.Ctl"}).status, 100);
  for (const char* file : {"stats/Penscore.Dat", "stats/Penscore.Pos", "TopTen.Mec"})
    write_file(board / (std::string(file) + ".undo"), "last night's file");
  ASSERT_EQ(run_penscore(board.path(), {"Penscore.Ctl"}).status, 100);
  EXPECT_PRED_FORMAT2(same_outputs, outputs_of(board.path()), expected().once);
  EXPECT_FALSE(temp_files_left(board.path()));
}

TEST(Reliability, RunsOnOneDataDirectoryTakeTurns) {
  // While another process holds the directory's lock, a run waits.
  TempDir board;
  make_board(board.path());
  int dir = open((board / "stats").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(dir, 0);
  ASSERT_EQ(flock(dir, LOCK_EX), 0);
  pid_t pid = spawn_penscore(board.path(), {"Penscore.Ctl"});
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0);  // still waiting
  EXPECT_PRED_FORMAT2(same_outputs, outputs_of(board.path()), expected().before);
  flock(dir, LOCK_UN);
  close(dir);
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_EQ(WEXITSTATUS(status), 100);
  EXPECT_PRED_FORMAT2(same_outputs, outputs_of(board.path()), expected().once);
}

TEST(Reliability, ARunThatWaitsSaysSoAndStopsWaiting) {
  TempDir board;
  make_board(board.path());
  int dir = open((board / "stats").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(dir, 0);
  ASSERT_EQ(flock(dir, LOCK_EX), 0);
  const std::string waiting = "   ...another run is using \"stats\"; waiting up to 1 s.\n";
  const std::string busy = "Can't use \"stats\": another run holds it!\n(waited 1 s)\n";
  Result r = run_penscore(board.path(), {"--wait", "1", "Penscore.Ctl"});
  EXPECT_EQ(r.status, 21);
  EXPECT_NE(r.out.find(waiting), std::string::npos) << r.out;
  EXPECT_TRUE(r.out.ends_with(busy)) << r.out;
  r = run_penscore(board.path(), {"--wait=0", "Penscore.Ctl"});
  EXPECT_EQ(r.status, 21);
  EXPECT_EQ(r.out.find("waiting up to"), std::string::npos) << r.out;
  EXPECT_TRUE(r.out.ends_with("Can't use \"stats\": another run holds it!\n(waited 0 s)\n"))
      << r.out;
  EXPECT_PRED_FORMAT2(same_outputs, outputs_of(board.path()), expected().before);
  for (const char* bad : {"-1", "86401", "ten", ""})
    EXPECT_EQ(run_penscore(board.path(), {"--wait", bad, "Penscore.Ctl"}).status, 1) << bad;

  // --show waits the same way, on standard error; a SIGTERM while it waits
  // prints no list and is no success. The signal comes once it says it
  // waits, however slowly a loaded machine starts it.
  const std::string show =
      "cd '" + board.path() + "' && { " + shell_assignments(on_date(kSuiteDate)) +
      "'" PENSCORE_BINARY
      "' --show Penscore.Ctl >out 2>err & pid=$!; "
      "while kill -0 $pid 2>/dev/null && ! [ -s err ]; do sleep 0.05; done; kill -TERM $pid; "
      "wait $pid; echo $? >status; }";
  ASSERT_EQ(std::system(show.c_str()), 0);
  EXPECT_EQ(read_file(board / "status"), "143\n");
  EXPECT_EQ(read_file(board / "out"), "");
  EXPECT_EQ(read_file(board / "err"),
            "   ...another run is using \"stats\"; waiting up to 600 s.\n");
  flock(dir, LOCK_UN);
  close(dir);
}

}  // namespace
