// The built program, run as cron would: in a board directory, output to a pipe.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace fs = std::filesystem;

namespace {

class EndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override { copy_sample_board(dir_.path()); }
  std::string path(const std::string& name) { return dir_ / name; }
  Result run(std::vector<std::string> args = {"Penscore.Ctl"}) {
    return run_penscore(dir_.path(), args);
  }
  void write_ctl(const std::string& text) { write_file(path("Penscore.Ctl"), text); }
  bool temp_files_left() { return ::temp_files_left(dir_.path()); }
  TempDir dir_;
};

// The sample board counted by hand, onto its stored John Doe 40, Sue Parker
// 25, Jane Roe 12:
// - Max, older form: John Doe 3 (Msg to, MsgFr, Msg to); Dave Miller excluded;
//   Jane Roe 1; Bob O'Neil 2 (his visit lost its end line and runs on into
//   Mary Smith-Jones's, whose MsgFr counts for him); Near Miss has no "(U#=".
// - Max 3.x: Sue Parker 3 (Msg to; MsgFrom and its Msg to, one message; a
//   QWK upload); Mary Ann van Dyke 1; Ann Lee 2 (Mary Major came on before
//   Ann's visit ended, so both messages are Ann's, with the notice); Tom
//   Near is no caller ("calling from home").
// - BlueWave: John Doe 2, Ann Lee 1 ("NEW MESSAGE" is no marker).
// - Silver Xpress: Jane Roe 2, Mary-ANN O'brien 1; Dave Miller excluded.
const char* const kStoredSample =
    "----Penscores v.020a (beta) Begin----\r\n"
    "John Doe 45\r\n"
    "Sue Parker 28\r\n"
    "Jane Roe 15\r\n"
    "Ann Lee 3\r\n"
    "Bob O'Neil 2\r\n"
    "Mary Ann van Dyke 1\r\n"
    "Mary-ANN O'brien 1\r\n"
    "-----Penscores v.020a (beta) End-----";

TEST_F(EndToEndTest, SampleBoard) {
  Result r = run();
  EXPECT_EQ(r.status, 100);
  EXPECT_EQ(read_file(path("stats/Penscore.Dat")), kStoredSample);
  const std::string bulletin = read_file(path("TopTen.Mec"));
  EXPECT_NE(bulletin.find("[lightgreen]o1.  John Doe (45 messages!)\r\n\r"), std::string::npos);
  EXPECT_NE(bulletin.find("[green]o6.  [gray]Mary Ann van Dyke (1 message)\r\n\r"),
            std::string::npos);
  EXPECT_NE(bulletin.find("[green]o7.  [gray]Mary-ANN O'brien (1 message)\r\n\r"),
            std::string::npos);
  EXPECT_NE(bulletin.find("[lightcyan]     The Night Owl BBS\r\n\r"), std::string::npos);
  // The log shows each caller with its notices, in order, and ends with the exit screen.
  const char* in_order[] = {
      "--- Penscores v.020a Begin ---",
      " Reading \"logs\\Max.Log\"...",
      " ■ John Doe logged on Dec.16\n   ...wrote 1 message.\n   ...wrote 2 messages!\n"
      "   ...wrote 3 messages!\n ■ Dave Miller logged on Dec.16\n   ...exclusion requested.\n",
      " ■ Bob O'Neil logged on Dec.16\n   ...wrote 1 message.\n   ...wrote 2 messages!\n",
      " ■ Sue Parker logged on Dec.16\n   ...wrote 1 message.\n   ...wrote 2 messages!\n"
      "   ...wrote 3 messages!\n ■ Mary Ann van Dyke logged on Dec.16\n   ...wrote 1 message.\n"
      " ■ Ann Lee logged on Dec.16\n   ...another caller came on before this visit ended.\n"
      "   ...wrote 1 message.\n   ...wrote 2 messages!\n\n",
      " Reading \"logs\\BlueWave.Log\"...",
      " ■ Ann Lee BlueWaved on Dec.16\n   ...wrote 1 message.\n",
      " ■ Mary-ANN O'brien Xpress'd on Dec.16\n",
      " --- Sorting Data ---\n\n Sorting Pass: 0\n",
      // Every file written is named.
      "   ...wrote \"stats\\Penscore.Dat\".\n   ...wrote \"./TopTen.Mec\".\n"
      "   ...wrote \"stats\\Penscore.Pos\".\n   ...wrote \"stats\\Penscore.Day\".\n",
      "\nPenscores v.020a (beta) by",
      "\n --- Successful Exit; Penscores End ---\n",
  };
  size_t at = 0;
  for (const char* piece : in_order) {
    size_t found = r.out.find(piece, at);
    ASSERT_NE(found, std::string::npos) << piece << "\nin\n" << r.out;
    at = found;
  }
  EXPECT_EQ(r.out.find("Mary Smith-Jones logged"), std::string::npos);
  EXPECT_EQ(r.out.find("Mary Major logged"), std::string::npos);
  EXPECT_EQ(r.out.find("Near Miss"), std::string::npos);
  EXPECT_EQ(r.out.find("Tom Near"), std::string::npos);
  EXPECT_EQ(r.out.find("no caller lines"), std::string::npos);
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
  EXPECT_EQ(r.out.find('\r'), std::string::npos);
  EXPECT_FALSE(temp_files_left());
}

TEST_F(EndToEndTest, ASecondRunCountsNothingAndWritesNothing) {
  ASSERT_EQ(run().status, 100);
  struct stat before_dat, before_positions;
  ASSERT_EQ(stat(path("stats/Penscore.Dat").c_str(), &before_dat), 0);
  ASSERT_EQ(stat(path("stats/Penscore.Pos").c_str(), &before_positions), 0);
  const Result again = run();
  EXPECT_EQ(again.status, 100);
  EXPECT_EQ(read_file(path("stats/Penscore.Dat")), kStoredSample);
  // Not even rewritten: the same files, untouched.
  struct stat after_dat, after_positions;
  ASSERT_EQ(stat(path("stats/Penscore.Dat").c_str(), &after_dat), 0);
  ASSERT_EQ(stat(path("stats/Penscore.Pos").c_str(), &after_positions), 0);
  EXPECT_EQ(after_dat.st_ino, before_dat.st_ino);
  EXPECT_EQ(after_positions.st_ino, before_positions.st_ino);
  EXPECT_EQ(after_dat.st_mtim.tv_nsec, before_dat.st_mtim.tv_nsec);
  size_t notices = 0;
  for (size_t at = again.out.find("   ...nothing new since the last run.\n");
       at != std::string::npos;
       at = again.out.find("   ...nothing new since the last run.\n", at + 1))
    ++notices;
  EXPECT_EQ(notices, 3u) << again.out;
  EXPECT_EQ(again.out.find("logged on"), std::string::npos);
}

TEST_F(EndToEndTest, TotalsThatBeginAgainAreSaid) {
  const std::string said =
      "   ...no \"stats\\Penscore.Dat\": the totals begin again from this run.\n";
  // A first run, with no record of logs read before: nothing to say.
  fs::remove(path("stats/Penscore.Dat"));
  const Result first = run();
  ASSERT_EQ(first.status, 100);
  EXPECT_EQ(first.out.find("the totals begin again"), std::string::npos) << first.out;
  // The data file lost, the record kept: said under the data file's reading
  // line, and the run goes on, counting only what is new.
  fs::remove(path("stats/Penscore.Dat"));
  write_file(path("logs/Max.Log"), read_file(path("logs/Max.Log")) +
                                       "+ 17 Dec 01:00:00 MAX  Jane Roe calling\r\n"
                                       "# 17 Dec 01:01:00 MAX  Msg to All, area 2\r\n");
  const Result again = run();
  ASSERT_EQ(again.status, 100);
  EXPECT_NE(again.out.find(" Reading \"stats\\Penscore.Dat\"...\n" + said +
                           " Reading \"logs\\Max.Log\"...\n"),
            std::string::npos)
      << again.out;
  EXPECT_EQ(read_file(path("stats/Penscore.Dat")),
            "----Penscores v.020a (beta) Begin----\r\nJane Roe 1\r\n"
            "-----Penscores v.020a (beta) End-----");
  // Marking the logs read stores no totals, and says nothing of them.
  fs::remove(path("stats/Penscore.Dat"));
  const Result marked = run({"--mark-read", "Penscore.Ctl"});
  ASSERT_EQ(marked.status, 100);
  EXPECT_EQ(marked.out.find("the totals begin again"), std::string::npos) << marked.out;
}

TEST_F(EndToEndTest, ANewLogEachNightIsReadFromItsStartAndCountedOnce) {
  // Each night's logs replaced by new ones with other bytes: every log is
  // read from its start, each one counted once.
  fs::remove(path("stats/Penscore.Dat"));
  ASSERT_EQ(run().status, 100);
  for (const char* log : {"logs/Max.Log", "logs/BlueWave.Log", "logs/SXpress.Log"}) {
    const std::string text = read_file(path(log));
    write_file(path(log), "\r\n" + text);  // another night's log: other bytes
  }
  ASSERT_EQ(run().status, 100);
  EXPECT_EQ(read_file(path("stats/Penscore.Dat")),
            "----Penscores v.020a (beta) Begin----\r\nJohn Doe 10\r\nJane Roe 6\r\nSue Parker 6\r\n"
            "Ann Lee 6\r\nBob O'Neil 4\r\nMary Ann van Dyke 2\r\nMary-ANN O'brien 2\r\n"
            "-----Penscores v.020a (beta) End-----");

  const std::string before = read_file(path("stats/Penscore.Dat"));
  write_file(path("logs/Max.Log"), "");
  write_ctl(
      "Sysop A\nSystem B\nPenscores stats\nMaxLog logs\\Max.Log\nBwLog NONE\nSxLog none\n"
      "MeccaFile TopTen.Mec\n");
  ASSERT_EQ(run().status, 100);
  EXPECT_EQ(read_file(path("stats/Penscore.Dat")), before);
}

