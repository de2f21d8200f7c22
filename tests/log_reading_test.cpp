// The reading stages: switched-off doors, the Max log that cannot be, the
// reading lines each stage writes over the last, a Ctrl-Z in a log, an idle
// node's fresh log, and the logs the control file no longer names.
#include "log_reading.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "console.h"
#include "memory_disk.h"
#include "presenters.h"
#include "run_penscore.h"
#include "test_support.h"
#include "title_screen.h"

namespace {

class LogReadingTest : public LogStageTest {};

TEST_F(LogReadingTest, SwitchedOffDoors) {
  struct Case {
    const Dialect& dialect;
    const char* value;
    int status;
  };
  const Case cases[] = {
      {kBlueWaveDialect, "NONE", -1},
      {kBlueWaveDialect, "none", -1},
      {kBlueWaveDialect, "nOnE", -1},
      {kBlueWaveDialect, "NONEXYZ", -1},
      {kBlueWaveDialect, "NON", kCantOpenBwLog},
      {kSilverXpressDialect, "NONE", -1},
      {kSilverXpressDialect, "nOnE", -1},
      {kSilverXpressDialect, "NON", kCantOpenSxLog},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    restart();
    strcpy(settings_.*c.dialect.log, c.value);
    const int status = read(c.dialect);
    EXPECT_EQ(status, c.status);
    if (status == -1) {
      EXPECT_EQ(presenter_.paused_ms, 3000);
      EXPECT_EQ(log(),
                " --- " + std::string(c.dialect.door) +
                    " Option Disabled in .Ctl file. ---\n\n ...NOT parsing it (obviously)...!\n");
    } else {
      EXPECT_EQ(row(5),
                "Can't open " +
                    std::string(&c.dialect == &kBlueWaveDialect ? "BlueWave" : "Silver Xpress") +
                    " log \"NON\" for reading!");
    }
  }
}

TEST_F(LogReadingTest, MaxLogCannotBeSwitchedOff) {
  strcpy(settings_.max_log, "NONE");
  EXPECT_EQ(read(kMaxDialect), kCantOpenMaxLog);
  EXPECT_EQ(row(5), "Can't open Max log \"NONE\" for reading!");
}

TEST_F(LogReadingTest, DoorLogsStartInAClearedWindow) {
  reset_window();
  cputs("\n\r Max output that must go");
  ASSERT_EQ(scan(kBlueWaveDialect, ""), -1);
  EXPECT_EQ(row(5), "");
  EXPECT_EQ(row(6), "      Reading \"logs\\the.log\"...");
  EXPECT_EQ(row(7), "");
}

TEST_F(LogReadingTest, MaxErasesTheDataFileLine) {
  reset_window();
  show_reading_line(" Reading \"D:\\BBS\\Penscore.Dat\"...");  // 19 + 14 characters
  disk_.put("max.log", "");
  strcpy(settings_.max_log, "max.log");
  ASSERT_EQ(read(kMaxDialect), -1);
  EXPECT_EQ(row(5), "      Reading \"max.log\"...");
}

// A Ctrl-Z in a log ends nothing: a run of them that more bytes follow is
// dropped as a CR is; a run at the file's end ends the text there until
// the log grows, and a generation, plain or gzip, reads the same.
TEST(LogReading, ACtrlZEndsNothingThatFollowsIt) {
  const std::string ann = visit_of("Ann Lee", 1), bob = visit_of("Bob Roe", 1);
  const std::string open_visit = max_visit_start("Cy Dee") + max_message();
  struct Case {
    const char* what;
    std::string first, then;  // the log at the first run, and at the second
    Totals counted;           // after the second
  };
  const Case cases[] = {
      {"inside a line",
       max_visit_start("Ann Lee") + "#\x1A" + max_message().substr(1) + max_visit_end() + bob,
       "",
       {{"Ann Lee", 1}, {"Bob Roe", 1}}},
      {"a run between visits", ann + "\x1A\x1A\x1A" + bob, "", {{"Ann Lee", 1}, {"Bob Roe", 1}}},
      // The record stands at the run, as at a board whose log took one before.
      {"at the end, then the log grows",
       ann + "\x1A",
       ann + "\x1A" + bob,
       {{"Ann Lee", 1}, {"Bob Roe", 1}}},
      {"at the end of an open visit",
       open_visit + "\x1A\x1A",
       open_visit + "\x1A\x1A" + max_message() + max_visit_end(),
       {{"Cy Dee", 2}}},
      // An appending program that writes over the Ctrl-Z ending the file.
      {"at the end, then written over", ann + "\x1A", ann + bob, {{"Ann Lee", 1}, {"Bob Roe", 1}}},
  };
  for (const Case& c : cases) {
    for (const bool rotated : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (rotated ? ", rotated and compressed" : ""));
      MemoryDisk disk = one_log_board("Ann Lee", 0);
      disk.put("max.log", c.first);
      ASSERT_EQ(run_on(disk), kSuccess);
      if (!c.then.empty()) disk.put("max.log", c.then);
      if (rotated) {
        disk.put("max.log.1.gz", gzipped(disk.get("max.log")));
        disk.put("max.log", "");
      }
      WatchingPresenter watching;
      ASSERT_EQ(run_on(disk, day_number(2026, 12, 17), &watching), kSuccess);
      EXPECT_EQ(totals_of(disk), c.counted);
      EXPECT_EQ(watching.text().find("changed where it was read"), std::string::npos)
          << watching.text();
      const std::string record = disk.get("stats/Penscore.Pos");
      ASSERT_EQ(run_on(disk), kSuccess);
      EXPECT_EQ(totals_of(disk), c.counted);
      EXPECT_EQ(disk.get("stats/Penscore.Pos"), record) << "nothing new, nothing changed";
    }
  }
}

