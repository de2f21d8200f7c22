// No fault loses a total: full disks, failed writes at every byte, and kills
// at random moments leave Penscore.Dat as it was or complete and new.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include "test_support.h"

namespace fs = std::filesystem;

namespace {

class ReliabilityTest : public ::testing::Test {
 protected:
  void SetUp() override { copy_sample_board(dir_.path()); }
  std::string dat() { return read_file(dir_ / "stats/Penscore.Dat"); }
  TempDir dir_;
};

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

// What a complete run of the sample board stores and writes.
struct Outcome {
  std::string dat, bulletin;
};
Outcome clean_run() {
  TempDir clean;
  copy_sample_board(clean.path());
  EXPECT_EQ(run_penscore(clean.path(), {"Penscore.Ctl"}).status, 100);
  return {read_file(clean / "stats/Penscore.Dat"), read_file(clean / "TopTen.Mec")};
}

TEST_F(ReliabilityTest, AWriteFailingAfterAnyByteChangesNothing) {
  const Outcome done = clean_run();
  const size_t total = done.dat.size() + done.bulletin.size();
  const std::string before = dat();
  auto run_with_limit = [&](size_t limit) {
    return run_penscore(dir_.path(), {"Penscore.Ctl"},
                        {{"LD_PRELOAD", FAULT_INJECT_LIB},
                         {"PENSCORE_FAULT_WRITE_LIMIT", std::to_string(limit)},
                         {"ASAN_OPTIONS", "verify_asan_link_order=0"}});
  };
  // Every byte of the data file, then every 17th of the bulletin behind it.
  for (size_t limit = 0; limit < total; limit += limit <= done.dat.size() ? 1 : 17) {
    SCOPED_TRACE(limit);
    Result r = run_with_limit(limit);
    ASSERT_EQ(r.status, 20) << r.out;
    const char* shown = limit < done.dat.size() ? "stats\\Penscore.Dat" : "./TopTen.Mec";
    EXPECT_NE(r.out.find(std::string("Can't write to \"") + shown + "\"!"), std::string::npos);
    ASSERT_EQ(dat(), before);
    ASSERT_FALSE(fs::exists(dir_ / "TopTen.Mec"));
    ASSERT_FALSE(temp_files_left(dir_.path()));
  }
  EXPECT_EQ(run_with_limit(total).status, 100);
  EXPECT_EQ(dat(), done.dat);
  EXPECT_EQ(read_file(dir_ / "TopTen.Mec"), done.bulletin);
}

TEST_F(ReliabilityTest, AFullFileSystemChangesNothing) {
  const std::string mnt = dir_ / "full";
  ScopedTmpfs tmpfs(mnt);
  if (!tmpfs.mounted())
    GTEST_SKIP() << "cannot mount a tmpfs here; the injected failures cover ENOSPC";
  copy_sample_board(mnt + "/board");
  const std::string before = read_file(mnt + "/board/stats/Penscore.Dat");
  {
    std::ofstream filler(mnt + "/filler", std::ios::binary);
    const std::string block(4096, 'x');
    while (filler.write(block.data(), std::streamsize(block.size())) && filler.flush()) {
    }
  }
  Result r = run_penscore(mnt + "/board", {"Penscore.Ctl"});
  EXPECT_EQ(r.status, 20) << r.out;
  EXPECT_EQ(read_file(mnt + "/board/stats/Penscore.Dat"), before);
  EXPECT_FALSE(temp_files_left(mnt));
  fs::remove(mnt + "/filler");
  EXPECT_EQ(run_penscore(mnt + "/board", {"Penscore.Ctl"}).status, 100);
  EXPECT_NE(read_file(mnt + "/board/stats/Penscore.Dat"), before);
}

TEST_F(ReliabilityTest, AReadOnlyDataDirectoryChangesNothing) {
  // Root writes through permission bits, so the directory is a read-only mount.
  const std::string mnt = dir_ / "ro";
  ScopedTmpfs tmpfs(mnt);
  if (!tmpfs.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
  copy_sample_board(mnt + "/board");
  const std::string before = read_file(mnt + "/board/stats/Penscore.Dat");
  ASSERT_EQ(mount(nullptr, mnt.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
  write_file(dir_ / "Penscore.Ctl",
             "Sysop A\nSystem B\nPenscores ro\\board\\stats\nMaxLog ro\\board\\logs\\Max.Log\n"
             "BwLog NONE\nSxLog NONE\nMeccaFile TopTen.Mec\n");
  Result r = run_penscore(dir_.path(), {"Penscore.Ctl"});
  EXPECT_EQ(r.status, 20);
  EXPECT_NE(r.out.find("Can't write to \"ro\\board\\stats\\Penscore.Dat\"!"), std::string::npos)
      << r.out;
  EXPECT_EQ(read_file(mnt + "/board/stats/Penscore.Dat"), before);
  EXPECT_FALSE(fs::exists(dir_ / "TopTen.Mec"));
}

TEST_F(ReliabilityTest, AKillAtAnyMomentLeavesOldOrNew) {
  // A board big enough for a run to take a while, so kills land all through it.
  std::string log;
  for (int v = 0; v < 20000; ++v) {
    const int writer = v % 150;
    log += "+ 16 Dec 21:04:11 MAX  Caller " + std::string(1, char('A' + writer % 26)) +
           std::string(1, char('a' + writer / 26)) + " calling (U#=1)\r\n";
    log += "  16 Dec 21:05:00 MAX  Msg to All, area 1\r\n: 16 Dec 21:10:00 MAX  End, bye\r\n";
  }
  write_file(dir_ / "logs/Max.Log", log);
  const std::string before = dat();

  TempDir clean;
  copy_sample_board(clean.path());
  write_file(clean / "logs/Max.Log", log);
  auto t0 = std::chrono::steady_clock::now();
  ASSERT_EQ(run_penscore(clean.path(), {"Penscore.Ctl"}).status, 100);
  const auto took = std::chrono::steady_clock::now() - t0;
  const std::string after = read_file(clean / "stats/Penscore.Dat");
  const std::string bulletin = read_file(clean / "TopTen.Mec");

  std::mt19937 random(20261216);
  std::uniform_real_distribution<double> when(0.3, 1.1);  // weighted towards the store
  for (int i = 0; i < 25; ++i) {
    SCOPED_TRACE(i);
    write_file(dir_ / "stats/Penscore.Dat", before);
    pid_t pid = spawn_penscore(dir_.path(), {"Penscore.Ctl"});
    std::this_thread::sleep_for(
        std::chrono::duration_cast<std::chrono::microseconds>(took * when(random)));
    kill(pid, SIGKILL);
    int status;
    waitpid(pid, &status, 0);
    const std::string now = dat();
    EXPECT_TRUE(now == before || now == after) << now.size();
    // The bulletin goes into place first: new totals never stand beside an
    // old bulletin, so a rerun after the kill counts nothing twice.
    if (now == after) {
      EXPECT_EQ(read_file(dir_ / "TopTen.Mec"), bulletin);
    }
  }
  // Whatever a kill left half-committed, the next run clears away.
  write_file(dir_ / "stats/Penscore.Dat", before);
  ASSERT_EQ(run_penscore(dir_.path(), {"Penscore.Ctl"}).status, 100);
  EXPECT_EQ(dat(), after);
  EXPECT_FALSE(temp_files_left(dir_.path()));
}

TEST_F(ReliabilityTest, TheNextRunReplacesLeftoversOfAKilledCommit) {
  write_file(dir_ / "stats/Penscore.Dat.new", "half a store");
  write_file(dir_ / "TopTen.Mec.new", "half a bulletin");
  ASSERT_EQ(run_penscore(dir_.path(), {"Penscore.Ctl"}).status, 100);
  EXPECT_FALSE(temp_files_left(dir_.path()));
  EXPECT_EQ(read_file(dir_ / "stats/Penscore.Dat").substr(0, 37),
            "----Penscores v.020a (beta) Begin----");
}

}  // namespace
