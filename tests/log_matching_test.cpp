// Placing a log's files against the record: the rules' table, and runs that
// follow a log through any number of rotations, restores and logrotate
// styles between them.
#include "log_matching.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "log_files.h"
#include "log_positions.h"
#include "memory_disk.h"
#include "run_penscore.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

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

TEST(LogMatching, EveryMessageIsCountedOnceHoweverManyRotationsFallBetweenRuns) {
  int boards = 0;
  for (const Style& style : kStyles) {
    for (int between = 1; between <= 3; ++between) {
      for (bool empty_at_first_run : {true, false}) {
        for (unsigned seed = 1; seed <= 4; ++seed) {
          SCOPED_TRACE(
              std::string(style.name) + ", rotations between runs: " + std::to_string(between) +
              (empty_at_first_run ? ", empty at first" : "") + ", seed " + std::to_string(seed));
          ++boards;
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
  std::cout << "rotations: " << boards << " boards\n";
}

TEST(LogMatching, AFollowedFileFoundNowhereIsSaidOnceAndTheLogReadAsNew) {
  struct Case {
    const char* what;
    std::function<void(MemoryDisk&)> between;  // the log at 140 bytes after the first run
    Totals counted;                            // by the run after it
  };
  const std::string grown = visit_of("Bob Roe", 1);
  const Case cases[] = {
      {"compressed by a tool that cannot be read",
       [&](MemoryDisk& d) {
         d.rename("max.log", "max.log.1");
         d.put("max.log.1.xz",
               "\xFD"
               "7zXZ packed");
         d.files.erase("max.log.1");
         d.put("max.log", visit_of("Cy Dee", 2));
       },
       {{"Ann Lee", 2}, {"Cy Dee", 2}}},
      // A generation never seen is new, whatever its name says: read whole.
      {"the file followed deleted, another generation beside the log",
       [&](MemoryDisk& d) {
         d.put("max.log.2.gz", gzipped(visit_of("Old Timer", 5)));
         d.files.erase("max.log");
         d.put("max.log", visit_of("Cy Dee", 2));
       },
       {{"Ann Lee", 2}, {"Cy Dee", 2}, {"Old Timer", 5}}},
      {"replaced by hand, no generation beside it",
       [&](MemoryDisk& d) { d.put("max.log", visit_of("Cy Dee", 2)); },
       {{"Ann Lee", 2}, {"Cy Dee", 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryDisk disk = one_log_board("Ann Lee", 2);
    const std::string gone = "...the file read to byte " +
                             std::to_string(disk.get("max.log").size()) +
                             " at the last run is gone; what it g";
    ASSERT_EQ(run_on(disk), kSuccess);
    c.between(disk);
    WatchingPresenter first, second;
    ASSERT_EQ(run_on(disk, day_number(2026, 12, 17), &first), kSuccess);
    EXPECT_NE(first.text().find(gone), std::string::npos) << first.text();
    EXPECT_EQ(totals_of(disk), c.counted);
    disk.put("max.log", disk.get("max.log") + grown);
    ASSERT_EQ(run_on(disk, day_number(2026, 12, 17), &second), kSuccess);
    EXPECT_EQ(second.text().find("is gone"), std::string::npos) << second.text();
    Totals more = c.counted;
    more["Bob Roe"] = 1;
    EXPECT_EQ(totals_of(disk), more);
  }
}

TEST(LogMatching, ALogChangedWhereItWasReadIsReadOnFromTheLineThatHoldsTheOldEnd) {
  const std::string ann = visit_of("Ann Lee", 2), bob = visit_of("Bob Roe", 1);
  const size_t end_line = max_visit_end().size();
  struct Case {
    const char* what;
    std::function<std::string(const std::string&)> change;  // of the log as it was read
    size_t read_on_from;
  };
  const Case cases[] = {
      {"edited before where it was read",
       [&](const std::string& log) {
         std::string edited = log;
         edited[ann.size() - end_line - 5] = 'X';
         return edited + bob;
       },
       ann.size()},
      // The last line's write was never synced: the next line stands there.
      {"its last line lost in a power cut",
       [&](const std::string& log) { return log.substr(0, log.size() - end_line) + bob; },
       ann.size() - end_line},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryDisk disk = one_log_board("Ann Lee", 2);
    ASSERT_EQ(run_on(disk), kSuccess);
    disk.put("max.log", c.change(disk.get("max.log")));
    WatchingPresenter watching;
    ASSERT_EQ(run_on(disk, day_number(2026, 12, 17), &watching), kSuccess);
    EXPECT_NE(watching.text().find("...max.log changed where it was read; read on from byte " +
                                   std::to_string(c.read_on_from) + "."),
              std::string::npos)
        << watching.text();
    EXPECT_EQ(totals_of(disk), (Totals{{"Ann Lee", 2}, {"Bob Roe", 1}}));
    const size_t committed = disk.committed.size();
    ASSERT_EQ(run_on(disk), kSuccess);
    EXPECT_EQ(disk.committed.size(), committed) << "a run with nothing new wrote";
  }
}

TEST(LogMatching, AVisitOpenAcrossACopyThenARenameGoesOnInTheRenamedLog) {
  // A night missed between a copytruncate and a rename: the copy holds
  // where the last run stopped, and the log it was copied from, renamed
  // since, holds the rest of the visit open at the copy's end.
  MemoryDisk disk = one_log_board("Ann Lee", 0);
  disk.put("max.log", max_visit_start("Ann Lee") + max_message());
  ASSERT_EQ(run_on(disk), kSuccess);
  disk.put("max.log", disk.get("max.log") + max_message());
  disk.put("max.log.1", disk.get("max.log"));            // the copy, a file of its own
  disk.put("max.log", max_message() + max_visit_end());  // truncated, written on
  disk.rename("max.log.1", "max.log.2");
  disk.rename("max.log", "max.log.1");
  disk.put("max.log", visit_of("Bob Roe", 1));
  ASSERT_EQ(run_on(disk), kSuccess);
  EXPECT_EQ(totals_of(disk), (Totals{{"Ann Lee", 3}, {"Bob Roe", 1}}));
}

TEST(LogMatching, AGenerationsPositionWhoseFileIsGoneLeavesSilently) {
  // rotate 1 with delaycompress: the generation followed is deleted at the
  // next rotation, and its position goes without a word.
  MemoryDisk disk = one_log_board("Ann Lee", 2);
  ASSERT_EQ(run_on(disk), kSuccess);
  disk.rename("max.log", "max.log.1");
  disk.put("max.log", visit_of("Bob Roe", 1));
  ASSERT_EQ(run_on(disk), kSuccess);
  EXPECT_NE(disk.get("stats/Penscore.Pos").find(" max.log.1\r\n"), std::string::npos);
  disk.files.erase("max.log.1");
  disk.rename("max.log", "max.log.1");
  disk.put("max.log", visit_of("Cy Dee", 3));
  WatchingPresenter watching;
  ASSERT_EQ(run_on(disk, day_number(2026, 12, 17), &watching), kSuccess);
  EXPECT_EQ(watching.text().find("is gone"), std::string::npos) << watching.text();
  EXPECT_EQ(totals_of(disk), (Totals{{"Ann Lee", 2}, {"Bob Roe", 1}, {"Cy Dee", 3}}));
}

TEST(LogMatching, GenerationsThatBeginAlikeOrAreShortAreEachCountedOnce) {
  // Every night's log begins with the same 64 bytes, or is a short text of
  // an idle node; logrotate keeps six generations, and some nights no run
  // comes between two rotations.
  MemoryDisk disk = one_log_board("Ann Lee", 1);
  ASSERT_EQ(run_on(disk), kSuccess);
  Totals expected{{"Ann Lee", 1}};
  const std::string idle = ": 16 Dec 21:10:00 MAX  End, bye\n";
  ASSERT_LT(idle.size(), 64u);
  const std::string alike = "+ 16 Dec 21:00:00 MAX  Begin, v3.03 (task=1) the same first line\r\n";
  ASSERT_GT(alike.size(), 64u);
  for (int night = 1; night <= 14; ++night) {
    SCOPED_TRACE(night);
    disk.files.erase("max.log.6");
    for (int n = 5; n >= 1; --n)
      if (disk.files.count("max.log." + std::to_string(n)))
        disk.rename("max.log." + std::to_string(n), "max.log." + std::to_string(n + 1));
    disk.rename("max.log", "max.log.1");
    if (night % 3 == 0) {
      disk.put("max.log", idle);
    } else {
      disk.put("max.log", alike + visit_of("Ann Lee", night) + visit_of("Bob Roe", 1));
      expected["Ann Lee"] += night;
      expected["Bob Roe"] += 1;
    }
    if (night % 4 == 1) continue;  // no run tonight
    ASSERT_EQ(run_on(disk), kSuccess);
    EXPECT_EQ(totals_of(disk), expected);
  }
}

TEST(LogMatching, AShortGenerationTheLogBeginsWithIsReadOnceWhereItBelongs) {
  // Copytruncate leaves the log empty with a visit open; then the visit's
  // one message goes to the log. Renamed and compressed, the log's past is
  // the generation, even where the new log begins with the same bytes by
  // chance: its message counts. Copied and kept (logrotate's `copy`), the
  // log itself goes on from its position with the visit: nothing counts
  // twice, and nothing is lost.
  const std::string message = "# 16 Dec 21:05:00 MAX  Msg to All, area 2\r\n";
  ASSERT_LT(message.size(), 64u);
  for (const bool renamed : {true, false}) {
    SCOPED_TRACE(renamed ? "renamed and compressed" : "copied");
    MemoryDisk disk = one_log_board("Bob Roe", 1);
    disk.put("max.log", disk.get("max.log") + max_visit_start("Ann Lee"));
    ASSERT_EQ(run_on(disk), kSuccess);
    disk.put("max.log.1", disk.get("max.log"));
    disk.put("max.log", "");
    ASSERT_EQ(run_on(disk), kSuccess);
    disk.put("max.log", message);
    disk.rename("max.log.1", "max.log.2");
    disk.put("max.log.1.gz", gzipped(disk.get("max.log")));
    if (renamed) {
      disk.files.erase("max.log");
      disk.identities.erase("max.log");
    }
    // The new log, or the log grown on, begins with the same line; a visit
    // open at a rename ends with the renamed file.
    disk.put("max.log", message + max_message() + max_visit_end() + visit_of("Cy Dee", 2));
    ASSERT_EQ(run_on(disk), kSuccess);
    EXPECT_EQ(totals_of(disk),
              (Totals{{"Ann Lee", renamed ? 1 : 2}, {"Bob Roe", 1}, {"Cy Dee", 2}}));
  }
}

TEST(LogMatching, ADamagedGzipGenerationEndsWithLevelEightUnlessItsPlainFileIsThere) {
  const std::string rest = visit_of("Bob Roe", 1);
  struct Case {
    const char* what;
    std::function<void(MemoryDisk&, const std::string& rotated)> lay_out;
    int level;
  };
  const Case cases[] = {
      {"a bad check sum",
       [](MemoryDisk& d, const std::string& rotated) {
         std::string packed = gzipped(rotated);
         packed[packed.size() - 6] ^= 1;
         d.put("max.log.1.gz", packed);
       },
       kCantRead},
      {"cut short, no plain file",
       [](MemoryDisk& d, const std::string& rotated) {
         d.put("max.log.1.gz", gzipped(rotated).substr(0, 30));
       },
       kCantRead},
      {"cut short beside its plain file (being compressed)",
       [](MemoryDisk& d, const std::string& rotated) {
         d.put("max.log.1", rotated);
         d.put("max.log.1.gz", gzipped(rotated).substr(0, 30));
       },
       kSuccess},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryDisk disk = one_log_board("Ann Lee", 2);
    ASSERT_EQ(run_on(disk), kSuccess);
    const std::string rotated = disk.get("max.log") + rest;
    disk.files.erase("max.log");
    c.lay_out(disk, rotated);
    disk.put("max.log", visit_of("Cy Dee", 1));
    const std::string totals = disk.get("stats/Penscore.Dat");
    WatchingPresenter watching;
    EXPECT_EQ(run_on(disk, day_number(2026, 12, 17), &watching), c.level) << watching.text();
    if (c.level == kSuccess) {
      EXPECT_EQ(totals_of(disk), (Totals{{"Ann Lee", 2}, {"Bob Roe", 1}, {"Cy Dee", 1}}));
    } else {
      EXPECT_NE(watching.text().find("damaged gzip data"), std::string::npos) << watching.text();
      EXPECT_EQ(disk.get("stats/Penscore.Dat"), totals);
    }
  }
}

TEST(LogMatching, AVisitThatGoesOnIsNamedAndCountedFromWhatThisRunAdds) {
  MemoryDisk disk = one_log_board("Ann Lee", 0);
  disk.put("max.log", max_visit_start("Bob Roe") + max_message() + max_message());
  ASSERT_EQ(run_on(disk), kSuccess);
  // Rotated with the visit open; the node writes its rest into the copy.
  disk.rename("max.log", "max.log.1");
  disk.put("max.log.1", disk.get("max.log.1") + max_message() + max_visit_end());
  disk.put("max.log", "");
  WatchingPresenter watching;
  ASSERT_EQ(run_on(disk, day_number(2026, 12, 17), &watching), kSuccess);
  EXPECT_NE(watching.text().find("   ...Bob Roe's visit goes on.\n   ...wrote 1 message.\n"),
            std::string::npos)
      << watching.text();
  EXPECT_EQ(totals_of(disk), (Totals{{"Bob Roe", 3}}));
}

TEST(LogMatching, EveryPermutationOfInodeNumbersCountsNothingTwice) {
  // Three logs and a generation followed while a node writes into it; the
  // restore hands each file the number the record holds for another file,
  // for a generation, or for a file that is gone.
  const std::vector<std::string> files = {"max.log", "bw.log", "sx.log", "max.log.1"};
  std::vector<int> order = {0, 1, 2, 3, 4};  // 4: the number of a file that is gone
  int permutations = 0;
  do {
    SCOPED_TRACE("permutation " + std::to_string(permutations++));
    MemoryDisk disk = one_log_board("Ann Lee", 2);
    disk.put(kControl,
             "Sysop A\nSystem B\nPenscores stats\nMaxLog max.log\nBwLog bw.log\nSxLog sx.log\n"
             "MeccaFile top.mec\nTopList all 10 all.mec\n");
    disk.put("bw.log",
             "= 17 Jan 22:00:00 BWAX Dee Fox entered BlueWave\n"
             "  17 Jan 22:01:00 BWAX NEW message to All\n"
             "  17 Jan 22:02:00 BWAX Dee Fox leaving\n");
    disk.put("sx.log", "");  // a short log: told by its path alone
    ASSERT_EQ(run_on(disk), kSuccess);
    disk.rename("max.log", "max.log.1");
    disk.put("max.log.1", disk.get("max.log.1") + max_visit_start("Bob Roe") + max_message());
    disk.put("max.log", visit_of("Cy Dee", 1));
    ASSERT_EQ(run_on(disk), kSuccess);
    const Totals before = totals_of(disk);
    ASSERT_EQ(before, (Totals{{"Ann Lee", 2}, {"Bob Roe", 1}, {"Cy Dee", 1}, {"Dee Fox", 1}}));
    std::vector<uint64_t> numbers;
    for (const std::string& file : files) numbers.push_back(disk.identities.at(file));
    numbers.push_back(999);
    for (size_t i = 0; i < files.size(); ++i) disk.identities[files[i]] = numbers[size_t(order[i])];

    const size_t committed = disk.committed.size();
    ASSERT_EQ(run_on(disk), kSuccess);
    for (size_t i = committed; i < disk.committed.size(); ++i)
      EXPECT_EQ(disk.committed[i], "stats/Penscore.Pos");
    EXPECT_EQ(totals_of(disk), before);
    PositionRecord back;
    std::string damage;
    EXPECT_TRUE(parse_positions(disk.get("stats/Penscore.Pos"), back, damage)) << damage;
    // What is written afterwards is counted once.
    disk.put("max.log.1", disk.get("max.log.1") + max_message() + max_visit_end());
    disk.put("max.log", disk.get("max.log") + visit_of("Eve Lee", 1));
    disk.put("sx.log",
             "+ 18 Feb 23:00:00 SXPRESS ON GUS HALE @ node 1\n"
             "  18 Feb 23:01:00 SXP  NEW MSG to ALL\n  18 Feb 23:03:00 SXP  END\n");
    ASSERT_EQ(run_on(disk), kSuccess);
    Totals after = before;
    after["Bob Roe"] = 2;
    after["Eve Lee"] = 1;
    after["Gus Hale"] = 1;
    EXPECT_EQ(totals_of(disk), after);
    if (HasFailure()) return;
  } while (std::next_permutation(order.begin(), order.end()));
  std::cout << "restores: " << permutations << " permutations\n";
}

// The record's position of `path` after `length` bytes of `text`, found at
// `recorded_path`, with the file's identity unknown (a restored board).
LogPosition position_after(const std::string& recorded_path, const std::string& text,
                           size_t length) {
  MemoryDisk then;
  then.put("then.log", text.substr(0, length));
  DosFile file;
  EXPECT_EQ(then.open_read(file, "then.log"), 0);
  LogPosition p;
  p.path = recorded_path;
  p.examined_to = p.resume_at = length;
  EXPECT_EQ(take_fingerprints(file, p), 0);
  return p;
}

TEST(LogMatching, AFileClaimsAPositionOnlyWhereItHoldsBothFingerprints) {
  std::string text;
  while (text.size() < 400) text += max_visit_start("Ann Lee") + max_message() + max_visit_end();
  auto changed_at = [&](size_t at) {
    std::string other = text;
    other[at] = other[at] == 'x' ? 'y' : 'x';
    return other;
  };
  struct Case {
    const char* what;
    std::string recorded_path;
    size_t recorded_length;
    std::string log_now;     // max.log's text now
    std::string generation;  // max.log.1's text now, if any
    const char* claimer;     // "": the position stays unclaimed
  };
  const Case cases[] = {
      {"a moved log", "old\\max.log", 300, text, "", "max.log"},
      {"the last bytes before the position differ", "old\\max.log", 300, changed_at(270), "", ""},
      {"the first bytes differ", "old\\max.log", 300, changed_at(10), "", ""},
      {"a byte after the position differs", "old\\max.log", 300, changed_at(320), "", "max.log"},
      {"the file is shorter than the position", "old\\max.log", 300, text.substr(0, 299), "", ""},
      {"a rotated log, found in its generation", "max.log", 300, "", text, "max.log.1"},
      {"a rotated log whose last bytes differ", "max.log", 300, "", changed_at(299), ""},
      {"the log's own bytes changed before the position", "max.log", 300, changed_at(270), "",
       "max.log"},
      // An empty or short text grows nothing: the log is read whole.
      {"a short position at its own path", "max.log", 30, text, "", "max.log"},
      {"a short position the log still is", "max.log", 30, text.substr(0, 30), "", "max.log"},
      // Thirty bytes are no proof of a log's identity: only its path is.
      {"a short position at another path", "old\\max.log", 30, text, "", ""},
      {"a short position, another path, a generation", "old\\max.log", 30, "", text, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryDisk disk;
    disk.put("max.log", c.log_now);
    if (!c.generation.empty()) disk.put("max.log.1", c.generation);
    PositionRecord positions;
    positions.add(position_after(c.recorded_path, text, c.recorded_length));
    const Placement placement = match_logs(disk, {{"max.log"}, {}}, {}, positions);
    EXPECT_EQ(placement.taker(0), c.claimer);
  }
}

// ---- Runs through the real logrotate ----------------------------------------------

// The totals that a board's Penscore.Dat on disk holds.
Totals totals_of_board(const std::string& dir) {
  Totals totals;
  std::istringstream lines(read_file(dir + "/stats/Penscore.Dat"));
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t blank = line.rfind(' ');
    if (line.starts_with("-") || blank == std::string::npos) continue;
    totals[line.substr(0, blank)] = std::stoi(line.substr(blank + 1));
  }
  return totals;
}

// The logrotate styles a sysop may pick, and change between from one night
// to the next: each adds its options to "rotate 5".
struct RealStyle {
  const char* name;
  const char* options;
};

const RealStyle kRealStyles[] = {
    {"plain", ""},
    {"compress", "compress"},
    {"compress, delaycompress", "compress\ndelaycompress"},
    {"dateext", "dateext"},
    {"dateext, compress", "dateext\ncompress"},
    {"copytruncate", "copytruncate"},
    {"dateformat -%Y-%m-%d", "dateext\ndateformat -%Y-%m-%d"},
    {"start 0", "start 0"},
    {"rotate 1, compress", "rotate 1\ncompress"},            // lowered: the older ones go
    {"extension .log, dateext", "extension .log\ndateext"},  // max-20270101.log
};

// A board in a directory of its own whose Max log a node writes into and
// the real logrotate turns over. The node holds its log open through a
// visit and opens it again for the next call: after a rename it writes the
// rest of its visit into the renamed file.
class LogrotatedBoard {
 public:
  LogrotatedBoard() {
    write_file(dir_ / "Penscore.Ctl",
               "Sysop A\nSystem B\nPenscores stats\nMaxLog log/max.log\nBwLog NONE\nSxLog NONE\n"
               "MeccaFile top.mec\n");
    fs::create_directories(dir_ / "stats");
    fs::create_directories(dir_ / "log");
    open_log();
  }
  ~LogrotatedBoard() { ::close(fd_); }

  void visit(const std::string& writer, int messages, bool stays_open) {
    end_visit();
    write(max_visit_start(writer), "");
    for (int i = 0; i < messages; ++i) write(max_message(), writer);
    open_writer_ = stays_open ? writer : "";
    if (!stays_open) finish_call();
  }
  void end_visit() {
    if (open_writer_.empty()) return;
    write(max_message(), open_writer_);
    open_writer_.clear();
    finish_call();
  }
  void rotate(const RealStyle& style) {
    ++day_;
    write_file(
        dir_ / "logrotate.conf",
        "\"" + dir_ / "log/max.log" + "\" {\n  rotate 5\n  missingok\n" + style.options + "\n}\n");
    std::map<ino_t, std::string> before;
    for (const auto& [inode, unused] : unread_)
      if (const std::string path = path_of(inode); !path.empty()) before[inode] = text_of(path);
    // File times stay true, so that generations are ordered by them.
    const std::string command = shell_assignments(clock_at(date_of(day_, "12:00:00"))) +
                                "/usr/sbin/logrotate -f -s '" + dir_ / "logrotate.state" + "' '" +
                                dir_ / "logrotate.conf" + "' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    // What the node wrote since the last run follows its text into the file
    // that holds it now (a compression). A rename onto a plain generation
    // (delaycompress dropped), or a lowered rotate count, destroys it.
    std::map<ino_t, Totals> moved;
    for (const auto& [inode, messages] : unread_) {
      // A freed inode number may be handed to a file made since.
      if (const std::string path = path_of(inode);
          !path.empty() && text_of(path) == before[inode]) {
        moved[inode] = messages;
      } else if (const ino_t keeper = file_holding(before[inode])) {
        for (const auto& [writer, count] : messages) moved[keeper][writer] += count;
      } else {
        for (const auto& [writer, count] : messages) {
          written[writer] -= count;
          lost += count;
        }
      }
    }
    unread_ = moved;
  }
  // Deletes the oldest generation there, as a sysop tidying up might.
  void delete_oldest_generation() {
    std::vector<Generation> generations;
    RealDisk disk;
    ASSERT_EQ(log_generations(disk, dir_ / "log/max.log", {}, generations), 0);
    if (!generations.empty()) fs::remove(generations.front().path);
  }
  int run() {
    unread_.clear();
    // After the night's rotation, before the next one.
    return run_penscore(dir_.path(), {"Penscore.Ctl"}, clock_at(date_of(day_ + 1, "00:30:00")))
        .status;
  }
  Totals totals() const { return totals_of_board(dir_.path()); }
  std::string record() const { return read_file(dir_ / "stats/Penscore.Pos"); }

  Totals written;  // the messages written into a file that is there
  // Written into a file logrotate had compressed and deleted, or written
  // since the last run into a file that logrotate then destroyed.
  int lost = 0;

 private:
  // Day `day` of January 2027 at `time`.
  static std::string date_of(int day, const char* time) {
    char date[32];
    std::snprintf(date, sizeof date, "2027-01-%02d %s", day, time);
    return date;
  }
  // The file of the log's directory with inode `inode`; empty when none is.
  std::string path_of(ino_t inode) {
    for (const auto& entry : fs::directory_iterator(dir_ / "log")) {
      struct stat st;
      if (stat(entry.path().c_str(), &st) == 0 && st.st_ino == inode) return entry.path();
    }
    return "";
  }
  // A file's text, inflated when it is gzip data.
  static std::string text_of(const std::string& path) {
    if (!path.ends_with(".gz")) return read_file(path);
    std::string text;
    gzFile packed = gzopen(path.c_str(), "rb");
    char piece[4096];
    int n;
    while (packed && (n = gzread(packed, piece, sizeof piece)) > 0) text.append(piece, size_t(n));
    if (packed) gzclose(packed);
    return text;
  }
  // The file of the log's directory that holds `text`, plain or gzip; 0: none.
  ino_t file_holding(const std::string& text) {
    for (const auto& entry : fs::directory_iterator(dir_ / "log")) {
      struct stat st;
      if (text_of(entry.path()) == text && stat(entry.path().c_str(), &st) == 0) return st.st_ino;
    }
    return 0;
  }
  void open_log() {
    fd_ = ::open((dir_ / "log/max.log").c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd_, 0);
  }
  // The call ends; the node opens its log afresh for the next one.
  void finish_call() {
    write(max_visit_end(), "");
    ::close(fd_);
    open_log();
  }
  void write(const std::string& line, const std::string& writer) {
    struct stat st;
    ASSERT_EQ(fstat(fd_, &st), 0);
    if (!writer.empty() && st.st_nlink == 0) ++lost;
    if (!writer.empty() && st.st_nlink > 0) ++written[writer], ++unread_[st.st_ino][writer];
    ASSERT_EQ(::write(fd_, line.data(), line.size()), ssize_t(line.size()));
  }
  TempDir dir_;
  int fd_ = -1;
  int day_ = 0;
  std::string open_writer_;
  std::map<ino_t, Totals> unread_;  // written since the last run, by file
};

TEST(LogMatching, EveryPairOfRealLogrotateStylesCountsEachMessageOnce) {
  ASSERT_TRUE(fs::exists("/usr/sbin/logrotate")) << "tools/install-deps test installs logrotate";
  const char* const writers[] = {"Ann Lee", "Bob Roe", "Cy Dee Jr."};
  int pairs = 0, lost = 0;
  for (const RealStyle& first : kRealStyles) {
    for (const RealStyle& second : kRealStyles) {
      SCOPED_TRACE(std::string(first.name) + ", then " + second.name);
      std::mt19937 random(unsigned(++pairs));
      LogrotatedBoard board;
      auto some_visits = [&] {
        for (int v = 1 + int(random() % 2); v > 0; --v)
          board.visit(writers[random() % 3], int(random() % 3), false);
        // A visit still open when logrotate comes.
        board.visit(writers[random() % 3], 1 + int(random() % 2), true);
      };
      some_visits();
      ASSERT_EQ(board.run(), kSuccess);
      for (const RealStyle* style : {&first, &second}) {
        some_visits();
        board.rotate(*style);
        if (random() % 2) {
          ASSERT_EQ(board.run(), kSuccess);  // while the node writes on
        }
        board.end_visit();
        some_visits();
        if (random() % 2) board.rotate(*style);  // a night missed
        ASSERT_EQ(board.run(), kSuccess);
        if (random() % 3 == 0) board.delete_oldest_generation();
      }
      board.end_visit();
      ASSERT_EQ(board.run(), kSuccess);
      Totals expected;
      for (const auto& [writer, messages] : board.written)
        if (messages > 0) expected[writer] = messages;
      EXPECT_EQ(board.totals(), expected);
      const std::string record = board.record();
      ASSERT_EQ(board.run(), kSuccess);
      EXPECT_EQ(board.record(), record) << "a run with nothing new changed the record";
      lost += board.lost;
      if (HasFailure()) return;
    }
  }
  // The only losses, which no run could read: a message a node wrote into a
  // file that logrotate had already compressed and deleted (compress without
  // delaycompress), and one written into a plain generation that
  // logrotate's next rename replaced (delaycompress dropped).
  std::cout << "real logrotate: " << pairs << " pairs of styles, " << lost
            << " messages written into files logrotate deleted or replaced\n";
}

// logrotate's olddir moves the renamed log that an idle node still holds
// open, and the node's next call goes into the moved file: an OldDir line
// follows it there. Without one the run says the file read last is gone;
// putting the moved files back later, plain or compressed, counts what
// they gained once and nothing twice.
TEST(LogMatching, OldDirIsFollowedAndFilesPutBackCountNothingTwice) {
  ASSERT_TRUE(fs::exists("/usr/sbin/logrotate")) << "tools/install-deps test installs logrotate";
  for (const bool followed : {true, false}) {
    SCOPED_TRACE(followed ? "OldDir log/old" : "no OldDir line, the files put back");
    TempDir dir;
    write_file(dir / "Penscore.Ctl",
               "Sysop A\nSystem B\nPenscores stats\nMaxLog log/max01.log\nBwLog NONE\n"
               "SxLog NONE\nMeccaFile top.mec\n" +
                   std::string(followed ? "OldDir log/old\n" : ""));
    fs::create_directories(dir / "stats");
    fs::create_directories(dir / "log/old");
    write_file(dir / "logrotate.conf",
               "\"" + dir / "log/max01.log" +
                   "\" {\n  rotate 8\n  dateext\n  olddir old\n  create 0600\n"
                   "  missingok\n}\n");
    // The node opens its log once and holds it while it waits.
    const int node = ::open((dir / "log/max01.log").c_str(), O_WRONLY | O_APPEND | O_CREAT, 0600);
    ASSERT_GE(node, 0);
    auto write_visit = [&](const std::string& writer) {
      const std::string text = visit_of(writer, 1);
      ASSERT_EQ(::write(node, text.data(), text.size()), ssize_t(text.size()));
    };
    auto run = [&](const char* when) {
      return run_penscore(dir.path(), {"Penscore.Ctl"}, clock_at(when));
    };
    write_visit("Ann Lee");
    ASSERT_EQ(run("2027-09-08 04:30:00").status, 100);
    const std::string rotate = shell_assignments(clock_at("2027-09-09 00:00:00")) +
                               "/usr/sbin/logrotate -f -s '" + dir / "logrotate.state" + "' '" +
                               dir / "logrotate.conf" + "' 2>&1";
    ASSERT_EQ(std::system(rotate.c_str()), 0) << rotate;
    ASSERT_TRUE(fs::exists(dir / "log/old/max01.log-20270909"));
    write_visit("Bob Roe");  // the next call, into the moved file
    ::close(node);
    const Result night = run("2027-09-10 04:30:00");
    ASSERT_EQ(night.status, 100) << night.out;
    const bool gone = night.out.find("at the last run is gone") != std::string::npos;
    EXPECT_EQ(gone, !followed) << night.out;
    EXPECT_EQ(totals_of_board(dir.path()),
              followed ? (Totals{{"Ann Lee", 1}, {"Bob Roe", 1}}) : (Totals{{"Ann Lee", 1}}));
    // The sysop puts the moved files back beside the log, one compressed.
    const std::string moved = dir / "log/old/max01.log-20270909";
    if (followed) {
      fs::rename(moved, dir / "log/max01.log-20270909");
    } else {
      write_file(dir / "log/max01.log-20270909.gz", gzipped(read_file(moved)));
      fs::remove(moved);
    }
    const Result back = run("2027-09-11 04:30:00");
    ASSERT_EQ(back.status, 100) << back.out;
    EXPECT_EQ(totals_of_board(dir.path()), (Totals{{"Ann Lee", 1}, {"Bob Roe", 1}})) << back.out;
    EXPECT_EQ(run("2027-09-12 04:30:00").status, 100);
    EXPECT_EQ(totals_of_board(dir.path()), (Totals{{"Ann Lee", 1}, {"Bob Roe", 1}}));
  }
}

TEST(Outputs, ARunWithNothingNewWritesWhatIsMissingOrDiffersAndNothingElse) {
  auto board = [] {
    MemoryDisk disk = one_log_board("Ann Lee", 2);
    EXPECT_EQ(run_on(disk), kSuccess);
    return disk;
  };
  struct Case {
    const char* deleted;
    std::vector<std::string> written;  // in the order the commit puts them in place
  };
  const Case cases[] = {
      {nullptr, {}},
      {"top.mec", {"top.mec"}},
      {"all.mec", {"all.mec"}},
      {"stats/Penscore.Day", {"stats/Penscore.Day"}},
      // The totals start afresh: the empty table and the bulletins that go with it.
      {"stats/Penscore.Dat", {"stats/Penscore.Dat", "top.mec", "all.mec"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.deleted ? c.deleted : "nothing deleted");
    MemoryDisk disk = board();
    if (c.deleted) disk.files.erase(c.deleted);
    const size_t committed = disk.committed.size();
    ASSERT_EQ(run_on(disk), kSuccess);
    EXPECT_EQ(
        std::vector<std::string>(disk.committed.begin() + long(committed), disk.committed.end()),
        c.written);
    // The all-time bulletin and the period bulletin of all time agree.
    MemoryDisk fresh = board();
    if (c.deleted && std::string(c.deleted) == "stats/Penscore.Dat") {
      EXPECT_EQ(totals_of(disk), Totals{});
      EXPECT_EQ(disk.get("top.mec").find("Ann Lee"), std::string::npos);
      EXPECT_EQ(disk.get("all.mec").find("Ann Lee"), std::string::npos);
    } else {
      EXPECT_EQ(disk.get("top.mec"), fresh.get("top.mec"));
      EXPECT_EQ(disk.get("all.mec"), fresh.get("all.mec"));
    }
  }
}

}  // namespace
