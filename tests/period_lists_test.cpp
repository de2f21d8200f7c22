/*
 * Checks TopList lines from the control file to the finished bulletin. One fixture stores a
 * control file on the test disk, runs check_ctrl_file and then check_top_lists on it, and looks at
 * the resulting settings or at the level and message a bad line ends with. The other parses a
 * single line straight into settings_, has create_period_bulletins write the bulletin and compares
 * the stored text. Month lists take their counts from the PeriodSums passed in, all-time lists
 * from writers_, which the test tallies and sorts first.
 */
#include "period_lists.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../fuzz/fuzz_targets.h"
#include "test_support.h"

namespace {

Day date(int year, int month, int day) {
  return day_number(year, month, day);
}

// Ends in a newline so that TopList lines can be appended. The bad cases below depend on its
// values: their paths collide with `misc\TopTen.Mec` and with files in `stats`.
const std::string kControl =
    "Sysop John Doe\nSystem The Night Owl BBS\nPenscores stats\nMaxLog max.log\n"
    "BwLog NONE\nSxLog NONE\nMeccaFile misc\\TopTen.Mec\n";

class TopListTest : public StageTest {
 protected:
  // The level reading `text` ends with; -1 when it is read.
  int read(const std::string& text) {
    disk_.put("board.ctl", text);
    return run([&] {
      settings_ = check_ctrl_file(disk_, "board.ctl");
      check_top_lists(disk_, settings_);
    });
  }
};

TEST_F(TopListTest, GoodLinesInFileOrderWhereverTheyStand) {
  // Three of these lines count. The first shows that the keyword's case, a tab as separator and
  // trailing blanks don't matter, and that a list may stand before the required keywords. The last
  // `TopList` follows 74 other characters, so it doesn't start a line and adds nothing.
  const std::string text = "toplist\tMonth 10 misc\\Month.Mec  \t\n" + kControl +
                           "; TopList comment\nTopList all 99 misc\\All Time.Mec\n"
                           "TopList 30days 1 ./Thirty.Mec\n"
                           "TopListing is a comment\n"
                           "TopList\n" +  // no blank after it: a comment
                           std::string(74, 'x') +
                           "TopList year 5 x.mec\n";  // a continuation piece
  ASSERT_EQ(read(text), -1) << log();
  ASSERT_EQ(settings_.top_lists.size(), 3u);
  const TopList& month = settings_.top_lists[0];
  EXPECT_EQ(month.period.kind, PeriodKind::kMonth);
  EXPECT_EQ(month.places, 10);
  EXPECT_EQ(month.path, "misc\\Month.Mec");
  EXPECT_EQ(settings_.top_lists[1].path, "misc\\All Time.Mec");
  EXPECT_EQ(settings_.top_lists[1].places, 99);
  EXPECT_EQ(settings_.top_lists[2].period.days, 30);
  EXPECT_EQ(settings_.top_lists[2].path, "./Thirty.Mec");
  // The keywords read the same beside TopList lines.
  EXPECT_STREQ(settings_.bulletin, "misc\\TopTen.Mec");
}

TEST_F(TopListTest, ABadLineEndsWithLevel17BeforeAnythingIsRead) {
  struct Case {
    std::string lines;
    std::string message;
  };
  // Twenty lines fill the limit exactly, each with its own path (list0.mec to list19.mec) so that
  // the same-file check can't fire first; the case adds the 21st.
  std::string twenty;
  for (int i = 0; i < 20; ++i) twenty += "TopList all 10 list" + std::to_string(i) + ".mec\n";
  const Case cases[] = {
      {"TopList weekly 10 w.mec\n",
       "Bad `TopList' line in .Ctl file: \"TopList weekly 10 w.mec\" (unknown period)!"},
      {"TopList month\n", "\"TopList month\" (count not 1 to 99)"},
      {"TopList month 0 m.mec\n", "(count not 1 to 99)"},
      {"TopList month 100 m.mec\n", "(count not 1 to 99)"},
      {"TopList month ten m.mec\n", "(count not 1 to 99)"},
      {"TopList month 10   \t\n", "(no path)"},
      {"TopList 3661days 10 m.mec\n", "(unknown period)"},
      {"TopList month 10 " + std::string(57, 'm') + "\n",
       "(longer than 73 characters; a relative path is shorter)"},
      {"TopList month 10 misc\\TopTen.Mec\n", "(same file as MeccaFile)"},
      {"TopList month 10 misc/TopTen.Mec\n", "(same file as MeccaFile)"},
      {"TopList month 10 stats\\Penscore.Dat\n", "(same file as Penscore.Dat)"},
      {"TopList month 10 stats/Penscore.Pos\n", "(same file as Penscore.Pos)"},
      {"TopList month 10 stats\\Penscore.Day\n", "(same file as Penscore.Day)"},
      {"TopList month 10 a.mec\nTopList year 10 a.mec\n",
       "\"TopList year 10 a.mec\" (same file as a.mec)"},
      {twenty + "TopList all 10 one-too-many.mec\n", "(more than 20 TopList lines)"},
      {"TopList weekly 10 w.mec\nTopList month 0 m.mec\n", "(unknown period)"},  // file order
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    restart();
    EXPECT_EQ(read(kControl + c.lines), kBadTopList);
    std::string unwrapped = log();  // the screen wraps a long message
    std::erase(unwrapped, '\n');
    EXPECT_NE(unwrapped.find(c.message), std::string::npos) << log();
  }
  // A missing keyword comes first.
  restart();
  EXPECT_EQ(read("TopList weekly 10 w.mec\nSysop John\n"), kNoSystem);
  // 73 characters are allowed.
  restart();
  // `TopList month 10 ` is 17 characters, so 56 more make 73. The table's 57 make 74 and are
  // refused.
  EXPECT_EQ(read(kControl + "TopList month 10 " + std::string(56, 'm') + "\n"), -1) << log();
}

// Every bracket of a bulletin opens a MECCA token it writes, or is a doubled
// literal one.
bool only_known_tokens(const std::string& bulletin) {
  // The leading :: is needed: this function hides the shared one of the same name, which takes the
  // list of permitted tokens.
  return ::only_known_tokens(bulletin, 0,
                             {"gray", "cls", "lightmagenta", "lightcyan", "green", "lightred",
                              "lightmagenta on gray", "black on gray", "lightmagenta enter gray"});
}

const std::string kHeader = stored_bulletin_head("     The Night Owl BBS");
const std::string kFooter = stored_bulletin_foot();

class PeriodBulletinTest : public StageTest {
 protected:
  void SetUp() override {
    StageTest::SetUp();
    strcpy(settings_.system_name, "The Night Owl BBS");
  }
  // Returns the bulletin made from one TopList line. Only the raw line is set; parse_top_list
  // fills in the period, places and path, and returns an empty string when it has no complaint.
  // The bulletin is read back from the parsed path after commit().
  std::string bulletin(const char* line, const std::vector<PeriodSums>& sums, Day today) {
    settings_.top_lists = {{line, {}, 0, {}}};
    EXPECT_EQ(parse_top_list(settings_.top_lists[0]), "");
    EXPECT_EQ(run([&] { create_period_bulletins(disk_, settings_, writers_, sums, today); }), -1);
    disk_.commit();
    return disk_.get(settings_.top_lists[0].path);
  }
};

TEST_F(PeriodBulletinTest, ByteForByte) {
  const Day today = date(2027, 1, 15);
  std::vector<PeriodSums> sums{{date(2027, 1, 1), date(2027, 1, 16), {}}};
  // Cy's 12 takes place 1, Bob and Zed share place 2 with 3 each, and Ann comes 4th, not 3rd.
  // Within the tie names go alphabetically, so Bob precedes Zed although Zed is given first.
  sums[0].by_writer = {{"Zed", 3}, {"Ann [x]", 1}, {"Bob", 3}, {"Cy", 12}};
  // Equal counts share a place, and the next place skips.
  EXPECT_EQ(bulletin("TopList month 3 m.mec", sums, today),
            kHeader + "            [lightcyan]January 2027\r\n\r" +
                "            [green] 1.  [gray]Cy (12 messages)\r\n\r" +
                "            [green] 2.  [gray]Bob (3 messages)\r\n\r" +
                "            [green] 2.  [gray]Zed (3 messages)\r\n\r" + kFooter);
  // A cut-off inside a tie keeps every writer tied with the last place shown.
  EXPECT_EQ(bulletin("TopList month 2 m.mec", sums, today),
            bulletin("TopList month 3 m.mec", sums, today));
  const std::string ten = bulletin("TopList month 10 m.mec", sums, today);
  // Ann's `[` is doubled so that MECCA prints it instead of opening a token, and a count of one
  // takes the singular.
  EXPECT_NE(ten.find("[green] 4.  [gray]Ann [[x] (1 message)\r\n\r" + kFooter), std::string::npos);
  EXPECT_TRUE(only_known_tokens(ten));
  // No messages in the period.
  const std::string empty = bulletin("TopList lastmonth 10 m.mec", sums, today);
  EXPECT_EQ(empty, kHeader + "            [lightcyan]December 2026\r\n\r" +
                       "            [gray]No messages in this period.\r\n\r" + kFooter);
  EXPECT_TRUE(only_known_tokens(empty));
}

TEST_F(PeriodBulletinTest, AllTimeFollowsTheSortedTable) {
  // Bob is tallied before Ann and stays ahead of her at 5 messages each: unlike in the period list
  // above, this tie isn't put in alphabetical order.
  writers_.tally_messages("Bob", 5);
  writers_.tally_messages("Ann", 5);
  writers_.tally_messages("Cy", 7);
  run([&] { writers_.sort_messages(); });
  const std::string text = bulletin("TopList all 12 a.mec", {}, date(2026, 12, 17));
  EXPECT_EQ(text, kHeader + "            [lightcyan]All time\r\n\r" +
                      "            [green] 1.  [gray]Cy (7 messages)\r\n\r" +
                      "            [green] 2.  [gray]Bob (5 messages)\r\n\r" +
                      "            [green] 2.  [gray]Ann (5 messages)\r\n\r" + kFooter);
}

TEST_F(PeriodBulletinTest, ATieOfMoreThan99WritersEndsInOneLine) {
  const Day today = date(2027, 1, 15);
  std::vector<PeriodSums> sums{{date(2027, 1, 1), date(2027, 1, 16), {}}};
  sums[0].by_writer = {{"Top Writer", 9}};
  // The 120 tied writers share place 2, and the limit of 10 falls inside that tie. The bulletin
  // stops at 99 writers, so Writer 1000 to 1097 are shown and 120 - 98 = 22 are summed up.
  // Starting at 1000 keeps the numbers at four digits, so name order is number order.
  for (int i = 0; i < 120; ++i) sums[0].by_writer["Writer " + std::to_string(1000 + i)] = 1;
  const std::string text = bulletin("TopList month 10 m.mec", sums, today);
  EXPECT_NE(text.find("[green] 2.  [gray]Writer 1000 (1 message)\r\n\r"), std::string::npos);
  EXPECT_NE(text.find("[green] 2.  [gray]Writer 1097 (1 message)\r\n\r"
                      "            [gray]and 22 more with 1 message\r\n\r" +
                      kFooter),
            std::string::npos);
  EXPECT_EQ(text.find("Writer 1098"), std::string::npos);
  EXPECT_TRUE(only_known_tokens(text));
  // --show lists the whole tie.
  EXPECT_EQ(top_places(sums[0].by_writer, 10).size(), 121u);
}

TEST_F(PeriodBulletinTest, ExactlyNinetyNinePlacesEndWithoutAMoreLine) {
  const Day today = date(2027, 1, 15);
  struct Case {
    const char* what;
    const char* line;
    bool tied;  // one writer ahead, then 98 with one message each
  };
  const Case cases[] = {
      {"99 places asked, 99 writers", "TopList month 99 m.mec", false},
      {"a tie on the last place shown makes 99", "TopList month 10 m.mec", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<PeriodSums> sums{{date(2027, 1, 1), date(2027, 1, 16), {}}};
    sums[0].by_writer = {{"Top Writer", 200}};
    // Untied counts run from 100 down to 3, giving Writer 1097 place 99; tied, all 98 share place
    // 2. Top Writer's 200 stays ahead in both.
    for (int i = 0; i < 98; ++i)
      sums[0].by_writer["Writer " + std::to_string(1000 + i)] = c.tied ? 1 : 100 - i;
    const std::string text = bulletin(c.line, sums, today);
    const std::string last = c.tied ? "[green] 2.  [gray]Writer 1097 (1 message)\r\n\r"
                                    : "[green]99.  [gray]Writer 1097 (3 messages)\r\n\r";
    EXPECT_NE(text.find(last + kFooter), std::string::npos) << text;
    EXPECT_EQ(text.find("more with"), std::string::npos);
  }
}

}  // namespace
