/*
 * Checks the store of messages per day and writer at three levels: reading its text, summing
 * counts in memory, and merging new counts into the stored file. Counts enter a DayCounts through
 * add(), are sorted by day and then name, and leave either through a Walk or through
 * update_day_store, which merges them with the old lines and adds up the periods asked for. The
 * helpers turn each result into one string, so a test compares order, names and numbers at once.
 * The stage tests work on the fixture's disk_ and commit after each update, so they see both the
 * stored text and whether anything was written.
 */
#include "day_store.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "test_support.h"

namespace {

const std::string kBegin = "Penscore messages per day, version 1\r\n";
const std::string kEnd = "end\r\n";

Day date(int year, int month, int day) {
  return day_number(year, month, day);
}

DayCount count(Day day, const char* writer, int messages) {
  // The empty initializer clears the writer array before the name is copied in, with kNameSize as
  // the limit.
  DayCount c{day, messages, {}};
  copy_text(c.writer, kNameSize, writer);
  return c;
}

// The counts as a Walk hands them out, sorted first: "<date> <name> <messages>;"
// each.
std::string walked(DayCounts& days) {
  days.sort();
  std::string seen;
  DayCounts::Walk walk(days);
  for (DayCounts::Count c; walk.next(c);)
    seen += date_text(c.day) + " " + c.writer + " " + std::to_string(c.messages) + ";";
  return seen;
}

// The lines a store's text reads as, or its damage.
std::string read_through(const std::string& text) {
  DosFile file;
  dos_open_memory(file, text);
  DayStoreReader reader(file);
  std::string lines;
  DayCount c;
  // The loop stops alike at the end line and at damage, so damage() has to be asked afterwards.
  // When there is damage, the lines read before it are left out of the result.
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
  // The last word of a line is its count and what stands between date and count is the name, so
  // "2026-12-16 3" lacks a name and "2026-12-16 Ann Lee" lacks a count. A count runs from 1 to
  // 999999999: 0 and ten digits are refused. A text cut between lines is "cut short", but one cut
  // inside a line fails as that line. Days and names must strictly ascend, so a repeated pair is
  // out of order too. The date of NUL bytes is built by length, because a literal would end at its
  // first NUL.
  const Case cases[] = {
      {"empty store", kBegin + kEnd, ""},
      {"names of one, two and three words; line feeds only",
       "Penscore messages per day, version 1\n2026-12-16 Cher 1\n2026-12-16 John Doe 3\n"
       "2026-12-17 Mary Ann van Dyke 999999999\nend\n",
       "2026-12-16|Cher|1\n2026-12-16|John Doe|3\n2026-12-17|Mary Ann van Dyke|999999999\n"},
      {"no line end after the end line", kBegin + "2026-12-16 Ann Lee 2\r\nend",
       "2026-12-16|Ann Lee|2\n"},
      {"zero bytes", "", "damaged: empty"},
      {"another header", "Penscore messages per hour, version 1\r\n" + kEnd,
       "damaged: not a day store: line 1"},
      {"a newer version's", "Penscore messages per day, version 3\r\n" + kEnd,
       "damaged: written by a newer Penscore: install that version or a later one"},
      {"a version of no number", "Penscore messages per day, version x\r\n" + kEnd,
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
  // 999,999,998 + 5 stops at 999,999,999 instead of reaching 1,000,000,003, whose ten digits the
  // reader would refuse as damage.
  days.add(date(2026, 12, 16), 2, "Ann", 999'999'998);
  days.add(date(2026, 12, 16), 2, "Ann", 5);
  days.add(date(2026, 12, 16), 0, "Zed", 2);  // a day that came back: one count
  // Names alike in their first eight bytes and more are still ordered by
  // every byte.
  days.add(date(2026, 12, 17), 3, "Ann-aa Broad", 1);
  // "Ann-aa Bro" is the beginning of "Ann-aa Broad" and must come out before it, though it is
  // added after it.
  days.add(date(2026, 12, 17), 4, "Ann-aa Bro", 1);
  days.add(date(2026, 12, 16), 3, "Ann-aa Broad", 1);
  days.add(date(2026, 12, 17), 3, "Ann-aa Broad", 1);
  EXPECT_EQ(walked(days),
            "2026-12-16 Ann 999999999;2026-12-16 Ann-aa Broad 1;2026-12-16 Zed 3;"
            "2026-12-17 Ann-aa Bro 1;2026-12-17 Ann-aa Broad 2;2026-12-17 Bob 5;"
            "2026-12-17 Zed 1;");
}

// Each case aims at a different spread of days and sizes of count, since none of these may change
// the sums or the order handed out. The entry number goes with a name, but the name decides who
// the writer is.
TEST(DayCounts, KeepsEveryDayWhateverAWritersDaysAndCounts) {
  struct Add {
    Day day;
    int entry;
    const char* writer;
    int messages;
  };
  // One message a day for `days` days from `first` on.
  auto days_from = [](Day first, int days, int entry, const char* writer) {
    // Entries hold one message a day, so an extra add in a case shows up as that number plus one:
    // 13 more on 1 December gives 14.
    std::vector<Add> adds;
    for (int d = 0; d < days; ++d) adds.push_back({first + d, entry, writer, 1});
    return adds;
  };
  // Takes the first list by value, so it can be extended and returned while the caller's own list
  // stays as it was.
  auto then = [](std::vector<Add> adds, const std::vector<Add>& more) {
    adds.insert(adds.end(), more.begin(), more.end());
    return adds;
  };
  const Day dec1 = date(2026, 12, 1);
  struct Case {
    const char* what;
    std::vector<Add> adds;
    std::string walked;
  };
  // In the first case 2 December gets 1 + 2 = 3 and 5 December 1 + 1 = 2. In the second, 4
  // December reaches 1 + 999,999,990 + 20 and is held at 999,999,999. The third puts counts at
  // 65,535 and 65,536, on either side of what 16 unsigned bits hold. In the fifth, entries 0 and 1
  // are both "Bob", so 1 December gives one line of 1 + 2 = 3, not two lines.
  const Case cases[] = {
      {"a writer of many days, with days that come back after others",
       then(days_from(dec1, 8, 0, "Ann"), {{dec1 + 1, 0, "Ann", 2}, {dec1 + 4, 0, "Ann", 1}}),
       "2026-12-01 Ann 1;2026-12-02 Ann 3;2026-12-03 Ann 1;2026-12-04 Ann 1;2026-12-05 Ann 2;"
       "2026-12-06 Ann 1;2026-12-07 Ann 1;2026-12-08 Ann 1;"},
      {"many messages on a day of a writer of many days, up to the cap",
       then(days_from(dec1, 6, 0, "Bob"), {{dec1, 0, "Bob", 13},
                                           {dec1 + 1, 0, "Bob", 14},
                                           {dec1 + 1, 0, "Bob", 1},
                                           {dec1 + 2, 0, "Bob", 300},
                                           {dec1 + 2, 0, "Bob", 5},
                                           {dec1 + 3, 0, "Bob", 999'999'990},
                                           {dec1 + 3, 0, "Bob", 20},
                                           {dec1 + 5, 0, "Bob", 999'999'999}}),
       "2026-12-01 Bob 14;2026-12-02 Bob 16;2026-12-03 Bob 306;2026-12-04 Bob 999999999;"
       "2026-12-05 Bob 1;2026-12-06 Bob 999999999;"},
      {"more messages on a day of a writer of few days than a small count holds",
       {{dec1, 0, "Cy", 70'000},
        {dec1 + 1, 0, "Cy", 1},
        {dec1, 1, "Di", 65'535},
        {dec1 + 1, 1, "Di", 2},
        {dec1 + 8, 2, "Dee", 65'536},
        {dec1 + 8, 3, "Dot", 65'535}},
       "2026-12-01 Cy 70000;2026-12-01 Di 65535;2026-12-02 Cy 1;2026-12-02 Di 2;"
       "2026-12-09 Dee 65536;2026-12-09 Dot 65535;"},
      {"days outside the year before the run's date, in order with the year's",
       {{date(2026, 12, 19), 0, "Eve", 1},
        {date(2024, 2, 29), 0, "Eve", 2},
        {date(2025, 12, 16), 1, "Al", 1},
        {date(2025, 12, 15), 1, "Al", 1},
        {date(2026, 12, 18), 1, "Al", 1},
        {date(2024, 2, 29), 1, "Al", 4},
        {date(2024, 2, 29), 0, "Eve", 3}},
       "2024-02-29 Al 4;2024-02-29 Eve 5;2025-12-15 Al 1;2025-12-16 Al 1;2026-12-18 Al 1;"
       "2026-12-19 Eve 1;"},
      {"two entries of one name are one writer",
       then(days_from(dec1, 6, 0, "Bob"), {{dec1, 1, "Bob", 2},
                                           {dec1 + 5, 1, "Bob", 2},
                                           {dec1 + 9, 2, "Ann", 1},
                                           {dec1 + 9, 3, "Ann", 2}}),
       "2026-12-01 Bob 3;2026-12-02 Bob 1;2026-12-03 Bob 1;2026-12-04 Bob 1;2026-12-05 Bob 1;"
       "2026-12-06 Bob 3;2026-12-10 Ann 3;"},
      {"writers of many days and of few on one day, in order of every byte of the name",
       then(then(days_from(dec1, 10, 0, "Ann-aa Broad"),
                 {{dec1 + 9, 1, "Ann-aa Bro", 1}, {dec1 + 9, 2, "Zed", 1}}),
            then(days_from(dec1, 10, 4, "Bob"), {{dec1 + 9, 3, "Ann", 1}})),
       "2026-12-01 Ann-aa Broad 1;2026-12-01 Bob 1;2026-12-02 Ann-aa Broad 1;2026-12-02 Bob 1;"
       "2026-12-03 Ann-aa Broad 1;2026-12-03 Bob 1;2026-12-04 Ann-aa Broad 1;"
       "2026-12-04 Bob 1;2026-12-05 Ann-aa Broad 1;2026-12-05 Bob 1;"
       "2026-12-06 Ann-aa Broad 1;2026-12-06 Bob 1;2026-12-07 Ann-aa Broad 1;"
       "2026-12-07 Bob 1;2026-12-08 Ann-aa Broad 1;2026-12-08 Bob 1;"
       "2026-12-09 Ann-aa Broad 1;2026-12-09 Bob 1;2026-12-10 Ann 1;2026-12-10 Ann-aa Bro 1;"
       "2026-12-10 Ann-aa Broad 1;2026-12-10 Bob 1;2026-12-10 Zed 1;"},
  };
  for (const Case& c : cases) {
    // A new DayCounts for each case, because the same entry number stands for another writer in
    // the next one.
    DayCounts days(date(2026, 12, 17));
    for (const Add& a : c.adds) days.add(a.day, a.entry, a.writer, a.messages);
    EXPECT_EQ(walked(days), c.walked) << c.what;
  }
}

// The map is the yardstick: its key of day and name iterates in the order the Walk must give, so
// one string comparison checks sums and order together.
TEST(DayCounts, GiveWhatSummingEachAddByDayAndNameGives) {
  // Writers of one day, of a few and of the whole year, days that come back,
  // counts small and large, a few days outside the year before the run.
  std::mt19937 random(20261217);
  const Day today = date(2026, 12, 17);
  std::vector<std::string> names;
  // The names share their first six bytes and do not sort by number: "Writer10" comes before
  // "Writer2". Each is unique, so here one entry is one writer.
  for (int i = 0; i < 60; ++i)
    names.push_back((i % 3 ? "Writer" : "Writer-ab ") + std::to_string(i));
  DayCounts days(today);
  std::map<std::pair<Day, std::string>, int32_t> sums;
  for (int i = 0; i < 30000; ++i) {
    const int entry = int(random() % names.size());
    // Every fourth entry spreads over 367 days, the others over 1 to 7. Entry 7 has a span of 1
    // and a shift of 2, so its usual day is the one before today; entry 8 ranges from two days
    // before today back to 368 days before it.
    const int span = entry % 4 == 0 ? 367 : 1 + entry % 7;  // the writer's days
    Day day = today + 1 - int(random() % unsigned(span)) - entry % 5;
    // About one add in 500 is moved to a leap day of 2024 or to 40 days after the run.
    if (random() % 500 == 0) day = random() % 2 ? date(2024, 2, 29) : today + 40;
    const unsigned size = random() % 100;
    // Of 100 sizes, 90 give 1 to 4 messages, eight give up to 400 and two give up to 600,000,000,
    // so two large adds to one day and writer can pass the cap.
    const int messages = size < 90   ? 1 + int(random() % 4)
                         : size < 98 ? int(random() % 400) + 1
                                     : int(random() % 600'000'000) + 1;
    days.add(day, entry, names[size_t(entry)].c_str(), messages);
    int32_t& sum = sums[{day, names[size_t(entry)]}];
    // Capped at each add, since four adds of 600,000,000 would overflow an int32_t. As every add
    // is positive, this ends at the same number as capping the whole sum once.
    sum = capped_sum(sum, messages);
  }
  std::string expected;
  for (const auto& [key, messages] : sums)
    expected += date_text(key.first) + " " + key.second + " " + std::to_string(messages) + ";";
  EXPECT_EQ(walked(days), expected);
}

class DayStoreStage : public StageTest {
 protected:
  const std::string path_ = "stats\\Penscore.Day";
  // Runs one merge and commits it, returning the level the stage ended with; the tests expect -1
  // from an update that completes and kCantRead for a damaged store. The commit follows either
  // way, so anything staged before a failure would show in disk_.committed.
  int update(const std::vector<DayCount>& counts, std::vector<PeriodSums>& sums) {
    DayCounts days(date(2026, 12, 17));
    std::map<std::string, int> entries;
    // A new name gets the map's size before insertion as its entry, and a repeated name keeps its
    // first: Abe 0, John Doe 1, Ann 2.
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
  // A period includes its last day: Ann's 4 on 30 November count in the period that ends on that
  // date.
  std::vector<PeriodSums> sums{{date(2026, 12, 1), date(2026, 12, 18), {}},
                               {date(2026, 11, 1), date(2026, 11, 30), {}}};
  // One count of each kind for the merge: Abe needs a new line before Bob's on the same day, John
  // Doe adds 2 to a stored 3, and Ann's day lies after the last stored line.
  const std::vector<DayCount> counts{count(date(2026, 12, 16), "Abe", 1),
                                     count(date(2026, 12, 16), "John Doe", 2),
                                     count(date(2026, 12, 18), "Ann", 999'999'999)};
  ASSERT_EQ(update(counts, sums), -1);
  EXPECT_EQ(disk_.get(path_), kBegin +
                                  "2026-11-30 Ann 4\r\n2026-12-16 Abe 1\r\n2026-12-16 Bob 2\r\n"
                                  "2026-12-16 John Doe 5\r\n2026-12-17 Ann 1\r\n"
                                  "2026-12-18 Ann 999999999\r\n" +
                                  kEnd);
  // Ann's 1 on 17 December and 999,999,999 on the 18th pass the cap, so the period's sum is held
  // there just as a day's count is.
  const SumsByWriter december{{"Abe", 1}, {"Bob", 2}, {"John Doe", 5}, {"Ann", 999'999'999}};
  EXPECT_EQ(sums[0].by_writer, december);
  EXPECT_EQ(sums[1].by_writer, (SumsByWriter{{"Ann", 4}}));
}

TEST_F(DayStoreStage, MergesAWriterOfManyDaysDayByDay) {
  disk_.put(path_, kBegin + "2026-12-02 Ann 4\r\n2026-12-05 Bob 1\r\n2026-12-09 Ann 1\r\n" + kEnd);
  std::vector<PeriodSums> sums{{date(2026, 12, 1), date(2026, 12, 5), {}}};
  std::vector<DayCount> counts;
  // Ann has a count on each of ten days, and the old lines hold two of them: 2 December becomes 4
  // + 2 = 6 and 9 December 1 + 1 = 2. On 5 December her new line goes in before Bob's.
  for (int d = 1; d <= 10; ++d) counts.push_back(count(date(2026, 12, d), "Ann", d == 2 ? 2 : 1));
  ASSERT_EQ(update(counts, sums), -1);
  EXPECT_EQ(disk_.get(path_), kBegin +
                                  "2026-12-01 Ann 1\r\n2026-12-02 Ann 6\r\n2026-12-03 Ann 1\r\n"
                                  "2026-12-04 Ann 1\r\n2026-12-05 Ann 1\r\n2026-12-05 Bob 1\r\n"
                                  "2026-12-06 Ann 1\r\n2026-12-07 Ann 1\r\n2026-12-08 Ann 1\r\n"
                                  "2026-12-09 Ann 2\r\n2026-12-10 Ann 1\r\n" +
                                  kEnd);
  // The period stops at 5 December, so Ann has 1 + 6 + 1 + 1 + 1 = 10 and her later days stay out.
  EXPECT_EQ(sums[0].by_writer, (SumsByWriter{{"Ann", 10}, {"Bob", 1}}));
}

TEST_F(DayStoreStage, AMissingStoreIsEmptyAndNothingNewWritesNothing) {
  std::vector<PeriodSums> sums{{date(2026, 1, 1), date(2026, 12, 31), {}}};
  ASSERT_EQ(update({}, sums), -1);
  // With no store and no counts, not even an empty store of header and end line is made.
  EXPECT_FALSE(disk_.has(path_));
  EXPECT_TRUE(sums[0].by_writer.empty());
  ASSERT_EQ(update({count(date(2026, 12, 16), "Ann", 2)}, sums), -1);
  EXPECT_EQ(disk_.get(path_), kBegin + "2026-12-16 Ann 2\r\n" + kEnd);
  // Forgets the commit of the update before, so that the last check sees only what an update
  // without new counts writes to a store that exists.
  disk_.committed.clear();
  ASSERT_EQ(update({}, sums), -1);
  EXPECT_TRUE(disk_.committed.empty());
}

TEST_F(DayStoreStage, ADamagedStoreEndsWithLevel8AndStagesNothing) {
  // Once without new counts and once with one: the damage must be found even when there is nothing
  // to merge.
  for (const std::vector<DayCount>& counts :
       {std::vector<DayCount>{}, std::vector<DayCount>{count(date(2026, 12, 16), "Ann", 2)}}) {
    restart();
    const std::string damaged = kBegin + "2026-12-16 Bob 2\r\n2026-12-16 Ann 1\r\n" + kEnd;
    disk_.put(path_, damaged);
    // No period is asked for, so in the first round neither counts nor sums give a reason to read
    // the store, and the damage must still end the update.
    std::vector<PeriodSums> sums;
    EXPECT_EQ(update(counts, sums), kCantRead);
    EXPECT_EQ(disk_.get(path_), damaged);
    EXPECT_TRUE(disk_.committed.empty());
    EXPECT_NE(log().find("damaged at line 3: out of order"), std::string::npos) << log();
  }
}

}  // namespace
