#include "writer_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common.h"
#include "test_support.h"
#include "title_screen.h"

namespace {

class WriterTableTest : public StageTest {};

TEST_F(WriterTableTest, TallyAndStableSort) {
  writers_.tally_messages("W1 One", 2);
  writers_.tally_messages("W2 Two", 5);
  writers_.tally_messages("W3 Three", 5);
  writers_.tally_messages("W4 Four", 1);
  writers_.sort_messages();
  EXPECT_EQ(used_entries(writers_),
            (Table{{"W2 Two", 5}, {"W3 Three", 5}, {"W1 One", 2}, {"W4 Four", 1}}));
}

TEST_F(WriterTableTest, SameNameAddsUpAndCaseMatters) {
  writers_.load({"Loaded Writer", 10});
  writers_.tally_messages("John Smith", 2);
  writers_.tally_messages("Loaded Writer", 3);
  writers_.tally_messages("john smith", 1);
  writers_.tally_messages("John Smith", 4);
  EXPECT_EQ(used_entries(writers_),
            (Table{{"Loaded Writer", 13}, {"John Smith", 6}, {"john smith", 1}}));
}

TEST_F(WriterTableTest, TotalsRunPastTheOldLimitAndStopAtNineDigits) {
  struct Case {
    std::vector<int> tallies;
    int total;
  };
  const Case cases[] = {
      {{32767}, 32767},
      {{32767, 1}, 32768},  // the table once stopped here
      {{999999998, 1}, 999999999},
      {{999999999, 1}, 999999999},  // stops at the nine digits a record holds
      {{600000000, 600000000}, 999999999},
  };
  for (const Case& c : cases) {
    restart();
    for (int messages : c.tallies) writers_.tally_messages("Busy Writer", messages);
    EXPECT_EQ(writers_[0].total, c.total);
  }
}

TEST_F(WriterTableTest, EveryWriterIsKeptInOrder) {
  // Loaded records first in file order, then new writers in the order of
  // their first tally; ties keep that order past 200 writers.
  for (int writers : {200, 201, 250, 100000}) {
    SCOPED_TRACE(writers);
    restart();
    const int loaded = writers / 2;
    for (int i = 0; i < loaded; ++i) {
      writers_.load({("L " + std::to_string(i)).c_str(), 1 + i % 3});
    }
    for (int i = loaded; i < writers; ++i)
      writers_.tally_messages(("T " + std::to_string(i)).c_str(), 1 + i % 3);
    writers_.sort_messages();
    ASSERT_EQ(writers_.used(), writers);
    // Every total 3, then 2, then 1; within one total, the table's order.
    int at = 0;
    for (int total = 3; total >= 1; --total)
      for (int i = 0; i < writers; ++i) {
        if (1 + i % 3 != total) continue;
        const std::string name = (i < loaded ? "L " : "T ") + std::to_string(i);
        ASSERT_EQ(writers_[at].name, name) << "place " << at;
        ASSERT_EQ(writers_[at].total, total);
        ++at;
      }
    EXPECT_EQ(writers_[writers].name[0], '\0');  // past the table: a free entry
    EXPECT_EQ(writers_[writers].total, 0);
  }
}

TEST_F(WriterTableTest, PassCounterCountsDownInPlace) {
  // Watches the counter's row at every pause: each pass shows its number with
  // no stale digit of a longer one, and the table ends in order.
  class Watcher : public WatchingPresenter {
   public:
    void pause(int ms) override {
      WatchingPresenter::pause(ms);
      std::string r = screen_row_text(console_screen(), 8);
      shown.push_back(r.substr(0, r.find_last_not_of(' ') + 1));
    }
    std::vector<std::string> shown;
  };
  // Up to 200 writers every pass is shown; above, 201 steps from the number
  // of writers down to 0.
  for (int used : {0, 1, 9, 10, 12, 99, 100, 200, 201, 1234, 100000}) {
    SCOPED_TRACE(used);
    restart();
    Watcher watcher;
    console_use(&watcher);
    for (int i = 0; i < used; ++i)
      writers_.tally_messages(("W " + std::to_string(i)).c_str(), 1 + i % 7);
    reset_window();
    writers_.sort_messages();
    console_use(&presenter_);
    const std::vector<int> passes = shown_passes(used);
    ASSERT_EQ(passes.size(), size_t(std::min(used, 200) + 1));
    EXPECT_EQ(passes.front(), used);
    EXPECT_EQ(passes.back(), 0);
    // Each step a smaller number; up to 200 writers, every pass.
    EXPECT_EQ(std::adjacent_find(passes.begin(), passes.end(), std::less_equal<int>()),
              passes.end());
    if (used <= 200) {
      for (int pass = used; pass >= 0; --pass) EXPECT_EQ(passes[size_t(used - pass)], pass);
    }
    EXPECT_EQ(watcher.paused_ms, 50L * long(passes.size()));
    ASSERT_EQ(watcher.shown.size(), passes.size());
    for (size_t i = 0; i < passes.size(); ++i)
      ASSERT_EQ(watcher.shown[i], "      Sorting Pass: " + std::to_string(passes[i]));
    EXPECT_EQ(row(6), "      --- Sorting Data ---");
    for (int i = 0; i + 1 < used; ++i) ASSERT_GE(writers_[i].total, writers_[i + 1].total);
  }
}

TEST_F(WriterTableTest, NamesStayWhereTheyAreWhateverTheTableDoes) {
  // The day counts hold on to the table's names, not copies: growing,
  // loading and sorting the table must leave every name where it was.
  writers_.load({std::string(60, 'x').c_str(), 1});
  EXPECT_EQ(writers_[0].name, std::string(49, 'x'));  // a record's name stops at 49
  std::vector<std::pair<const char*, std::string>> handed_out;
  for (int i = 0; i < 20000; ++i) {
    const std::string name = "Writer " + std::to_string(i) + std::string(size_t(i % 30), '.');
    const int entry = writers_.tally_messages(name.c_str(), 1 + i % 7);
    handed_out.push_back({writers_[entry].name, name});
  }
  writers_.sort_messages();
  writers_.load({"A Late Record", 3});
  writers_.tally_messages("Writer 1.", 1);
  for (const auto& [kept, name] : handed_out) ASSERT_EQ(kept, name);
}

TEST_F(WriterTableTest, NamesOfOneKeyStayApart) {
  // Two names that begin and end alike and share a hash: only their middle
  // tells them apart.
  using Key = WriterTable::NameKey;
  std::mt19937 random(7);
  std::unordered_map<uint32_t, std::string> by_hash;
  std::string first, second;
  while (first.empty()) {
    std::string name = "Ann Alik" + std::string(8, ' ') + "e Surname";
    for (size_t i = 8; i < 16; ++i) name[i] = char('a' + random() % 26);
    const auto [held, added] = by_hash.try_emplace(Key(name).hash, name);
    if (!added && held->second != name) first = held->second, second = name;
  }
  const Key a(first), b(second);
  ASSERT_TRUE(a.head == b.head && a.tail == b.tail && a.hash == b.hash);
  EXPECT_EQ(writers_.tally_messages(first, 2), 0);
  EXPECT_EQ(writers_.tally_messages(second, 3), 1);
  EXPECT_EQ(writers_.tally_messages(first, 4), 0);
  EXPECT_EQ(used_entries(writers_), (Table{{first, 6}, {second, 3}}));
}

TEST_F(WriterTableTest, IndexFindsWhatAWalkFinds) {
  // The table as a plain walk from the top keeps it: the first entry with the
  // name, else a new one at the end; totals stop at 999,999,999.
  auto walk_tally = [](Table& table, const std::string& name, int messages) {
    for (auto& [entry, total] : table)
      if (entry == name) {
        total = int(std::min<int64_t>(int64_t(total) + messages, kMaxTotal));
        return;
      }
    table.push_back({name, messages});
  };
  for (unsigned seed = 1; seed <= 30; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    restart();
    // A loaded table may hold a name twice; only its first entry counts on.
    Table model;
    const int loaded = int(random() % 60);
    for (int i = 0; i < loaded; ++i) {
      const std::string name = "L " + std::to_string(random() % 20);
      model.push_back({name, 1 + int(random() % 9)});
      writers_.load({name.c_str(), model.back().second});
    }
    const int names = seed % 3 == 0 ? 400 : 40;  // some seeds pass the old 200
    // Names of every length a key reads in its own way, some alike but in
    // the middle, some past 49 characters, which are kept cut.
    const auto new_name = [](unsigned n) {
      switch (n % 4) {
        case 0:
          return "T " + std::to_string(n);
        case 1:
          return std::string(8, 'M') + std::to_string(n) + std::string(8 + n % 30, 'm');
        case 2:
          return std::string(n % 9, 'S') + std::to_string(n % 5);
        default:
          return std::string(40 + n % 20, 'X') + std::to_string(n % 3);
      }
    };
    for (int n = 0; n < 3000; ++n) {
      const std::string name = random() % 2 ? "L " + std::to_string(random() % names)
                                            : new_name(unsigned(random() % names));
      const int messages = random() % 50 == 0 ? 400000000 : 1 + int(random() % 5);
      writers_.tally_messages(name, messages);
      walk_tally(model, name.substr(0, kNameSize - 1), messages);
      if (n % 500 == 0 && seed % 5 == 0) {
        writers_.sort_messages();  // moves entries: the index must follow
        std::stable_sort(model.begin(), model.end(),
                         [](const auto& a, const auto& b) { return a.second > b.second; });
      }
    }
    ASSERT_EQ(used_entries(writers_), model);
  }
}

}  // namespace
