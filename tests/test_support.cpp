/*
 * Gives the suites two ways to run Penscore and the data to run it on. In-process, stages or whole
 * runs work on a memory disk, and the level carried by a RunEnded exception becomes a return
 * value. Out of process, run_penscore and spawn_penscore go through start, which dates the board's
 * files, forks, sets up the child and executes the program under a faked clock unless told
 * otherwise. The console is global and is handed the address of a presenter, so whoever installs
 * one takes it out before it is destroyed.
 */
#include "test_support.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "log_reading.h"
#include "run_penscore.h"

void reset_run_state() {
  reset_stop_signals();
  console_reset();
}

void StageTest::SetUp() {
  reset_run_state();
  console_use(&presenter_);
}

void StageTest::TearDown() {
  reset_run_state();
  // presenter_ is a member of the fixture and goes away with it, so the console must let go of it
  // here.
  console_use(nullptr);
}

std::string max_line(const std::string& start, const std::string& text) {
  // Runs on through the whole process, so no two lines share a time until 86400 have been made.
  // Serial 3661, for example, gives 01:01:01.
  static unsigned serial = 0;
  char time[16];
  ++serial;
  std::snprintf(time, sizeof time, "%02u:%02u:%02u", serial / 3600 % 24, serial / 60 % 60,
                serial % 60);
  return start + " 16 Dec " + time + " MAX  " + text + "\r\n";
}
std::string max_visit_start(const std::string& writer) {
  return max_line("+", writer + " calling");
}
std::string max_message() {
  return max_line("#", "Msg to All, area 2");
}
std::string max_visit_end() {
  return max_line(":", "End, v3.03 (0)");
}

MemoryDisk one_log_board(const std::string& writer, int messages) {
  MemoryDisk disk;
  disk.put(kControl,
           "Sysop A\nSystem B\nPenscores stats\nMaxLog max.log\nBwLog NONE\nSxLog NONE\n"
           "MeccaFile top.mec\nTopList all 10 all.mec\n");
  std::string log = max_visit_start(writer);
  for (int i = 0; i < messages; ++i) log += max_message();
  disk.put("max.log", log + max_visit_end());
  return disk;
}

std::string visit_of(const std::string& writer, int messages) {
  // Appending in separate statements keeps the times rising line by line; within one expression
  // the operands of + may be evaluated in any order.
  std::string text = max_visit_start(writer);
  for (int i = 0; i < messages; ++i) text += max_message();
  return text + max_visit_end();
}

int LogStageTest::scan(const Dialect& d, const std::string& log) {
  // The dialect holds a pointer to the setting that names its log, so one line serves all dialects
  // and the stage finds the file through its usual setting.
  strcpy(settings_.*d.log, "logs\\the.log");
  disk_.put("logs\\the.log", log);
  return read(d);
}

int LogStageTest::read(const Dialect& d) {
  // Dialects are told apart by address, so callers must pass the shared constants: a copy would
  // match neither test and run the Sx stage.
  if (&d == &kMaxDialect)
    return run([&] { read_max_log(disk_, settings_, placement_, writers_, days_, positions_); });
  if (&d == &kBlueWaveDialect)
    return run([&] { read_bw_log(disk_, settings_, placement_, writers_, days_, positions_); });
  return run([&] { read_sx_log(disk_, settings_, placement_, writers_, days_, positions_); });
}

void StageTest::restart() {
  reset_run_state();
  // Assigned in place, so the address given to console_use in SetUp stays valid.
  presenter_ = WatchingPresenter{};
  disk_ = MemoryDisk{};
  settings_ = Settings{};
  writers_ = WriterTable{};
  days_ = DayCounts{day_number(2026, 12, 17)};
  positions_ = PositionRecord{};
}

int StageTest::run(const std::function<void()>& stage) {
  try {
    stage();
  } catch (const RunEnded& e) {
    // Only RunEnded is caught; any other exception goes on to the test framework and fails the
    // test.
    return e.level;
  }
  return -1;
}

std::string StageTest::log() {
  presenter_.finish();
  return presenter_.text();
}

std::string StageTest::row(int r) {
  std::string text = screen_row_text(console_screen(), r);
  // For a blank row find_last_not_of gives npos, and adding 1 wraps it to 0, which yields the
  // empty string.
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

void write_file(const std::string& path, const std::string& content) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

std::string stored_bulletin_head(const std::string& padded_system_name) {
  // A hex escape takes in every hex digit that follows it, so text starting with 0-9 or a-f must
  // not directly follow such a byte in one literal.
  const std::string rule(21, '\xC4');
  return "[gray][cls]              [lightmagenta]\xDA" + rule + "\xBF [lightcyan]" +
         padded_system_name + "\r\n\r" +
         "            [lightmagenta]\xC4\xC4\xB4[lightmagenta on gray] [black on gray]Top Message "
         "Writers [lightmagenta]\xC3" +
         std::string(23, '\xC4') + "\r\n\r" + "              \xC0" + rule + "\xD9\r\n\r";
}

std::string stored_bulletin_foot() {
  return "            [lightmagenta]" + std::string(48, '\xC4') + "\r\n\r" +
         "            [lightred]Penscores v.020a, by the developers of Penscore.\r\n\r\r\n\r" +
         "                                   [lightmagenta enter gray] ";
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  // A file that cannot be opened gives an empty string, just as an empty file does.
  ss << in.rdbuf();
  return ss.str();
}

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "penscore-test-XXXXXX").string();
  // mkdtemp fills in the X's inside tmpl itself, hence the writable buffer, and path_ takes a copy
  // of the result.
  path_ = mkdtemp(tmpl.data());
}

