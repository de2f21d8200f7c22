// The hot scan through the Max stage and the door stages: visits, lines,
// caller-line forms, message marks, restarts, exclusions and junk.
#include "log_scan.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "data_file.h"
#include "test_support.h"
#include "title_screen.h"

namespace {

// Adds nothing to its base: scan, restart, log, settings_, writers_ and presenter_ come from
// LogStageTest. The tests here are tables of rows, and each row calls restart first, so that no
// writers, window text or pauses of the row before leak into its totals.
class LogScanTest : public LogStageTest {};

// Checks one whole scan per dialect in three ways at once: the table of writers, the exact window
// text and the summed pauses. A change to any wording, order or pause shows up here first.
TEST_F(LogScanTest, EachDialectByHand) {
  struct Case {
    const Dialect& dialect;
    // The index is the slot in settings_.excluded, and nullptr leaves that slot as restart left
    // it. The Max row thus names its excluded caller in slot 1 with nothing written to slot 0, so
    // a search that stops at the first unused slot fails.
    std::vector<const char*> excluded;
    std::string log;
    Table table;
    std::string shown;
    // The sum of all pauses: 1000 for the reading line, 700 more for a door log, 150 for each
    // caller shown and 50 for each message counted. The Max row gives 1000 + 450 + 150 = 1600; an
    // excluded caller adds the 150 of being shown and nothing else.
    long paused_ms;
  };
  // In the Max row the MsgFr line counts like the two Msg lines, as the visit has the older
  // caller-line form. In the BlueWave row the NEW MESSAGE line counts nothing, so Ann Lee has 1.
  // Silver Xpress logs names in capitals, and they are converted before the exclusions are
  // compared: "Ann Lee" excludes, "DAVE MILLER" does not.
  const Case cases[] = {
      {kMaxDialect,
       {nullptr, "Dave Miller"},
       join({": 16 Dec 21:00:00 MAX  begin", max::caller("John Doe"), max::msg, max::msgfr,
             max::msg, max::end, max::caller("Dave Miller"), max::msg, max::end,
             max::caller("Ann Lee"), max::end}),
       {{"John Doe", 3}},
       " Reading \"logs\\the.log\"...\n"
       "\n"
       " ■ John Doe logged on Dec.16\n"
       "   ...wrote 1 message.\n"
       "   ...wrote 2 messages!\n"
       "   ...wrote 3 messages!\n"
       " ■ Dave Miller logged on Dec.16\n"
       "   ...exclusion requested.\n"
       " ■ Ann Lee logged on Dec.16\n",
       1000 + 3 * 150 + 3 * 50},
      {kBlueWaveDialect,
       {},
       join({bw::caller("John Doe"), bw::msg, bw::msg, bw::end("John Doe"), bw::caller("Ann Lee"),
             "  17 Jan 22:11:00 BWAX NEW MESSAGE to All", bw::msg, bw::end("Ann Lee")}),
       {{"John Doe", 2}, {"Ann Lee", 1}},
       " Reading \"logs\\the.log\"...\n"
       "\n"
       " ■ John Doe BlueWaved on Jan.17\n"
       "   ...wrote 1 message.\n"
       "   ...wrote 2 messages!\n"
       " ■ Ann Lee BlueWaved on Jan.17\n"
       "   ...wrote 1 message.\n",
       1000 + 700 + 2 * 150 + 3 * 50},
      {kSilverXpressDialect,
       {"DAVE MILLER", "Ann Lee"},  // capitals never match a converted name
       join({sx::caller("JOHN DOE"), sx::msg, sx::msg, sx::end, sx::caller("DAVE MILLER"), sx::msg,
             sx::end, sx::caller("ANN LEE"), sx::msg, sx::end}),
       {{"John Doe", 2}, {"Dave Miller", 1}},
       " Reading \"logs\\the.log\"...\n"
       "\n"
       " ■ John Doe Xpress'd on Feb.18\n"
       "   ...wrote 1 message.\n"
       "   ...wrote 2 messages!\n"
       " ■ Dave Miller Xpress'd on Feb.18\n"
       "   ...wrote 1 message.\n"
       " ■ Ann Lee Xpress'd on Feb.18\n"
       "   ...exclusion requested.\n",
       1000 + 700 + 3 * 150 + 3 * 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dialect.shown_as.text);
    restart();
    // The null check has to come before the copy, since strcpy from a null pointer is undefined
    // behaviour.
    for (size_t i = 0; i < c.excluded.size(); ++i)
      if (c.excluded[i]) strcpy(settings_.excluded[i], c.excluded[i]);
    // -1 means the stage finished and the run may go on; any other value is an exit status. ASSERT
    // stops the test here, because the table and window text of a failed scan would say nothing.
    ASSERT_EQ(scan(c.dialect, c.log), -1);
    EXPECT_EQ(used_entries(writers_), c.table);
    EXPECT_EQ(log(), c.shown);
    EXPECT_EQ(presenter_.paused_ms, c.paused_ms);
  }
}

// Checks only what is counted and for whom, not the window. The rows fix where a visit opens and
// ends, and which lines inside it count.
TEST_F(LogScanTest, VisitsAndLines) {
  struct Case {
    const char* what;
    const Dialect& dialect;
    std::string log;
    Table table;
  };
  // Pads the message line to 100 characters, more than the 78 a piece holds, so the scanner meets
  // it in more than one piece and only the first may count. max::msg must be no longer than 100,
  // or the unsigned subtraction wraps round.
  const std::string hundred = max::msg + std::string(100 - max::msg.size(), 'x');
  // A caller line inside an open visit opens no new one: with Ann's end line missing, her 1
  // message and Bob's 2 make 3 for Ann, and Cy's visit starts afresh after the end line. In the
  // BlueWave offset row the prefix has 23 characters, so seven x put "lea" at 30, which is passed
  // over, and nine put it at 32, which ends John Doe's visit before the second message.
  const Case cases[] = {
      {"end line is the log's last line",
       kMaxDialect,
       join({max::caller("Ann Lee"), max::msg, max::end}),
       {{"Ann Lee", 1}}},
      {"last visit without end line, last line without line end",
       kMaxDialect,
       join({max::caller("Ann Lee"), max::msg}) + max::msgfr,
       {{"Ann Lee", 2}}},
      {"a message glued to the caller line is a piece too short to count",
       kMaxDialect,
       max::caller("Ann Lee") + max::msg,
       {}},
      {"first visit lacks its end line: the second counts for the first",
       kMaxDialect,
       join({max::caller("Ann Lee"), max::msg, max::caller("Bob Roe"), max::msg, max::msg, max::end,
             max::caller("Cy Young"), max::msg, max::end}),
       {{"Ann Lee", 3}, {"Cy Young", 1}}},
      {"a 100-character message line counts once",
       kMaxDialect,
       join({max::caller("Ann Lee"), hundred, max::end}),
       {{"Ann Lee", 1}}},
      {"a short line after a message line is none",
       kMaxDialect,
       join({max::caller("Ann Lee"), max::msg, "  16 Dec 21:06:00 MAX", max::end}),
       {{"Ann Lee", 1}}},
      {"Msg to without its space is no message",
       kMaxDialect,
       join({max::caller("Ann Lee"), "  16 Dec 21:05:00 MAX  Msg to",
             "  16 Dec 21:05:00 MAX  Msg toX", max::end}),
       {}},
      {"no visit without a message: no entry",
       kMaxDialect,
       join({max::caller("Ann Lee"), max::end}),
       {}},
      {"near miss: no confirmation",
       kMaxDialect,
       join({"+ 16 Dec 21:04:11 MAX  Near Miss calling (U#12)", max::msg, max::end}),
       {}},
      {"lines outside visits are never counted",
       kMaxDialect,
       join({max::msg, max::end, max::msg}),
       {}},
      {"an excluded caller's visit is read by the scanner",
       kMaxDialect,
       join({max::caller("Dave Miller"), max::msg, max::caller("Ann Lee"), max::msg, max::end}),
       {{"Ann Lee", 1}}},
      {"BlueWave: end offset follows the name (32 ends, 30 does not)",
       kBlueWaveDialect,
       join({bw::caller("John Doe"), "  17 Jan 22:00:00 BWAX xxxxxxxlea", bw::msg,
             "  17 Jan 22:00:00 BWAX xxxxxxxxxlea", bw::msg}),
       {{"John Doe", 1}}},
      {"BlueWave: a missing end line runs on to the one that fits",
       kBlueWaveDialect,
       join({bw::caller("John Doe"), bw::msg, bw::caller("Al Bo"), bw::msg, bw::end("Al Bo"),
             bw::msg, bw::end("John Doe")}),
       {{"John Doe", 3}}},
      {"Silver Xpress: END at 24 does not end the visit",
       kSilverXpressDialect,
       join({sx::caller("ANN LEE"), "  18 Feb 23:03:00 SXP   END", sx::msg, sx::end, sx::msg}),
       {{"Ann Lee", 1}}},
      {"Silver Xpress: at sign two columns after the surname",
       kSilverXpressDialect,
       join({"+ 18 Feb 23:00:00 SXPRESS ON ANN LEE  @ n1", sx::msg, sx::end}),
       {}},
      {"the same writer in two logs is one entry",
       kMaxDialect,
       join({max::caller("John Doe"), max::msg, max::end, max::caller("John Doe"), max::msg,
             max::end}),
       {{"John Doe", 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    restart();
    // Set for every row, though only the excluded-caller row has Dave Miller in its log. There his
    // visit has no end line, and Ann's caller line must still open hers, so an excluded caller may
    // not leave a visit open behind him.
    strcpy(settings_.excluded[0], "Dave Miller");
    ASSERT_EQ(scan(c.dialect, c.log), -1);
    EXPECT_EQ(used_entries(writers_), c.table);
  }
}

// Each row puts one caller line to the scanner and asks whether it opens a visit and under which
// name. Names of two words and names of three or more are held to different rules, hence the
// separate rows for each.
TEST_F(LogScanTest, MaxCallerLineForms) {
  // Max 3.x writes "<name> calling" and nothing more; older Max adds "(U#=".
  const std::string at = "+ 16 Dec 21:04:11 MAX  ";
  // The 31 is the 23 characters before the name plus the 8 of " calling". One more character in
  // the name pushes the last letter of "calling" out of the piece, and the line is then no caller
  // line.
  const std::string name78 = std::string(23, 'a') + " " + std::string(23, 'b');  // 47 + 31 = 78
  const std::string name79 = std::string(24, 'a') + " " + std::string(23, 'b');
  // Names of three or more words: the longest a piece holds, and one longer.
  const std::string long78 = std::string(15, 'a') + " " + std::string(15, 'b') + " " +
                             std::string(15, 'c');  // 47 characters
  // One character longer makes 48 + 31 = 79, so the piece ends at "callin".
  const std::string long79 = long78 + "c";
  const std::string word39 = std::string(39, 'w'), word40 = std::string(40, 'w');
  // The name has 3 + 39 + 3 = 45 characters, so its line has 76 and the row with the 40-letter
  // word 77. Both fit in a piece of 78, which leaves the length of the word as the only reason the
  // second is refused.
  const std::string with_word39 = "Al " + word39 + " Bo";
  struct Case {
    const char* what;
    std::string caller_line;  // with its line end
    const char* writer;       // nullptr: no caller line
  };
  // Some rows hold c_str() pointers into the strings above, so those strings must outlive the
  // table and must not be changed after it is built.
  const Case cases[] = {
      {"old form", at + "John Doe calling (U#=12)\r\n", "John Doe"},
      {"Max 3.x, LF", at + "John Doe calling\n", "John Doe"},
      {"Max 3.x, CR LF", at + "John Doe calling\r\n", "John Doe"},
      {"Max 3.x, the log's last line without a line end", at + "John Doe calling", "John Doe"},
      {"exactly 78 characters", at + name78 + " calling\n", name78.c_str()},
      {"79 characters cut calling", at + name79 + " calling\n", nullptr},
      {"a trailing blank", at + "John Doe calling \n", nullptr},
      {"text after calling", at + "John Doe calling from home\n", nullptr},
      {"three words", at + "New System Operator calling\n", "New System Operator"},
      {"four words", at + "Mary Ann van Dyke calling\n", "Mary Ann van Dyke"},
      {"five words", at + "A B C D E calling\r\n", "A B C D E"},
      {"three words, the longest name a piece holds", at + long78 + " calling\n", long78.c_str()},
      {"three words cut by the piece", at + long79 + " calling\n", nullptr},
      {"a word of 39 characters", at + with_word39 + " calling\n", with_word39.c_str()},
      {"a word of 40 characters", at + "Al " + word40 + " Bo calling\n", nullptr},
      {"a digit in a word of three", at + "Al B2 Three calling\n", nullptr},
      {"a byte above 127 in a word of three", at + "Al B\x81 Three calling\n", nullptr},
      {"two blanks in three words", at + "Al B  Three calling\n", nullptr},
      {"a leading blank before three words", at + " Al B Three calling\n", nullptr},
      {"one word", at + "Sysop calling\n", nullptr},
      {"two blanks", at + "John Doe  calling\n", nullptr},
      {"case matters", at + "John Doe Calling\n", nullptr},
      {"no X at 20", "+ 16 Dec 21:04:11 MAY  John Doe calling\n", nullptr},
      {"not at level +", "! 16 Dec 21:04:11 MAX  John Doe calling\n", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    restart();
    // True for the one row whose caller line has no line end. back() needs a line that is not
    // empty, so a new row may not leave caller_line blank.
    const bool last = c.caller_line.back() != '\n';
    // The unended line has to stay last in the log, so its message goes in front of it, where it
    // is outside any visit and must not count. The other rows get one message and an end line
    // after the caller line, and so a total of 1 if the line is accepted.
    ASSERT_EQ(scan(kMaxDialect, last ? join({max::msg}) + c.caller_line
                                     : c.caller_line + join({max::msg, max::end})),
              -1);
    // Stays empty for a refused line and also for the unended one, which opens a visit but has no
    // message after it.
    Table expected;
    if (c.writer && !last) expected = {{c.writer, 1}};
    EXPECT_EQ(used_entries(writers_), expected);
    // For the row with the unended line this is the only proof that the caller was recognised,
    // since its table is empty either way.
    EXPECT_EQ(log().find(" logged on Dec.16") != std::string::npos, c.writer != nullptr) << log();
  }
}

TEST_F(LogScanTest, MaxMessageMarkers) {
  // Each row is the visit's lines after its caller line, counted once in a
  // visit of the older caller-line form and once in a Max 3.x one.
  const std::string at = "# 16 Dec 21:22:05 MAX  ";
  struct Case {
    const char* what;
    std::vector<std::string> lines;
    // The two counts differ just in the rows with a MsgFrom line. The older form counts that line
    // as a message. A Max 3.x visit does not, because a message saved under another name writes a
    // Msg to line as well and would count twice.
    int old_form, max3;
  };
  const Case cases[] = {
      {"Msg to", {at + "Msg to Jane Roe, area 2, #12"}, 1, 1},
      {"QWK msg to", {at + "QWK msg to All, area 2 #7"}, 1, 1},
      {"a message saved under another name: MsgFrom, then its Msg to",
       {at + "MsgFrom: Ann Lee -=> Nemo", at + "Msg to All, area 2, #13"},
       2,
       1},
      {"a lone MsgFrom", {at + "MsgFrom: Ann Lee -=> Nemo"}, 1, 0},
      {"an edit", {at + "Altered msg to All, area 2, #12"}, 0, 0},
      {"a forwarded copy", {at + "Fwd msg. to Jane Roe, area 2, #14"}, 0, 0},
      {"QWK Msg to, a capital", {at + "QWK Msg to All, area 2 #7"}, 0, 0},
      {"QWK msg toAll", {at + "QWK msg toAll"}, 0, 0},
      {"QWK msg to at the line end", {at + "QWK msg to"}, 0, 0},
      {"one column off", {at + " QWK msg to All"}, 0, 0},
      {"Msg.area", {at + "Msg.area 2"}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The caller line alone decides which rule holds for the whole visit; the message lines and
    // the end line are the same in both rounds.
    for (const bool max3 : {false, true}) {
      restart();
      std::vector<std::string> visit = {max3 ? "+ 16 Dec 21:04:11 MAX  Ann Lee calling"
                                             : max::caller("Ann Lee")};
      visit.insert(visit.end(), c.lines.begin(), c.lines.end());
      visit.push_back(max::end);
      ASSERT_EQ(scan(kMaxDialect, join(visit)), -1);
      const int count = max3 ? c.max3 : c.old_form;
      // A visit that counts nothing leaves no entry at all, not one with a total of 0. The
      // parentheses keep the preprocessor from splitting the macro's argument at the comma inside
      // the braces.
      EXPECT_EQ(used_entries(writers_), count ? (Table{{"Ann Lee", count}}) : Table{}) << max3;
    }
  }
}

TEST_F(LogScanTest, AnotherMax3CallerInsideAVisitIsSaidOnce) {
  // Two nodes, one log: Mary's caller line and both messages count for Ann,
  // as they always did, and the window says so once, with a pause.
  const std::string notice = "   ...another caller came on before this visit ended.\n";
  const std::string ann = "+ 16 Dec 21:04:11 MAX  Ann Lee calling";
  const std::string mary = "+ 16 Dec 21:04:20 MAX  Mary Major calling";
  const std::string sue = "+ 16 Dec 21:04:30 MAX  Sue Ann Parker calling";
  const std::string msg = "# 16 Dec 21:05:00 MAX  Msg to All, area 2, #12";
  const std::string end = ": 16 Dec 21:10:00 MAX  End, v3.03 (0)";
  struct Case {
    const char* what;
    std::vector<std::string> lines;
    Table table;
    int notices;
    long paused_ms;  // 1000 reading, 150 a caller shown, 50 a message, 2000 the notice
  };
  // The first row adds up to 1000 + 150 + 2 * 50 + 2000 = 3250: Mary is noticed but never shown as
  // a caller, so she brings no 150 of her own. The notice needs both the open visit and the line
  // inside it to be of the Max 3.x form; the last two rows each lack one of these.
  const Case cases[] = {
      {"two at once", {ann, mary, msg, msg, end, end}, {{"Ann Lee", 2}}, 1, 3250},
      {"three at once: said once per visit",
       {ann, mary, msg, sue, msg, end, end, end},
       {{"Ann Lee", 2}},
       1,
       3250},
      {"one after the other",
       {ann, msg, end, mary, msg, end},
       {{"Ann Lee", 1}, {"Mary Major", 1}},
       0,
       1400},
      {"the older form stays silent",
       {max::caller("Ann Lee"), max::caller("Mary Major"), max::msg, max::end},
       {{"Ann Lee", 1}},
       0,
       1200},
      {"an older-form caller inside a Max 3.x visit",
       {ann, max::caller("Mary Major"), msg, end},
       {{"Ann Lee", 1}},
       0,
       1200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    restart();
    ASSERT_EQ(scan(kMaxDialect, join(c.lines)), -1);
    EXPECT_EQ(used_entries(writers_), c.table);
    const std::string text = log();
    int notices = 0;
    for (size_t at = text.find(notice); at != std::string::npos; at = text.find(notice, at + 1))
      ++notices;
    EXPECT_EQ(notices, c.notices) << text;
    // A notice printed without its pause, or a second caller shown by mistake, changes this sum
    // even where the table stays the same.
    EXPECT_EQ(presenter_.paused_ms, c.paused_ms);
  }
}

TEST_F(LogScanTest, ARestartedNodeEndsItsVisit) {
  // A node killed mid-visit writes no end line; its next line of its own is
  // Max's `Begin,` as the BBS starts again. In a log that several nodes
  // share, another node's start leaves the visit open.
  const std::string notice = "   ...the BBS started again before this visit ended.\n";
  const std::string ann = "+ 16 Dec 21:04:11 MAX  Ann Lee calling";
  const std::string bob = "+ 16 Dec 21:31:00 MAX  Bob Roe calling";
  const std::string msg = "# 16 Dec 21:05:00 MAX  Msg to All, area 2, #12";
  const std::string end = ": 16 Dec 21:40:00 MAX  End, v3.04a-r2 (0)";
  // Builds a start line with whatever task text the row wants, the empty string and a malformed
  // task included, so that rows differ in nothing but the task.
  auto begin = [](const std::string& task) {
    return "+ 16 Dec 21:30:00 MAX  Begin, v3.04a-r2" + task;
  };
  const std::string task1 = begin(" (task=1)"), task2 = begin(" (task=2)");
  struct Case {
    const char* what;
    const Dialect& dialect;
    std::vector<std::string> lines;
    Table table;
    int notices;
  };
  // A start leaves a visit open only if both tasks are known and differ; otherwise it ends the
  // visit. In the row where its own node's start ends it, the last start before Ann is task 1, so
  // task 2 passes and the second message counts. Task 1 then ends the visit, and the third message
  // falls outside it: 2 in all.
  const Case cases[] = {
      {"the next caller's messages are the next caller's",
       kMaxDialect,
       {task2, ann, msg, task2, bob, msg, msg, end},
       {{"Ann Lee", 1}, {"Bob Roe", 2}},
       1},
      {"a start that names no task",
       kMaxDialect,
       {ann, msg, begin(""), bob, msg, end},
       {{"Ann Lee", 1}, {"Bob Roe", 1}},
       1},
      {"a visit under no known task ends at any start",
       kMaxDialect,
       {ann, msg, task2, msg, end},
       {{"Ann Lee", 1}},
       1},
      {"a task that is no number is none",
       kMaxDialect,
       {task1, ann, msg, begin(" (task=x)"), msg, end},
       {{"Ann Lee", 1}},
       1},
      {"another node's start leaves the visit open",
       kMaxDialect,
       {task1, ann, msg, task2, msg, end},
       {{"Ann Lee", 2}},
       0},
      {"and its own node's start then ends it",
       kMaxDialect,
       {task1, task2, task1, ann, msg, task2, msg, task1, msg, end},
       {{"Ann Lee", 2}},
       1},
      {"a visit takes the task of the last start before it, read inside a visit too",
       kMaxDialect,
       {task1, ann, msg, task2, end, bob, msg, task2, msg, end},
       {{"Ann Lee", 1}, {"Bob Roe", 1}},
       1},
      {"a visit of the older caller-line form",
       kMaxDialect,
       {max::caller("Ann Lee"), max::msg, task1, max::msg, max::end},
       {{"Ann Lee", 1}},
       1},
      {"Begin, one column off is no start",
       kMaxDialect,
       {ann, msg, "+ 16 Dec 21:30:00 MAX   Begin, v3.04a-r2 (task=2)", msg, end},
       {{"Ann Lee", 2}},
       0},
      {"the doors have no start line",
       kBlueWaveDialect,
       {bw::caller("John Doe"), bw::msg, "  17 Jan 22:00:00 BWAX Begin, v3.04a-r2", bw::msg,
        bw::end("John Doe")},
       {{"John Doe", 2}},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    restart();
    ASSERT_EQ(scan(c.dialect, join(c.lines, "\n")), -1);
    EXPECT_EQ(used_entries(writers_), c.table);
    const std::string text = log();
    int notices = 0;
    for (size_t at = text.find(notice); at != std::string::npos; at = text.find(notice, at + 1))
      ++notices;
    EXPECT_EQ(notices, c.notices) << text;
  }
  // Said with the pause of every notice, under the visit it ends;
  // another caller line inside the visit stays as it is, with its own notice.
  restart();
  // Puts both notices into one visit to fix their order. Mary's line gives the first and leaves
  // Ann's visit open, the message still counts for Ann, and the start line then closes the visit
  // so that Bob's caller line can open his own.
  ASSERT_EQ(scan(kMaxDialect,
                 join({ann, "+ 16 Dec 21:04:20 MAX  Mary Major calling", msg, task2, bob, msg, end},
                      "\n")),
            -1);
  EXPECT_EQ(log(),
            " Reading \"logs\\the.log\"...\n\n"
            " ■ Ann Lee logged on Dec.16\n"
            "   ...another caller came on before this visit ended.\n"
            "   ...wrote 1 message.\n" +
                notice + " ■ Bob Roe logged on Dec.16\n   ...wrote 1 message.\n");
  EXPECT_EQ(used_entries(writers_), (Table{{"Ann Lee", 1}, {"Bob Roe", 1}}));
  // Two callers shown, Ann and Bob, two messages and two notices of 2000 each: 5400 in all. Mary
  // is not shown, so she adds only her notice.
  EXPECT_EQ(presenter_.paused_ms, 1000 + 2 * 150 + 2 * 50 + 2 * 2000);
}

TEST_F(LogScanTest, MixedFormsInOneLog) {
  // The form belongs to the visit, not to the log: Ann's visit is of the older form and Bob's of
  // the Max 3.x one. The empty first line must do no harm, and the last message comes after Bob's
  // end line and counts for no one.
  ASSERT_EQ(
      scan(kMaxDialect, "\n" + join({max::caller("Ann Lee"), max::msg, max::end,
                                     "+ 16 Dec 21:04:11 MAX  Bob Roe calling",
                                     "# 16 Dec 21:22:05 MAX  QWK msg to All, area 2 #7", max::msgfr,
                                     ": 16 Dec 21:10:00 MAX  End, v3.03 (5)", max::msg},
                                    "\n")),
      -1);
  // Bob's lone MsgFr line is no message in a Max 3.x visit.
  EXPECT_EQ(used_entries(writers_), (Table{{"Ann Lee", 1}, {"Bob Roe", 1}}));
}

// A log that counts nothing says why, right after its reading: a wrong path
// (no caller line), or a Max log mode that writes no message lines (Max
// writes its `#` lines, the messages among them, only in Trace mode, one at
// every logon too).
TEST_F(LogScanTest, ALogThatCountsNothingSaysWhy) {
  const std::string no_callers = "   ...no caller lines in this log.\n";
  const std::string no_trace =
      "   ...no message lines in this log: Max writes them only with log_mode Trace.\n";
  const std::string calling = "+ 16 Dec 22:30:00 MAX  Ann Lee calling";
  const std::string given = "# 16 Dec 22:30:28 MAX  Given 61 min.";
  const std::string end = ": 16 Dec 22:40:00 MAX  End, v3.03 (0)";
  struct Case {
    const char* what;
    const Dialect& dialect;
    std::string log;
    // Points at one of the two strings above, and the checks below compare addresses, not text. A
    // row must therefore name these very variables, not a copy.
    const std::string* notice;  // nullptr: none
  };
  // Each Verbose row that expects nothing lacks one thing the log_mode notice needs: a visit that
  // has ended, of the Max 3.x form, by a caller who is not excluded. A single # line anywhere in
  // the log, even outside a visit, silences it too. A log of no bytes gives no notice, but one
  // empty line already counts as a log without callers.
  const Case cases[] = {
      // An idle node: the BBS's own lines and no caller; no wrong path.
      {"Max: only begin and end lines", kMaxDialect,
       join({"+ 16 Dec 21:00:00 MAX  Begin, v3.03 (task=1)",
             ": 16 Dec 21:10:00 MAX  End, v3.03 (5)"},
            "\n"),
       nullptr},
      {"Max: only an end line", kMaxDialect, join({": 16 Dec 21:10:00 MAX  End, v3.03 (5)"}),
       nullptr},
      {"Max: a line of another program", kMaxDialect,
       join({"+ 16 Dec 21:00:00 CRON started backup"}), &no_callers},
      {"Max: one empty line", kMaxDialect, "\n", &no_callers},
      {"Max: an empty log", kMaxDialect, "", nullptr},
      {"Max: one caller", kMaxDialect, join({max::caller("Ann Lee")}), nullptr},
      {"Max: only an excluded caller", kMaxDialect, join({max::caller("Dave Miller")}), nullptr},
      {"BlueWave: a Max log by mistake", kBlueWaveDialect, join({max::caller("Ann Lee")}),
       &no_callers},
      {"Silver Xpress: no callers", kSilverXpressDialect, join({sx::msg, sx::end}), &no_callers},
      {"Verbose: a whole visit, no # line", kMaxDialect,
       join({calling, "= 16 Dec 22:31:00 MAX  DL-Z FILE.ZIP", end, calling, end}), &no_trace},
      {"Trace: the logon's # line", kMaxDialect, join({calling, given, end}), nullptr},
      {"Trace: a # line outside the visit", kMaxDialect, join({given, calling, end}), nullptr},
      {"Verbose: a visit still open", kMaxDialect, join({calling}), nullptr},
      {"Verbose: the older caller line", kMaxDialect, join({max::caller("Ann Lee"), max::end}),
       nullptr},
      {"Verbose: an excluded caller's visit", kMaxDialect,
       join({"+ 16 Dec 22:30:00 MAX  Dave Miller calling", end}), nullptr},
      {"a door log", kBlueWaveDialect, join({bw::caller("Ann Lee"), bw::end("Ann Lee")}), nullptr},
      // Looked for in pieces: the one # line right after a piece's end.
      {"Trace: the # line past 16 KiB", kMaxDialect,
       [&] {
         // Visits of under 80 bytes fill the text to at least 16184 bytes, and the 200 spare bytes
         // keep the last one from passing 16384, so the size of the x line below cannot wrap
         // round. That line and its line end bring the text to exactly 16384, and the # line
         // starts at the next byte. If it were missed, the visits before it would bring up the
         // log_mode notice.
         std::string text;
         while (text.size() < 16384 - 200) text += join({calling, end});
         text += std::string(16384 - text.size() - 1, 'x') + "\n";
         return text + join({given, calling, end});
       }(),
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    restart();
    strcpy(settings_.excluded[0], "Dave Miller");
    ASSERT_EQ(scan(c.dialect, c.log), -1);
    // Both notices are looked for in every row, so a row that expects one also proves that the
    // other stays away.
    for (const std::string* notice : {&no_callers, &no_trace}) {
      const size_t at = log().find(*notice);
      EXPECT_EQ(at != std::string::npos, notice == c.notice) << log();
      // Once, right after the log's reading.
      if (notice == c.notice) {
        // find gives the first place the notice stands. If that one reaches the end of the window
        // text, there is no second and nothing was printed after it.
        EXPECT_EQ(at + notice->size(), log().size());
      }
    }
    if (c.notice == &no_callers) {
      const bool door = &c.dialect != &kMaxDialect;
      // These rows show no caller and count no message, so the sum is the reading pause, a door's
      // extra 700 and the 2000 of the notice. The log_mode row is left out because its callers add
      // pauses of their own.
      EXPECT_EQ(presenter_.paused_ms, (door ? 1000 + 700 : 1000) + 2000);
    }
  }
}

TEST_F(LogScanTest, ExcludedCallerIsShownThenSkipped) {
  // Slot 2, with nothing written to slots 0 and 1: the search must go past unused slots.
  strcpy(settings_.excluded[2], "Ann Lee");
  ASSERT_EQ(scan(kMaxDialect, join({max::caller("Ann Lee"), max::msg, max::end})), -1);
  EXPECT_NE(log().find(" ■ Ann Lee logged on Dec.16\n   ...exclusion requested.\n"),
            std::string::npos);
  // The message in the excluded visit may not leave an entry, not even an empty one.
  EXPECT_TRUE(used_entries(writers_).empty());
  EXPECT_EQ(presenter_.paused_ms, 1000 + 150);  // no pause for the exclusion
}

TEST_F(LogScanTest, ExclusionIsExact) {
  // The spellings differ from the logged name in case, by a blank at the end or by the missing
  // blank between the words, and none of these may be forgiven: Ann's message still counts.
  for (const char* exclusion : {"ann lee", "Ann Lee ", "AnnLee", ""}) {
    SCOPED_TRACE(exclusion);
    restart();
    strcpy(settings_.excluded[0], exclusion);
    ASSERT_EQ(scan(kMaxDialect, join({max::caller("Ann Lee"), max::msg, max::end})), -1);
    EXPECT_EQ(used_entries(writers_), (Table{{"Ann Lee", 1}}));
  }
}

TEST_F(LogScanTest, TenMegabytesOfJunkCrashNothing) {
  // Long lines, every byte but Ctrl-Z, a stretch without line ends, and
  // caller, message and end lines of all three dialects scattered through.
  std::mt19937 random(7);
  // The nine entries match the random() % 9 below; a line added here is never picked until that
  // number changes too.
  const std::string lines[] = {max::caller("Ann Lee"), max::msg, max::end,
                               bw::caller("Bo Ro"),    bw::msg,  bw::end("Bo Ro"),
                               sx::caller("CY YU"),    sx::msg,  sx::end};
  std::string log;
  // 200 KB of name characters and blanks without a single line end.
  while (log.size() < 200'000) log += "+ 16 Dec 21:04:11 MAX  Ann Lee calling (U#=7) Msg to ";
  // The generator has a fixed seed, so a failure can be run again with the same log. Each round
  // adds one of four kinds of text, and the size is checked only between rounds, so the log ends a
  // little over ten million bytes.
  while (log.size() < 10'000'000) {
    switch (random() % 4) {
      case 0:
        log += lines[random() % 9] + "\r\n";
        break;
      case 1:
        // Up to 2999 bytes of any value, zero bytes, CR and LF among them, so line ends fall at
        // random places and a scan that treats the text as a C string would stop short.
        for (int n = int(random() % 3000); n > 0; --n) {
          const char byte = char(random() % 256);
          log += byte == 0x1A ? 'z' : byte;
        }
        break;
      case 2:
        // The character runs from '!' to 'z', 33 to 33 + 89 = 122, so the line is printable and
        // one character throughout, often far longer than a piece.
        log += std::string(random() % 500, char('!' + random() % 90)) + "\n";
        break;
      default:
        // Cuts a real line after at most 59 characters and adds no line end, so it runs into
        // whatever comes next. This gives caller and message lines that begin properly and break
        // off anywhere.
        log += lines[random() % 9].substr(0, random() % 60);
    }
  }
  // Each dialect reads the same log, so two thirds of the lines in it belong to the other two and
  // must do no harm.
  for (const Dialect* d : {&kMaxDialect, &kBlueWaveDialect, &kSilverXpressDialect}) {
    SCOPED_TRACE(d->shown_as.text);
    // Without a fresh table the entries of the dialect before would satisfy the last check of the
    // loop.
    restart();
    ASSERT_EQ(scan(*d, log), -1);
    for (const auto& [name, total] : used_entries(writers_)) {
      // No run of name characters in the junk, however long, may give a longer name than this.
      EXPECT_LE(name.size(), 49u);
      EXPECT_GE(total, 1);
    }
    // The loop above passes on an empty table, so this is what proves that the scan still found
    // visits among the junk.
    EXPECT_FALSE(used_entries(writers_).empty());
  }
}

}  // namespace
