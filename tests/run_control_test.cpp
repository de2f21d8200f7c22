#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "test_support.h"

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
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.size() > 1 ? c.args[1] : "(none)");
    reset_run_state();
    std::vector<char*> argv;
    for (const std::string& a : c.args) argv.push_back(const_cast<char*>(a.c_str()));
    EXPECT_EQ(run([&] { check_argument(int(argv.size()), argv.data()); }), c.status);
    if (c.status == -1) {
      EXPECT_EQ(std::string(ctrl_filename), c.args[1]);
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

TEST_F(RunControlTest, TheCommitFailingEndsWithLevel20) {
  class FailingCommit : public MemoryDisk {
    CommitResult commit() override { return {"misc\\TopTen.Mec"}; }
  } disk;
  use_disk(&disk);
  EXPECT_EQ(run(commit_output_files), kCantWrite);
  EXPECT_EQ(row(5), "Can't write to \"misc\\TopTen.Mec\"!");
  use_disk(&disk_);
}

// ---- Control file ----------------------------------------------------------------

struct Settings {
  std::string sysop, system, penscores, maxlog, bwlog, sxlog, mecca;
  std::string excludes[5];
};

Settings current_settings() {
  return {
      sysop_name, system_name, penscore_name, log_name,
      bwlog_name, sxlog_name,  mecca_name,    {exclude1, exclude2, exclude3, exclude4, exclude5}};
}

const char* const kComplete[] = {"Sysop John Doe",
                                 "System The Night Owl",
                                 "Penscores D:\\PENSCORE",
                                 "MaxLog D:\\MAX\\MAX.LOG",
                                 "BwLog NONE",
                                 "SxLog D:\\SX\\SX.LOG",
                                 "MeccaFile D:\\MAX\\MISC\\TOPTEN.MEC"};

std::string lines(std::initializer_list<std::string> list) {
  std::string text;
  for (const std::string& l : list) text += l + "\n";
  return text;
}

std::string complete_file_with(std::initializer_list<std::string> before,
                               std::initializer_list<std::string> after) {
  std::string text = lines(before);
  for (const char* l : kComplete) text += std::string(l) + "\n";
  return text + lines(after);
}

class ControlFileTest : public StageTest {
 protected:
  int read(const std::string& text) {
    strcpy(ctrl_filename, "board.ctl");
    disk_.put("board.ctl", text);
    return run(check_ctrl_file);
  }
};

TEST_F(ControlFileTest, LayoutAExclusionsLast) {
  EXPECT_EQ(read(complete_file_with({}, {"Exclude John Doe", "Exclude Jane Roe"})), -1);
  Settings s = current_settings();
  EXPECT_EQ(s.sysop, "John Doe");
  EXPECT_EQ(s.system, "The Night Owl");
  EXPECT_EQ(s.penscores, "D:\\PENSCORE");
  EXPECT_EQ(s.maxlog, "D:\\MAX\\MAX.LOG");
  EXPECT_EQ(s.bwlog, "NONE");
  EXPECT_EQ(s.sxlog, "D:\\SX\\SX.LOG");
  EXPECT_EQ(s.mecca, "D:\\MAX\\MISC\\TOPTEN.MEC");
  EXPECT_EQ(s.excludes[0], "John Doe");
  EXPECT_EQ(s.excludes[1], "Jane Roe");
  EXPECT_EQ(s.excludes[2], "");
  // The notice stays for the data file's reader, after a 1500 ms pause.
  EXPECT_EQ(log(), " Reading .Ctl file...\n");
  EXPECT_EQ(presenter_.paused_ms, 1500);
}

TEST_F(ControlFileTest, LayoutBExclusionAboveKeywordsFillsEverySlot) {
  EXPECT_EQ(read(complete_file_with({"Exclude Ann Smith"}, {"Exclude Bob Jones"})), -1);
  Settings s = current_settings();
  for (const std::string& e : s.excludes) EXPECT_EQ(e, "Ann Smith");
}

TEST_F(ControlFileTest, Quirks) {
  struct Case {
    const char* what;
    std::string text;
    std::string Settings::*field;
    const char* value;
  };
  const std::string long_value(67, 'A');
  const Case cases[] = {
      {"keyword case", complete_file_with({"sYsOp Mixed Case"}, {}), &Settings::sysop,
       "Mixed Case"},
      {"capitals", complete_file_with({"SYSTEM LOUD BBS"}, {}), &Settings::system, "LOUD BBS"},
      {"only two letters are looked at", complete_file_with({"Setup Foo"}, {}), &Settings::sysop,
       "Foo"},
      {"a keyword must start in column 1", complete_file_with({" Sysop Indented"}, {}),
       &Settings::sysop, "John Doe"},
      {"no separator needed", complete_file_with({"SysopJane"}, {}), &Settings::sysop, "Jane"},
      {"Sysop and System on one line: sysop", complete_file_with({"SysopMoney Bags"}, {}),
       &Settings::sysop, "oney Bags"},
      {"Sysop and System on one line: system", complete_file_with({"SysopMoney Bags"}, {}),
       &Settings::system, "oney Bags"},
      {"characters before the first letter are lost",
       complete_file_with({"MaxLog = 1..\\LOGS\\MAX.LOG"}, {}), &Settings::maxlog, "LOGS\\MAX.LOG"},
      {"leading digits are lost", complete_file_with({"System 42nd Street"}, {}), &Settings::system,
       "nd Street"},
      {"trailing blanks are kept", complete_file_with({"System  Owl BBS  "}, {}), &Settings::system,
       "Owl BBS  "},
      {"the first of two lines counts", complete_file_with({}, {"System Second"}),
       &Settings::system, "The Night Owl"},
      {"carriage returns never reach the reader",
       "Sysop Dos Style\r\n" + complete_file_with({}, {}), &Settings::sysop, "Dos Style"},
      {"no letter after the keyword: empty but found", complete_file_with({"MeccaFile 123"}, {}),
       &Settings::mecca, ""},
      {"a long line's value ends with its first piece",
       complete_file_with({"System " + long_value + "BBBBB"}, {}), &Settings::system,
       long_value.c_str()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    restart();
    ASSERT_EQ(read(c.text), -1);
    Settings s = current_settings();
    EXPECT_EQ(s.*(c.field), c.value);
  }
}

TEST_F(ControlFileTest, PathValuesKeepTheirLeadingSlashOrDot) {
  struct Case {
    std::string line;
    std::string Settings::*field;
    const char* value;
  };
  const Case cases[] = {
      {"MaxLog /var/max/log/max.log", &Settings::maxlog, "/var/max/log/max.log"},
      {"MaxLog = ./logs/max.log", &Settings::maxlog, "./logs/max.log"},
      {"MeccaFile .\\top.mec", &Settings::mecca, ".\\top.mec"},
      {"Penscores .", &Settings::penscores, "."},
      {"SxLog \t=:\t/sx.log", &Settings::sxlog, "/sx.log"},
      {"BwLog \\\\server\\bw.log", &Settings::bwlog, "\\\\server\\bw.log"},
      {"Exclude .Dot Name", nullptr, ".Dot Name"},
      // Values that keep their old meaning.
      {"MaxLog 1./max.log", &Settings::maxlog, "max.log"},
      {"BwLog -/bw.log", &Settings::bwlog, "bw.log"},
      {"Penscores = data", &Settings::penscores, "data"},
      {"Penscores :data", &Settings::penscores, "data"},
      {"MaxLog 1 max.log", &Settings::maxlog, "max.log"},
      {"MaxLog C:\\MAX\\MAX.LOG", &Settings::maxlog, "C:\\MAX\\MAX.LOG"},
      {"BwLog NONE", &Settings::bwlog, "NONE"},
      {"MaxLog/x", &Settings::maxlog, "/x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    restart();
    ASSERT_EQ(read(complete_file_with({c.line}, {})), -1);
    Settings s = current_settings();
    EXPECT_EQ(c.field ? s.*(c.field) : s.excludes[0], c.value);
  }
}

TEST_F(ControlFileTest, EndNeverOpensASlot) {
  ASSERT_EQ(read(complete_file_with({"End of file"}, {"Enclave Zero", "End", "Exclude Real Name"})),
            -1);
  // "Enclave" has its E at offset 6, so it counts as an Exclude line.
  EXPECT_EQ(std::string(exclude1), "Zero");
  EXPECT_EQ(std::string(exclude2), "Real Name");
  EXPECT_EQ(std::string(exclude3), "");
}

TEST_F(ControlFileTest, PiecesOfALongLineAreLinesOfTheirOwn) {
  std::string text = "System " + std::string(67, 'A') + "Sysop Piece\n";
  for (int i = 2; i < 7; ++i) text += std::string(kComplete[i]) + "\n";
  ASSERT_EQ(read(text), -1);
  EXPECT_EQ(std::string(system_name), std::string(67, 'A'));
  EXPECT_EQ(std::string(sysop_name), "Piece");
}

TEST_F(ControlFileTest, ExcludeValuesAreCutTo59) {
  ASSERT_EQ(read(complete_file_with({}, {"Exclude " + std::string(66, 'x')})), -1);
  EXPECT_EQ(std::string(exclude1), std::string(59, 'x'));
}

TEST_F(ControlFileTest, MissingKeywords) {
  for (int missing = 0; missing < 7; ++missing) {
    SCOPED_TRACE(kComplete[missing]);
    reset_run_state();
    std::string text;
    for (int i = 0; i < 7; ++i)
      if (i != missing) text += std::string(kComplete[i]) + "\n";
    const int16_t levels[] = {10, 11, 12, 13, 14, 16, 15};
    EXPECT_EQ(read(text), levels[missing]);
    const std::string keyword(kComplete[missing], std::strchr(kComplete[missing], ' '));
    EXPECT_EQ(row(5), "No `" + keyword + "' keyword in .Ctl file!");
  }
  struct Case {
    const char* what;
    std::string text;
    int level;
  };
  const Case cases[] = {
      {"empty file", "", kNoSysop},
      {"only comments", "; comment\n\n# another\n", kNoSysop},
      {"SxLog is checked before MeccaFile",
       lines({kComplete[0], kComplete[1], kComplete[2], kComplete[3], kComplete[4]}), kNoSxLog},
      {"Ctrl-Z ends the text",
       lines({kComplete[0], kComplete[1], kComplete[2], kComplete[3], kComplete[4], kComplete[5]}) +
           "\x1A" + kComplete[6] + "\n",
       kNoMeccaFile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    restart();
    EXPECT_EQ(read(c.text), c.level);
  }
}

TEST_F(ControlFileTest, UnreadableFileEndsWithLevel4) {
  strcpy(ctrl_filename, "missing.ctl");
  EXPECT_EQ(run(check_ctrl_file), kCantOpenCtl);
  EXPECT_EQ(row(5), "Can't open .Ctl file for reading!");
  EXPECT_EQ(presenter_.paused_ms, 0);
}

}  // namespace
