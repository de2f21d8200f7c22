// The control file: keywords known by two letters, read in passes.
#include "control_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

// The settings as strings, to compare.
struct Values {
  std::string sysop, system, penscores, maxlog, bwlog, sxlog, mecca;
  std::string excludes[5];
};

// Makes strings of the settings, so that comparisons look at the text and not at addresses. The
// list fills Values by position: its order must follow the struct's, as a swap of two strings
// would still compile.
Values values_of(const Settings& s) {
  return {s.sysop_name,
          s.system_name,
          s.data_directory,
          s.max_log,
          s.bluewave_log,
          s.silver_xpress_log,
          s.bulletin,
          {s.excluded[0], s.excluded[1], s.excluded[2], s.excluded[3], s.excluded[4]}};
}

// One line for each required keyword, in an order the tests lean on: MissingKeywords pairs entry i
// with level i, and PiecesOfALongLineAreLinesOfTheirOwn starts at entry 2 to leave out Sysop and
// System. Each entry needs a blank after its keyword, where MissingKeywords cuts it.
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

// Lines in `before` win over the complete set, since the first line of a keyword counts; those in
// `after` come too late to change a keyword.
std::string complete_file_with(std::initializer_list<std::string> before,
                               std::initializer_list<std::string> after) {
  std::string text = lines(before);
  for (const char* l : kComplete) text += std::string(l) + "\n";
  return text + lines(after);
}

class ControlFileTest : public StageTest {
 protected:
  // Gives -1 when check_ctrl_file returns, otherwise the level it ended with. settings_ is
  // assigned only on a return, so after a failure it does not hold this file's values.
  int read(const std::string& text) {
    disk_.put("board.ctl", text);
    return run([&] { settings_ = check_ctrl_file(disk_, "board.ctl"); });
  }
  Values values() const { return values_of(settings_); }
};

