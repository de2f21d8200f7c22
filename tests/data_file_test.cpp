/*
 * Checks that a table of writers comes back unchanged from Penscore.Dat, and which lines of a
 * hand-made file count as records. Most tests fill writers_, store it, commit the fixture's disk_,
 * empty the table and load it again, then compare names and totals in entry order. The commit is a
 * step of its own: until then a stored file is not in place. The last test hands single lines
 * straight to the parser, with no disk.
 */
#include "data_file.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "bulletin.h"
#include "common.h"
#include "test_support.h"
#include "title_screen.h"

namespace {

class DataFileTest : public StageTest {
 protected:
  void SetUp() override {
    StageTest::SetUp();
    strcpy(settings_.data_directory, "D:\\BBS");
  }
  // Takes the directory's lock before reading, both in one run. Records are appended to writers_,
  // so a test that wants the file's records alone empties the table first.
  int load() {
    return run([&] {
      lock_data_directory(disk_, settings_);
      read_data_file(disk_, settings_, writers_);
    });
  }
  int store() {
    return run([&] { store_messages(disk_, settings_, writers_); });
  }
  // A table of `entries` as it stands, every name in its own entry.
  void fill(const Table& entries) {
    writers_ = WriterTable{};
    for (const auto& [name, total] : entries) {
      // Uses load, as tally_messages would merge equal names: a second "Plain Name" with 10 would
      // vanish into the first, whose 999,999,999 is already at the cap.
      writers_.load({name.c_str(), total});
    }
  }
};

TEST_F(DataFileTest, Path) {
  for (const char* dir : {"D:\\BBS", "D:\\BBS\\"}) {
    strcpy(settings_.data_directory, dir);
    EXPECT_EQ(data_file_path(settings_), "D:\\BBS\\Penscore.Dat");
  }
  strcpy(settings_.data_directory, "stats/");
  EXPECT_EQ(data_file_path(settings_), "stats/Penscore.Dat");
}

// An empty table still gives both marker lines. Each line but the last ends in CR LF, and a second
// store replaces the whole file instead of adding to it.
TEST_F(DataFileTest, ExactBytes) {
  ASSERT_EQ(store(), -1);
  disk_.commit();
  EXPECT_EQ(disk_.get("D:\\BBS\\Penscore.Dat"),
            "----Penscores v.020a (beta) Begin----\r\n-----Penscores v.020a (beta) End-----");
  writers_.tally_messages("John Doe", 45);
  writers_.tally_messages("Ann Lee", 1);
  ASSERT_EQ(store(), -1);
  disk_.commit();
  EXPECT_EQ(disk_.get("D:\\BBS\\Penscore.Dat"),
            "----Penscores v.020a (beta) Begin----\r\nJohn Doe 45\r\nAnn Lee 1\r\n"
            "-----Penscores v.020a (beta) End-----");
}

TEST_F(DataFileTest, StoreThenLoadGivesTheSameTable) {
  const Table awkward = {
      {"Plain Name", 999999999},
      {"Old Limit", 32768},
      {" Nofirstname", 1},
      {"Nosurname ", 2},
      {" ", 3},
      {"-Hyphen Start", 4},
      {"---- -----", 5},
      {std::string(39, 'F') + " " + std::string(9, 'S'), 6},
      {"Abcdefghijklmnopqrstuvwxyzabcdefgh Q", 7},
      {"O'Brien-Smith Mc.Donald!", 8},
      {"!\"#$%&'()*+,-./:;<=>?@ [\\]^_`{|}~", 9},
      {"New System Operator", 11},  // Max 3.x names of three and more words
      {"Mary Ann van Dyke", 12},
      {"A-b C.d E'f G!h", 13},
      {"Plain Name", 10},  // a duplicate stays a second entry
  };
  fill(awkward);
  ASSERT_EQ(store(), -1);
  disk_.commit();
  // Kept to compare with a second store, made from the loaded table: reading and writing again
  // must not change a byte.
  const std::string stored = disk_.get("D:\\BBS\\Penscore.Dat");
  writers_ = WriterTable{};
  ASSERT_EQ(load(), -1);
  EXPECT_EQ(used_entries(writers_), awkward);
  ASSERT_EQ(store(), -1);
  disk_.commit();
  EXPECT_EQ(disk_.get("D:\\BBS\\Penscore.Dat"), stored);
}

TEST_F(DataFileTest, RandomTablesComeBackIdentical) {
  // Names as the scanners make them: two words of name characters, either may
  // be empty, 49 characters at most; totals from 1 to 999,999,999; tables
  // of hundreds of writers.
  std::string name_chars;
  // Digits are left out, since the reader takes a word of digits as the total.
  for (int c = 0x21; c <= 0x7E; ++c)
    if (c < '0' || c > '9') name_chars += char(c);
  for (unsigned seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    auto word = [&](int length) {
      std::string w;
      for (int i = 0; i < length; ++i) w += name_chars[size_t(pick(0, int(name_chars.size()) - 1))];
      return w;
    };
    restart();
    strcpy(settings_.data_directory, "D:\\BBS");
    Table table;
    // Three seeds are special: 1 makes a table of 20,000 writers, 2 gives every writer the highest
    // total, and 3 makes 201 entries, one past 200. The others draw up to 300, and possibly none.
    const int size = seed == 1 ? 20000 : seed == 3 ? 201 : pick(0, 300);
    for (int i = 0; i < size; ++i) {
      const int first = pick(0, 39);
      // The second word gets what the first leaves of 49 characters, less the blank: after 39 it
      // has at most 48 - 39 = 9, and 39 + 1 + 9 = 49.
      std::string name = word(first) + " " + word(pick(0, std::min(39, 48 - first)));
      // Every fourth name has more words. Their length is limited so that the blanks fit too: five
      // words leave (49 - 4) / 5 = 9 each, 49 in all; three leave 47 / 3 = 15 each, 47 in all.
      if (i % 4 == 3) {
        // Max 3.x: three to five words, none empty, 49 characters at most.
        const int words = pick(3, 5), longest = (49 - (words - 1)) / words;
        name = word(pick(1, longest));
        for (int w = 1; w < words; ++w) name += " " + word(pick(1, longest));
      }
      table.push_back({name, seed == 2 ? 999999999 : pick(1, 999999999)});
    }
    fill(table);
    ASSERT_EQ(store(), -1);
    disk_.commit();
    writers_ = WriterTable{};
    ASSERT_EQ(load(), -1);
    ASSERT_EQ(used_entries(writers_), table);
  }
}

TEST_F(DataFileTest, WhatTheReaderAccepts) {
  struct Case {
    const char* what;
    std::string file;
    Table table;
  };
  const std::string begin = "----Penscores v.020a (beta) Begin----\r\n";
  // The capital E of "End" stands at offset 29 and marks the end line. The begin line has one dash
  // less and a longer word, so its offset 29 holds the small e of "Begin"; a test that ignored
  // case would stop there.
  const std::string end = "-----Penscores v.020a (beta) End-----";
  // Two-word names are read more loosely than longer ones: "Ann Lee 12 extra" loads as 12, while
  // with three words the digits must end the line, so even a trailing blank rejects it. Totals
  // have at most nine digits and are never 0.
  const Case cases[] = {
      {"records before the begin line load",
       "Early Bird 3\r\n" + begin + "Ann Lee 2\r\n" + end,
       {{"Early Bird", 3}, {"Ann Lee", 2}}},
      {"lines after the end line are ignored",
       begin + "Ann Lee 2\r\n" + end + "\r\nLate One 9\r\n",
       {{"Ann Lee", 2}}},
      {"no end line: records so far",
       begin + "Ann Lee 2\r\nBob Roe 1",
       {{"Ann Lee", 2}, {"Bob Roe", 1}}},
      {"text after the digits is ignored", "Ann Lee 12 extra\r\n", {{"Ann Lee", 12}}},
      {"totals load whole, past 16 bits",
       "Ann Lee 32767\r\nBob Roe 32768\r\nCy Doe 999999999\r\n",
       {{"Ann Lee", 32767}, {"Bob Roe", 32768}, {"Cy Doe", 999999999}}},
      {"odd lines are skipped",
       "Single\r\n\r\nTwo Words\r\nAnn Lee 0\r\nAnn Lee -3\r\n"
       "Ann Lee 1234567890\r\nNo Digits x\r\nBob Roe 2\r\n",
       {{"Bob Roe", 2}}},
      {"names of three and more words",
       "Three Word Name 4\r\nMary Ann van Dyke 7\r\nA B C D E 32767\r\n",
       {{"Three Word Name", 4}, {"Mary Ann van Dyke", 7}, {"A B C D E", 32767}}},
      {"three words of 49 characters load, of 50 they do not",
       std::string(23, 'a') + " " + std::string(23, 'b') + " c 5\r\n" + std::string(24, 'a') + " " +
           std::string(23, 'b') + " c 6\r\n",
       {{std::string(23, 'a') + " " + std::string(23, 'b') + " c", 5}}},
      {"three-word lines that are no records",
       "Al B2 Three 4\r\nAl  B Three 4\r\nAl B Three\r\nAl B Three 0\r\n"
       "Al B Three 12 extra\r\nAl B Three 1234567890\r\nAl B \x81hree 4\r\nAl B Three 4 \r\n",
       {}},
      {"the rest of an over-long line is skipped",
       std::string(70, 'x') + " y 5\r\nAnn Lee " + std::string(60, '7') + "\r\nBob Roe 2\r\n",
       {{"Bob Roe", 2}}},
      {"a short marker line is no end line", "-E\r\nAnn Lee 2\r\n", {{"Ann Lee", 2}}},
      {"a marker with a small e at 29 is no end line",
       "-----Penscores v.020a (beta) end-----\r\nAnn Lee 2\r\n",
       {{"Ann Lee", 2}}},
      {"Ctrl-Z ends the text",
       "Ann Lee 2\r\n\x1A"
       "Bob Roe 1\r\n",
       {{"Ann Lee", 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writers_ = WriterTable{};
    disk_.put("D:\\BBS\\Penscore.Dat", c.file);
    ASSERT_EQ(load(), -1);
    EXPECT_EQ(used_entries(writers_), c.table);
  }
}

TEST_F(DataFileTest, EveryRecordLoads) {
  for (int records : {200, 201, 250, 100000}) {
    SCOPED_TRACE(records);
    writers_ = WriterTable{};
    std::string file;
    // Totals start at 1, as a record with total 0 is skipped. The lines end in a bare line feed,
    // which the reader takes as well as CR LF.
    for (int i = 0; i < records; ++i)
      file += "W " + std::to_string(i) + "x " + std::to_string(i + 1) + "\n";
    disk_.put("D:\\BBS\\Penscore.Dat", file);
    ASSERT_EQ(load(), -1);
    ASSERT_EQ(writers_.used(), records);
    EXPECT_EQ(std::string(writers_[records - 1].name), "W " + std::to_string(records - 1) + "x");
    EXPECT_EQ(writers_[records - 1].total, records);
  }
}

TEST_F(DataFileTest, ReadingLineReplacesTheControlFileNotice) {
  reset_window();
  // Puts the control file's notice on the screen by hand, so the check of row 5 shows that the new
  // line covers it.
  cputs(" Reading .Ctl file...");
  DataFileRead read;
  auto read_it = [&] {
    show_data_file_reading(settings_);
    lock_data_directory(disk_, settings_);
    read = read_data_file(disk_, settings_, writers_);
  };
  EXPECT_EQ(run(read_it), -1);  // no file yet: no message
  EXPECT_EQ(row(5), "      Reading \"D:\\BBS\\Penscore.Dat\"...");
  EXPECT_EQ(presenter_.paused_ms, 1000);
  EXPECT_EQ(writers_.used(), 0);
  EXPECT_TRUE(read.missing);
  disk_.put("D:\\BBS\\Penscore.Dat", "");
  EXPECT_EQ(run(read_it), -1);
  EXPECT_FALSE(read.missing);  // there, though empty
}

// Both output files wait for one commit. They are set with backslashes and looked up with slashes,
// so the disk has to treat the two alike.
TEST_F(DataFileTest, NothingIsInPlaceBeforeTheCommit) {
  strcpy(settings_.bulletin, "misc\\TopTen.Mec");
  writers_.tally_messages("Ann Lee", 1);
  ASSERT_EQ(store(), -1);
  ASSERT_EQ(run([&] { create_mecca_file(disk_, settings_, writers_); }), -1);
  EXPECT_TRUE(disk_.committed.empty());
  ASSERT_EQ(run([&] { commit_output_files(disk_); }), -1);
  EXPECT_TRUE(disk_.has("misc/TopTen.Mec") && disk_.has("D:/BBS/Penscore.Dat"));
}

// The length passed, and not the terminating zero, bounds the line. With 29 characters the E at
// offset 29 lies just outside, so the last line is no end line although the letter is in the
// string.
TEST(ParseRecordTest, Fields) {
  char name[kNameSize];
  int32_t total = 0;
  ASSERT_TRUE(parse_record("Ann Lee 17\n", 11, name, total));
  EXPECT_STREQ(name, "Ann Lee");
  EXPECT_EQ(total, 17);
  EXPECT_FALSE(parse_record("Ann Lee\n", 8, name, total));
  EXPECT_FALSE(parse_record("Ann Lee 17", 8, name, total));  // the digits lie past the line
  EXPECT_TRUE(is_end_line("-----Penscores v.020a (beta) End-----", 37));
  EXPECT_FALSE(is_end_line("-----Penscores v.020a (beta) E", 29));
}

}  // namespace
