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

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>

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
  write_file(dir + "/logs/Max.Log", max);
  write_file(dir + "/logs/BlueWave.Log", bluewave);
  write_file(dir + "/TopTen.Mec", kOldBulletin);
}

// The output files of a board.
struct Outputs {
  std::string dat, bulletin, positions;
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

Outputs outputs_of(const std::string& dir) {
  return {read_file(dir + "/stats/Penscore.Dat"), read_file(dir + "/TopTen.Mec"),
          without_identities(read_file(dir + "/stats/Penscore.Pos"))};
}

// What the board holds before tonight's run, and after it.
struct Expected {
  Outputs before, once;
};
const Expected& expected() {
  static const Expected e = [] {
    TempDir clean;
    make_board(clean.path());
    Expected r;
    r.before = outputs_of(clean.path());
    EXPECT_EQ(run_penscore(clean.path(), {"Penscore.Ctl"}).status, 100);
    r.once = outputs_of(clean.path());
    return r;
  }();
  return e;
}

Env fault_env(const std::string& board, const std::string& fault, const std::string& report) {
  return {{"LD_PRELOAD", FAULT_INJECT_LIB},
          {"ASAN_OPTIONS", "verify_asan_link_order=0"},
          {"PENSCORE_FAULT_DIR", board},
          {"PENSCORE_FAULT", fault},
          {"PENSCORE_FAULT_REPORT", report}};
}

// How many calls of each kind a whole run makes on the board's files.
std::map<std::string, int> calls_of_a_run() {
  TempDir board, counts;
  make_board(board.path());
  Env env = fault_env(board.path(), "", counts / "report");
  env.push_back({"PENSCORE_FAULT_COUNTS", counts / "counts"});
  EXPECT_EQ(run_penscore(board.path(), {"Penscore.Ctl"}, env).status, 100);
  std::map<std::string, int> calls;
  std::istringstream in(read_file(counts / "counts"));
  std::string kind;
  int n;
  while (in >> kind >> n) calls[kind] = n;
  return calls;
}

// The level a run must end with when the call "KIND PATH [r|w]" failed and
// the old files stayed: the reading stage's own level for the file it reads,
// 8 for reading the data directory (its lock, a commit record to undo) before
// anything is written, 20 for anything that writes.
int level_for(const std::string& report, const std::string& board, int writes_before,
              bool has_positions) {
  std::istringstream in(report);
  std::string kind, path, how;
  int on_path = 0;
  in >> kind >> path >> how >> on_path;
  const std::map<std::string, int> opened = {
      {"/Penscore.Ctl", 4},     {"/logs/Max.Log", 5},       {"/logs/BlueWave.Log", 6},
      {"/logs/SXpress.Log", 7}, {"/stats/Penscore.Dat", 8}, {"/stats/Penscore.Pos", 8}};
  const std::string file = path.substr(board.size());
  // A log is opened first to match it with its position: a log that could
  // not be compared is not read as a new one.
  const bool a_log = file.starts_with("/logs/");
  if (a_log && kind == "open" && on_path == 1 && has_positions) return 8;
  if (auto it = opened.find(file); it != opened.end() && (kind == "open" || kind == "read"))
    return kind == "read" ? 8 : it->second;
  // A rotated copy that is there but cannot be read would lose what it holds.
  if (file.ends_with(".1") && (kind == "open" || kind == "read")) return 8;
  if ((file == "/stats" || file == "/stats/Penscore.Cmt") && kind == "open" && how == "r" &&
      writes_before == 0)
    return 8;
  return 20;
}

// One row of the fault table: a fresh board, the Nth call of `kind` failing
// (or raising `signal`), then the checks that hold whatever the call was.
void run_row(const std::string& kind, int n, int signal) {
  SCOPED_TRACE(kind + " #" + std::to_string(n) + (signal ? " with a signal" : ""));
  TempDir board, scratch;
  make_board(board.path());
  Env env = fault_env(board.path(), kind + ":" + std::to_string(n), scratch / "report");
  if (signal) env.push_back({"PENSCORE_FAULT_SIGNAL", std::to_string(signal)});
  env.push_back({"PENSCORE_FAULT_COUNTS", scratch / "counts"});
  const Result r = run_penscore(board.path(), {"Penscore.Ctl"}, env);
  const Outputs now = outputs_of(board.path());
  const bool is_new = now == expected().once;
  ASSERT_TRUE(is_new || now == expected().before) << read_file(scratch / "report") << r.out;
  ASSERT_FALSE(temp_files_left(board.path()));
  if (is_new) {
    EXPECT_EQ(r.status, 100) << r.out;
    return;
  }
  if (signal) {
    EXPECT_EQ(r.status, 128 + signal) << r.out;
  } else {
    // The counts written before the fault tell the lock's open from a later one.
    std::map<std::string, int> counts;
    std::istringstream in(read_file(scratch / "counts"));
    std::string k;
    int c;
    while (in >> k >> c) counts[k] = c;
    const std::string report = read_file(scratch / "report");
    EXPECT_EQ(r.status, level_for(report, board.path(), counts["write"], true)) << report << r.out;
  }
  // Whatever went wrong, the next run counts the logs exactly once.
  ASSERT_EQ(run_penscore(board.path(), {"Penscore.Ctl"}).status, 100);
  EXPECT_EQ(outputs_of(board.path()), expected().once);
}

TEST(FaultTable, EveryCallOfAWholeRunFailsInTurn) {
  const std::map<std::string, int> calls = calls_of_a_run();
  int rows = 0;
  for (const char* kind :
       {"open", "read", "write", "fsync", "dirfsync", "close", "linkat", "rename"}) {
    ASSERT_GT(calls.at(kind), 0) << kind;
    for (int n = 1; n <= calls.at(kind); ++n, ++rows) run_row(kind, n, 0);
  }
  std::cout << "fault table: " << rows << " failing calls\n";
}

TEST(FaultTable, ASignalAtEveryStepOfTheCommitWaitsOrEndsBeforeIt) {
  const std::map<std::string, int> calls = calls_of_a_run();
  for (const char* kind : {"fsync", "dirfsync", "linkat", "rename"})
    for (int n = 1; n <= calls.at(kind); ++n) run_row(kind, n, SIGTERM);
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
  EXPECT_EQ(outputs_of(board.path()), expected().once);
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
      EXPECT_EQ(outputs_of(board.path()), expected().before);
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
    EXPECT_NE(r.out.find(std::string("Can't write to \"") + bulletin + "\"!\n"), std::string::npos)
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
  EXPECT_EQ(outputs_of(mnt + "/board"), expected().before);
  EXPECT_FALSE(temp_files_left(mnt));
  fs::remove(mnt + "/filler");
  EXPECT_EQ(run_penscore(mnt + "/board", {"Penscore.Ctl"}).status, 100);
  EXPECT_EQ(outputs_of(mnt + "/board"), expected().once);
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
  EXPECT_EQ(outputs_of(mnt + "/board"), expected().before);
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
  for (int i = 0; i < 25; ++i) {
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
    EXPECT_EQ(outputs_of(board.path()), once);
    EXPECT_FALSE(temp_files_left(board.path()));
  }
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
  EXPECT_EQ(outputs_of(board.path()), expected().once);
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
  EXPECT_EQ(outputs_of(board.path()), expected().once);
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
  EXPECT_EQ(outputs_of(board.path()), expected().before);
  flock(dir, LOCK_UN);
  close(dir);
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_EQ(WEXITSTATUS(status), 100);
  EXPECT_EQ(outputs_of(board.path()), expected().once);
}

}  // namespace
