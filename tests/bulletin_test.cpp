/*
 * Tallies writers, runs create_mecca_file on the test disk and compares the bulletin it leaves
 * there with the expected bytes. The fixture puts the bulletin's path and the system's name in
 * settings_, the tests fill writers_, and bulletin() runs, commits and reads back. Nothing here
 * sorts the table, so the places follow the order in which a test tallies its writers.
 */
#include "bulletin.h"

#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace {

const std::string kFooter = stored_bulletin_foot();

class BulletinTest : public StageTest {
 protected:
  void SetUp() override {
    StageTest::SetUp();
    name_the_files();
  }
  // Kept apart from SetUp, since a test that calls restart() between cases sets both names again.
  void name_the_files() {
    strcpy(settings_.bulletin, "misc\\TopTen.Mec");
    strcpy(settings_.system_name, "The Night Owl BBS");
  }
  // The file is read back after the commit, under the path name_the_files sets, so the two must
  // agree. The check is an EXPECT because an ASSERT needs a function that returns nothing.
  std::string bulletin() {
    EXPECT_EQ(run([&] { create_mecca_file(disk_, settings_, writers_); }), -1);
    disk_.commit();
    return disk_.get("misc\\TopTen.Mec");
  }
};

TEST_F(BulletinTest, TheTenPlacesByteForByte) {
  const std::string lead = "            ";
  const std::string free_places = [&] {
    std::string text;
    // The tenth place is written 1o, with the letter o for the zero, so the numbers are listed and
    // not counted up.
    for (const char* number : {"o4", "o5", "o6", "o7", "o8", "o9", "1o"})
      text += lead + "[green]" + number + ".  [gray] (0 messages)\r\n\r";
    return text;
  }();
  struct Case {
    const char* what;
    Table tallies;
    std::string places;
  };
  // In the last case W J holds the tenth place with 1 message though W K, next in the table, has
  // 2: the bulletin takes the first ten entries as they stand.
  const Case cases[] = {
      {"empty table: every place free, the first one plural with its !",
       {},
       lead + "[lightgreen]o1.   (0 messages!)\r\n\r" + lead +
           "[green]o2.  [gray] (0 messages)\r\n\r" + lead +
           "[green]o3.  [gray] (0 messages)\r\n\r" + free_places},
      {"three writers: table order, one message singular but in the first place",
       {{"Ann Lee", 1}, {"Bob Roe", 1}, {"Cy Young", 2}},
       lead + "[lightgreen]o1.  Ann Lee (1 messages!)\r\n\r" + lead +
           "[green]o2.  [gray]Bob Roe (1 message)\r\n\r" + lead +
           "[green]o3.  [gray]Cy Young (2 messages)\r\n\r" + free_places},
      {"totals past 32767 printed whole",
       {{"Ann Lee", 999999999}, {"Bob Roe", 32768}, {"Cy Young", 40000}},
       lead + "[lightgreen]o1.  Ann Lee (999999999 messages!)\r\n\r" + lead +
           "[green]o2.  [gray]Bob Roe (32768 messages)\r\n\r" + lead +
           "[green]o3.  [gray]Cy Young (40000 messages)\r\n\r" + free_places},
      {"twelve writers: the first ten, the tenth numbered 1o",
       {{"W A", 12},
        {"W B", 11},
        {"W C", 10},
        {"W D", 9},
        {"W E", 8},
        {"W F", 7},
        {"W G", 6},
        {"W H", 5},
        {"W I", 4},
        {"W J", 1},
        {"W K", 2},
        {"W L", 1}},
       lead + "[lightgreen]o1.  W A (12 messages!)\r\n\r" + lead +
           "[green]o2.  [gray]W B (11 messages)\r\n\r" + lead +
           "[green]o3.  [gray]W C (10 messages)\r\n\r" + lead +
           "[green]o4.  [gray]W D (9 messages)\r\n\r" + lead +
           "[green]o5.  [gray]W E (8 messages)\r\n\r" + lead +
           "[green]o6.  [gray]W F (7 messages)\r\n\r" + lead +
           "[green]o7.  [gray]W G (6 messages)\r\n\r" + lead +
           "[green]o8.  [gray]W H (5 messages)\r\n\r" + lead +
           "[green]o9.  [gray]W I (4 messages)\r\n\r" + lead +
           "[green]1o.  [gray]W J (1 message)\r\n\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    restart();
    name_the_files();
    for (const auto& [name, total] : c.tallies) writers_.tally_messages(name.c_str(), total);
    EXPECT_EQ(bulletin(), stored_bulletin_head("     The Night Owl BBS") + c.places + kFooter);
  }
}

TEST_F(BulletinTest, SystemNameIsRightAligned) {
  struct Case {
    std::string name;
    size_t padding;
  };
  // The name is set right in 22 columns: 21 characters get one blank, 22 get none, and 30 stay
  // whole.
  const Case cases[] = {
      {"", 22}, {std::string(21, 'n'), 1}, {std::string(22, 'n'), 0}, {std::string(30, 'n'), 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.size());
    strcpy(settings_.system_name, c.name.c_str());
    std::string text = bulletin();
    EXPECT_EQ(text.substr(0, stored_bulletin_head(std::string(c.padding, ' ') + c.name).size()),
              stored_bulletin_head(std::string(c.padding, ' ') + c.name));
  }
}

// Each [ in a writer's name is doubled and ] is left alone, so [[x] ]y[ comes out as [[[[x] ]y[[.
TEST_F(BulletinTest, WriterNamesCannotBecomeTokens) {
  writers_.tally_messages("Evil [dos]rm", 3);
  writers_.tally_messages("[[x] ]y[", 2);
  strcpy(settings_.system_name, "[yellow]Owl");  // the sysop's own markup stays
  std::string text = bulletin();
  EXPECT_NE(text.find("o1.  Evil [[dos]rm (3 messages!)"), std::string::npos);
  EXPECT_NE(text.find("[gray][[[[x] ]y[[ (2 messages)"), std::string::npos);
  // The markup counts toward the 22 columns: [yellow]Owl is 11 characters, so 11 blanks go before
  // it.
  EXPECT_NE(text.find("[lightcyan]           [yellow]Owl\r\n\r"), std::string::npos);
}

}  // namespace
