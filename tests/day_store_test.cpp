#include "day_store.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

const std::string kBegin = "Penscore messages per day, version 1\r\n";
const std::string kEnd = "end\r\n";

Day date(int year, int month, int day) {
  return day_number(year, month, day);
}

DayCount count(Day day, const char* writer, int messages) {
  DayCount c{day, messages, {}};
  copy_text(c.writer, kNameSize, writer);
  return c;
}

// The lines a store's text reads as, or its damage.
std::string read_through(const std::string& text) {
  DosFile file;
  dos_open_memory(file, text);
  DayStoreReader reader(file);
  std::string lines;
  DayCount c;
  while (reader.next(c))
    lines += date_text(c.day) + "|" + c.writer + "|" + std::to_string(c.messages) + "\n";
  return reader.damage().empty() ? lines : "damaged: " + reader.damage();
}

TEST(DayStore, ReadsItsLinesAndRefusesADamagedStore) {
  struct Case {
    const char* what;
    std::string text;
    std::string read;
  };
  const Case cases[] = {
      {"empty store", kBegin + kEnd, ""},
      {"names of one, two and three words; line feeds only",
       "Penscore messages per day, version 1\n2026-12-16 Cher 1\n2026-12-16 John Doe 3\n"
       "2026-12-17 Mary Ann van Dyke 999999999\nend\n",
       "2026-12-16|Cher|1\n2026-12-16|John Doe|3\n2026-12-17|Mary Ann van Dyke|999999999\n"},
      {"no line end after the end line", kBegin + "2026-12-16 Ann Lee 2\r\nend",
       "2026-12-16|Ann Lee|2\n"},
      {"zero bytes", "", "damaged: empty"},
      {"another header", "Penscore messages per day, version 2\r\n" + kEnd,
       "damaged: not a day store: line 1"},
      {"cut short", kBegin + "2026-12-16 Ann Lee 2\r\n", "damaged: cut short: no end line"},
      {"cut inside a line", kBegin + "2026-12-16 Ann L", "damaged: damaged at line 2"},
      {"something after the end line", kBegin + kEnd + "x", "damaged: damaged after its end line"},
      {"a line after the end line", kBegin + kEnd + kEnd, "damaged: damaged after its end line"},
      {"out of order by day", kBegin + "2026-12-17 Ann Lee 2\r\n2026-12-16 Ann Lee 1\r\n" + kEnd,
       "damaged: damaged at line 3: out of order"},
      {"out of order by name", kBegin + "2026-12-16 Bob 2\r\n2026-12-16 Ann 1\r\n" + kEnd,
       "damaged: damaged at line 3: out of order"},
      {"a day and writer twice", kBegin + "2026-12-16 Ann 2\r\n2026-12-16 Ann 1\r\n" + kEnd,
       "damaged: damaged at line 3: out of order"},
      {"no such day", kBegin + "2026-02-30 Ann 2\r\n" + kEnd, "damaged: damaged at line 2"},
      {"a date of NUL bytes", kBegin + std::string(10, '\0') + " Ann 2\r\n" + kEnd,
       "damaged: damaged at line 2"},
      {"a date of other characters", kBegin + "2026/12/16 Ann 2\r\n" + kEnd,
       "damaged: damaged at line 2"},
      {"a count of 0", kBegin + "2026-12-16 Ann 0\r\n" + kEnd, "damaged: damaged at line 2"},
      {"a count of ten digits", kBegin + "2026-12-16 Ann 1000000000\r\n" + kEnd,
       "damaged: damaged at line 2"},
      {"no count", kBegin + "2026-12-16 Ann Lee\r\n" + kEnd, "damaged: damaged at line 2"},
      {"no name", kBegin + "2026-12-16 3\r\n" + kEnd, "damaged: damaged at line 2"},
      {"a name of 50 characters", kBegin + "2026-12-16 " + std::string(50, 'A') + " 3\r\n" + kEnd,
       "damaged: damaged at line 2"},
      {"an over-long line", kBegin + "2026-12-16 " + std::string(90, 'A') + " 3\r\n" + kEnd,
       "damaged: damaged at line 2"},
  };
  for (const Case& c : cases) EXPECT_EQ(read_through(c.text), c.read) << c.what;
}