TempDir::~TempDir() {
  std::error_code ec;
  // A test may have taken rights away from the directory, which would stop the removal. Both calls
  // report through ec because a destructor must not throw.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

namespace {

// `env` with the suite's date added, unless it names a date of its own or the
// run is one on the machine's clock.
Env dated(const Env& env, const Launch& launch) {
  const bool faked =
      std::any_of(env.begin(), env.end(), [](const auto& e) { return e.first == "FAKETIME"; });
  return faked || launch.real_clock ? env : merged(env, on_date(kSuiteDate));
}

// Returns the child's pid to the parent; the child never returns. It leaves through _exit on
// failure, so the parent's exit handlers and copied output buffers are not run twice: 126 when the
// user cannot be switched, 127 when the directory or program fails.
pid_t start(const std::string& dir, const std::vector<std::string>& args, const Env& env,
            int out_fd, const Launch& launch = {}) {
  date_board(dir, dated(env, launch));
  pid_t pid = fork();
  if (pid != 0) return pid;
  // The copy on standard output survives execv, while the pipe's own descriptors are close-on-exec
  // and vanish.
  dup2(out_fd, STDOUT_FILENO);
  // An ignored signal stays ignored across execv, unlike a handler.
  if (launch.ignored_signal) signal(launch.ignored_signal, SIG_IGN);
  // The group goes first, because after setuid to an ordinary user the process may no longer
  // change it.
  if (launch.uid >= 0 && (setgid(gid_t(launch.uid)) != 0 || setuid(uid_t(launch.uid)) != 0))
    _exit(126);
  if (chdir(dir.c_str()) != 0) _exit(127);
  // Set in the child only, so the test process keeps its own environment and clock.
  for (const auto& [name, value] : dated(env, launch)) setenv(name.c_str(), value.c_str(), 1);
  const char* program = launch.program.empty() ? PENSCORE_BINARY : launch.program.c_str();
  std::vector<char*> argv{const_cast<char*>(program)};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execv(program, argv.data());
  _exit(127);
}

}  // namespace

Result run_penscore(const std::string& dir, const std::vector<std::string>& args, const Env& env,
                    const Launch& launch) {
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return {-1, ""};
  // Closed before the fork so that the child inherits no reading end either; otherwise its writes
  // would still find a reader.
  if (launch.reader_gone) close(pipe_fds[0]);
  pid_t pid = start(dir, args, env, pipe_fds[1], launch);
  // While the parent held a writing end, the read loop would never see the end of the output.
  close(pipe_fds[1]);
  if (launch.reader_gone) pipe_fds[0] = open("/dev/null", O_RDONLY | O_CLOEXEC);
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = read(pipe_fds[0], buf, sizeof buf)) > 0) out.append(buf, size_t(n));
  close(pipe_fds[0]);
  int wstatus = 0;
  // Waiting comes after the pipe is drained, since a child blocked on a full pipe would never
  // exit.
  waitpid(pid, &wstatus, 0);
  return {WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus), out};
}

// The "@" makes the clock start at that moment and tick on. NO_FAKE_STAT leaves file times real,
// which is why date_board has to move them, and the ASAN option lets a sanitised build start with
// another library preloaded.
Env clock_at(const std::string& when) {
  // The library alone, never the faketime command: its semaphore fails
  // under load.
  return {{"LD_PRELOAD", FAKETIME_LIBRARY},
          {"FAKETIME", "@" + when},
          {"NO_FAKE_STAT", "1"},
          {"DONT_FAKE_MONOTONIC", "1"},
          {"ASAN_OPTIONS", "verify_asan_link_order=0"}};
}

Env on_date(const std::string& date) {
  return clock_at(date + " 12:00:00");
}