// An idle node's log after a rotation holds the BBS's own complaints and no
// caller: no wrong path, since its family is the record's. A log never seen
// with no caller line is still named.
TEST(LogReading, AnIdleNodesFreshLogAfterARotationIsNoWrongPath) {
  const std::string notice = "...no caller lines in this log.";
  const std::string idle = "! 03 Jul 19:59:01 MAX  Can't open \"etc/events02.dat\" (2)\r\n";
  MemoryDisk disk = one_log_board("Ann Lee", 1);
  WatchingPresenter first, rotated, read_on;
  ASSERT_EQ(run_on(disk, day_number(2026, 12, 17), &first), kSuccess);
  EXPECT_EQ(first.text().find(notice), std::string::npos) << first.text();
  disk.rename("max.log", "max.log.1");
  disk.put("max.log", idle);
  ASSERT_EQ(run_on(disk, day_number(2026, 12, 17), &rotated), kSuccess);
  EXPECT_EQ(rotated.text().find(notice), std::string::npos) << rotated.text();
  disk.put("max.log", idle + idle);
  ASSERT_EQ(run_on(disk, day_number(2026, 12, 17), &read_on), kSuccess);
  EXPECT_EQ(read_on.text().find(notice), std::string::npos) << read_on.text();

  MemoryDisk wrong = one_log_board("Ann Lee", 1);
  wrong.put("max.log", idle);
  WatchingPresenter watching;
  ASSERT_EQ(run_on(wrong, day_number(2026, 12, 17), &watching), kSuccess);
  EXPECT_NE(watching.text().find(notice), std::string::npos) << watching.text();
}

