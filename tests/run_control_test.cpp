#include "run_control.h"

#include <gtest/gtest.h>

#include <cstring>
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
  struct Case {
    std::vector<std::string> args;
    int status;  // -1: the run goes on
  };
  const Case cases[] = {
      {{"penscore"}, kNoCtlFile},
      {{"penscore", "?"}, kUsage},
      {{"penscore", "?", "more"}, kUsage},
      {{"penscore", "-h"}, kUsage},
      {{"penscore", "--help", "board.ctl"}, kUsage},
      {{"penscore", "-help"}, -1},  // a control file of that name
      {{"penscore", "??"}, -1},
      {{"penscore", "/?"}, -1},
      {{"penscore", "board.ctl", "ignored"}, -1},
      {{"penscore", std::string(79, 'c')}, -1},
      {{"penscore", std::string(80, 'c')}, kCantOpenCtl},  // refused, not cut short
      {{"penscore", "--mark-read", "board.ctl"}, -1},
      {{"penscore", "--mark-read"}, kNoCtlFile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.size() > 1 ? c.args[1] : "(none)");
    reset_run_state();
    std::vector<char*> argv;
    for (const std::string& a : c.args) argv.push_back(const_cast<char*>(a.c_str()));
    Arguments arguments{};
    EXPECT_EQ(run([&] { arguments = check_argument(int(argv.size()), argv.data()); }), c.status);
    if (c.status == -1) {
      const bool mark_read = c.args[1] == "--mark-read";
      EXPECT_EQ(std::string(arguments.control_file), c.args[mark_read ? 2 : 1]);
      EXPECT_EQ(arguments.mark_read, mark_read);
    }
  }
}

TEST_F(RunControlTest, ExitScreenShowsBannerAndMessage) {
  draw_screen();
  reset_window();
  EXPECT_EQ(run([] { penscore_end(kCantOpenMaxLog, "logs\\Max.Log"); }), 5);
  EXPECT_EQ(row(1), "");
  EXPECT_EQ(row(2), "Penscores v.020a (beta) by the Penscore team <pens@core.example>.");
  EXPECT_EQ(row(3), "Free to use and to share; it comes with no warranty.");
  EXPECT_EQ(row(4), "");
  EXPECT_EQ(row(5), "Can't open Max log \"logs\\Max.Log\" for reading!");
  EXPECT_EQ(row(6), "");
  const Screen& s = console_screen();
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
  const Cell* line = console_screen().cells[4];
  EXPECT_EQ(line[1].fg, kLightGreen);
  EXPECT_EQ(line[5].fg, kLightCyan);
  EXPECT_EQ(line[36].fg, kLightGreen);
  EXPECT_EQ(run([] { penscore_end(42, "P"); }), 42);
  EXPECT_EQ(row(5), "");
}

TEST_F(RunControlTest, ARefusedWriteEndsWithLevel20NamingThePath) {
  // Whichever write fails, staging or the commit, the old files stay.
  class FailingCommit : public MemoryDisk {
    CommitResult commit() override { return {"misc\\TopTen.Mec"}; }
  };
  struct Case {
    const char* what;
    bool refuse_writes;
    bool store_first;  // the data file is staged before the failing step
    std::function<void(Disk&, const Settings&, const WriterTable&)> step;
    const char* shown;
  };
  const Case cases[] = {
      {"the data file", true, false, store_messages, "stats\\Penscore.Dat"},
      {"the bulletin", true, true, create_mecca_file, "misc\\TopTen.Mec"},
      {"the commit", false, true,
       [](Disk& disk, const Settings&, const WriterTable&) { commit_output_files(disk); },
       "misc\\TopTen.Mec"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    restart();
    FailingCommit disk;
    strcpy(settings_.data_directory, "stats");
    strcpy(settings_.bulletin, "misc\\TopTen.Mec");
    disk.put("stats\\Penscore.Dat", "old totals");
    writers_.tally_messages("Ann Lee", 1);
    if (c.store_first) {
      ASSERT_EQ(run([&] { store_messages(disk, settings_, writers_); }), -1);
    }
    disk.refuse_writes = c.refuse_writes;
    EXPECT_EQ(run([&] { c.step(disk, settings_, writers_); }), kCantWrite);
    EXPECT_EQ(row(5), std::string("Can't write to \"") + c.shown + "\"!");
    EXPECT_EQ(disk.get("stats\\Penscore.Dat"), "old totals");
    EXPECT_FALSE(disk.has("misc\\TopTen.Mec"));
  }
}

TEST_F(RunControlTest, AnUndurableCommitStillSucceedsAndSaysSo) {
  class UnconfirmedCommit : public MemoryDisk {
    CommitResult commit() override { return {"", false}; }
  } disk;
  EXPECT_EQ(run([&] { commit_output_files(disk); }), -1);
  EXPECT_NE(log().find("...the disk did not confirm the new files: a power cut may lose them."),
            std::string::npos);
}

}  // namespace