TEST(DayCounts, AddsByDayAndWriterAndSortsByDayThenName) {
  DayCounts days(date(2026, 12, 17));
  days.add(date(2026, 12, 17), 1, "Bob", 2);
  days.add(date(2026, 12, 16), 0, "Zed", 1);
  days.add(date(2026, 12, 17), 0, "Zed", 1);
  days.add(date(2026, 12, 17), 1, "Bob", 3);
  days.add(date(2026, 12, 16), 2, "Ann", 999'999'998);
  days.add(date(2026, 12, 16), 2, "Ann", 5);
  days.add(date(2026, 12, 16), 0, "Zed", 2);  // a day that came back: one count
  // Names alike in their first eight bytes and more are still ordered by
  // every byte.
  days.add(date(2026, 12, 17), 3, "Ann-aa Broad", 1);
  days.add(date(2026, 12, 17), 4, "Ann-aa Bro", 1);
  days.add(date(2026, 12, 16), 3, "Ann-aa Broad", 1);
  days.add(date(2026, 12, 17), 3, "Ann-aa Broad", 1);
  days.sort();
  std::string seen;
  for (const DayCounts::Count& c : days.counts())
    seen += date_text(c.day) + " " + days.writer(c) + " " + std::to_string(c.messages) + ";";
  EXPECT_EQ(seen,
            "2026-12-16 Ann 999999999;2026-12-16 Ann-aa Broad 1;2026-12-16 Zed 3;"
            "2026-12-17 Ann-aa Bro 1;2026-12-17 Ann-aa Broad 2;2026-12-17 Bob 5;"
            "2026-12-17 Zed 1;");
}

class DayStoreStage : public StageTest {
 protected:
  const std::string path_ = "stats\\Penscore.Day";
  int update(const std::vector<DayCount>& counts, std::vector<PeriodSums>& sums) {
    DayCounts days(date(2026, 12, 17));
    std::map<std::string, int> entries;
    for (const DayCount& c : counts)
      days.add(c.day, entries.try_emplace(c.writer, int(entries.size())).first->second, c.writer,
               c.messages);
    days.sort();
    const int level = run([&] { update_day_store(disk_, path_, days, sums, false); });
    disk_.commit();
    return level;
  }
};

TEST_F(DayStoreStage, MergesNewCountsIntoTheOldLinesAndSumsEachPeriod) {
  disk_.put(path_, kBegin + "2026-11-30 Ann 4\r\n2026-12-16 Bob 2\r\n2026-12-16 John Doe 3\r\n" +
                       "2026-12-17 Ann 1\r\n" + kEnd);
  std::vector<PeriodSums> sums{{date(2026, 12, 1), date(2026, 12, 18), {}},
                               {date(2026, 11, 1), date(2026, 11, 30), {}}};
  const std::vector<DayCount> counts{count(date(2026, 12, 16), "Abe", 1),
                                     count(date(2026, 12, 16), "John Doe", 2),
                                     count(date(2026, 12, 18), "Ann", 999'999'999)};
  ASSERT_EQ(update(counts, sums), -1);
  EXPECT_EQ(disk_.get(path_), kBegin +
                                  "2026-11-30 Ann 4\r\n2026-12-16 Abe 1\r\n2026-12-16 Bob 2\r\n"
                                  "2026-12-16 John Doe 5\r\n2026-12-17 Ann 1\r\n"
                                  "2026-12-18 Ann 999999999\r\n" +
                                  kEnd);
  const SumsByWriter december{{"Abe", 1}, {"Bob", 2}, {"John Doe", 5}, {"Ann", 999'999'999}};
  EXPECT_EQ(sums[0].by_writer, december);
  EXPECT_EQ(sums[1].by_writer, (SumsByWriter{{"Ann", 4}}));
}

TEST_F(DayStoreStage, AMissingStoreIsEmptyAndNothingNewWritesNothing) {
  std::vector<PeriodSums> sums{{date(2026, 1, 1), date(2026, 12, 31), {}}};
  ASSERT_EQ(update({}, sums), -1);
  EXPECT_FALSE(disk_.has(path_));
  EXPECT_TRUE(sums[0].by_writer.empty());
  ASSERT_EQ(update({count(date(2026, 12, 16), "Ann", 2)}, sums), -1);
  EXPECT_EQ(disk_.get(path_), kBegin + "2026-12-16 Ann 2\r\n" + kEnd);
  disk_.committed.clear();
  ASSERT_EQ(update({}, sums), -1);
  EXPECT_TRUE(disk_.committed.empty());
}

TEST_F(DayStoreStage, ADamagedStoreEndsWithLevel8AndStagesNothing) {
  for (const std::vector<DayCount>& counts :
       {std::vector<DayCount>{}, std::vector<DayCount>{count(date(2026, 12, 16), "Ann", 2)}}) {
    restart();
    const std::string damaged = kBegin + "2026-12-16 Bob 2\r\n2026-12-16 Ann 1\r\n" + kEnd;
    disk_.put(path_, damaged);
    std::vector<PeriodSums> sums;
    EXPECT_EQ(update(counts, sums), kCantRead);
    EXPECT_EQ(disk_.get(path_), damaged);
    EXPECT_TRUE(disk_.committed.empty());
    EXPECT_NE(log().find("damaged at line 3: out of order"), std::string::npos) << log();
  }
}

}  // namespace