namespace {

// The moment FAKETIME names ("@2026-12-17 12:00:00"), in local time; -1: none.
time_t faked_moment(const Env& env) {
  for (const auto& [name, value] : env) {
    struct tm local {};
    if (name != "FAKETIME" || !strptime(value.c_str(), "@%Y-%m-%d %H:%M:%S", &local)) continue;
    // strptime does not settle daylight saving time; -1 makes mktime work it out for the date.
    local.tm_isdst = -1;
    return mktime(&local);
  }
  return -1;
}

// The file system's clock, which faketime does not move: the time of a file
// written now.
time_t file_clock_now(const std::string& dir) {
  const std::string probe = dir + "/.penscore-test-clock";
  write_file(probe, "");
  struct stat st {};
  const time_t now = stat(probe.c_str(), &st) == 0 ? st.st_mtim.tv_sec : time(nullptr);
  // Removed before date_board walks the directory, so the probe is never among the files it dates.
  unlink(probe.c_str());
  return now;
}

}  // namespace

void date_board(const std::string& dir, const Env& env) {
  const time_t faked = faked_moment(env);
  if (faked < 0 || !std::filesystem::is_directory(dir)) return;
  const time_t now = file_clock_now(dir);
  // With a faked moment at or after the present, no file just written can lie in the run's future.
  if (faked >= now) return;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    struct stat st {};
    // lstat sees a symbolic link as itself, so links are skipped and nothing outside the board is
    // touched through them.
    if (lstat(entry.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    const time_t written = st.st_mtim.tv_sec;
    // With now 20 Dec 10:00 and a faked 17 Dec 12:00, a file written 20 Dec 09:50 moves to 17 Dec
    // 11:50. A second call leaves it alone, as it is no longer later than the faked moment.
    if (written <= faked || written < now - 24 * 3600) continue;
    const timespec times[2] = {st.st_atim, {written - (now - faked), st.st_mtim.tv_nsec}};
    utimensat(AT_FDCWD, entry.path().c_str(), times, AT_SYMLINK_NOFOLLOW);
  }
}

std::string shell_assignments(const Env& env) {
  std::string line;
  for (const auto& [name, value] : env) line += name + "='" + value + "' ";
  return line;
}

// Works on its own copy of env. A name in both takes the value from more, except LD_PRELOAD:
// "a.so" and "b.so" become "a.so:b.so".
Env merged(Env env, const Env& more) {
  for (const auto& [name, value] : more) {
    // Named again for the lambda: clang 14 takes no structured
    // binding into a lambda.
    auto same = std::find_if(env.begin(), env.end(),
                             [&, &key = name](const auto& e) { return e.first == key; });
    if (same == env.end())
      env.push_back({name, value});
    else if (name == "LD_PRELOAD")
      same->second += ":" + value;
    else
      same->second = value;
  }
  return env;
}

int spawn_penscore(const std::string& dir, const std::vector<std::string>& args) {
  int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  // Nobody has waited for this child yet; the caller has to reap it by the pid returned.
  pid_t pid = start(dir, args, {}, null);
  close(null);
  return pid;
}

void copy_sample_board(const std::string& dir) {
  std::filesystem::copy(std::string(PENSCORE_SOURCE_DIR) + "/examples/board", dir,
                        std::filesystem::copy_options::recursive);
}

bool temp_files_left(const std::string& dir) {
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    std::string name = entry.path().filename().string();
    // The dot after the extension marks a temporary name: "Penscore.Dat.x" matches, the finished
    // "Penscore.Dat" does not.
    if (name.find(".Dat.") != std::string::npos || name.find(".Mec.") != std::string::npos ||
        name.find(".Pos.") != std::string::npos || name.find(".Day.") != std::string::npos ||
        name == kCommitRecordName)
      return true;
  }
  return false;
}

std::string gzipped(const std::string& text) {
  z_stream stream{};
  // 15 is the largest window, and adding 16 asks zlib for a gzip wrapper instead of its own.
  deflateInit2(&stream, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  // Sized for the worst case so that one deflate call with Z_FINISH can complete; the string is
  // cut to the real length afterwards.
  std::string out(deflateBound(&stream, uLong(text.size())) + 32, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = uInt(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = uInt(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

int run_on(MemoryDisk& disk, Day today, Presenter* watching) {
  console_reset();
  SilentPresenter silent;
  console_use(watching ? watching : &silent);
  char program[] = "penscore", control[] = "board.ctl";
  char* argv[] = {program, control, nullptr};
  int level = -1;
  try {
    run_penscore(2, argv, disk, today);
  } catch (const RunEnded& end) {
    level = end.level;
  }
  // silent ends with this function, so the console must not keep its address.
  console_use(nullptr);
  return level;
}

Totals totals_of(const MemoryDisk& disk) {
  Totals totals;
  if (!disk.has("stats/Penscore.Dat")) return totals;
  std::string text = disk.get("stats/Penscore.Dat");
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find("\r\n", at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 2;
    if (line.empty() || line[0] == '-') continue;
    // Names contain blanks, so the last one is the divider: "Ann Lee 12" adds 12 to "Ann Lee". A
    // name found twice has its totals added up.
    const size_t blank = line.rfind(' ');
    totals[line.substr(0, blank)] += std::atoi(line.c_str() + blank + 1);
  }
  return totals;
}
