#include "writer_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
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
  ASSERT_TRUE(writers_.load({"Loaded Writer", 10}));
  writers_.tally_messages("John Smith", 2);
  writers_.tally_messages("Loaded Writer", 3);
  writers_.tally_messages("john smith", 1);
  writers_.tally_messages("John Smith", 4);
  EXPECT_EQ(used_entries(writers_),
            (Table{{"Loaded Writer", 13}, {"John Smith", 6}, {"john smith", 1}}));
}

TEST_F(WriterTableTest, TotalsStopAt32767) {
  writers_.tally_messages("Busy Writer", 32000);
  writers_.tally_messages("Busy Writer", 1000);
  writers_.tally_messages("Busy Writer", 40000);
  EXPECT_EQ(writers_[0].total, 32767);
}

TEST_F(WriterTableTest, A201stWriterIsNotAddedAndSaidOnce) {
  for (int i = 0; i < kMaxWriters; ++i)
    writers_.tally_messages(("Writer " + std::to_string(i)).c_str(), 1);
  writers_.tally_messages("One Toomany", 7);
  writers_.tally_messages("Two Toomany", 7);
  writers_.tally_messages("Writer 199", 1);  // an existing writer still counts
  ASSERT_EQ(used_entries(writers_).size(), 200u);
  EXPECT_EQ(std::string(writers_[199].name), "Writer 199");
  EXPECT_EQ(writers_[199].total, 2);
  std::string text = log();
  EXPECT_EQ(text, "   ...writer table full (200 writers): new writers not counted.\n");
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
  for (int used : {0, 1, 9, 10, 12, 99, 100, 200}) {
    SCOPED_TRACE(used);
    restart();
    Watcher watcher;
    console_use(&watcher);
    for (int i = 0; i < used; ++i)
      writers_.tally_messages(("W " + std::to_string(i)).c_str(), 1 + i % 7);
    reset_window();
    writers_.sort_messages();
    console_use(&presenter_);
    EXPECT_EQ(watcher.paused_ms, 50L * (used + 1));
    ASSERT_EQ(watcher.shown.size(), size_t(used + 1));
    for (int pass = used; pass >= 0; --pass)
      EXPECT_EQ(watcher.shown[size_t(used - pass)], "      Sorting Pass: " + std::to_string(pass));
    EXPECT_EQ(row(6), "      --- Sorting Data ---");
    for (int i = 0; i + 1 < used; ++i) ASSERT_GE(writers_[i].total, writers_[i + 1].total);
  }
}

TEST_F(WriterTableTest, IndexFindsWhatAWalkFinds) {
  // The table as a plain walk from the top keeps it: the first entry with the
  // name, else the first free one; 200 at most; totals stop at 32767.
  auto walk_tally = [](Table& table, const std::string& name, int messages) {
    for (auto& [entry, total] : table)
      if (entry == name) {
        total = std::min(total + messages, 32767);
        return;
      }
    if (table.size() < 200) table.push_back({name, std::min(messages, 32767)});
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
      Writer record{};
      copy_text(record.name, kNameSize, name.c_str());
      record.total = int16_t(model.back().second);
      ASSERT_TRUE(writers_.load(record));
    }
    const int names = seed % 3 == 0 ? 400 : 40;  // some seeds overflow the table
    for (int n = 0; n < 3000; ++n) {
      const std::string name = (random() % 2 ? "L " : "T ") + std::to_string(random() % names);
      const int messages = random() % 50 == 0 ? 20000 : 1 + int(random() % 5);
      writers_.tally_messages(name.c_str(), messages);
      walk_tally(model, name, messages);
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
