/*
 * Checks how a Penscore run begins and ends: the argument check, the exit screen, and what the
 * output stages leave on disk when a write or the commit fails. Stages run in-process through the
 * fixture's run, which turns a RunEnded exception into its level and gives -1 for a stage that
 * returned. The tests then compare that level with the screen rows, the log text or the files on
 * disk. The console is shared state, so table-driven tests reset it before each case.
 */
#include "run_control.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bulletin.h"
#include "data_file.h"
#include "test_support.h"
#include "title_screen.h"

namespace {

class RunControlTest : public StageTest {};

// ---- Argument check and exit screen ----------------------------------------------

TEST_F(RunControlTest, ArgumentCheck) {
  // Options wherever they stand; the first other argument is the control file.
  struct Case {
    std::vector<std::string> args;
    int status;                // -1: the run goes on
    // Null together with status -1 means the last argument is expected, which serves the row whose
    // name is built at run time.
    const char* control_file;  // when it goes on
    bool mark_read;
  };
  const Case cases[] = {
      {{"penscore"}, kNoCtlFile, nullptr, false},
      {{"penscore", "?"}, kUsage, nullptr, false},
      {{"penscore", "?", "more"}, kUsage, nullptr, false},
      {{"penscore", "-help"}, kUsage, nullptr, false},  // an unknown option
      {{"penscore", "--markread", "board.ctl"}, kUsage, nullptr, false},
      {{"penscore", "board.ctl", "--markread"}, kUsage, nullptr, false},
      {{"penscore", "??"}, -1, "??", false},
      {{"penscore", "/?"}, -1, "/?", false},
      {{"penscore", "board.ctl", "ignored"}, -1, "board.ctl", false},
      {{"penscore", std::string(79, 'c')}, -1, nullptr, false},
      {{"penscore", std::string(80, 'c')}, kCantOpenCtl, nullptr, false},  // not cut short
      {{"penscore", "--mark-read", "board.ctl"}, -1, "board.ctl", true},
      {{"penscore", "board.ctl", "--mark-read"}, -1, "board.ctl", true},
      {{"penscore", "--mark-read"}, kNoCtlFile, nullptr, false},
      {{"penscore", "--", "-odd.ctl", "--mark-read"}, -1, "-odd.ctl", false},
      {{"penscore", "--mark-read", "--", "?"}, kUsage, nullptr, false},
  };
  for (const Case& c : cases) {
    std::string all;
    for (const std::string& a : c.args) all += a + " ";
    SCOPED_TRACE(all);
    reset_run_state();
    std::vector<char*> argv;
    for (const std::string& a : c.args) argv.push_back(const_cast<char*>(a.c_str()));
    Arguments arguments{};
    EXPECT_EQ(run([&] { arguments = check_argument(int(argv.size()), argv.data()); }), c.status);
    // A stage that ends the run leaves by exception before the assignment to arguments happens, so
    // the fields only mean something when the status is -1.
    if (c.status == -1) {
      EXPECT_EQ(std::string(arguments.control_file),
                c.control_file ? c.control_file : c.args.back());
      EXPECT_EQ(arguments.mark_read, c.mark_read);
    }
  }
  // An unknown option says so below the usage line.
  reset_run_state();
  char program[] = "penscore", typo[] = "--markread";
  char* argv[] = {program, typo, nullptr};
  EXPECT_EQ(run([&] { check_argument(2, argv); }), kUsage);
  EXPECT_NE(log().find("Usage : Penscore [<d:><path><filename.ctl>]\n"
                       "(unknown option \"--markread\"; see penscore --help)"),
            std::string::npos)
      << log();
}

TEST_F(RunControlTest, ExitScreenShowsBannerAndMessage) {
  // The title screen is drawn first so that the blank rows checked at the end show that nothing of
  // it stays behind the exit message.
  draw_screen();
  reset_window();
  // The literal 5 pins the exit status itself; comparing with the constant alone would let its
  // value change unnoticed.
  EXPECT_EQ(run([] { penscore_end(kCantOpenMaxLog, "logs\\Max.Log"); }), 5);
  EXPECT_EQ(row(1), "");
  EXPECT_EQ(row(2), "Penscores v.020a (beta) by the Penscore team <pens@core.example>.");
  EXPECT_EQ(row(3), "Free to use and to share; it comes with no warranty.");
  EXPECT_EQ(row(4), "");
  EXPECT_EQ(row(5), "Can't open Max log \"logs\\Max.Log\" for reading!");
  EXPECT_EQ(row(6), "");
  const Screen& s = console_screen();
  // cells counts from 0 while row() counts from 1, so cells[1][10] is the "v" of "v.020a" in row
  // 2, just after "Penscores ".
  EXPECT_EQ(s.cells[1][0], (Cell{'P', 13, kNormalColour}));
  EXPECT_EQ(s.cells[1][10], (Cell{'v', 7, kNormalColour}));
  EXPECT_EQ(s.cells[1][27], (Cell{'t', 11, kNormalColour}));
  EXPECT_EQ(s.cells[4][0], (Cell{'C', 10, kNormalColour}));
  EXPECT_EQ(s.fg, 7);
  EXPECT_EQ(s.left, 1);
  EXPECT_EQ(s.bottom, 25);
  for (int r = 7; r <= 25; ++r) EXPECT_EQ(row(r), "") << r;
}

TEST_F(RunControlTest, SuccessHasItsBannerLineAndAnUnknownLevelNoMessage) {
  EXPECT_EQ(run([] { penscore_end(kSuccess); }), kSuccess);
  EXPECT_EQ(row(5), " --- Successful Exit; Penscores End ---");
  // In this line columns 1 and 36 fall on the dashes at either side and column 5 on the "S" of
  // "Successful", so both colours and both changes between them are covered.
  const Cell* line = console_screen().cells[4];
  EXPECT_EQ(line[1].fg, kLightGreen);
  EXPECT_EQ(line[5].fg, kLightCyan);
  EXPECT_EQ(line[36].fg, kLightGreen);
  // The detail "P" must not appear either, since no message exists to carry it.
  EXPECT_EQ(run([] { penscore_end(42, "P"); }), 42);
  EXPECT_EQ(row(5), "");
}

TEST_F(RunControlTest, ARefusedWriteEndsWithLevel20NamingThePath) {
  // Whichever write fails, staging or the commit, on a real disk, the old
  // files stay and nothing is left beside them.
  struct Case {
    const char* what;
    const char* bulletin;
    // Makes the step fail: before the data file is staged, or between the
    // staging and the commit.
    std::function<void(const TempDir&)> before_store, before_commit;
    const char* shown;
  };
  const auto nothing = [](const TempDir&) {};
  const Case cases[] = {
      {"the data file: a write fails (file size limit)", "TopTen.Mec",
       [](const TempDir&) {
         // Only the soft limit drops. An unprivileged process that lowered the hard limit could
         // not raise it again for the later cases.
         const rlimit small{16, RLIM_INFINITY};
         ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
       },
       nothing, "stats/Penscore.Dat"},
      {"the bulletin: its directory is missing", "misc/TopTen.Mec", nothing, nothing,
       "misc/TopTen.Mec"},
      {"the commit: the bulletin's directory went after staging", "misc/TopTen.Mec",
       [](const TempDir& dir) { std::filesystem::create_directory(dir / "misc"); },
       [](const TempDir& dir) { std::filesystem::remove(dir / "misc"); }, "misc/TopTen.Mec"},
  };
  rlimit unlimited;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &unlimited), 0);
  signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails with EFBIG instead
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    restart();
    TempDir dir;
    write_file(dir / "stats/Penscore.Dat", "old totals");
    strcpy(settings_.data_directory, (dir / "stats").c_str());
    strcpy(settings_.bulletin, (dir / c.bulletin).c_str());
    writers_.tally_messages("Ann Lee", 1);
    int level = -1;
    {
      // The disk lives in a block of its own so that its destructor has run before the checks look
      // for leftover files.
      RealDisk disk;
      // Locking and loading come before the fault is set up, so a failure here cannot pass for the
      // one under test.
      ASSERT_EQ(run([&] {
                  lock_data_directory(disk, settings_);
                  read_data_file(disk, settings_, writers_);
                }),
                -1);
      c.before_store(dir);
      level = run([&] {
        store_messages(disk, settings_, writers_);
        create_mecca_file(disk, settings_, writers_);
        // Reached only if both stagings succeed. remove throws on a directory that is not empty,
        // so the last case also relies on staging leaving no named file in misc.
        c.before_commit(dir);
        commit_output_files(disk);
      });
      // Lifted here, before the disk's destructor and the checks, so that neither works under the
      // 16-byte limit.
      setrlimit(RLIMIT_FSIZE, &unlimited);
    }
    EXPECT_EQ(level, kCantWrite);
    EXPECT_EQ(row(5), "Can't write to \"" + (dir / c.shown) + "\"!");
    EXPECT_EQ(read_file(dir / "stats/Penscore.Dat"), "old totals");
    EXPECT_FALSE(std::filesystem::exists(dir / c.bulletin));
    EXPECT_FALSE(temp_files_left(dir.path()));
  }
  signal(SIGXFSZ, SIG_DFL);
}

TEST_F(RunControlTest, AnUndurableCommitStillSucceedsAndSaysSo) {
  class UnconfirmedCommit : public MemoryDisk {
    CommitResult commit() override {
      // Nothing but durable differs from a default result, so the warning can come only from that
      // flag.
      CommitResult unconfirmed;
      unconfirmed.durable = false;
      return unconfirmed;
    }
  } disk;
  // -1 shows that the missing confirmation does not end the run; it only adds a line to the log.
  EXPECT_EQ(run([&] { commit_output_files(disk); }), -1);
  EXPECT_NE(log().find("...the disk did not confirm the new files: a power cut may lose them."),
            std::string::npos);
}

}  // namespace