// A log a setting named and no longer names is read on once, to its end,
// at the first run that drops it: the switch to one log per node loses
// nothing of the shared log. Later growth is said, not counted.
TEST(LogReading, ALogTheControlFileNoLongerNamesIsReadOnOnce) {
  const std::string shared =
      "Sysop A\nSystem B\nPenscores stats\nMaxLog log/max.log\nBwLog NONE\nSxLog NONE\n"
      "MeccaFile top.mec\n";
  std::string per_node = shared;
  per_node.replace(per_node.find("log/max.log"), 11, "log/max??.log");
  const std::string read_on = "   ...read on \"log/max.log\": the control file no longer names it.";
  const std::string grown =
      "   ...\"log/max.log\" has grown, but the control file no longer names it.";
  struct Case {
    const char* what;
    bool grown_before_the_switch;  // the shared log gained lines the last run did not read
    bool mark_read;                // the first run after the switch is --mark-read
    bool renamed;                  // the sysop renamed the shared log to a node's name
    Totals counted;                // after the first run that no longer names it
  };
  const Case cases[] = {
      {"grown since the last run",
       true,
       false,
       false,
       {{"Ann Lee", 1}, {"Bob Roe", 1}, {"Cy Dee", 1}}},
      {"not grown: left alone without a word",
       false,
       false,
       false,
       {{"Ann Lee", 1}, {"Cy Dee", 1}}},
      {"--mark-read records its end, counting nothing", true, true, false, {{"Ann Lee", 1}}},
      {"renamed to a node's log: read on there, once",
       true,
       false,
       true,
       {{"Ann Lee", 1}, {"Bob Roe", 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryDisk disk;
    disk.put(kControl, shared);
    disk.put("log/max.log", visit_of("Ann Lee", 1));
    ASSERT_EQ(run_on(disk), kSuccess);
    if (c.grown_before_the_switch)
      disk.put("log/max.log", disk.get("log/max.log") + visit_of("Bob Roe", 1));
    disk.put(kControl, per_node);
    if (c.renamed) {
      disk.rename("log/max.log", "log/max01.log");
    } else {
      disk.put("log/max01.log", visit_of("Cy Dee", 1));
    }
    WatchingPresenter first;
    if (c.mark_read) {
      console_reset();
      SilentPresenter silent;
      console_use(&silent);
      char program[] = "penscore", option[] = "--mark-read", control[] = "board.ctl";
      char* argv[] = {program, option, control, nullptr};
      try {
        run_penscore(3, argv, disk, day_number(2026, 12, 17));
      } catch (const RunEnded& end) {
        EXPECT_EQ(end.level, kSuccess);
      }
      console_use(nullptr);
    } else {
      ASSERT_EQ(run_on(disk, day_number(2026, 12, 17), &first), kSuccess);
    }
    EXPECT_EQ(totals_of(disk), c.counted);
    const bool said = first.text().find(read_on) != std::string::npos;
    EXPECT_EQ(said, c.grown_before_the_switch && !c.mark_read && !c.renamed) << first.text();
    if (said) {
      // After the node logs, under its own reading line.
      EXPECT_NE(first.text().find(" Reading \"log/max.log\"...\n\n" + read_on), std::string::npos)
          << first.text();
      EXPECT_GT(first.text().find(read_on), first.text().find("Reading \"log/max01.log\""));
    }
    // Once: what it gains later is said and not counted, at every run.
    if (!c.renamed) disk.put("log/max.log", disk.get("log/max.log") + visit_of("Dee Fox", 1));
    for (int night = 0; night < 2; ++night) {
      WatchingPresenter later;
      ASSERT_EQ(run_on(disk, day_number(2026, 12, 18), &later), kSuccess);
      EXPECT_EQ(totals_of(disk), c.counted);
      EXPECT_EQ(later.text().find(read_on), std::string::npos) << later.text();
      EXPECT_EQ(later.text().find(grown) != std::string::npos, !c.renamed) << later.text();
    }
    // Named again, it is read on from where it was left.
    if (!c.renamed) {
      disk.put(kControl, shared);
      ASSERT_EQ(run_on(disk, day_number(2026, 12, 19)), kSuccess);
      Totals all = c.counted;
      all["Dee Fox"] = 1;
      EXPECT_EQ(totals_of(disk), all);
    }
  }
}

// A record of the version before says of no log which setting named it: one
// that no setting names now is left alone, and said when it has grown.
TEST(LogReading, AnOlderRecordsLogNoSettingNamesIsSaidWhenGrown) {
  MemoryDisk disk = one_log_board("Ann Lee", 1);
  ASSERT_EQ(run_on(disk), kSuccess);
  std::string record = disk.get("stats/Penscore.Pos");
  // Version 5: no word for the setting.
  record.replace(record.find("version 6"), 9, "version 5");
  for (size_t at = 0; (at = record.find(" max ", at)) != std::string::npos;) record.erase(at, 4);
  disk.put("stats/Penscore.Pos", record);
  disk.put(kControl,
           "Sysop A\nSystem B\nPenscores stats\nMaxLog other.log\nBwLog NONE\n"
           "SxLog NONE\nMeccaFile top.mec\n");
  disk.put("other.log", "");
  disk.put("max.log", disk.get("max.log") + visit_of("Bob Roe", 1));
  WatchingPresenter watching;
  ASSERT_EQ(run_on(disk, day_number(2026, 12, 17), &watching), kSuccess);
  EXPECT_NE(
      watching.text().find("...\"max.log\" has grown, but the control file no longer names it."),
      std::string::npos)
      << watching.text();
  EXPECT_EQ(totals_of(disk), (Totals{{"Ann Lee", 1}}));
}

}  // namespace