// A board's Max log as the BBS writes it over a night: the last run read
// the first part; the second came before the rotation; Ann's visit goes on
// with the third, and Mary's visit is the fourth.
const char* const kNight[] = {
    "+ 16 Dec 21:04:11 MAX  John Doe calling\n# 16 Dec 21:05:00 MAX  Msg to All, area 2\n"
    ": 16 Dec 21:06:00 MAX  End, v3.03 (0)\n+ 16 Dec 21:10:00 MAX  Ann Lee calling\n"
    "# 16 Dec 21:11:00 MAX  Msg to All, area 2\n",
    "# 16 Dec 21:12:00 MAX  Msg to John Doe, area 2\n",
    "# 16 Dec 21:13:00 MAX  QWK msg to All, area 2 #1\n: 16 Dec 21:14:00 MAX  End, v3.03 (0)\n",
    "+ 16 Dec 21:20:00 MAX  Mary Ann van Dyke calling\n# 16 Dec 21:21:00 MAX  Msg to All, area 2\n"
    ": 16 Dec 21:22:00 MAX  End, v3.03 (0)\n",
};
// Penscore.Dat once the whole night is counted, each message once.
const std::string kNightTotals =
    "----Penscores v.020a (beta) Begin----\r\nAnn Lee 3\r\nJohn Doe 1\r\n"
    "Mary Ann van Dyke 1\r\n-----Penscores v.020a (beta) End-----";

// A board of one Max log at `max_log`, the doors switched off.
void lay_out_max_board(const TempDir& board, const std::string& max_log = "log/max.log") {
  write_file(board / "Penscore.Ctl", "Sysop A\nSystem B\nPenscores stats\nMaxLog " + max_log +
                                         "\nBwLog NONE\nSxLog NONE\nMeccaFile top.mec\n");
  fs::create_directories(board / "stats");
}

