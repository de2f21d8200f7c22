#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace {

const std::string kRule21(21, '\xC4');

std::string header(const std::string& padded_system_name) {
  return "[gray][cls]              [lightmagenta]\xDA" + kRule21 + "\xBF [lightcyan]" +
         padded_system_name + "\r\n\r" +
         "            [lightmagenta]\xC4\xC4\xB4[lightmagenta on gray] [black on gray]Top Message "
         "Writers [lightmagenta]\xC3" +
         std::string(23, '\xC4') + "\r\n\r" + "              \xC0" + kRule21 + "\xD9\r\n\r";
}

const std::string kFooter = "            [lightmagenta]" + std::string(48, '\xC4') + "\r\n\r" +
                            "            [lightred]Penscores v.020a, by the developers of "
                            "Penscore.\r\n\r\r\n\r" +
                            "                                   [lightmagenta enter gray] ";

class BulletinTest : public StageTest {
 protected:
  void SetUp() override {
    StageTest::SetUp();
    strcpy(mecca_name, "misc\\TopTen.Mec");
    strcpy(system_name, "The Night Owl BBS");
  }
  std::string bulletin() {
    EXPECT_EQ(run(create_mecca_file), -1);
    return disk_.get("misc\\TopTen.Mec");
  }
};

TEST_F(BulletinTest, FullTableByteForByte) {
  for (int i = 0; i < 12; ++i)
    tally_messages(("Writer " + std::string(1, char('A' + i))).c_str(), 12 - i);
  mi[9] = 1;
  std::string expected = header("     The Night Owl BBS");
  expected += "            [lightgreen]o1.  Writer A (12 messages!)\r\n\r";
  for (int k = 2; k <= 9; ++k)
    expected += "            [green]o" + std::to_string(k) + ".  [gray]Writer " +
                std::string(1, char('A' + k - 1)) + " (" + std::to_string(13 - k) +
                " messages)\r\n\r";
  expected += "            [green]1o.  [gray]Writer J (1 message)\r\n\r";
  EXPECT_EQ(bulletin(), expected + kFooter);
}

TEST_F(BulletinTest, ThreeWritersAndFreeEntries) {
  tally_messages("Ann Lee", 1);
  tally_messages("Bob Roe", 1);
  tally_messages("Cy Young", 2);
  std::string expected = header("     The Night Owl BBS");
  expected += "            [lightgreen]o1.  Ann Lee (1 messages!)\r\n\r";
  expected += "            [green]o2.  [gray]Bob Roe (1 message)\r\n\r";
  expected += "            [green]o3.  [gray]Cy Young (2 messages)\r\n\r";
  for (int k = 4; k <= 9; ++k)
    expected += "            [green]o" + std::to_string(k) + ".  [gray] (0 messages)\r\n\r";
  expected += "            [green]1o.  [gray] (0 messages)\r\n\r";
  EXPECT_EQ(bulletin(), expected + kFooter);
}

TEST_F(BulletinTest, EmptyTable) {
  std::string expected = header("     The Night Owl BBS");
  expected += "            [lightgreen]o1.   (0 messages!)\r\n\r";
  for (int k = 2; k <= 9; ++k)
    expected += "            [green]o" + std::to_string(k) + ".  [gray] (0 messages)\r\n\r";
  expected += "            [green]1o.  [gray] (0 messages)\r\n\r";
  EXPECT_EQ(bulletin(), expected + kFooter);
}

TEST_F(BulletinTest, SystemNameIsRightAligned) {
  struct Case {
    std::string name;
    size_t padding;
  };
  const Case cases[] = {
      {"", 22}, {std::string(21, 'n'), 1}, {std::string(22, 'n'), 0}, {std::string(30, 'n'), 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.size());
    strcpy(system_name, c.name.c_str());
    std::string text = bulletin();
    EXPECT_EQ(text.substr(0, header(std::string(c.padding, ' ') + c.name).size()),
              header(std::string(c.padding, ' ') + c.name));
  }
}

TEST_F(BulletinTest, WriterNamesCannotBecomeTokens) {
  tally_messages("Evil [dos]rm", 3);
  tally_messages("[[x] ]y[", 2);
  strcpy(system_name, "[yellow]Owl");  // the sysop's own markup stays
  std::string text = bulletin();
  EXPECT_NE(text.find("o1.  Evil [[dos]rm (3 messages!)"), std::string::npos);
  EXPECT_NE(text.find("[gray][[[[x] ]y[[ (2 messages)"), std::string::npos);
  EXPECT_NE(text.find("[lightcyan]           [yellow]Owl\r\n\r"), std::string::npos);
}

TEST_F(BulletinTest, AFailedWriteEndsWithLevel20AndKeepsTheOldTotals) {
  strcpy(penscore_name, "stats");
  disk_.put("stats\\Penscore.Dat", "old totals");
  tally_messages("Ann Lee", 1);
  ASSERT_EQ(run(store_messages), -1);
  disk_.refuse_writes = true;
  EXPECT_EQ(run(create_mecca_file), kCantWrite);
  EXPECT_EQ(row(5), "Can't write to \"misc\\TopTen.Mec\"!");
  EXPECT_EQ(disk_.get("stats\\Penscore.Dat"), "old totals");
  EXPECT_FALSE(disk_.has("misc\\TopTen.Mec"));
}

}  // namespace