TEST_F(ControlFileTest, LayoutAExclusionsLast) {
  EXPECT_EQ(read(complete_file_with({}, {"Exclude John Doe", "Exclude Jane Roe"})), -1);
  const Values s = values();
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

// A line above the keywords takes all five slots, which leaves none for Bob Jones; below the
// keywords, as in layout A, each line takes one.
TEST_F(ControlFileTest, LayoutBExclusionAboveKeywordsFillsEverySlot) {
  EXPECT_EQ(read(complete_file_with({"Exclude Ann Smith"}, {"Exclude Bob Jones"})), -1);
  const Values s = values();
  for (const std::string& e : s.excludes) EXPECT_EQ(e, "Ann Smith");
}

// Sysop is known by S at offset 0 and P at offset 4, so "Setup" passes for it; System by S and the
// M at offset 5. "SysopMoney" has all three letters and so sets both fields.
TEST_F(ControlFileTest, Quirks) {
  struct Case {
    const char* what;
    std::string text;
    std::string Values::*field;
    const char* value;
  };
  // "System " and 67 letters make 74 characters, which fill the first piece of a split line; the
  // five Bs fall into the next piece and are lost to the value.
  const std::string long_value(67, 'A');
  const Case cases[] = {
      {"keyword case", complete_file_with({"sYsOp Mixed Case"}, {}), &Values::sysop, "Mixed Case"},
      {"capitals", complete_file_with({"SYSTEM LOUD BBS"}, {}), &Values::system, "LOUD BBS"},
      {"only two letters are looked at", complete_file_with({"Setup Foo"}, {}), &Values::sysop,
       "Foo"},
      {"a keyword must start in column 1", complete_file_with({" Sysop Indented"}, {}),
       &Values::sysop, "John Doe"},
      {"no separator needed", complete_file_with({"SysopJane"}, {}), &Values::sysop, "Jane"},
      {"Sysop and System on one line: sysop", complete_file_with({"SysopMoney Bags"}, {}),
       &Values::sysop, "oney Bags"},
      {"Sysop and System on one line: system", complete_file_with({"SysopMoney Bags"}, {}),
       &Values::system, "oney Bags"},
      {"characters before the first letter are lost",
       complete_file_with({"MaxLog = 1..\\LOGS\\MAX.LOG"}, {}), &Values::maxlog, "LOGS\\MAX.LOG"},
      {"leading digits are lost", complete_file_with({"System 42nd Street"}, {}), &Values::system,
       "nd Street"},
      {"trailing blanks are kept", complete_file_with({"System  Owl BBS  "}, {}), &Values::system,
       "Owl BBS  "},
      {"the first of two lines counts", complete_file_with({}, {"System Second"}), &Values::system,
       "The Night Owl"},
      {"carriage returns never reach the reader",
       "Sysop Dos Style\r\n" + complete_file_with({}, {}), &Values::sysop, "Dos Style"},
      {"no letter after the keyword: empty but found", complete_file_with({"MeccaFile 123"}, {}),
       &Values::mecca, ""},
      {"a long line's value ends with its first piece",
       complete_file_with({"System " + long_value + "BBBBB"}, {}), &Values::system,
       long_value.c_str()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    restart();
    ASSERT_EQ(read(c.text), -1);
    const Values s = values();
    EXPECT_EQ(s.*(c.field), c.value);
  }
}

// A value may open with a slash, backslash or dot when nothing but blanks, tabs, `=` or `:` stands
// between it and the keyword. After another character, as in "1./max.log" or "-/bw.log", it starts
// at the first letter instead, here "max.log" and "bw.log".
TEST_F(ControlFileTest, PathValuesKeepTheirLeadingSlashOrDot) {
  struct Case {
    std::string line;
    // Null for an Exclude line: its value lands in an array element, which a pointer to a string
    // member cannot name, so the check reads excludes[0].
    std::string Values::*field;
    const char* value;
  };
  const Case cases[] = {
      {"MaxLog /var/max/log/max.log", &Values::maxlog, "/var/max/log/max.log"},
      {"MaxLog = ./logs/max.log", &Values::maxlog, "./logs/max.log"},
      {"MeccaFile .\\top.mec", &Values::mecca, ".\\top.mec"},
      {"Penscores .", &Values::penscores, "."},
      {"SxLog \t=:\t/sx.log", &Values::sxlog, "/sx.log"},
      {"BwLog \\\\server\\bw.log", &Values::bwlog, "\\\\server\\bw.log"},
      {"Exclude .Dot Name", nullptr, ".Dot Name"},
      // Values that keep their old meaning.
      {"MaxLog 1./max.log", &Values::maxlog, "max.log"},
      {"BwLog -/bw.log", &Values::bwlog, "bw.log"},
      {"Penscores = data", &Values::penscores, "data"},
      {"Penscores :data", &Values::penscores, "data"},
      {"MaxLog 1 max.log", &Values::maxlog, "max.log"},
      {"MaxLog C:\\MAX\\MAX.LOG", &Values::maxlog, "C:\\MAX\\MAX.LOG"},
      {"BwLog NONE", &Values::bwlog, "NONE"},
      {"MaxLog/x", &Values::maxlog, "/x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    restart();
    ASSERT_EQ(read(complete_file_with({c.line}, {})), -1);
    const Values s = values();
    EXPECT_EQ(c.field ? s.*(c.field) : s.excludes[0], c.value);
  }
}

// An "End" line must not use up a slot, either above the keywords, where an exclusion would fill
// all five, or between two exclusions, where it would leave a gap.
TEST_F(ControlFileTest, EndNeverOpensASlot) {
  ASSERT_EQ(read(complete_file_with({"End of file"}, {"Enclave Zero", "End", "Exclude Real Name"})),
            -1);
  // "Enclave" has its E at offset 6, so it counts as an Exclude line.
  EXPECT_EQ(values().excludes[0], "Zero");
  EXPECT_EQ(values().excludes[1], "Real Name");
  EXPECT_EQ(values().excludes[2], "");
}

// The reader splits after 74 characters and takes the rest as a new line starting in column 1.
// "Sysop Piece" is thus the only Sysop line here, and the loop starts at 2 because both S keywords
// are supplied.
TEST_F(ControlFileTest, PiecesOfALongLineAreLinesOfTheirOwn) {
  std::string text = "System " + std::string(67, 'A') + "Sysop Piece\n";
  for (int i = 2; i < 7; ++i) text += std::string(kComplete[i]) + "\n";
  ASSERT_EQ(read(text), -1);
  EXPECT_EQ(values().system, std::string(67, 'A'));
  EXPECT_EQ(values().sysop, "Piece");
}

// "Exclude " and 66 letters make 74 characters, still one piece, so the seven lost letters are cut
// by the slot's limit and not by the splitting of the line.
TEST_F(ControlFileTest, ExcludeValuesAreCutTo59) {
  ASSERT_EQ(read(complete_file_with({}, {"Exclude " + std::string(66, 'x')})), -1);
  EXPECT_EQ(values().excludes[0], std::string(59, 'x'));
}

TEST_F(ControlFileTest, MissingKeywords) {
  for (int missing = 0; missing < 7; ++missing) {
    SCOPED_TRACE(kComplete[missing]);
    restart();
    std::string text;
    for (int i = 0; i < 7; ++i)
      if (i != missing) text += std::string(kComplete[i]) + "\n";
    // Parallel to kComplete. The last two levels are not in rising order: without SxLog the run
    // ends with 16, without MeccaFile with 15.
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
  // In the last case the MeccaFile line is in the file, but behind the Ctrl-Z, and so counts as
  // missing.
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

// OldDir is stricter than the two-letter keywords: the whole word is needed, with a blank or tab
// after it, and trailing blanks are dropped where a System value keeps them.
TEST_F(ControlFileTest, OldDirLinesNameDirectoriesInFileOrder) {
  ASSERT_EQ(read(complete_file_with(
                {"olddir\tlog/old  "},
                {"OldDir ./old logs\\", "OldDirectory is a comment", "; OldDir comment"})),
            -1);
  EXPECT_EQ(settings_.old_dirs, (std::vector<std::string>{"log/old", "./old logs\\"}));
  // The keywords read as they did beside them.
  EXPECT_EQ(values().maxlog, "D:\\MAX\\MAX.LOG");
  struct Case {
    const char* what;
    std::string lines;
    std::string message;  // on row 5
  };
  std::string twenty_one;
  // Runs from old0 to old20, which is 21 lines; the message names old20, the first one over the
  // limit.
  for (int i = 0; i <= 20; ++i) twenty_one += "OldDir old" + std::to_string(i) + "\n";
  const Case cases[] = {
      {"no directory", "OldDir  \t\n",
       "Bad `OldDir' line in .Ctl file: \"OldDir  \t\" (no directory)!"},
      {"more than twenty", twenty_one,
       "Bad `OldDir' line in .Ctl file: \"OldDir old20\" (more than 20 OldDir lines)!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    restart();
    EXPECT_EQ(read(complete_file_with({}, {}) + c.lines), kBadTopList);
    EXPECT_EQ(row(5).substr(0, c.message.size()), c.message);
  }
}

// The zero pause shows that the run ends before the 1500 ms wait that follows a good read.
TEST_F(ControlFileTest, UnreadableFileEndsWithLevel4) {
  EXPECT_EQ(run([&] { check_ctrl_file(disk_, "missing.ctl"); }), kCantOpenCtl);
  EXPECT_EQ(row(5), "Can't open .Ctl file for reading!");
  EXPECT_EQ(presenter_.paused_ms, 0);
}

}  // namespace

namespace {

// The separator added is a backslash when the setting holds no separator or any backslash, and a
// slash when it holds slashes alone. A setting that already ends in either gets nothing added.
TEST(DataDirectoryFileTest, ASlashSettingGetsASlashAndADosSettingABackslash) {
  struct Case {
    const char* setting;
    const char* path;
  };
  const Case cases[] = {
      {"stats", "stats\\Penscore.Dat"},
      {"D:\\BBS\\STATS", "D:\\BBS\\STATS\\Penscore.Dat"},
      {"/srv/bbs/stats", "/srv/bbs/stats/Penscore.Dat"},
      {"stats/", "stats/Penscore.Dat"},
      {"stats\\", "stats\\Penscore.Dat"},
      {"/srv/bbs\\stats", "/srv/bbs\\stats\\Penscore.Dat"},
  };
  for (const Case& c : cases) {
    Settings settings;
    copy_text(settings.data_directory, kPathSize, c.setting);
    EXPECT_EQ(data_directory_file(settings, "Penscore.Dat"), c.path) << c.setting;
  }
}

}  // namespace