TEST_F(EndToEndTest, RotatedLogsAreReadOnThroughDotOne) {
  // Rotated by rename, the log is held open by Ann's node, which writes the
  // rest of her visit into it after a run has read the new log: that run's
  // successors read it there. With copytruncate the node writes on into the
  // log itself, and the visit goes on there. Either way every line counts once.
  struct Case {
    const char* what;
    bool copy_truncate;  // logrotate's copytruncate rather than its rename
  };
  const Case cases[] = {{"rename to .1", false}, {"copy to .1, then truncate", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir board;
    lay_out_max_board(board);
    write_file(board / "log/max.log", kNight[0]);
    ASSERT_EQ(run_penscore(board.path(), {"Penscore.Ctl"}).status, 100);
    write_file(board / "log/max.log", std::string(kNight[0]) + kNight[1]);
    if (c.copy_truncate) {
      fs::copy_file(board / "log/max.log", board / "log/max.log.1");
      write_file(board / "log/max.log", std::string(kNight[2]) + kNight[3]);
    } else {
      fs::rename(board / "log/max.log", board / "log/max.log.1");
      write_file(board / "log/max.log", kNight[3]);
    }
    Result r = run_penscore(board.path(), {"Penscore.Ctl"});
    ASSERT_EQ(r.status, 100) << r.out;
    // The rest of the rotated log is read under its own line, before the log.
    const std::string read_on = " Reading \"log/max.log.1\" (from byte " +
                                std::to_string(std::string(kNight[0]).size()) + ")...";
    EXPECT_LT(r.out.find(read_on), r.out.find(" Reading \"log/max.log\"...")) << r.out;
    EXPECT_EQ(r.out.find("no caller lines"), std::string::npos) << r.out;
    if (!c.copy_truncate) {
      write_file(board / "log/max.log.1", std::string(kNight[0]) + kNight[1] + kNight[2]);
      r = run_penscore(board.path(), {"Penscore.Ctl"});
      ASSERT_EQ(r.status, 100) << r.out;
    }
    EXPECT_EQ(read_file(board / "stats/Penscore.Dat"), kNightTotals);
    ASSERT_EQ(run_penscore(board.path(), {"Penscore.Ctl"}).status, 100);
    EXPECT_EQ(read_file(board / "stats/Penscore.Dat"), kNightTotals);
    // The next rotation: the old .1 is .2, the new log .1, and nothing new.
    fs::rename(board / "log/max.log.1", board / "log/max.log.2");
    fs::rename(board / "log/max.log", board / "log/max.log.1");
    write_file(board / "log/max.log", "");
    ASSERT_EQ(run_penscore(board.path(), {"Penscore.Ctl"}).status, 100);
    EXPECT_EQ(read_file(board / "stats/Penscore.Dat"), kNightTotals);
    // The record keeps a text for each file there: the log and both copies.
    const std::string positions = read_file(board / "stats/Penscore.Pos");
    EXPECT_EQ(std::count(positions.begin(), positions.end(), '\n'), 5) << positions;
  }
}

TEST_F(EndToEndTest, ACopyTruncatedLogThatWasEmptyLosesNothing) {
  // The log was empty at the last run, so its bytes cannot tell a
  // truncation: the copy beside it does. Ann's visit goes on from the copy
  // into the log, as the node writes on into the same file.
  struct Case {
    const char* what;
    bool truncated_before_the_run;  // else copied before it, truncated after
  };
  const Case cases[] = {{"copied and truncated between two runs", true},
                        {"copied before a run, truncated after it", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir board;
    lay_out_max_board(board);
    write_file(board / "log/max.log", "");
    ASSERT_EQ(run_penscore(board.path(), {"Penscore.Ctl"}).status, 100);
    write_file(board / "log/max.log", std::string(kNight[0]) + kNight[1]);
    fs::copy_file(board / "log/max.log", board / "log/max.log.1");
    if (!c.truncated_before_the_run) {
      ASSERT_EQ(run_penscore(board.path(), {"Penscore.Ctl"}).status, 100);
    }
    write_file(board / "log/max.log", std::string(kNight[2]) + kNight[3]);  // in place
    ASSERT_EQ(run_penscore(board.path(), {"Penscore.Ctl"}).status, 100);
    EXPECT_EQ(read_file(board / "stats/Penscore.Dat"), kNightTotals);
    ASSERT_EQ(run_penscore(board.path(), {"Penscore.Ctl"}).status, 100);
    EXPECT_EQ(read_file(board / "stats/Penscore.Dat"), kNightTotals);
  }
}

TEST_F(EndToEndTest, ALogNotThereRightAfterARotationIsReadThroughItsCopy) {
  // logrotate without "create": until a node writes again, the log is gone.
  for (const char* max_log : {"log/max.log", "log/max??.log"}) {
    SCOPED_TRACE(max_log);
    TempDir board;
    lay_out_max_board(board, max_log);
    const std::string log = std::string(max_log) == "log/max.log" ? "log/max.log" : "log/max01.log";
    write_file(board / log, kNight[0]);
    // Another node's log: no two nodes' logs hold the same bytes.
    std::string other_node = kNight[3];
    for (size_t at = other_node.find("21:2"); at != std::string::npos;
         at = other_node.find("21:2", at))
      other_node[at + 1] = '2';
    if (log != "log/max.log") write_file(board / "log/max02.log", other_node);
    ASSERT_EQ(run_penscore(board.path(), {"Penscore.Ctl"}).status, 100);
    write_file(board / log, std::string(kNight[0]) + kNight[1] + kNight[2]);
    fs::rename(board / log, board / (log + ".1"));
    Result r = run_penscore(board.path(), {"Penscore.Ctl"});
    ASSERT_EQ(r.status, 100) << r.out;
    EXPECT_NE(r.out.find("...the log is not there yet; read its rotated copy."), std::string::npos)
        << r.out;
    EXPECT_NE(read_file(board / "stats/Penscore.Dat").find("Ann Lee 3\r\n"), std::string::npos);
    // The node makes its log again.
    write_file(board / log, kNight[3]);
    ASSERT_EQ(run_penscore(board.path(), {"Penscore.Ctl"}).status, 100);
    const std::string dat = read_file(board / "stats/Penscore.Dat");
    EXPECT_NE(dat.find("Ann Lee 3\r\n"), std::string::npos) << dat;
    EXPECT_NE(dat.find("Mary Ann van Dyke " + std::string(log == "log/max.log" ? "1" : "2")),
              std::string::npos)
        << dat;
    // A known log that is missing while its copy does not hold it: level 5.
    fs::remove(board / log);
    fs::remove(board / (log + ".1"));
    if (log == "log/max.log") {
      r = run_penscore(board.path(), {"Penscore.Ctl"});
      EXPECT_EQ(r.status, 5) << r.out;
    }
  }
}

TEST_F(EndToEndTest, ARecordOfTheLastVersionIsUpgradedWithoutCountingTwice) {
  // The last version kept the log's position and the newest plain
  // generation's; a generation not modified since it wrote its record holds
  // nothing it had not seen.
  struct Case {
    const char* what;
    const char* grown;  // written into max.log.1 after the record, if anything
    const char* totals;
  };
  const Case cases[] = {
      {"nothing new", "", "Bob Roe 1\r\n"},
      {"a generation grown since",
       "+ 17 Dec 09:00:00 MAX  Cy Dee calling\n# 17 Dec 09:01:00 MAX  Msg to All, area 2\n"
       ": 17 Dec 09:02:00 MAX  End, v3.03 (0)\n",
       "Bob Roe 1\r\nCy Dee 1\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir board;
    lay_out_max_board(board);
    write_file(board / "log/max.log.2.gz", gzipped("+ 14 Dec 10:00:00 MAX  Old Timer calling\n"
                                                   "# 14 Dec 10:01:00 MAX  Msg to All, area 2\n"
                                                   ": 14 Dec 10:02:00 MAX  End, v3.03 (0)\n"));
    write_file(board / "log/max.log.1", std::string(kNight[0]) + kNight[1] + kNight[2]);
    write_file(board / "log/max.log",
               "+ 16 Dec 23:00:00 MAX  Bob Roe calling\n# 16 Dec 23:01:00 MAX  Msg to All, area 2\n"
               ": 16 Dec 23:02:00 MAX  End, v3.03 (0)\n");
    ASSERT_EQ(run_penscore(board.path(), {"Penscore.Ctl"}).status, 100);
    // The record as version 4 wrote it: no gzip generations, and a word of
    // its own where this version names the kind of file, and no setting.
    std::istringstream lines(read_file(board / "stats/Penscore.Pos"));
    std::string line, record;
    while (std::getline(lines, line)) {
      if (line.starts_with("Penscore log positions")) line = "Penscore log positions, version 4\r";
      std::vector<std::string> words;
      std::istringstream split(line);
      for (std::string word; split >> word;) words.push_back(word);
      if (words.size() == 9 && words[5].starts_with("gz:")) continue;
      if (words.size() == 9)
        line = words[0] + " " + words[1] + " " + words[2] + " " + words[3] + " " + words[4] +
               " - " + words[7] + " " + words[8] + "\r";
      record += line + "\n";
    }
    write_file(board / "stats/Penscore.Pos", record);
    const auto written = fs::last_write_time(board / "stats/Penscore.Pos");
    for (const char* generation : {"log/max.log.1", "log/max.log.2.gz"})
      fs::last_write_time(board / generation, written - std::chrono::hours(1));
    if (*c.grown) {
      std::ofstream(board / "log/max.log.1", std::ios::app) << c.grown;
      fs::last_write_time(board / "log/max.log.1", written + std::chrono::hours(1));
    }
    const Result r = run_penscore(board.path(), {"Penscore.Ctl"});
    ASSERT_EQ(r.status, 100) << r.out;
    EXPECT_EQ(read_file(board / "stats/Penscore.Dat"), "----Penscores v.020a (beta) Begin----\r\n" +
                                                           std::string(c.totals) +
                                                           "-----Penscores v.020a (beta) End-----")
        << r.out;
    EXPECT_TRUE(
        read_file(board / "stats/Penscore.Pos").starts_with("Penscore log positions, version 6"));
    ASSERT_EQ(run_penscore(board.path(), {"Penscore.Ctl"}).status, 100);
    EXPECT_NE(read_file(board / "stats/Penscore.Dat").find(c.totals), std::string::npos);
  }
}

TEST_F(EndToEndTest, AMovedRestoredOrRespelledBoardCountsNothingTwice) {
  // A log is known by its bytes: whatever its new path, device or inode, it
  // reads on from where the last run stopped.
  const std::string ctl = read_file(path("Penscore.Ctl"));
  auto respelled = [&](const std::string& board, const std::string& max_log) {
    std::string text = ctl;
    text.replace(text.find("logs\\Max.Log"), std::strlen("logs\\Max.Log"), max_log);
    write_file(board + "/Penscore.Ctl", text);
  };
  struct Case {
    const char* what;
    // Moves or respells the board at its first argument; returns where it is now.
    std::function<std::string(const std::string&, const std::string&)> change;
  };
  auto shell = [](const std::string& command) {
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  };
  const Case cases[] = {
      {"cp -a, then back in the old place",
       [&](const std::string& board, const std::string&) {
         shell("cp -a '" + board + "' '" + board + ".2' && rm -rf '" + board + "' && mv '" + board +
               ".2' '" + board + "'");
         return board;
       }},
      {"cp without -a, to another directory",
       [&](const std::string& board, const std::string& elsewhere) {
         shell("cp -r '" + board + "' '" + elsewhere + "'");
         return elsewhere;
       }},
      {"restored from tar",
       [&](const std::string& board, const std::string& elsewhere) {
         shell("tar -C '" + board + "' -cf '" + board + ".tar' . && mkdir -p '" + elsewhere +
               "' && tar -C '" + elsewhere + "' -xf '" + board + ".tar'");
         return elsewhere;
       }},
      {"respelled ./",
       [&](const std::string& board, const std::string&) {
         respelled(board, "./logs/Max.Log");
         return board;
       }},
      {"respelled absolute",
       [&](const std::string& board, const std::string&) {
         respelled(board, board + "/logs/Max.Log");
         return board;
       }},
      {"respelled with slashes",
       [&](const std::string& board, const std::string&) {
         respelled(board, "logs/Max.Log");
         return board;
       }},
      {"a pattern that matches the same file",
       [&](const std::string& board, const std::string&) {
         respelled(board, "logs\\Ma*.Log");
         return board;
       }},
  };
  const std::string caller =
      "+ 17 Dec 01:00:00 MAX  Jane Roe calling\r\n# 17 Dec 01:01:00 MAX  Msg to All, area 2\r\n"
      ": 17 Dec 01:02:00 MAX  End, v3.03 (0)\r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir top;
    const std::string first = top / "bbs";
    copy_sample_board(first);
    ASSERT_EQ(run_penscore(first, {"Penscore.Ctl"}).status, 100);
    const std::string positions = read_file(first + "/stats/Penscore.Pos");
    const std::string board = c.change(first, top / "moved");
    // Nothing new: nothing counted again, and only the record written: the
    // same positions, at the new paths and inodes.
    const std::string bulletin = read_file(board + "/TopTen.Mec");
    Result r = run_penscore(board, {"Penscore.Ctl"});
    ASSERT_EQ(r.status, 100) << r.out;
    EXPECT_EQ(read_file(board + "/stats/Penscore.Dat"), kStoredSample);
    EXPECT_EQ(read_file(board + "/TopTen.Mec"), bulletin);
    auto places = [](const std::string& record) {
      std::istringstream lines(record);
      std::string line, out;
      while (std::getline(lines, line)) out += line.substr(0, line.find(' ', 40)) + "\n";
      return out;
    };
    EXPECT_EQ(places(read_file(board + "/stats/Penscore.Pos")), places(positions));
    EXPECT_EQ(r.out.find("logged on"), std::string::npos) << r.out;
    // A new caller afterwards is counted once, and the record keeps one line a file.
    write_file(board + "/logs/Max.Log", read_file(board + "/logs/Max.Log") + caller);
    r = run_penscore(board, {"Penscore.Ctl"});
    ASSERT_EQ(r.status, 100) << r.out;
    EXPECT_NE(read_file(board + "/stats/Penscore.Dat").find("Jane Roe 16\r\n"), std::string::npos);
    const std::string now = read_file(board + "/stats/Penscore.Pos");
    EXPECT_EQ(std::count(now.begin(), now.end(), '\n'), 5) << now;  // header, 3 logs, end
    EXPECT_EQ(run_penscore(board, {"Penscore.Ctl"}).status, 100);
    EXPECT_NE(read_file(board + "/stats/Penscore.Dat").find("Jane Roe 16\r\n"), std::string::npos);
  }
}

TEST_F(EndToEndTest, MarkReadCountsNothingAndLaterRunsOnlyWhatCame) {
  const std::string before = read_file(path("stats/Penscore.Dat"));
  const Result marked = run({"--mark-read", "Penscore.Ctl"});
  ASSERT_EQ(marked.status, 100) << marked.out;
  EXPECT_EQ(read_file(path("stats/Penscore.Dat")), before);
  EXPECT_FALSE(fs::exists(path("TopTen.Mec")));
  EXPECT_NE(marked.out.find("...every log's end is marked as read; nothing was counted."),
            std::string::npos);
  EXPECT_EQ(marked.out.find("logged on"), std::string::npos);
  // A caller after the mark is counted, and nothing before it.
  write_file(path("logs/Max.Log"), read_file(path("logs/Max.Log")) +
                                       "+ 17 Dec 01:00:00 MAX  Jane Roe calling\r\n"
                                       "# 17 Dec 01:01:00 MAX  Msg to All, area 2\r\n");
  ASSERT_EQ(run().status, 100);
  EXPECT_EQ(read_file(path("stats/Penscore.Dat")),
            "----Penscores v.020a (beta) Begin----\r\nJohn Doe 40\r\nSue Parker 25\r\n"
            "Jane Roe 13\r\n-----Penscores v.020a (beta) End-----");
}

// A Linux board: Max 3.x log with LF line ends, absolute paths everywhere.
TEST_F(EndToEndTest, MaxThreeLogWithAbsolutePaths) {
  TempDir board;
  write_file(board / "log/max.log",
             "\n"
             "+ 16 Dec 21:00:00 MAX  Begin, v3.03 (task=1)\n"
             "+ 16 Dec 21:04:11 MAX  John Doe calling\n"
             "! 16 Dec 21:04:11 MAX  John Doe not in userlist\n"
             "# 16 Dec 21:04:30 MAX  Given 60 min.\n"
             ": 16 Dec 21:04:40 MAX  Msg.area 2\n"
             "# 16 Dec 21:05:00 MAX  Msg to Jane Roe, area 2, #12\n"
             "# 16 Dec 21:06:30 MAX  MsgFrom: John Doe -=> The Phantom\n"
             "# 16 Dec 21:06:30 MAX  Msg to All, area 2, #13\n"
             "# 16 Dec 21:07:00 MAX  Altered msg to All, area 2, #13\n"
             "+ 16 Dec 21:09:59 MAX  John Doe off-line. Calls=1, Len=6, Today=6\n"
             ": 16 Dec 21:10:00 MAX  End, v3.03 (5)\n"
             "+ 16 Dec 21:20:00 MAX  Jane Roe calling\n"
             "# 16 Dec 21:22:05 MAX  QWK msg to All, area 2 #7\n"
             "# 16 Dec 21:22:06 MAX  QWK msg to John Doe, area 2 #8\n"
             "# 16 Dec 21:22:07 MAX  QWK Msg to All, area 2 #9\n"
             ": 16 Dec 21:30:00 MAX  End, v3.03 (0)\n"
             "+ 16 Dec 21:40:00 MAX  New System Operator calling\n"
             "# 16 Dec 21:41:00 MAX  Msg to All, area 2, #13\n"
             ": 16 Dec 21:42:00 MAX  End, v3.03 (0)\n");
  write_file(
      board / "log/bw.log",
      "+ 16 Dec 22:00:00 MAX  Begin, v3.03 (task=2)\n: 16 Dec 22:01:00 MAX  End, v3.03 (0)\n");
  write_file(path("Penscore.Ctl"), "Sysop Sue Op\nSystem Linux Owl\nPenscores " + board / "data" +
                                       "\nMaxLog " + board / "log/max.log" +
                                       "\nBwLog = " + board / "log/bw.log" +
                                       "\nSxLog NONE\nMeccaFile " + board / "top.mec" + "\n");
  std::filesystem::create_directories(board / "data");

  Result r = run();
  EXPECT_EQ(r.status, 100) << r.out;
  EXPECT_EQ(read_file(board / "data/Penscore.Dat"),
            "----Penscores v.020a (beta) Begin----\r\nJohn Doe 2\r\nJane Roe 2\r\n"
            "New System Operator 1\r\n-----Penscores v.020a (beta) End-----");
  const std::string bulletin = read_file(board / "top.mec");
  EXPECT_NE(bulletin.find("[lightgreen]o1.  John Doe (2 messages!)\r\n\r"), std::string::npos);
  EXPECT_NE(bulletin.find("[green]o2.  [gray]Jane Roe (2 messages)\r\n\r"), std::string::npos);
  EXPECT_NE(bulletin.find("[lightcyan]" + std::string(13, ' ') + "Linux Owl\r\n\r"),
            std::string::npos);
  // The BlueWave log, read but holding only Max lines, is named in the window.
  const std::string bw_reading = " Reading \"" + board / "log/bw.log" + "\"...\n";
  EXPECT_NE(r.out.find(bw_reading + "\n   ...no caller lines in this log.\n"), std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("no caller lines"), r.out.rfind("no caller lines"));
  EXPECT_NE(r.out.find(" ■ New System Operator logged on Dec.16\n   ...wrote 1 message.\n"),
            std::string::npos);
}

TEST_F(EndToEndTest, ARestartedNodeEndsItsVisitAndAnotherNodesStartDoesNot) {
  // Each board's log grows by one part before each run; the visit open at
  // the first run's end meets a `Begin,` line in the second.
  const std::string notice = "   ...the BBS started again before this visit ended.\n";
  struct Case {
    const char* what;
    const char* max_log;  // the setting
    const char* log;      // the file it reads
    std::vector<std::string> parts;
    const char* totals;
    const char* second_run;  // in the second run's log, in one piece
    bool ended;
  };
  const Case cases[] = {
      {"a node killed mid-visit: the next caller's messages are the next caller's",
       "log/max??.log",
       "log/max02.log",
       {"+ 16 Dec 21:00:00 MAX  Begin, v3.04a-r2 (task=2)\n"
        "+ 16 Dec 21:04:11 MAX  Ann Lee calling\n"
        "# 16 Dec 21:05:00 MAX  Msg to All, area 2, #12\n",
        "+ 16 Dec 21:30:00 MAX  Begin, v3.04a-r2 (task=2)\n"
        "+ 16 Dec 21:31:00 MAX  Bob Roe calling\n"
        "# 16 Dec 21:32:00 MAX  Msg to All, area 2, #13\n"
        "# 16 Dec 21:33:00 MAX  Msg to Ann Lee, area 2, #14\n"
        "+ 16 Dec 21:39:59 MAX  Bob Roe off-line. Calls=1, Len=8, Today=8\n"
        ": 16 Dec 21:40:00 MAX  End, v3.04a-r2 (0)\n"},
       "Bob Roe 2\r\nAnn Lee 1\r\n",
       " Reading \"log/max02.log\"...\n\n   ...Ann Lee's visit goes on.\n"
       "   ...the BBS started again before this visit ended.\n"
       " ■ Bob Roe logged on Dec.16\n   ...wrote 1 message.\n   ...wrote 2 messages!\n",
       true},
      {"one log for two nodes: the second node's start leaves the first's visit open",
       "log/max.log",
       "log/max.log",
       {"+ 16 Dec 21:00:00 MAX  Begin, v3.04a-r2 (task=1)\n"
        "+ 16 Dec 21:04:11 MAX  Ann Lee calling\n"
        "# 16 Dec 21:05:00 MAX  Msg to All, area 2, #12\n",
        "+ 16 Dec 21:06:00 MAX  Begin, v3.04a-r2 (task=2)\n"
        "# 16 Dec 21:07:00 MAX  Msg to Bob Roe, area 2, #13\n"
        "+ 16 Dec 21:09:59 MAX  Ann Lee off-line. Calls=1, Len=6, Today=6\n"
        ": 16 Dec 21:10:00 MAX  End, v3.04a-r2 (0)\n"},
       "Ann Lee 2\r\n",
       " Reading \"log/max.log\"...\n\n   ...Ann Lee's visit goes on.\n   ...wrote 1 message.\n",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir board;
    lay_out_max_board(board, c.max_log);
    std::string text, out;
    for (const std::string& part : c.parts) {
      write_file(board / c.log, text += part);
      const Result r = run_penscore(board.path(), {"Penscore.Ctl"});
      ASSERT_EQ(r.status, 100) << r.out;
      out = r.out;
    }
    EXPECT_EQ(read_file(board / "stats/Penscore.Dat"), "----Penscores v.020a (beta) Begin----\r\n" +
                                                           std::string(c.totals) +
                                                           "-----Penscores v.020a (beta) End-----");
    EXPECT_NE(out.find(c.second_run), std::string::npos) << out;
    EXPECT_EQ(out.find(notice) != std::string::npos, c.ended);
  }
}

TEST_F(EndToEndTest, ExitLevels) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string ctl;  // empty: the sample's
    int status;
    std::string message;
  };
  const std::string complete =
      "Sysop A\nSystem B\nPenscores stats\nMaxLog logs\\Max.Log\nBwLog logs\\BlueWave.Log\n"
      "SxLog logs\\SXpress.Log\nMeccaFile TopTen.Mec\n";
  const Case cases[] = {
      {"no argument", {}, "", 3, "No .Ctl file specified.  Type \"Penscore ?\" for help.\n"},
      {"question mark", {"?", "more"}, "", 1, "Usage : Penscore [<d:><path><filename.ctl>]\n"},
      {"an unknown option",
       {"Penscore.Ctl", "--markread"},
       "",
       1,
       "Usage : Penscore [<d:><path><filename.ctl>]\n"
       "(unknown option \"--markread\"; see penscore --help)\n"},
      // Below the message of a "can't", a line says why, naming the path as
      // the failed call was given it.
      {"two question marks are a path",
       {"??"},
       "",
       4,
       "Can't open .Ctl file for reading!\n(??: No such file or directory)\n"},
      {"a path of 80 characters",
       {std::string(80, 'p')},
       "",
       4,
       // The screen is 80 columns wide; a log line is as long as its text.
       "Can't open .Ctl file for reading!\n(" + std::string(80, 'p') +
           ": longer than 79 characters)\n"},
      {"no Sysop", {"Penscore.Ctl"}, "System B\n", 10, "No `Sysop' keyword in .Ctl file!\n"},
      {"no MeccaFile",
       {"Penscore.Ctl"},
       complete.substr(0, complete.find("MeccaFile")),
       15,
       "No `MeccaFile' keyword in .Ctl file!\n"},
      {"missing Max log",
       {"Penscore.Ctl"},
       "Sysop A\nSystem B\nPenscores stats\nMaxLog logs\\Nope.Log\nBwLog NONE\nSxLog NONE\n"
       "MeccaFile TopTen.Mec\n",
       5,
       "Can't open Max log \"logs\\Nope.Log\" for reading!\n"
       "(logs/Nope.Log: No such file or directory)\n"},
      {"missing BlueWave log",
       {"Penscore.Ctl"},
       "Sysop A\nSystem B\nPenscores stats\nMaxLog logs\\Max.Log\nBwLog NON\nSxLog NONE\n"
       "MeccaFile TopTen.Mec\n",
       6,
       "Can't open BlueWave log \"NON\" for reading!\n(NON: No such file or directory)\n"},
      {"missing Silver Xpress log",
       {"Penscore.Ctl"},
       "Sysop A\nSystem B\nPenscores stats\nMaxLog logs\\Max.Log\nBwLog NONE\nSxLog logs\n"
       "MeccaFile TopTen.Mec\n",
       7,
       "Can't open Silver Xpress log \"logs\" for reading!\n(logs: Is a directory)\n"},
      {"a pattern that matches no file",
       {"Penscore.Ctl"},
       "Sysop A\nSystem B\nPenscores stats\nMaxLog logs\\Nope*.Log\nBwLog NONE\nSxLog NONE\n"
       "MeccaFile TopTen.Mec\n",
       5,
       "Can't open Max log \"logs\\Nope*.Log\" for reading!\n(logs/Nope*.Log: no file matches)\n"},
      // A directory that is not there is a log that cannot be opened.
      {"a Max log in a missing directory",
       {"Penscore.Ctl"},
       "Sysop A\nSystem B\nPenscores stats\nMaxLog nosuchdir\\max.log\nBwLog NONE\nSxLog NONE\n"
       "MeccaFile TopTen.Mec\n",
       5,
       "Can't open Max log \"nosuchdir\\max.log\" for reading!\n"
       "(nosuchdir/max.log: No such file or directory)\n"},
      {"a BlueWave log under a file",
       {"Penscore.Ctl"},
       "Sysop A\nSystem B\nPenscores stats\nMaxLog logs\\Max.Log\nBwLog logs\\Max.Log\\bw.log\n"
       "SxLog NONE\nMeccaFile TopTen.Mec\n",
       6,
       "Can't open BlueWave log \"logs\\Max.Log\\bw.log\" for reading!\n"
       "(logs/Max.Log/bw.log: Not a directory)\n"},
      {"a Silver Xpress pattern in a missing directory",
       {"Penscore.Ctl"},
       "Sysop A\nSystem B\nPenscores stats\nMaxLog logs\\Max.Log\nBwLog NONE\nSxLog "
       "nowhere/sx*.log\n"
       "MeccaFile TopTen.Mec\n",
       7,
       "Can't open Silver Xpress log \"nowhere/sx*.log\" for reading!\n"
       "(nowhere: No such file or directory)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.ctl.empty()) write_ctl(c.ctl);
    const std::string before = read_file(path("stats/Penscore.Dat"));
    Result r = run(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_TRUE(r.out.ends_with(c.message)) << r.out;
    EXPECT_EQ(read_file(path("stats/Penscore.Dat")), before);
  }
}

TEST_F(EndToEndTest, ALogDirectoryThatCannotBeListedIsAFailedRead) {
  // The log opens, but its generations cannot be looked for: counting it
  // could count a generation twice, so the run ends with 8 and changes nothing.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
  fs::copy_file(PENSCORE_BINARY, path("penscore"));
  ASSERT_EQ(chmod(dir_.path().c_str(), 0777), 0);
  ASSERT_EQ(chmod(path("logs").c_str(), 0311), 0);  // searchable, not listable
  const std::string before = read_file(path("stats/Penscore.Dat"));
  Launch other;
  other.uid = 65534;
  other.program = path("penscore");
  const Result r = run_penscore(dir_.path(), {"Penscore.Ctl"}, {}, other);
  EXPECT_EQ(r.status, 8) << r.out;
  EXPECT_TRUE(r.out.ends_with("Can't read \"logs\" (Permission denied)!\n")) << r.out;
  EXPECT_EQ(read_file(path("stats/Penscore.Dat")), before);
}

TEST_F(EndToEndTest, AReaderThatGoesAwayChangesNoLevel) {
  // `penscore ... | head -1`, or a closed log pipe: the run still completes.
  Launch launch;
  launch.reader_gone = true;
  const Result r = run_penscore(dir_.path(), {"Penscore.Ctl"}, {}, launch);
  EXPECT_EQ(r.status, 100);
  EXPECT_EQ(read_file(path("stats/Penscore.Dat")), kStoredSample);
}

// "git commit " and the twelve lower-case hexadecimal digits of a commit.
bool is_commit_name(std::string_view text) {
  constexpr std::string_view kCommit = "git commit ";
  return text.starts_with(kCommit) && text.size() == kCommit.size() + 12 &&
         std::all_of(text.begin() + kCommit.size(), text.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

TEST_F(EndToEndTest, VersionAndHelpGoToStandardOutputWithoutTheScreen) {
  const std::string before = read_file(path("stats/Penscore.Dat"));
  Result r = run({"--version", "Penscore.Ctl"});
  EXPECT_EQ(r.status, 0);
  const std::string before_what = "penscore " PENSCORE_VERSION " (built from ";
  ASSERT_TRUE(r.out.starts_with(before_what) && r.out.ends_with(")\n")) << r.out;
  std::string what = r.out.substr(before_what.size(), r.out.size() - before_what.size() - 2);
  if (what.ends_with(" with local changes")) what.resize(what.size() - 19);
  EXPECT_TRUE(is_commit_name(what) || what == "a source tree without git history") << r.out;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--help"}, {"-h"}, {"Penscore.Ctl", "--help"}}) {
    SCOPED_TRACE(args[0]);
    r = run(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out.starts_with("Usage: penscore [--mark-read] [--wait SECONDS] CONTROL-FILE\n"))
        << r.out;
    for (const char* names : {"--version", "-h, --help", "'?'", "--mark-read", "--show",
                              "--list-bulletins", "  100 ", "   17 ", "   20 "})
      EXPECT_NE(r.out.find(names), std::string::npos) << names;
    EXPECT_EQ(r.out.find("\x1b"), std::string::npos);
  }
  EXPECT_EQ(read_file(path("stats/Penscore.Dat")), before);
}

// Two builds of different commits never answer --version alike: what the
// build names, worked out by the script each build runs.
TEST(Version, NamesTheCommitABuildIsMadeFrom) {
  TempDir repo;
  auto built_from = [&] {
    const std::string header = repo / "build_info.h";
    const std::string command = "cmake -DSOURCE_DIR='" + repo / "src" + "' -DBUILD_INFO_HEADER='" +
                                header + "' -P '" PENSCORE_SOURCE_DIR "/cmake/build_info.cmake'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    const std::string text = read_file(header);
    const size_t at = text.find("PENSCORE_BUILT_FROM \"") + 21;
    return text.substr(at, text.find('"', at) - at);
  };
  auto git = [&](const std::string& args) {
    const std::string command = "git -C '" + repo / "src" + "' -c user.name=T -c user.email=t@t " +
                                args + " >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
  };
  fs::create_directories(repo / "src");
  write_file(repo / "src/a.txt", "one\n");
  EXPECT_EQ(built_from(), "a source tree without git history");
  git("init -q");
  git("add a.txt");
  git("commit -q -m one");
  const std::string first = built_from();
  EXPECT_TRUE(is_commit_name(first)) << first;
  write_file(repo / "src/a.txt", "two\n");
  EXPECT_EQ(built_from(), first + " with local changes");
  git("commit -q -a -m two");
  const std::string second = built_from();
  EXPECT_TRUE(is_commit_name(second)) << second;
  EXPECT_NE(second, first);
}

TEST_F(EndToEndTest, AFileNamedTwiceIsReadOnce) {
  // A hard link that the pattern also matches is the same file: one reading.
  ASSERT_EQ(link(path("logs/Max.Log").c_str(), path("logs/MaxB.Log").c_str()), 0);
  write_ctl(
      "Sysop A\nSystem B\nPenscores stats\nMaxLog logs\\Max*.Log\nBwLog NONE\nSxLog NONE\n"
      "MeccaFile top.mec\nExclude Dave Miller\n");
  const Result r = run();
  ASSERT_EQ(r.status, 100) << r.out;
  EXPECT_NE(r.out.find("...the same file as \"logs\\Max.Log\": read once."), std::string::npos)
      << r.out;
  EXPECT_NE(read_file(path("stats/Penscore.Dat")).find("John Doe 43\r\n"), std::string::npos)
      << read_file(path("stats/Penscore.Dat"));
}

TEST_F(EndToEndTest, APathThatEndsInABlankIsSaid) {
  // The blank is part of the value, as control files rely on; the run says so.
  write_ctl(
      "Sysop A\nSystem B\nPenscores stats\nMaxLog logs\\Max.Log\nBwLog NONE\nSxLog NONE\n"
      "MeccaFile top.mec \n");
  const Result r = run();
  ASSERT_EQ(r.status, 100) << r.out;
  EXPECT_NE(r.out.find("   ...the MeccaFile path ends in a blank or tab: \"top.mec \".\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("   ...wrote \"top.mec \"."), std::string::npos) << r.out;
  EXPECT_TRUE(fs::exists(path("top.mec ")));
}

TEST_F(EndToEndTest, AnOptionAfterTheControlFileIsHonoured) {
  // --mark-read after the control file counts nothing, as it does before it.
  const std::string before = read_file(path("stats/Penscore.Dat"));
  const Result r = run({"Penscore.Ctl", "--mark-read"});
  ASSERT_EQ(r.status, 100) << r.out;
  EXPECT_EQ(read_file(path("stats/Penscore.Dat")), before);
  EXPECT_NE(r.out.find("nothing was counted"), std::string::npos);
}

TEST_F(EndToEndTest, AnAnswerThatFailsSaysWhyOnStandardErrorAlone) {
  // A script keeps standard output for the answer: every error, those of the
  // argument check before it too, is its message and reason on standard error.
  const std::string long_path = dir_.path() + "/" + std::string(80, 'x') + "/Penscore.Ctl";
  const std::string usage = "penscore: Usage : Penscore [<d:><path><filename.ctl>]\n";
  struct Case {
    const char* what;
    std::string command;  // after the program; `flock stats` before it where given
    int status;
    std::string err;
    bool locked = false;
    bool as_another_user = false;
  };
  const Case cases[] = {
      {"an unknown option", "--list-bulletins --markread Penscore.Ctl", 1,
       usage + "unknown option \"--markread\"; see penscore --help\n"},
      {"a question mark", "--show '?'", 1, usage},
      {"a bad --wait", "--show --wait 99999 Penscore.Ctl", 1,
       usage + "bad --wait \"99999\": seconds from 0 to 86400; see penscore --help\n"},
      {"no control file", "--show", 3,
       "penscore: No .Ctl file specified.  Type \"Penscore ?\" for help.\n"},
      {"a control file's path of 80 characters", "--list-bulletins " + long_path, 4,
       "penscore: Can't open .Ctl file for reading!\n" + long_path +
           ": longer than 79 characters\n"},
      {"a missing control file", "--show Nope.Ctl month", 4,
       "penscore: Can't open .Ctl file for reading!\nNope.Ctl: No such file or directory\n"},
      {"an unreadable control file", "--list-bulletins Locked.Ctl", 4,
       "penscore: Can't open .Ctl file for reading!\nLocked.Ctl: Permission denied\n", false, true},
      {"a commit cut short", "--show Penscore.Ctl", 8,
       "penscore: Can't read \"stats\\Penscore.Dat\" (a run was stopped while putting its files "
       "in place; run penscore first)!\n"},
      {"a missing keyword", "--show NoSysop.Ctl", 10,
       "penscore: No `Sysop' keyword in .Ctl file!\n"},
      {"a bad TopList line", "--list-bulletins BadList.Ctl", 17,
       "penscore: Bad `TopList' line in .Ctl file: \"TopList week 10 w.mec\" (unknown period)!\n"},
      {"a data directory held", "--show --wait 0 Penscore.Ctl", 21,
       "penscore: Can't use \"stats\": another run holds it!\nwaited 0 s\n", true},
  };
  const std::string ctl = read_file(path("Penscore.Ctl"));
  write_file(path("Locked.Ctl"), ctl);
  ASSERT_EQ(chmod(path("Locked.Ctl").c_str(), 0), 0);
  write_file(path("NoSysop.Ctl"), "System B\n");
  write_file(path("BadList.Ctl"), ctl + "TopList week 10 w.mec\n");
  // Another user may not reach the build tree: it runs a copy from the board.
  fs::copy_file(PENSCORE_BINARY, path("penscore"));
  ASSERT_EQ(chmod(dir_.path().c_str(), 0777), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.status == 8) write_file(path("stats/Penscore.Cmt"), "Penscore commit record\n");
    fs::remove(path("err"));
    Launch shell;
    shell.program = "/bin/sh";
    if (c.as_another_user && geteuid() == 0) shell.uid = 65534;
    const std::string line =
        (c.locked ? "flock stats " : "") + std::string("./penscore ") + c.command + " 2>err";
    const Result r = run_penscore(dir_.path(), {"-c", line}, {}, shell);
    fs::remove(path("stats/Penscore.Cmt"));
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(read_file(path("err")), c.err);
  }
}

TEST_F(EndToEndTest, FilesThatCannotBeWrittenOrReadKeepTheOldTotals) {
  struct Case {
    const char* what;
    const char* penscores;
    const char* mecca;
    const char* make_directory;  // a directory standing where a file must go
    int status;
    const char* message;
  };
  const Case cases[] = {
      {"data directory missing", "nowhere", "TopTen.Mec", nullptr, 20,
       "Can't write to \"nowhere\\Penscore.Dat\"!\n"
       "(nowhere/Penscore.Dat: No such file or directory)\n"},
      {"data file is a directory", "stats2", "TopTen.Mec", "stats2/Penscore.Dat", 8,
       "Can't read \"stats2\\Penscore.Dat\" (Is a directory)!\n"},
      {"bulletin path is a directory", "stats", "misc", "misc", 20,
       "Can't write to \"misc\"!\n(misc: Is a directory)\n"},
      {"bulletin directory missing", "stats", "nowhere\\TopTen.Mec", nullptr, 20,
       "Can't write to \"nowhere\\TopTen.Mec\"!\n(nowhere/TopTen.Mec: No such file or "
       "directory)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.make_directory) fs::create_directories(path(c.make_directory));
    write_ctl(std::string("Sysop A\nSystem B\nPenscores ") + c.penscores +
              "\nMaxLog logs\\Max.Log\nBwLog NONE\nSxLog NONE\nMeccaFile " + c.mecca + "\n");
    const std::string before = read_file(path("stats/Penscore.Dat"));
    Result r = run();
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    EXPECT_EQ(read_file(path("stats/Penscore.Dat")), before);
    EXPECT_FALSE(temp_files_left());
  }
}

// Two stories of a year on a board, with real files: a stray Ctrl-Z in the
// log, before and after the record stands at it; and the switch from the
// shared log to node logs mid-month. Every message once.
TEST(Stories, ACtrlZAndTheSwitchToNodeLogsLoseNothing) {
  TempDir board;
  copy_sample_board(board.path());
  auto visit = [](const std::string& writer) {
    const std::string at = " 16 Dec 23:30:00 MAX  ";
    return "+" + at + writer + " calling\r\n#" + at + "Msg to All, area 2, #1\r\n:" + at +
           "End, v3.03 (0)\r\n";
  };
  auto append = [&](const std::string& file, const std::string& text) {
    std::ofstream(board / file, std::ios::binary | std::ios::app) << text;
  };
  auto total_of = [&](const std::string& writer) {
    const std::string dat = read_file(board / "stats/Penscore.Dat");
    const size_t at = dat.find("\r\n" + writer + " ");
    return at == std::string::npos ? 0 : std::atoi(dat.c_str() + at + writer.size() + 3);
  };
  ASSERT_EQ(run_penscore(board.path(), {"Penscore.Ctl"}).status, 100);
  // A damaged line's Ctrl-Z with visits after it, then one at the end.
  append("logs/Max.Log", "\x1A" + visit("Gus Hale") + "\x1A\x1A");
  ASSERT_EQ(run_penscore(board.path(), {"Penscore.Ctl"}).status, 100);
  EXPECT_EQ(total_of("Gus Hale"), 1);
  append("logs/Max.Log", visit("Gus Hale"));
  ASSERT_EQ(run_penscore(board.path(), {"Penscore.Ctl"}).status, 100);
  EXPECT_EQ(total_of("Gus Hale"), 2);
  // Mid-month the nodes get logs of their own; the shared log gained a visit
  // since the last run.
  append("logs/Max.Log", visit("Ivy Kay"));
  std::string ctl = read_file(board / "Penscore.Ctl");
  ctl.replace(ctl.find("logs\\Max.Log"), 12, "logs/max??.log");
  write_file(board / "Penscore.Ctl", ctl);
  write_file(board / "logs/max01.log", visit("Kim Low"));
  const Result r = run_penscore(board.path(), {"Penscore.Ctl"});
  ASSERT_EQ(r.status, 100) << r.out;
  EXPECT_NE(r.out.find("...read on \"logs\\Max.Log\": the control file no longer names it."),
            std::string::npos)
      << r.out;
  EXPECT_EQ(total_of("Ivy Kay"), 1);
  EXPECT_EQ(total_of("Kim Low"), 1);
  EXPECT_EQ(total_of("Gus Hale"), 2);
  ASSERT_EQ(run_penscore(board.path(), {"Penscore.Ctl"}).status, 100);
  EXPECT_EQ(total_of("Ivy Kay"), 1);
}

// The shared log copied to a node's name and left beside it: its tail is
// counted in the copy, once.
TEST(Stories, ASharedLogCopiedToANodesNameCountsOnce) {
  TempDir board;
  copy_sample_board(board.path());
  ASSERT_EQ(run_penscore(board.path(), {"Penscore.Ctl"}).status, 100);
  const std::string at = " 16 Dec 23:30:00 MAX  ";
  std::ofstream(board / "logs/Max.Log", std::ios::binary | std::ios::app)
      << "+" + at + "Ivy Kay calling\r\n#" + at + "Msg to All, area 2, #1\r\n:" + at +
             "End, v3.03 (0)\r\n";
  fs::copy_file(board / "logs/Max.Log", board / "logs/max02.log");
  std::string ctl = read_file(board / "Penscore.Ctl");
  ctl.replace(ctl.find("logs\\Max.Log"), 12, "logs/max??.log");
  write_file(board / "Penscore.Ctl", ctl);
  const Result r = run_penscore(board.path(), {"Penscore.Ctl"});
  ASSERT_EQ(r.status, 100) << r.out;
  const std::string dat = read_file(board / "stats/Penscore.Dat");
  EXPECT_NE(dat.find("\r\nIvy Kay 1\r\n"), std::string::npos) << dat << r.out;
}

// An older build beside a newer one's files says which is which, and
// changes nothing.
TEST_F(EndToEndTest, AStoredFileOfANewerVersionNamesTheBuildAsOlder) {
  ASSERT_EQ(run().status, 100);
  for (const char* file : {"stats/Penscore.Pos", "stats/Penscore.Day"}) {
    SCOPED_TRACE(file);
    const std::string text = read_file(path(file));
    const size_t version = text.find(", version ") + 10;
    write_file(path(file), text.substr(0, version) + "9" + text.substr(text.find('\r')));
    const std::string before = read_file(path("stats/Penscore.Dat"));
    const Result r = run();
    EXPECT_EQ(r.status, 8);
    EXPECT_NE(r.out.find("Can't read \"stats\\" + fs::path(file).filename().string() +
                         "\" (written by a newer Penscore: install that version or a later "
                         "one)!"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(read_file(path("stats/Penscore.Dat")), before);
    write_file(path(file), text);
  }
}

// ---- Period lists --------------------------------------------------------------

// A board whose Max log gains a month of visits at a time, read at each
// month's end, over fourteen months; every period's list is then known.
class PeriodListTest : public ::testing::Test {
 protected:
  struct Message {
    Day day;
    std::string writer;
  };

  void SetUp() override {
    fs::create_directories(dir_ / "stats");
    write_file(dir_ / "Penscore.Ctl",
               "Sysop A\nSystem The Night Owl BBS\nPenscores stats\nMaxLog max.log\n"
               "BwLog NONE\nSxLog NONE\nMeccaFile top.mec\n"
               "TopList month 10 month.mec\nTopList lastmonth 3 lastmonth.mec\n"
               "TopList year 10 year.mec\nTopList lastyear 10 lastyear.mec\n"
               "TopList 30days 10 days30.mec\nTopList 1days 10 today.mec\n"
               "TopList all 10 all.mec\n");
  }
  // Appends visits from `first` to `last` to the log, a day apart, each a
  // writer's messages; some run past midnight.
  void visits(Day first, Day last) {
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    static const char* const writers[] = {"Ann Lee", "Bob Roe", "Cy Dee", "Mary Ann van Dyke"};
    auto on = [&](Day day) {
      const CalendarDate d = calendar_date(day);
      char text[8];
      std::snprintf(text, sizeof text, "%2d %s", d.day, months[d.month - 1]);
      return std::string(text);
    };
    std::string log;
    for (Day day = first; day <= last; ++day, ++seed_) {
      const std::string writer = writers[seed_ * 7 % 4];
      log += "+ " + on(day) + " 23:50:00 MAX  " + writer + " calling\n";
      for (unsigned m = 0; m < 1 + seed_ * 5 % 4; ++m) {
        const Day at = (m == 2 && day < last) ? day + 1 : day;  // after midnight
        log += "# " + on(at) + " 23:55:00 MAX  Msg to All, area 2, #12\n";
        written_.push_back({at, writer});
      }
      log += ": " + on(day) + " 23:59:00 MAX  End, v3.03 (0)\n";
    }
    write_file(dir_ / "max.log", read_file(dir_ / "max.log") + log);
  }
  Result run_on(Day day, std::vector<std::string> args = {"Penscore.Ctl"}) {
    return run_penscore(dir_.path(), args, on_date(date_text(day)));
  }
  // The list that `--show` must print for days `first` to `last`.
  std::string expected(Day first, Day last, size_t places) const {
    std::map<std::string, int> sums;
    for (const Message& m : written_)
      if (m.day >= first && m.day <= last) ++sums[m.writer];
    std::vector<std::pair<int, std::string>> order;
    for (const auto& [writer, n] : sums) order.push_back({-n, writer});
    std::sort(order.begin(), order.end());
    // Equal counts share a place; a tie on the last place shown is kept whole.
    std::string out;
    size_t place = 0;
    for (size_t i = 0; i < order.size(); ++i) {
      const bool tied = i > 0 && order[i].first == order[i - 1].first;
      if (!tied && i >= places) break;
      if (!tied) place = i + 1;
      out += std::to_string(place) + "\t" + std::to_string(-order[i].first) + "\t" +
             order[i].second + "\n";
    }
    return out;
  }
  // The places of a period bulletin, as --show prints them.
  std::string places_of(const std::string& bulletin) {
    std::string out, text = read_file(dir_ / bulletin);
    for (size_t at = 0; (at = text.find("[green]", at)) != std::string::npos;) {
      const size_t name = text.find("[gray]", at) + 6, end = text.find(" (", name);
      const int place = std::atoi(text.c_str() + at + 7);
      const int count = std::atoi(text.c_str() + end + 2);
      out += std::to_string(place) + "\t" + std::to_string(count) + "\t" +
             text.substr(name, end - name) + "\n";
      at = end;
    }
    return out;
  }
  TempDir dir_;
  unsigned seed_ = 1;
  std::vector<Message> written_;
};

TEST_F(PeriodListTest, FourteenMonthsGiveEveryPeriodsListInShowAndInItsBulletin) {
  // Read at each month's end from December 2025 to January 2027.
  Day month = day_number(2025, 12, 1);
  while (month < day_number(2027, 2, 1)) {
    const Day next = day_number(calendar_date(month).year + (calendar_date(month).month == 12),
                                calendar_date(month).month % 12 + 1, 1);
    visits(month, next - 1);
    ASSERT_EQ(run_on(next - 1).status, 100);
    month = next;
  }
  const Day today = day_number(2027, 2, 10);
  visits(month, today);
  ASSERT_EQ(run_on(today).status, 100);

  struct Case {
    const char* period;
    Day first, last;
    const char* bulletin;
    const char* label;
  };
  const Case cases[] = {
      {"month", day_number(2027, 2, 1), today + 1, "month.mec", "February 2027"},
      {"lastmonth", day_number(2027, 1, 1), day_number(2027, 1, 31), "lastmonth.mec",
       "January 2027"},
      {"year", day_number(2027, 1, 1), today + 1, "year.mec", "2027"},
      {"lastyear", day_number(2026, 1, 1), day_number(2026, 12, 31), "lastyear.mec", "2026"},
      {"30days", today - 29, today + 1, "days30.mec", "The last 30 days"},
      {"1days", today, today + 1, "today.mec", "Today"},
      {"all", day_number(2000, 1, 1), today + 1, "all.mec", "All time"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.period);
    const size_t places = std::string(c.period) == "lastmonth" ? 3 : 10;
    const std::string list = expected(c.first, c.last, places);
    const Result shown =
        run_on(today, {"--show", "Penscore.Ctl", c.period, std::to_string(places)});
    EXPECT_EQ(shown.status, 0);
    EXPECT_EQ(shown.out, list);
    EXPECT_EQ(places_of(c.bulletin), list);
    EXPECT_NE(read_file(dir_ / c.bulletin).find("[lightcyan]" + std::string(c.label) + "\r\n\r"),
              std::string::npos);
  }
  // Defaults: all, ten places; a count of one.
  EXPECT_EQ(run_on(today, {"--show", "Penscore.Ctl"}).out,
            expected(day_number(2000, 1, 1), today, 10));
  EXPECT_EQ(run_on(today, {"--show", "Penscore.Ctl", "YEAR", "1"}).out,
            expected(day_number(2027, 1, 1), today + 1, 1));

  // The first day of a new month with nothing new: the month is empty and
  // named, last month holds February, and only the bulletins that changed
  // are written.
  const std::string totals = read_file(dir_ / "stats/Penscore.Dat");
  const Day march = day_number(2027, 3, 1);
  const Result r = run_on(march);
  ASSERT_EQ(r.status, 100) << r.out;
  EXPECT_EQ(run_on(march, {"--show", "Penscore.Ctl", "month"}).out, "");
  EXPECT_EQ(run_on(march, {"--show", "Penscore.Ctl", "lastmonth", "99"}).out,
            expected(day_number(2027, 2, 1), day_number(2027, 2, 28), 99));
  EXPECT_NE(
      read_file(dir_ / "month.mec")
          .find("[lightcyan]March 2027\r\n\r            [gray]No messages in this period.\r\n\r"),
      std::string::npos);
  EXPECT_EQ(read_file(dir_ / "stats/Penscore.Dat"), totals);
  EXPECT_NE(r.out.find("wrote \"month.mec\""), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("wrote \"all.mec\""), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("wrote \"top.mec\""), std::string::npos) << r.out;
}

TEST_F(PeriodListTest, AllTimeShowsEveryWriterTiedOnTheLastPlaceShown) {
  write_file(dir_ / "Penscore.Ctl",
             "Sysop A\nSystem The Night Owl BBS\nPenscores stats\nMaxLog max.log\n"
             "BwLog NONE\nSxLog NONE\nMeccaFile top.mec\nTopList all 2 all.mec\n");
  write_file(dir_ / "stats/Penscore.Dat",
             "----Penscores v.020a (beta) Begin----\r\nCy Dee 7\r\nAnn Lee 5\r\nBob Roe 5\r\n"
             "Dee Fox 5\r\nEve Gray 2\r\n-----Penscores v.020a (beta) End-----");
  write_file(dir_ / "max.log", "");
  const Day today = day_number(2026, 12, 17);
  ASSERT_EQ(run_on(today).status, 100);
  // In the table's order, ties as they stand there.
  const std::string list = "1\t7\tCy Dee\n2\t5\tAnn Lee\n2\t5\tBob Roe\n2\t5\tDee Fox\n";
  EXPECT_EQ(places_of("all.mec"), list);
  EXPECT_EQ(run_on(today, {"--show", "Penscore.Ctl", "all", "2"}).out, list);
}

TEST_F(PeriodListTest, ShowRefusesBadArgumentsAndAHalfDoneCommit) {
  visits(day_number(2026, 12, 1), day_number(2026, 12, 16));
  const Day today = day_number(2026, 12, 17);
  ASSERT_EQ(run_on(today).status, 100);
  const std::string days = read_file(dir_ / "stats/Penscore.Day");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--show", "Penscore.Ctl", "weekly"},
        {"--show", "Penscore.Ctl", "month", "0"},
        {"--show", "Penscore.Ctl", "month", "ten"},
        {"--show", "Penscore.Ctl", "month", "5", "extra"},
        {"--list-bulletins", "Penscore.Ctl", "extra"}}) {
    const Result r = run_on(today, args);
    EXPECT_EQ(r.status, 1) << args.back();
    EXPECT_EQ(r.out, "") << args.back();
  }
  // What is wrong, and where to look: two lines on standard error.
  auto shell = [&](const std::string& command) {
    const std::string line = "cd '" + dir_.path() + "' && " +
                             shell_assignments(on_date(date_text(today))) + command +
                             " 2>err; echo $? >status";
    EXPECT_EQ(std::system(line.c_str()), 0);
    return std::make_pair(std::atoi(read_file(dir_ / "status").c_str()), read_file(dir_ / "err"));
  };
  const std::string penscore = "'" PENSCORE_BINARY "'";
  EXPECT_EQ(shell(penscore + " --show Penscore.Ctl month 5 extra"),
            std::make_pair(1, std::string("penscore: an argument too many: \"extra\"\n"
                                          "see penscore --help\n")));
  EXPECT_EQ(
      shell(penscore + " --show Penscore.Ctl weekly"),
      std::make_pair(1, std::string("penscore: bad period \"weekly\"\nsee penscore --help\n")));
  // An answer that cannot be written is no success.
  const std::string full = "penscore: can't write to standard output (No space left on device)\n";
  for (const char* answer :
       {" --show Penscore.Ctl month >/dev/full", " --list-bulletins Penscore.Ctl >/dev/full",
        " --help >/dev/full", " --version >/dev/full"}) {
    SCOPED_TRACE(answer);
    EXPECT_EQ(shell(penscore + answer), std::make_pair(8, full));
  }
  // A count past the writers shows them all; files missing are empty lists.
  EXPECT_EQ(run_on(today, {"--show", "Penscore.Ctl", "month", "123456789012"}).out,
            expected(day_number(2026, 12, 1), today + 1, 99));
  fs::remove(dir_ / "stats/Penscore.Day");
  EXPECT_EQ(run_on(today, {"--show", "Penscore.Ctl", "month"}).out, "");
  write_file(dir_ / "stats/Penscore.Day", days);
  // A commit record left by a run stopped while putting its files in place.
  write_file(dir_ / "stats/Penscore.Cmt", "Penscore commit record\n");
  const Result r = run_on(today, {"--show", "Penscore.Ctl", "all"});
  EXPECT_EQ(r.status, 8);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(fs::exists(dir_ / "stats/Penscore.Cmt"));
  // A damaged day store ends every run with 8 and changes nothing.
  fs::remove(dir_ / "stats/Penscore.Cmt");
  write_file(dir_ / "stats/Penscore.Day", days.substr(0, days.size() - 5));
  visits(day_number(2026, 12, 17), day_number(2026, 12, 17));
  const std::string totals = read_file(dir_ / "stats/Penscore.Dat");
  EXPECT_EQ(run_on(today).status, 8);
  EXPECT_FALSE(temp_files_left(dir_.path()));
  EXPECT_EQ(run_on(today, {"--show", "Penscore.Ctl", "month"}).status, 8);
  EXPECT_EQ(read_file(dir_ / "stats/Penscore.Dat"), totals);
  EXPECT_EQ(run_on(today, {"--list-bulletins", "Penscore.Ctl"}).out,
            "month.mec\nlastmonth.mec\nyear.mec\nlastyear.mec\ndays30.mec\ntoday.mec\nall.mec\n");
}

// A message's year follows the run's date and the log file's own: its
// last line was written then, whatever the clock says now.
TEST(Dates, AClockSetBackOrANodeADayAheadKeepsEachMessageInItsYear) {
  struct Case {
    const char* what;
    std::string line_date;   // the message's own, "20 Nov"
    std::string written;     // when the log was last written, by the machine's clock then
    std::string run_at;      // the run, on the machine's clock now
    std::string shown_on;    // a later day, on which --show looks
    std::string in, not_in;  // the periods that list it, and one that must not
  };
  const Case cases[] = {
      {"the clock set back three days", "20 Nov", "2026-11-20 21:00:00", "2026-11-18 04:30:00",
       "2026-11-21", "month", "lastyear"},
      {"a node a few minutes ahead on 31 December", "01 Jan", "2026-12-31 23:50:00",
       "2026-12-31 23:59:30", "2027-01-02", "year", "lastyear"},
      {"a December log read in January", "30 Dec", "2026-12-30 22:00:00", "2027-01-02 04:30:00",
       "2027-01-02", "lastyear", "year"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir board;
    write_file(board / "Penscore.Ctl",
               "Sysop A\nSystem B\nPenscores stats\nMaxLog max.log\nBwLog NONE\nSxLog NONE\n"
               "MeccaFile top.mec\n");
    const std::string at = " " + c.line_date + " 21:00:00 MAX  ";
    write_file(board / "max.log", "+" + at + "Ann Lee calling\n#" + at +
                                      "Msg to All, area 2, #1\n:" + at + "End, v3.03 (0)\n");
    fs::create_directories(board / "stats");
    struct tm local {};
    ASSERT_TRUE(strptime(c.written.c_str(), "%Y-%m-%d %H:%M:%S", &local));
    local.tm_isdst = -1;
    const timespec times[2] = {{mktime(&local), 0}, {mktime(&local), 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (board / "max.log").c_str(), times, 0), 0);
    ASSERT_EQ(run_penscore(board.path(), {"Penscore.Ctl"}, clock_at(c.run_at)).status, 100);
    for (const std::string& period : {c.in, c.not_in}) {
      const Result r =
          run_penscore(board.path(), {"--show", "Penscore.Ctl", period}, on_date(c.shown_on));
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.out, period == c.in ? "1\t1\tAnn Lee\n" : "") << period;
    }
  }
}

// "penscore-nightly: <YYYY-MM-DD HH:MM:SS>" and the rest of the line.
bool is_nightly_header(const std::string& line) {
  const std::string prefix = "penscore-nightly: ", shape = "0000-00-00 00:00:00";
  if (!line.starts_with(prefix) || line.size() < prefix.size() + shape.size()) return false;
  for (size_t i = 0; i < shape.size(); ++i) {
    const char c = line[prefix.size() + i];
    if (shape[i] == '0' ? !std::isdigit(static_cast<unsigned char>(c)) : c != shape[i])
      return false;
  }
  return true;
}

// The nightly job on the sample board: its exit status for each way out,
// and its log, between the dated header and the closing line.
TEST(Nightly, EndsWithAStatusAWrapperCanTestAndSaysItInItsLog) {
  struct Case {
    const char* what;
    std::string arguments;  // after penscore-nightly
    int status;
    std::string closing;  // the log's last line, after "penscore-nightly: level <status>: "
    std::string compiled;
    std::string also;            // a line of Penscore's or the usage, passed through
    bool followed_gone = false;  // the Max log read last night is gone, another in its place
  };
  const std::string mecca = " ./mecca ./TopTen.Mec";
  const std::string all = "<./TopTen.Mec>\n<./TopYear.Mec>\n<./TopAll.Mec>\n";
  const Case cases[] = {
      {"everything compiled", "Penscore.Ctl" + mecca, 100,
       "compiled ./TopTen.Mec ./TopYear.Mec ./TopAll.Mec", all, ""},
      {"no compiler", "Penscore.Ctl", 100, "no compiler given; nothing was compiled", "", ""},
      {"the bulletin's compile fails", "Penscore.Ctl false ./TopTen.Mec", 2,
       "the totals are stored, but 'false ./TopTen.Mec' failed: callers see the old bulletin", "",
       ""},
      {"a period bulletin's compile fails", "Penscore.Ctl ./mecca --fail-on=./TopYear.Mec x", 2,
       "the totals are stored, but compiling ./TopYear.Mec failed; compiled x ./TopAll.Mec",
       "<--fail-on=./TopYear.Mec><x>\n<--fail-on=./TopYear.Mec><./TopYear.Mec>\n"
       "<--fail-on=./TopYear.Mec><./TopAll.Mec>\n",
       ""},
      // Each path and argument is taken whole, never split at its blanks.
      {"a bulletin and an argument with blanks",
       "Blanks.Ctl ./mecca '--title=Top Ten' ./TopTen.Mec", 100,
       "compiled ./TopTen.Mec ./Top Year.Mec ./TopAll.Mec",
       "<--title=Top Ten><./TopTen.Mec>\n<--title=Top Ten><./Top Year.Mec>\n"
       "<--title=Top Ten><./TopAll.Mec>\n",
       ""},
      {"no control file", "", 64, "a usage error; nothing was run", "",
       "usage: penscore-nightly [--wait SECONDS] CONTROL-FILE [COMPILER ARGUMENT...]"},
      {"--wait without its seconds", "--wait", 64, "a usage error; nothing was run", "", ""},
      {"an unknown option", "--wiat 5 Penscore.Ctl" + mecca, 64, "a usage error; nothing was run",
       "", ""},
      {"a missing control file", "Nope.Ctl" + mecca, 4,
       "the period bulletins could not be listed; nothing was run", "",
       "Nope.Ctl: No such file or directory"},
      {"a bad --wait", "--wait soon Penscore.Ctl" + mecca, 1,
       "the period bulletins could not be listed; nothing was run", "",
       "bad --wait \"soon\": seconds from 0 to 86400; see penscore --help"},
      {"a missing keyword", "NoSysop.Ctl" + mecca, 10,
       "the period bulletins could not be listed; nothing was run", "",
       "penscore: No `Sysop' keyword in .Ctl file!"},
      {"a log that cannot be opened", "NoLog.Ctl" + mecca, 5,
       "penscore ended with level 5; nothing was compiled", "",
       "(logs/Nope.Log: No such file or directory)"},
      {"the data directory held", "--wait 0 Locked.Ctl" + mecca, 21,
       "penscore ended with level 21; nothing was compiled", "", "(waited 0 s)"},
      {"no penscore beside it", "Penscore.Ctl" + mecca, 127, "penscore not found; nothing was run",
       "", ""},
      {"stopped by SIGTERM", "Penscore.Ctl sh -c 'kill -TERM $PPID' mecca ./TopTen.Mec", 143,
       "stopped by SIGTERM; compiled nothing", "", ""},
      {"lines lost with a file followed", "Penscore.Ctl" + mecca, 100,
       "compiled ./TopTen.Mec ./TopYear.Mec ./TopAll.Mec; lines were lost: see above", all,
       "   ...the file read to byte 2002 at the last run is gone; what it gained since is not "
       "counted.",
       true},
  };
  // The wrapper beside the built program, as an install has it, and alone.
  const std::string wrapper = std::string(PENSCORE_SOURCE_DIR) + "/packaging/penscore-nightly";
  TempDir bin, alone, decoy;
  fs::create_symlink(PENSCORE_BINARY, bin / "penscore");
  fs::create_symlink(wrapper, bin / "penscore-nightly");
  fs::create_symlink(wrapper, alone / "penscore-nightly");
  // A penscore first on PATH, which the wrapper must never run.
  write_file(decoy / "penscore", "#!/bin/sh\necho decoy ran\nexit 99\n");
  fs::permissions(decoy / "penscore", fs::perms::owner_all);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir board;
    copy_sample_board(board.path());
    const std::string ctl = read_file(board / "Penscore.Ctl");
    write_file(board / "NoSysop.Ctl", "System B\n");
    std::string no_log = ctl;
    no_log.replace(no_log.find("Max.Log"), 7, "Nope.Log");
    write_file(board / "NoLog.Ctl", no_log);
    write_file(board / "Locked.Ctl", ctl);
    std::string blanks = ctl;
    blanks.replace(blanks.find("./TopYear.Mec"), 13, "./Top Year.Mec");
    write_file(board / "Blanks.Ctl", blanks);
    // Notes what it compiled, each argument in <>; fails on the bulletin
    // named by --fail-on=.
    write_file(board / "mecca",
               "#!/bin/sh\nprintf '<%s>' \"$@\" >>compiled.txt\necho >>compiled.txt\n"
               "case $1 in --fail-on=\"$2\") exit 1 ;; esac\n");
    fs::permissions(board / "mecca", fs::perms::owner_all);
    if (c.followed_gone) {
      ASSERT_EQ(run_penscore(board.path(), {"Penscore.Ctl"}).status, 100);
      write_file(board / "logs/Max.Log", "+ 17 Dec 21:00:00 MAX  Ann Lee calling\n");
    }
    const std::string nightly = (c.status == 127 ? alone : bin) / "penscore-nightly";
    const std::string lock = c.status == 21 ? "flock stats " : "";
    Launch shell;
    shell.program = "/bin/sh";
    const Result r = run_penscore(
        board.path(), {"-c", "exec " + lock + "sh '" + nightly + "' " + c.arguments + " 2>&1"},
        {{"PATH", decoy.path() + ":/usr/bin:/bin"}}, shell);
    EXPECT_EQ(r.status, c.status) << r.out;
    EXPECT_TRUE(is_nightly_header(r.out.substr(0, r.out.find('\n')))) << r.out;
    EXPECT_EQ(r.out.find("decoy"), std::string::npos) << r.out;
    // Which program it runs, whenever it runs one; and why not, when none is there.
    const Result version = run_penscore(board.path(), {"--version"});
    const std::string running = "penscore-nightly: running " + bin / "penscore" + " (" +
                                version.out.substr(0, version.out.size() - 1) + ")\n";
    if (c.status == 127) {
      EXPECT_NE(r.out.find("\npenscore-nightly: no penscore in " + alone.path() + "\n"),
                std::string::npos)
          << r.out;
    } else if (c.status != 64) {
      EXPECT_NE(r.out.find("\n" + running), std::string::npos) << r.out;
      EXPECT_EQ(r.out.find(running), r.out.find('\n') + 1) << "the second line\n" << r.out;
    }
    EXPECT_TRUE(r.out.ends_with("\npenscore-nightly: level " + std::to_string(c.status) + ": " +
                                c.closing + "\n"))
        << r.out;
    if (!c.also.empty()) {
      EXPECT_NE(r.out.find("\n" + c.also + "\n"), std::string::npos) << r.out;
    }
    const std::string compiled =
        fs::exists(board / "compiled.txt") ? read_file(board / "compiled.txt") : "";
    EXPECT_EQ(compiled, c.compiled);
  }
}

TEST(Nightly, HelpListsTheExitStatuses) {
  Launch shell;
  shell.program = "/bin/sh";
  TempDir dir;
  const Result r = run_penscore(
      dir.path(), {std::string(PENSCORE_SOURCE_DIR) + "/packaging/penscore-nightly", "--help"}, {},
      shell);
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.out.starts_with("usage: penscore-nightly [--wait SECONDS] CONTROL-FILE")) << r.out;
  for (const char* status :
       {"\n  100 ", "\n  2 ", "\n  64 ", "\n  1 to 21 ", "\n  126, 127 ", "\n  128+N "})
    EXPECT_NE(r.out.find(status), std::string::npos) << status;
}

}  // namespace
