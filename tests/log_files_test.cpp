// A log's files: patterns, the generations logrotate leaves, and runs that
// follow a log through any number of rotations between them.
#include "log_files.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "log_scanners.h"
#include "memory_disk.h"
#include "test_support.h"

namespace {

TEST(LogPatternTest, MatchesWithinTheName) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  };
  const Case cases[] = {
      {"max*.log", "max01.log", true},
      {"max*.log", "max.log", true},
      {"max*.log", "Max01.log", false},
      {"max*.log", "max01.log.1", false},
      {"*", "anything", true},
      {"*.log", ".log", true},
      {"a*b*c", "aXbYc", true},
      {"a*b*c", "abcb", false},
      {"max.log", "max.log", true},
      {"max.log", "max.lo", false},
      // The port's node logs, two hexadecimal digits, beside the telnet log.
      {"max??.log", "max0a.log", true},
      {"max??.log", "maxtel.log", false},
      {"max??.log", "max.log", false},
      {"max[0-9][0-9].log", "max0a.log", false},
      {"max[0-9a-f][0-9a-f].log", "max1f.log", true},
      {"max[.log", "max[.log", true},  // a [ without its ] stands for itself
      {"a\\b", "a\\b", true},          // no escapes
  };
  for (const Case& c : cases)
    EXPECT_EQ(matches_pattern(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

TEST(LogPatternTest, GenerationsAreNoLogsOfTheirOwn) {
  struct Case {
    const char* name;
    bool generation;
  };
  const Case cases[] = {
      {"max01.log.1", true},        {"max01.log.12", true},         {"max01.log.2.gz", true},
      {"max01.log.3.zst", true},    {"max01.log.4.bz2", true},      {"max01.log.5.xz", true},
      {"max01.log-20261217", true}, {"max01.log-2026121703", true}, {"max01.log-20261217.gz", true},
      {"max01.log.", false},        {"max01.log.gz", false},        {"max01.log.1x", false},
      {"max01.log", false},         {"max01.logs.1", false},        {"max01.log.0", false},
      {"max01.log-", false},        {"max01.log-2026a", false},     {"max01.log.1.gz.gz", false}};
  for (const Case& c : cases) EXPECT_EQ(is_generation(c.name, "max01.log"), c.generation) << c.name;
  MemoryDisk disk;
  for (const char* name : {"max01.log", "max01.log.1", "max01.log.2.gz", "max01.log-20261217",
                           "max0a.log", "maxtel.log", "max.log", "max.log.1"})
    disk.put(std::string("log/") + name, "");
  EXPECT_EQ(files_of_setting(disk, "log\\max*", PositionRecord{}, kCantOpenMaxLog, false),
            (std::vector<std::string>{"log\\max.log", "log\\max01.log", "log\\max0a.log",
                                      "log\\maxtel.log"}));
  EXPECT_EQ(files_of_setting(disk, "log/max??.log", PositionRecord{}, kCantOpenMaxLog, false),
            (std::vector<std::string>{"log/max01.log", "log/max0a.log"}));
  // A generation of a log the record knows, that log now gone, is no log
  // either; the log comes when asked for every listed name, or when a
  // generation claimed its position.
  MemoryDisk rotated;
  rotated.put("log/max02.log.1", "");
  rotated.put("log/max01.log", "");
  PositionRecord known;
  LogPosition max02;
  max02.path = "log\\max02.log";
  known.add(max02);
  EXPECT_EQ(files_of_setting(rotated, "log\\max*", known, kCantOpenMaxLog, false),
            (std::vector<std::string>{"log\\max01.log"}));
  EXPECT_EQ(files_of_setting(rotated, "log\\max*", known, kCantOpenMaxLog, true),
            (std::vector<std::string>{"log\\max01.log", "log\\max02.log"}));
  known.claim(0, "log/max02.log.1");
  EXPECT_EQ(files_of_setting(rotated, "log\\max*", known, kCantOpenMaxLog, false),
            (std::vector<std::string>{"log\\max01.log", "log\\max02.log"}));
}

TEST(LogPatternTest, GenerationsGoOldestFirstAndPlainBeforeTheirCompressedTwin) {
  MemoryDisk disk;
  for (const char* name :
       {"max.log", "max.log.1", "max.log.2.gz", "max.log.2", "max.log.10.gz", "max.log.3.xz",
        "max.log-20261217", "max.log-20261130.gz", "maxi.log.1", "other.log.1"})
    disk.put(std::string("logs/") + name, "");
  std::vector<Generation> generations;
  ASSERT_EQ(log_generations(disk, "logs\\max.log", generations), 0);
  std::vector<std::string> paths;
  for (const Generation& g : generations) paths.push_back(g.path);
  EXPECT_EQ(paths, (std::vector<std::string>{
                       "logs\\max.log.10.gz", "logs\\max.log.3.xz", "logs\\max.log.2",
                       "logs\\max.log.1", "logs\\max.log-20261130.gz", "logs\\max.log-20261217"}));
  EXPECT_FALSE(generations[1].readable());
  EXPECT_EQ(generations[0].packing, Generation::kGzip);
  // When the numbered kind holds the log's position, the dated kind is older.
  order_generation_kinds(generations, true);
  EXPECT_EQ(generations.front().path, "logs\\max.log-20261130.gz");
  EXPECT_EQ(generations.back().path, "logs\\max.log.1");
}

// ---- Runs through rotations -----------------------------------------------------

// How logrotate turns the log over: renamed (and a new log made) or copied
// and truncated; generations numbered or dated; compressed at once or at
// the next rotation (delaycompress).
struct Style {
  const char* name;
  bool copytruncate;
  bool dated;
  bool delay;
};

const Style kStyles[] = {
    {"rename, compress", false, false, false},
    {"rename, compress, delaycompress", false, false, true},
    {"copytruncate, compress", true, false, false},
    {"copytruncate, compress, delaycompress", true, false, true},
    {"dateext, compress", false, true, false},
    {"dateext, compress, delaycompress", false, true, true},
};

// Lines of a Max 3.x log, each its own: a log's bytes tell its files apart.
std::string max_line(const std::string& start, const std::string& text) {
  static unsigned serial = 0;
  char time[16];
  ++serial;
  std::snprintf(time, sizeof time, "%02u:%02u:%02u", serial / 3600 % 24, serial / 60 % 60,
                serial % 60);
  return start + " 16 Dec " + time + " MAX  " + text + "\r\n";
}
std::string max_visit_start(const std::string& writer) {
  return max_line("+", writer + " calling");
}
std::string max_message() {
  return max_line("#", "Msg to All, area 2");
}
std::string max_visit_end() {
  return max_line(":", "End, v3.03 (0)");
}

// A board of one Max log that a node writes into and that logrotate turns
// over. The node writes into the file it holds open: after a rename that is
// the renamed file, until its visit ends and it opens the log again.
class RotatedBoard {
 public:
  explicit RotatedBoard(const Style& style) : style_(style) {
    disk.put(kControl,
             "Sysop A\nSystem B\nPenscores stats\nMaxLog max.log\nBwLog NONE\nSxLog NONE\n"
             "MeccaFile top.mec\n");
    disk.put("max.log", "");
  }

  // A visit of `messages`; `stays_open`: its end line is not written yet.
  void visit(const std::string& writer, int messages, bool stays_open) {
    end_visit();
    std::string text = max_visit_start(writer);
    for (int i = 0; i < messages; ++i) text += max_message();
    written[writer] += messages;
    open_writer_ = stays_open ? writer : "";
    if (!stays_open) text += max_visit_end();
    write(text);
  }
  // The open visit's last message and end line; then the node opens the log.
  void end_visit() {
    if (open_writer_.empty()) return;
    ++written[open_writer_];
    write(max_message() + max_visit_end());
    open_writer_.clear();
    held_ = "max.log";
  }
  bool visit_open() const { return !open_writer_.empty(); }
  // A rename rotation compressed at once would lose what the node writes on
  // into the renamed file: the test rotates so only between visits.
  bool may_rotate_in_a_visit() const { return style_.copytruncate || style_.delay; }

  void rotate() {
    std::string newest;
    if (style_.dated) {
      newest = "max.log-202612" + std::to_string(10 + rotations_);
    } else {
      // Every numbered generation moves one up, the oldest first.
      for (int n = rotations_; n >= 1; --n)
        for (const char* packed : {"", ".gz"}) {
          const std::string from = "max.log." + std::to_string(n) + packed;
          if (disk.has(from)) disk.rename(from, "max.log." + std::to_string(n + 1) + packed);
          if (held_ == from) held_ = "max.log." + std::to_string(n + 1) + packed;
        }
      newest = "max.log.1";
    }
    if (style_.copytruncate) {
      disk.put(newest, disk.get("max.log"));  // a new file
      disk.files["max.log"].clear();          // the same file, emptied
    } else {
      disk.rename("max.log", newest);
      if (held_ == "max.log") held_ = newest;
      disk.put("max.log", "");
    }
    if (!visit_open()) held_ = "max.log";  // the node opens the new log between visits
    if (!style_.delay) compress(newest);
    if (style_.delay && !previous_.empty()) compress(previous_);
    previous_ = style_.dated || !style_.delay ? newest : "max.log.2";
    ++rotations_;
  }

  MemoryDisk disk;
  Totals written;

 private:
  void write(const std::string& text) { disk.files[held_] += text; }
  // gzip writes a new file and removes the plain one.
  void compress(const std::string& path) {
    if (!disk.has(path)) return;
    disk.put(path + ".gz", gzipped(disk.get(path)));
    disk.files.erase(path);
    disk.identities.erase(path);
  }
  Style style_;
  std::string held_ = "max.log";
  std::string open_writer_;
  std::string previous_;  // the generation the next rotation compresses
  int rotations_ = 0;
};

TEST(Rotations, EveryMessageIsCountedOnceHoweverManyRotationsFallBetweenRuns) {
  for (const Style& style : kStyles) {
    for (int between = 1; between <= 3; ++between) {
      for (bool empty_at_first_run : {true, false}) {
        for (unsigned seed = 1; seed <= 4; ++seed) {
          SCOPED_TRACE(
              std::string(style.name) + ", rotations between runs: " + std::to_string(between) +
              (empty_at_first_run ? ", empty at first" : "") + ", seed " + std::to_string(seed));
          std::mt19937 random(seed);
          const char* const writers[] = {"Ann Lee", "Bob Roe", "Cy Dee Jr."};
          RotatedBoard board(style);
          auto some_visits = [&](bool may_stay_open) {
            for (int v = int(random() % 3); v > 0; --v)
              board.visit(writers[random() % 3], int(random() % 3), false);
            if (may_stay_open && random() % 2)
              board.visit(writers[random() % 3], 1 + int(random() % 2), true);
          };
          if (!empty_at_first_run) some_visits(true);
          ASSERT_EQ(run_on(board.disk), kSuccess);
          for (int night = 0; night < 3; ++night) {
            some_visits(board.may_rotate_in_a_visit());
            for (int r = 0; r < between; ++r) {
              if (!board.may_rotate_in_a_visit()) board.end_visit();
              board.rotate();
              // A run may come while the node still writes into the rotated file.
              if (board.visit_open() && random() % 2) {
                ASSERT_EQ(run_on(board.disk), kSuccess);
              }
              board.end_visit();
              some_visits(r + 1 < between ? board.may_rotate_in_a_visit() : true);
            }
            ASSERT_EQ(run_on(board.disk), kSuccess);
          }
          board.end_visit();
          ASSERT_EQ(run_on(board.disk), kSuccess);
          Totals expected;
          for (const auto& [writer, messages] : board.written)
            if (messages > 0) expected[writer] = messages;
          EXPECT_EQ(totals_of(board.disk), expected);
          const size_t committed = board.disk.committed.size();
          EXPECT_EQ(run_on(board.disk), kSuccess);
          EXPECT_EQ(board.disk.committed.size(), committed) << "a run with nothing new wrote";
          if (HasFailure()) return;
        }
      }
    }
  }
}

}  // namespace
