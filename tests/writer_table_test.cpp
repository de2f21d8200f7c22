#include "writer_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "test_support.h"

namespace {

class WriterTableTest : public StageTest {};

TEST_F(WriterTableTest, TallyAndStableSort) {
  tally_messages("W1 One", 2);
  tally_messages("W2 Two", 5);
  tally_messages("W3 Three", 5);
  tally_messages("W4 Four", 1);
  sort_messages();
  EXPECT_EQ(used_entries(), (Table{{"W2 Two", 5}, {"W3 Three", 5}, {"W1 One", 2}, {"W4 Four", 1}}));
}

TEST_F(WriterTableTest, SameNameAddsUpAndCaseMatters) {
  writers[0] = {"Loaded Writer", 10};
  tally_messages("John Smith", 2);
  tally_messages("Loaded Writer", 3);
  tally_messages("john smith", 1);
  tally_messages("John Smith", 4);
  EXPECT_EQ(used_entries(), (Table{{"Loaded Writer", 13}, {"John Smith", 6}, {"john smith", 1}}));
}

TEST_F(WriterTableTest, TotalsStopAt32767) {
  tally_messages("Busy Writer", 32000);
  tally_messages("Busy Writer", 1000);
  tally_messages("Busy Writer", 40000);
  EXPECT_EQ(writers[0].total, 32767);
}

TEST_F(WriterTableTest, A201stWriterIsNotAddedAndSaidOnce) {
  for (int i = 0; i < kMaxWriters; ++i) tally_messages(("Writer " + std::to_string(i)).c_str(), 1);
  tally_messages("One Toomany", 7);
  tally_messages("Two Toomany", 7);
  tally_messages("Writer 199", 1);  // an existing writer still counts
  ASSERT_EQ(used_entries().size(), 200u);
  EXPECT_EQ(std::string(writers[199].name), "Writer 199");
  EXPECT_EQ(writers[199].total, 2);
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
    for (int i = 0; i < used; ++i) tally_messages(("W " + std::to_string(i)).c_str(), 1 + i % 7);
    reset_window();
    sort_messages();
    console_use(&presenter_);
    EXPECT_EQ(watcher.paused_ms, 50L * (used + 1));
    ASSERT_EQ(watcher.shown.size(), size_t(used + 1));
    for (int pass = used; pass >= 0; --pass)
      EXPECT_EQ(watcher.shown[size_t(used - pass)], "      Sorting Pass: " + std::to_string(pass));
    EXPECT_EQ(row(6), "      --- Sorting Data ---");
    for (int i = 0; i + 1 < used; ++i) ASSERT_GE(writers[i].total, writers[i + 1].total);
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
      copy_text(writers[i].name, kNameSize, name.c_str());
      writers[i].total = int16_t(model.back().second);
    }
    drop_writer_index();
    const int names = seed % 3 == 0 ? 400 : 40;  // some seeds overflow the table
    for (int n = 0; n < 3000; ++n) {
      const std::string name = (random() % 2 ? "L " : "T ") + std::to_string(random() % names);
      const int messages = random() % 50 == 0 ? 20000 : 1 + int(random() % 5);
      tally_messages(name.c_str(), messages);
      walk_tally(model, name, messages);
      if (n % 500 == 0 && seed % 5 == 0) {
        sort_messages();  // moves entries: the index must follow
        std::stable_sort(model.begin(), model.end(),
                         [](const auto& a, const auto& b) { return a.second > b.second; });
      }
    }
    ASSERT_EQ(used_entries(), model);
  }
}

}  // namespace
