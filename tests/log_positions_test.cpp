// Every log line is counted once: the position record, and runs on logs that
// grow, are rotated, lose their record or their totals between runs.
#include "log_positions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "log_dialects.h"
#include "log_files.h"
#include "memory_disk.h"
#include "presenters.h"
#include "run_control.h"
#include "run_penscore.h"
#include "test_support.h"

namespace {

// ---- The record's text -----------------------------------------------------------

TEST(LogPositions, TextRoundTrips) {
  PositionRecord record;
  LogPosition plain;
  plain.path = "logs\\Max.Log";
  plain.examined_to = 2002;
  plain.resume_at = 1990;
  plain.head = 0x0123456789ABCDEFull;
  plain.tail = 42;
  plain.visit.open = true;
  plain.visit.calling_form = true;
  plain.visit.overlap_shown = true;
  plain.visit.counted = 3;
  plain.visit.tallied = 4;
  std::strcpy(plain.visit.writer, "Mary Ann van Dyke");
  plain.visit.task = 2;
  plain.visit.last_begin = 15;
  LogPosition odd;
  odd.path = "/var/max/log dir/100%\t\xE9.log";
  odd.examined_to = odd.resume_at = UINT64_MAX;
  odd.visit.last_begin = 0;
  // A gzip generation, and a generation that shares the log's path.
  LogPosition packed;
  packed.path = "logs\\Max.Log.2.gz";
  packed.live = false;
  packed.seal = {123456, 0xDEADBEEF, UINT32_MAX};
  LogPosition generation = plain;
  generation.live = false;
  record.add(plain);
  record.add(odd);
  record.add(packed);
  record.add(generation);
  const std::string text = positions_text(record);
  PositionRecord back;
  std::string damage;
  ASSERT_TRUE(parse_positions(text, back, damage)) << damage;
  ASSERT_EQ(back.entries().size(), 4u);
  EXPECT_EQ(back.entries()[2].seal, packed.seal);
  EXPECT_FALSE(back.entries()[3].live);
  EXPECT_EQ(positions_text(back), text);
  const LogPosition* found = back.find("/var/max/log dir/100%\t\xE9.log");
  ASSERT_NE(found, nullptr);
  EXPECT_FALSE(found->visit.open);
  EXPECT_EQ(found->visit.last_begin, 0);
  EXPECT_EQ(found->examined_to, UINT64_MAX);
  const OpenVisit& visit = back.find("logs\\Max.Log")->visit;
  EXPECT_STREQ(visit.writer, "Mary Ann van Dyke");
  EXPECT_EQ(visit.task, 2);
  EXPECT_EQ(visit.last_begin, 15);
}

TEST(LogPositions, DamageIsRefused) {
  // A damaged record would make its logs look new and count them twice.
  const std::string header = "Penscore log positions, version 2\n";
  const std::string good = "10 10 00 00 00 - a.log\n";
  // The lines of the version written now, under other headers.
  PositionRecord one;
  LogPosition a_log;
  a_log.path = "a.log";
  one.add(a_log);
  const std::string current = positions_text(one);
  const std::string current_lines = current.substr(current.find('\n') + 1);
  struct Case {
    const char* what;
    std::string text;
    bool accepted;
  };
  const Case cases[] = {
      {"as written", header + good + "end\n", true},
      {"CR LF as stored", "Penscore log positions, version 2\r\n10 10 00 00 00 - a.log\r\nend\r\n",
       true},
      {"no positions", header + "end\n", true},
      {"the first version has no end line", "Penscore log positions, version 1\n" + good, true},
      {"empty", "", false},
      {"a changed header", "Penscore log positions, version 3\n" + good + "end\n", false},
      {"the version written now", current, true},
      {"a version to come", "Penscore log positions, version 7\n" + current_lines, false},
      {"the last version's header", "Penscore log positions, version 4\n" + current_lines, false},
      {"another program's header", "Penscore totals, version 5\n" + current_lines, false},
      {"the header in capitals", "PENSCORE LOG POSITIONS, VERSION 5\n" + current_lines, false},
      {"the header with a blank after it", "Penscore log positions, version 5 \n" + current_lines,
       false},
      {"a kind of file unknown", "Penscore log positions, version 5\n1 1 00 00 00 old - a\nend\n",
       false},
      {"a gzip seal of no size",
       "Penscore log positions, version 5\n1 1 00 00 00 gz:0:0000ABCD:1 - a\nend\n", false},
      {"a gzip seal's CRC cut short",
       "Penscore log positions, version 5\n1 1 00 00 00 gz:9:ABCD:1 - a\nend\n", false},
      {"a gzip length past 32 bits",
       "Penscore log positions, version 5\n1 1 00 00 00 gz:9:0000ABCD:4294967296 - a\nend\n",
       false},
      {"a gzip seal", "Penscore log positions, version 5\n1 1 00 00 00 gz:9:0000ABCD:1 - a\nend\n",
       true},
      {"no header", current_lines, false},
      {"cut: no end line", header + good, false},
      {"cut inside a line", header + "10 10 00", false},
      {"a line before the header", good + header + good + "end\n", false},
      {"a line after the end line", header + good + "end\n" + good, false},
      {"an empty line between", header + "\n" + good + "end\n", false},
      {"eight words", header + "1 2 3 4 5 - a b\nend\n", false},
      {"resume_at past examined_to", header + "1 2 00 00 00 - a.log\nend\n", false},
      {"a number that wraps", header + "18446744073709551616 1 00 00 00 - a.log\nend\n", false},
      {"a visit of no known form", header + "1 1 00 00 00 x0:1:1:Ann%20Lee a.log\nend\n", false},
      {"a broken escape", header + "1 1 00 00 00 c0:1:1:%2 a.log\nend\n", false},
      {"not hexadecimal", header + "1 1 0G 00 00 - a.log\nend\n", false},
      {"an open visit without a writer", header + "1 1 00 00 00 c0:1:1: a.log\nend\n", false},
      // A writer's total must load back from Penscore.Dat under its name.
      {"a writer of three words", header + "1 1 00 00 00 c0:1:1:Ann%20de%20Lee a.log\nend\n", true},
      {"a writer whose first name is empty", header + "1 1 00 00 00 c0:1:1:%20Lee a.log\nend\n",
       true},
      {"a writer of one word", header + "1 1 00 00 00 c0:1:1:Ann a.log\nend\n", false},
      {"a writer of one word with a control byte",
       header + "1 1 00 00 00 c0:1:1:Ann%7F20Lee a.log\nend\n", false},
      {"a writer with a line feed", header + "1 1 00 00 00 c0:1:1:Ann%0A%20Lee a.log\nend\n",
       false},
      {"a visit with the tasks of its Begin lines",
       header + "1 1 00 00 00 c0t1b2:1:1:Ann%20Lee a.log\nend\n", true},
      {"no visit after a Begin line of task 0", header + "1 1 00 00 00 -b0 a.log\nend\n", true},
      {"a task without digits", header + "1 1 00 00 00 c0t:1:1:Ann%20Lee a.log\nend\n", false},
      {"a task with a leading zero", header + "1 1 00 00 00 -b01 a.log\nend\n", false},
      {"a task of six digits", header + "1 1 00 00 00 -b123456 a.log\nend\n", false},
      {"the tasks in the other order", header + "1 1 00 00 00 c0b2t1:1:1:Ann%20Lee a.log\nend\n",
       false},
      {"a visit's task with no visit", header + "1 1 00 00 00 -t1 a.log\nend\n", false},
      {"two lines for one file", header + good + good + "end\n", false},
      {"a damaged line in the first version",
       "Penscore log positions, version 1\n" + good + "junk\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PositionRecord record;
    std::string damage;
    EXPECT_EQ(parse_positions(c.text, record, damage), c.accepted) << damage;
    EXPECT_EQ(damage.empty(), c.accepted);
  }
}

// A record of a later version is no damage: the build that reads it is old.
TEST(LogPositions, ANewerRecordIsNamedAsNewer) {
  const std::string newer = "written by a newer Penscore: install that version or a later one";
  const std::string none = "not a position record: line 1";
  const std::pair<const char*, std::string> cases[] = {
      {"Penscore log positions, version 7", newer}, {"Penscore log positions, version 12", newer},
      {"Penscore log positions, version 0", none},  {"Penscore log positions, version 06", none},
      {"Penscore log positions, version 6a", none}, {"Penscore log positions, version ", none},
      {"Penscore day positions, version 6", none},
  };
  for (const auto& [header, damage] : cases) {
    PositionRecord record;
    std::string said;
    EXPECT_FALSE(parse_positions(std::string(header) + "\nend\n", record, said)) << header;
    EXPECT_EQ(said, damage) << header;
  }
}

TEST(LogPositions, AnEarlierVersionGivesItsGenerationsAsTextsSeen) {
  // A log, its newest generation kept beside it, and a plain generation
  // with a position of its own.
  const std::string text =
      "Penscore log positions, version 4\n"
      "300 290 0A 0B 0C 120:0D:0E:max.log-20261217 - log/max.log\n"
      "80 80 01 02 03 - - log/max.log.1\n"
      "end\n";
  PositionRecord record;
  std::string damage;
  ASSERT_TRUE(parse_positions(text, record, damage)) << damage;
  EXPECT_EQ(record.earlier_version_written_at, 0);
  ASSERT_EQ(record.entries().size(), 3u);
  EXPECT_TRUE(record.entries()[0].live);
  EXPECT_FALSE(record.entries()[1].live);
  const LogPosition& kept = record.entries()[2];
  EXPECT_EQ(kept.path, "log/max.log-20261217");
  EXPECT_FALSE(kept.live);
  EXPECT_EQ(kept.examined_to, 120u);
  EXPECT_EQ(kept.resume_at, 120u);
  EXPECT_EQ(kept.head, 0x0Du);
  EXPECT_EQ(kept.tail, 0x0Eu);
  PositionRecord current;
  ASSERT_TRUE(parse_positions(positions_text(record), current, damage)) << damage;
  EXPECT_EQ(current.earlier_version_written_at, -1);
}

// ---- Runs of the whole program on a board in memory --------------------------------

// Runs once more on `disk`, whose logs have nothing new: true when the run
// succeeds and puts no file in place.
bool a_run_with_nothing_new_writes_nothing(MemoryDisk& disk, Day today = day_number(2026, 12, 17)) {
  const size_t committed = disk.committed.size();
  return run_on(disk, today) == kSuccess && disk.committed.size() == committed;
}

// Runs once more on `disk`, whose logs have nothing new but may stand at
// other paths or inodes: true when the run succeeds and puts no file in
// place but the position record.
bool a_run_with_nothing_new_writes_only_the_record(MemoryDisk& disk,
                                                   Day today = day_number(2026, 12, 17)) {
  const size_t committed = disk.committed.size();
  if (run_on(disk, today) != kSuccess) return false;
  for (size_t i = committed; i < disk.committed.size(); ++i)
    if (disk.committed[i] != "stats/Penscore.Pos") return false;
  return true;
}

// The messages that Penscore.Day holds, by date and writer.
using DayTotals = std::map<std::pair<std::string, std::string>, int>;
DayTotals day_totals_of(const MemoryDisk& disk) {
  DayTotals days;
  if (!disk.has("stats/Penscore.Day")) return days;
  std::istringstream lines(disk.get("stats/Penscore.Day"));
  std::string line;
  std::getline(lines, line);  // the begin line
  while (std::getline(lines, line) && line != "end\r") {
    const size_t blank = line.rfind(' ');
    days[{line.substr(0, 10), line.substr(11, blank - 11)}] += std::atoi(line.c_str() + blank + 1);
  }
  return days;
}

DayTotals plus(DayTotals a, const DayTotals& b) {
  for (const auto& [key, messages] : b) a[key] += messages;
  return a;
}

// A random board: three logs of visits by a few dozen writers, in every form
// the scanners know, some exclusions, and totals from earlier nights.
struct Board {
  std::string control, data_file, max, bluewave, silver_xpress;
};

std::string max_name(std::mt19937& random, bool long_names) {
  static const char* const first[] = {"Ann", "Bob", "Cy", "Dee", "Eve", "Mary-Ann", "O'Neil"};
  static const char* const last[] = {"Lee", "Roe", "Doe", "van", "Dyke", "Jr."};
  std::string name = std::string(first[random() % 7]) + " " + last[random() % 6];
  if (long_names && random() % 3 == 0) name += std::string(" ") + last[random() % 6];
  return name;
}

// One of thousands of names, so that a crowded board passes the 200 writers
// that were once the limit.
std::string crowd_name(std::mt19937& random) {
  auto word = [&] {
    return std::string{char('A' + random() % 26), char('a' + random() % 26),
                       char('a' + random() % 26)};
  };
  return word() + " " + word();
}

// "16 Dec" or " 6 Dec", as a log line dates itself.
std::string log_date(std::mt19937& random, Day day) {
  static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const CalendarDate d = calendar_date(day);
  char text[8];
  std::snprintf(text, sizeof text, random() % 2 ? "%2d %s" : "%02d %s", d.day, months[d.month - 1]);
  return text;
}

// Visits dated from `first` to `last`, in order; a visit may run past midnight.
Board random_board(std::mt19937& random, Day first, Day last) {
  auto chance = [&](int percent) { return int(random() % 100) < percent; };
  const bool crowded = chance(15);
  const char* eol = chance(50) ? "\r\n" : "\n";
  Board b;
  b.control =
      "Sysop A\nSystem B\nPenscores stats\nMaxLog max.log\nBwLog bw.log\nSxLog sx.log\n"
      "MeccaFile top.mec\n";
  if (chance(50)) b.control += "Exclude " + max_name(random, false) + "\n";
  if (chance(50)) b.control += "TopList month 10 month.mec\nTopList 45days 5 stats\\45.mec\n";
  if (chance(60)) {
    b.data_file = "----Penscores v.020a (beta) Begin----\r\nOld Timer 40\r\n";
    if (chance(50)) b.data_file += "Ann Lee 7\r\n";
    b.data_file += "-----Penscores v.020a (beta) End-----";
  }
  if (crowded) {
    b.data_file = "----Penscores v.020a (beta) Begin----\r\n";
    for (int i = int(random() % 260); i > 0; --i)
      b.data_file += crowd_name(random) + " " + std::to_string(1 + random() % 40000) + "\r\n";
    b.data_file += "-----Penscores v.020a (beta) End-----";
  }
  const int visits = crowded ? 300 + int(random() % 200) : 5 + int(random() % 40);
  for (int v = 0; v < visits; ++v) {
    Day day = first + Day(int64_t(last - first) * v / visits);
    // Now and then a message after midnight, still inside the visit.
    auto message_day = [&] {
      if (day < last && chance(10)) ++day;
      return log_date(random, day);
    };
    const bool max3 = chance(50);
    const std::string name = crowded ? crowd_name(random) : max_name(random, max3);
    const std::string at = "+ " + log_date(random, day) + " 21:04:11 MAX  ";
    // Now and then stray Ctrl-Z bytes between lines or inside one, which a
    // log drops.
    if (chance(5)) b.max += std::string(1 + random() % 3, '\x1A');
    b.max += at + name + (max3 ? " calling" : " calling (U#=7)") + eol;
    for (int m = int(random() % 4); m > 0; --m) {
      const std::string on = message_day();
      switch (random() % 5) {
        case 0:
          b.max += "# " + on + " 21:05:00 MAX  MsgFrom: " + name + " -=> Nemo" + eol;
          [[fallthrough]];
        case 1:
          b.max += "# " + on + " 21:05:00 MAX  Msg to All, area 2, #12" +
                   (chance(5) ? "\x1A" : "") + eol;
          break;
        case 2:
          b.max += "# " + on + " 21:05:00 MAX  QWK msg to All, area 2 #7" + eol;
          break;
        case 3:
          b.max += "  " + on + " 21:05:30 MAX  MsgFr Bob Roe, netmail" + eol;
          break;
        default:
          b.max += "# " + on + " 21:05:00 MAX  Read 12 messages" + eol;
      }
    }
    if (!chance(10)) b.max += std::string(": 16 Dec 21:10:00 MAX  End, v3.03 (0)") + eol;

    const std::string door_name = crowded ? crowd_name(random) : max_name(random, false);
    b.bluewave += "= 17 Jan 22:00:00 BWAX " + door_name + " entered BlueWave" + eol;
    for (int m = int(random() % 3); m > 0; --m)
      b.bluewave += "  " + message_day() + " 22:01:00 BWAX NEW message to All" + eol;
    if (!chance(10)) b.bluewave += "  17 Jan 22:02:00 BWAX " + door_name + " leaving" + eol;
    if (chance(5)) b.bluewave += "\x1A";

    std::string upper = door_name;
    for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
    b.silver_xpress += "+ 18 Feb 23:00:00 SXPRESS ON " + upper + " @ node 1" + eol;
    for (int m = int(random() % 3); m > 0; --m)
      b.silver_xpress += "  " + message_day() + " 23:01:00 SXP  NEW MSG to ALL" + eol;
    if (!chance(10)) b.silver_xpress += std::string("  18 Feb 23:03:00 SXP  END of session") + eol;
  }
  return b;
}

// The disk of a board whose logs are `max`, `bluewave` and `silver_xpress`.
void lay_out(MemoryDisk& disk, const Board& b, const std::string& max, const std::string& bluewave,
             const std::string& silver_xpress) {
  disk.put(kControl, b.control);
  if (!b.data_file.empty() && !disk.has("stats/Penscore.Dat"))
    disk.put("stats/Penscore.Dat", b.data_file);
  disk.put("max.log", max);
  disk.put("bw.log", bluewave);
  disk.put("sx.log", silver_xpress);
}

// An offset just after a random line end of `log` (0 and the whole log too).
size_t random_line_end(std::mt19937& random, const std::string& log) {
  std::vector<size_t> ends = {0};
  for (size_t at = log.find('\n'); at != std::string::npos; at = log.find('\n', at + 1))
    ends.push_back(at + 1);
  return ends[random() % ends.size()];
}

Totals minus(const Totals& a, const Totals& b) {
  Totals out;
  for (const auto& [name, total] : a)
    if (const int rest = total - (b.count(name) ? b.at(name) : 0)) out[name] = rest;
  return out;
}

const char* const names_of_logs[] = {"max.log", "bw.log", "sx.log"};

// How the logs get from their first part to their whole between two runs.
enum class Between {
  kGrow,
  kRenameToDotOne,    // logrotate's default
  kCopyTruncate,      // logrotate's copytruncate
  kPositionsDeleted,  // then every log is read again from its start
  kTotalsDeleted,     // then only the rest is counted
  kMoved,             // the board copied elsewhere: every file a new inode
  kRespelled,         // the logs moved into a directory and the settings respelled
  kRestored,          // restored onto a fresh disk: inode numbers handed out anew,
                      // each log getting one the record holds for another
  kStylesChange,      // rotated in one logrotate style, a run, then in another
  kDropped,           // the Max setting no longer names the log: read on once
};

// The logrotate styles a board's sysop may switch between, as they leave a
// log's files: renamed or copied and truncated, numbered or dated,
// compressed at once, at the next rotation, or never.
struct MemoryStyle {
  const char* name;
  bool copytruncate, dated, compress, delay;
};
const MemoryStyle kMemoryStyles[] = {
    {"plain", false, false, false, false},
    {"compress", false, false, true, false},
    {"compress, delaycompress", false, false, true, true},
    {"dateext", false, true, false, false},
    {"dateext, compress", false, true, true, false},
    {"copytruncate", true, false, false, false},
};
constexpr unsigned kStylePairs = std::size(kMemoryStyles) * std::size(kMemoryStyles);

// `disk.files[path]` as gzip writes it: a new file, the plain one gone.
void compress_file(MemoryDisk& disk, const std::string& path) {
  if (!disk.has(path)) return;
  disk.put(path + ".gz", gzipped(disk.get(path)));
  disk.files.erase(path);
  disk.identities.erase(path);
}

// Turns `log` over as logrotate would in `style`, its `rotation`th time.
void rotate_log(MemoryDisk& disk, const std::string& log, const MemoryStyle& style, int rotation) {
  std::string newest = log + "-2026120" + std::to_string(rotation);
  if (!style.dated) {
    for (int n = 9; n >= 1; --n)
      for (const char* packed : {"", ".gz"})
        if (disk.has(log + "." + std::to_string(n) + packed))
          disk.rename(log + "." + std::to_string(n) + packed,
                      log + "." + std::to_string(n + 1) + packed);
    newest = log + ".1";
  }
  if (style.copytruncate) {
    disk.put(newest, disk.get(log));
    disk.files[log].clear();
  } else {
    disk.rename(log, newest);
    disk.put(log, "");
  }
  // delaycompress: what the last rotation left plain is packed now.
  if (style.compress && style.delay) {
    compress_file(disk, log + ".2");
    for (int day = 1; day < rotation; ++day)
      compress_file(disk, log + "-2026120" + std::to_string(day));
  }
  if (style.compress && !style.delay) compress_file(disk, newest);
}

// Runs a board on the first parts of its logs, then on the whole logs after
// `between`, and checks the totals against one run over the whole logs.
// Each message is dated by its line: the runs are on two dates, some weeks
// apart, and the messages lie within the year before the later one, so that
// Penscore.Day must hold what one run over the whole logs would.
void check_board(unsigned seed, Between between) {
  std::mt19937 random(seed);
  const Day first_run = day_number(2026, 1, 1) + Day(random() % 1500);
  const Day later_run = first_run + Day(random() % 60);
  const Board b = random_board(random, later_run - 360, first_run);
  MemoryDisk whole;
  lay_out(whole, b, b.max, b.bluewave, b.silver_xpress);
  ASSERT_EQ(run_on(whole, later_run), kSuccess);
  const Totals once = totals_of(whole);
  DayTotals days_expected = day_totals_of(whole);

  const std::string* logs[] = {&b.max, &b.bluewave, &b.silver_xpress};
  size_t cut[3];
  for (int i = 0; i < 3; ++i) {
    cut[i] = random_line_end(random, *logs[i]);
    // A first part that ends in Ctrl-Z bytes ends its text there: the next
    // run reads on past them.
    while (cut[i] < logs[i]->size() && (*logs[i])[cut[i]] == '\x1A') ++cut[i];
  }
  MemoryDisk disk;
  lay_out(disk, b, b.max.substr(0, cut[0]), b.bluewave.substr(0, cut[1]),
          b.silver_xpress.substr(0, cut[2]));
  ASSERT_EQ(run_on(disk, first_run), kSuccess);
  const Totals first = totals_of(disk);

  Totals expected = once;
  switch (between) {
    case Between::kGrow:
      break;
    case Between::kRenameToDotOne:
    case Between::kCopyTruncate: {
      // Part of the rest was written before the rotation (into what is now
      // "<log>.1"), the rest after it (into the new log).
      const char* names[] = {"max.log", "bw.log", "sx.log"};
      size_t split[3];
      for (int i = 0; i < 3; ++i) {
        const std::string log = names[i], old = log + ".1";
        split[i] = cut[i] + random_line_end(random, logs[i]->substr(cut[i]));
        if (between == Between::kRenameToDotOne) disk.rename(log, old);
        disk.put(old, logs[i]->substr(0, split[i]));
        if (between == Between::kRenameToDotOne) disk.files.erase(log);
        disk.put(log, logs[i]->substr(split[i]));
      }
      if (between == Between::kRenameToDotOne) {
        // A node that holds the renamed log open writes its visit on there:
        // a visit open at the end of "<log>.1" stays in it, and the new log
        // starts with none.
        MemoryDisk before, after;
        lay_out(before, b, b.max.substr(0, split[0]), b.bluewave.substr(0, split[1]),
                b.silver_xpress.substr(0, split[2]));
        Board fresh = b;
        fresh.data_file.clear();
        lay_out(after, fresh, b.max.substr(split[0]), b.bluewave.substr(split[1]),
                b.silver_xpress.substr(split[2]));
        EXPECT_EQ(run_on(before, later_run), kSuccess);
        EXPECT_EQ(run_on(after, later_run), kSuccess);
        expected = totals_of(before);
        for (const auto& [name, total] : totals_of(after)) expected[name] += total;
        days_expected = plus(day_totals_of(before), day_totals_of(after));
      }
      break;
    }
    case Between::kStylesChange: {
      // Two rotations, a run between them: the first in one style, the
      // second in another. A rename starts a new file, so a visit open
      // there ends with it; a copy and truncate goes on in the same stream.
      const MemoryStyle* styles[] = {
          &kMemoryStyles[(seed / 10) % std::size(kMemoryStyles)],
          &kMemoryStyles[(seed / 10 / std::size(kMemoryStyles)) % std::size(kMemoryStyles)]};
      SCOPED_TRACE(std::string(styles[0]->name) + ", then " + styles[1]->name);
      size_t split[3][2];
      std::vector<std::string> streams[3];
      for (int i = 0; i < 3; ++i) {
        split[i][0] = cut[i] + random_line_end(random, logs[i]->substr(cut[i]));
        split[i][1] = split[i][0] + random_line_end(random, logs[i]->substr(split[i][0]));
        size_t stream_start = 0;
        for (int r = 0; r < 2; ++r)
          if (!styles[r]->copytruncate) {
            streams[i].push_back(logs[i]->substr(stream_start, split[i][r] - stream_start));
            stream_start = split[i][r];
          }
        streams[i].push_back(logs[i]->substr(stream_start));
      }
      for (int r = 0; r < 2; ++r) {
        for (int i = 0; i < 3; ++i) {
          const size_t from = r == 0 ? cut[i] : split[i][0];
          disk.files[names_of_logs[i]] += logs[i]->substr(from, split[i][r] - from);
          rotate_log(disk, names_of_logs[i], *styles[r], r + 1);
        }
        if (r == 0) {
          ASSERT_EQ(run_on(disk, later_run), kSuccess);
        }
      }
      for (int i = 0; i < 3; ++i) disk.files[names_of_logs[i]] += logs[i]->substr(split[i][1]);
      // What one run over each stream alone counts, added up.
      expected.clear();
      days_expected.clear();
      for (size_t n = 0; n < 3; ++n) {
        MemoryDisk alone;
        Board fresh = b;
        if (n > 0) fresh.data_file.clear();
        auto stream = [&](int i) { return n < streams[i].size() ? streams[i][n] : std::string(); };
        lay_out(alone, fresh, stream(0), stream(1), stream(2));
        ASSERT_EQ(run_on(alone, later_run), kSuccess);
        for (const auto& [name, total] : totals_of(alone)) expected[name] += total;
        days_expected = plus(days_expected, day_totals_of(alone));
      }
      break;
    }
    case Between::kPositionsDeleted: {
      // Every log is read again from its start, onto the first run's totals.
      disk.files.erase("stats/Penscore.Pos");
      MemoryDisk initial;
      if (!b.data_file.empty()) initial.put("stats/Penscore.Dat", b.data_file);
      expected = first;
      for (const auto& [name, total] : minus(once, totals_of(initial))) expected[name] += total;
      days_expected = plus(day_totals_of(disk), days_expected);
      break;
    }
    case Between::kTotalsDeleted:
      // Only the rest is counted.
      disk.files.erase("stats/Penscore.Dat");
      expected = minus(once, first);
      break;
    case Between::kRestored: {
      // Each log takes the identity the record holds for another log.
      std::vector<uint64_t> taken;
      for (const char* log : {"max.log", "bw.log", "sx.log"}) {
        DosFile file;
        ASSERT_EQ(disk.open_read(file, log), 0);
        taken.push_back(file.identity);
      }
      const int shift = 1 + int(random() % 2);
      for (int i = 0; i < 3; ++i) disk.identities[names_of_logs[i]] = taken[(i + shift) % 3];
      EXPECT_TRUE(a_run_with_nothing_new_writes_only_the_record(disk, first_run));
      break;
    }
    case Between::kMoved:
      disk.identities.clear();
      EXPECT_TRUE(a_run_with_nothing_new_writes_only_the_record(disk, first_run));
      break;
    case Between::kDropped: {
      // Node logs from now on: a new one, empty, and the shared log no
      // longer named, whose rest is read on once.
      std::string control = b.control;
      control.replace(control.find("max.log"), 7, "max??.log");
      disk.put(kControl, control);
      disk.put("max01.log", "");
      break;
    }
    case Between::kRespelled: {
      std::string control = b.control;
      for (const char* log : {"max.log", "bw.log", "sx.log"}) {
        control.replace(control.find(log), std::strlen(log), std::string("logs\\") + log);
        disk.rename(log, std::string("logs/") + log);
      }
      disk.put(kControl, control);
      EXPECT_TRUE(a_run_with_nothing_new_writes_only_the_record(disk, first_run));
      break;
    }
  }
  const std::string dir = between == Between::kRespelled ? "logs/" : "";
  if (between != Between::kRenameToDotOne && between != Between::kCopyTruncate &&
      between != Between::kStylesChange) {
    disk.put(dir + "max.log", b.max);
    disk.put(dir + "bw.log", b.bluewave);
    disk.put(dir + "sx.log", b.silver_xpress);
  }
  ASSERT_EQ(run_on(disk, later_run), kSuccess);
  EXPECT_EQ(totals_of(disk), expected);
  EXPECT_EQ(day_totals_of(disk), days_expected);
  // The same days give the same period bulletins.
  if (days_expected == day_totals_of(whole) && whole.has("month.mec")) {
    EXPECT_EQ(disk.get("month.mec"), whole.get("month.mec"));
    EXPECT_EQ(disk.get("stats/45.mec"), whole.get("stats/45.mec"));
  }
  EXPECT_TRUE(a_run_with_nothing_new_writes_nothing(disk, later_run));
  // The record reads back: no path twice, nothing the next run would refuse.
  PositionRecord back;
  std::string damage;
  EXPECT_TRUE(parse_positions(disk.get("stats/Penscore.Pos"), back, damage)) << damage;
}

TEST(CountedOnce, RandomBoardsGrowRotateMoveAndLoseTheirRecords) {
  // PENSCORE_PROPERTY_BOARDS raises the number of boards for a long run.
  const char* setting = std::getenv("PENSCORE_PROPERTY_BOARDS");
  // 900 boards meet each of the ten variations ninety times, in seconds,
  // and every pair of rotation styles at least twice.
  const unsigned boards = setting ? unsigned(std::atoi(setting)) : 900;
  const char* const variations[] = {
      "grow",  "rename to .1", "copytruncate", "positions deleted", "totals deleted",
      "moved", "respelled",    "restored",     "styles change",     "dropped"};
  constexpr unsigned kVariations = std::size(variations);
  static_assert(900 / kVariations >= 2 * kStylePairs);
  for (unsigned seed = 1; seed <= boards; ++seed) {
    const Between between = Between(seed % kVariations);
    SCOPED_TRACE("seed " + std::to_string(seed) + ", " + variations[seed % kVariations]);
    check_board(seed, between);
    if (HasFatalFailure()) return;
  }
  std::cout << "property test: " << boards << " boards, each of the " << kVariations
            << " variations " << boards / kVariations << " times, "
            << std::min(boards / kVariations, kStylePairs) << " of the " << kStylePairs
            << " pairs of rotation styles\n";
}

// Copytruncate while the log was empty: the log's position (0 bytes) holds
// in any file, so the copy beside it tells the log's past from a copy made
// before the truncation, or from one an older record may have read.
TEST(CountedOnce, ACopyOfAnEmptyLogIsReadWhenItIsTheLogsPast) {
  const std::string control =
      "Sysop A\nSystem B\nPenscores stats\nMaxLog max.log\nBwLog NONE\nSxLog NONE\n"
      "MeccaFile top.mec\n";
  auto visit = [](const std::string& name, int messages) {
    std::string text = "+ 16 Dec 21:04:11 MAX  " + name + " calling\r\n";
    for (int i = 0; i < messages; ++i) text += "# 16 Dec 21:05:00 MAX  Msg to All, area 2, #12\r\n";
    return text + ": 16 Dec 21:10:00 MAX  End, v3.03 (0)\r\n";
  };
  const std::string a = visit("Ann Lee", 2), b = visit("Bob Roe", 3);
  // The record as a version without copies wrote it.
  auto downgraded = [](const std::string& record) {
    std::istringstream lines(record);
    std::string line, out;
    while (std::getline(lines, line)) {
      if (line.starts_with("Penscore log positions")) {
        out += "Penscore log positions, version 2\r\n";
        continue;
      }
      std::istringstream words(line);
      std::string word, kept;
      for (int i = 0; words >> word; ++i)
        if (i != 5 && i != 6) kept += (kept.empty() ? "" : " ") + word;
      out += kept + "\n";
    }
    return out;
  };
  struct Case {
    const char* what;
    std::function<void(MemoryDisk&)> between;  // after a first run on the empty log
    Totals after_two_runs;
  };
  const Case cases[] = {
      {"copied and truncated: the copy is read first, then the log",
       [&](MemoryDisk& d) {
         d.put("max.log.1", a);
         d.put("max.log", b);
       },
       {{"Ann Lee", 2}, {"Bob Roe", 3}}},
      {"copied and truncated, nothing written since",
       [&](MemoryDisk& d) { d.put("max.log.1", a); },
       {{"Ann Lee", 2}}},
      {"copied, not yet truncated: the log is read, the copy recorded at its end",
       [&](MemoryDisk& d) {
         d.put("max.log", a);
         d.put("max.log.1", a);
       },
       {{"Ann Lee", 2}}},
      {"a record without copies: a copy found is recorded at its end, unread",
       [&](MemoryDisk& d) {
         d.put("stats/Penscore.Pos", downgraded(d.get("stats/Penscore.Pos")));
         d.put("max.log.1", a);
         d.put("max.log", b);
       },
       {{"Bob Roe", 3}}},
      {"a copy there since the first run is not the log's past",
       [&](MemoryDisk& d) { d.put("max.log", b); },
       {{"Bob Roe", 3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryDisk disk;
    disk.put(kControl, control);
    disk.put("max.log", "");
    if (std::string(c.what).starts_with("a copy there")) disk.put("max.log.1", a);
    ASSERT_EQ(run_on(disk), kSuccess);
    c.between(disk);
    ASSERT_EQ(run_on(disk), kSuccess);
    EXPECT_EQ(totals_of(disk), c.after_two_runs);
    // Then the truncation that was still to come, and more lines: each line once.
    if (disk.get("max.log") == a) disk.put("max.log", "");
    disk.put("max.log", disk.get("max.log") + b);
    Totals more = c.after_two_runs;
    more["Bob Roe"] += 3;
    ASSERT_EQ(run_on(disk), kSuccess);
    EXPECT_EQ(totals_of(disk), more);
    EXPECT_TRUE(a_run_with_nothing_new_writes_nothing(disk));
  }
}

TEST(CountedOnce, ACallerExcludedWhileTheirVisitIsOpenIsCountedNoFurther) {
  // Ann's visit is open at the first run's end; the sysop then excludes her.
  // The rest of her visit, in the log or in its rotated copy, is not counted.
  const std::string control =
      "Sysop A\nSystem B\nPenscores stats\nMaxLog max.log\nBwLog NONE\nSxLog NONE\n"
      "MeccaFile top.mec\n";
  const std::string msg = "# 16 Dec 21:05:00 MAX  Msg to All, area 2, #12\n";
  const std::string end = ": 16 Dec 21:10:00 MAX  End, v3.03 (0)\n";
  const std::string opened = "+ 16 Dec 21:04:11 MAX  Ann Lee calling\n" + msg;
  const std::string rest = msg + msg + end;
  const std::string bob = "+ 16 Dec 21:20:00 MAX  Bob Roe calling\n" + msg + end;
  struct Case {
    const char* what;
    std::function<void(MemoryDisk&)> between;
  };
  const Case cases[] = {
      {"the log grew", [&](MemoryDisk& d) { d.put("max.log", opened + rest + bob); }},
      {"the log was rotated by rename, the visit's rest in its copy",
       [&](MemoryDisk& d) {
         d.rename("max.log", "max.log.1");
         d.put("max.log.1", opened + rest);
         d.put("max.log", bob);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryDisk disk;
    disk.put(kControl, control);
    disk.put("max.log", opened);
    ASSERT_EQ(run_on(disk), kSuccess);
    ASSERT_EQ(totals_of(disk), (Totals{{"Ann Lee", 1}}));
    disk.put(kControl, control + "Exclude Ann Lee\n");
    c.between(disk);
    ASSERT_EQ(run_on(disk), kSuccess);
    EXPECT_EQ(totals_of(disk), (Totals{{"Ann Lee", 1}, {"Bob Roe", 1}}));
  }
}

// Runs a board of the one Max log `log` cut at every byte, then whole: the
// two runs count `once`, what one run over the whole log counts, and a run
// with nothing new after them writes nothing.
void check_every_cut(const std::string& log, const Totals& once) {
  const Board b{
      "Sysop A\nSystem B\nPenscores stats\nMaxLog max.log\nBwLog NONE\nSxLog NONE\n"
      "MeccaFile top.mec\n",
      "", "", "", ""};
  MemoryDisk whole;
  lay_out(whole, b, log, "", "");
  ASSERT_EQ(run_on(whole), kSuccess);
  ASSERT_EQ(totals_of(whole), once);
  for (size_t cut = 0; cut <= log.size(); ++cut) {
    SCOPED_TRACE(cut);
    MemoryDisk disk;
    lay_out(disk, b, log.substr(0, cut), "", "");
    ASSERT_EQ(run_on(disk), kSuccess);
    disk.put("max.log", log);
    ASSERT_EQ(run_on(disk), kSuccess);
    ASSERT_EQ(totals_of(disk), once);
    ASSERT_TRUE(a_run_with_nothing_new_writes_nothing(disk));
  }
}

TEST(CountedOnce, AMax3LogCutAtEveryByte) {
  // However the log stood at the first run, in the middle of a line or of
  // a CR LF, the two runs count what one run over the whole log counts.
  const std::string log =
      "+ 16 Dec 21:00:00 MAX  Begin, v3.03 (task=1)\r\n"
      "+ 16 Dec 21:04:11 MAX  Ann Lee calling\r\n"
      "# 16 Dec 21:05:00 MAX  MsgFrom: Ann Lee -=> Nemo\r\n"
      "# 16 Dec 21:05:00 MAX  Msg to All, area 2, #12\r\n"
      "+ 16 Dec 21:05:10 MAX  Tom Near calling from home\r\n"
      "# 16 Dec 21:06:00 MAX  QWK msg to All, area 2 #7\r\n"
      ": 16 Dec 21:10:00 MAX  End, v3.03 (0)\r\n"
      "+ 16 Dec 21:20:00 MAX  Mary Ann van Dyke calling\n"
      "+ 16 Dec 21:20:05 MAX  Bob Roe calling\n"
      "# 16 Dec 21:21:00 MAX  Msg to Ann Lee, area 2, #13\n"
      ": 16 Dec 21:22:00 MAX  End, v3.03 (0)\n"
      "# 16 Dec 21:23:00 MAX  Msg to All, area 2, #14\n"
      ": 16 Dec 21:24:00 MAX  End, v3.03 (0)\n"
      "+ 16 Dec 21:30:00 MAX  Cy Doe calling (U#=3)\n"
      "  16 Dec 21:31:00 MAX  MsgFr Cy Doe, netmail\n"
      "  16 Dec 21:32:00 MAX  Msg to All, area 1 " +
      std::string(60, 'x') +
      "\n"
      "+ 16 Dec 21:40:00 MAX  Dee Roe calling\n"
      "# 16 Dec 21:41:00 MAX  Msg to All, area 2, #15";
  // Ann: MsgFrom and its Msg to are one, a QWK upload; Mary: Bob came on
  // inside her visit; Cy's older-form visit has no end line, so the long
  // line's first piece and Dee's message after it are his.
  check_every_cut(log, {{"Ann Lee", 2}, {"Mary Ann van Dyke", 1}, {"Cy Doe", 3}});
}

TEST(CountedOnce, ASharedLogWithRestartsCutAtEveryByte) {
  // Two nodes, one log: node 2's start leaves Ann's visit (node 1) open, and
  // node 1's start leaves Bob's (node 2) open. However the log stood at the
  // first run, the tasks of the Begin lines read before are known after it.
  const std::string log =
      "+ 16 Dec 21:00:00 MAX  Begin, v3.04a-r2 (task=1)\n"
      "+ 16 Dec 21:04:11 MAX  Ann Lee calling\n"
      "# 16 Dec 21:05:00 MAX  Msg to All, area 2, #12\n"
      "+ 16 Dec 21:06:00 MAX  Begin, v3.04a-r2 (task=2)\n"
      "# 16 Dec 21:07:00 MAX  Msg to All, area 2, #13\n"
      ": 16 Dec 21:10:00 MAX  End, v3.04a-r2 (0)\n"
      "+ 16 Dec 21:20:00 MAX  Bob Roe calling\n"
      "# 16 Dec 21:21:00 MAX  Msg to All, area 2, #14\n"
      "+ 16 Dec 21:22:00 MAX  Begin, v3.04a-r2 (task=1)\n"
      "# 16 Dec 21:23:00 MAX  Msg to All, area 2, #15\n"
      "+ 16 Dec 21:24:00 MAX  Begin, v3.04a-r2 (task=2)\n"
      "# 16 Dec 21:25:00 MAX  Msg to All, area 2, #16\n"
      ": 16 Dec 21:26:00 MAX  End, v3.04a-r2 (0)\n";
  // Bob's visit ends at its own node's start: the last message is no one's.
  check_every_cut(log, {{"Ann Lee", 2}, {"Bob Roe", 2}});
}

TEST(CountedOnce, EveryNodesLogByPattern) {
  // Two nodes, a log each: callers on at the same time are each counted
  // for their own; the logs are read in byte order of their names.
  const std::string control =
      "Sysop A\nSystem B\nPenscores stats\nMaxLog log\\max*.log\nBwLog NONE\nSxLog NONE\n"
      "MeccaFile top.mec\n";
  MemoryDisk disk;
  disk.put(kControl, control);
  disk.put("log/max01.log",
           "+ 16 Dec 21:04:11 MAX  Ann Lee calling\n# 16 Dec 21:05:00 MAX  Msg to All, area 2\n"
           ": 16 Dec 21:10:00 MAX  End, v3.03 (0)\n");
  disk.put("log/max02.log",
           "+ 16 Dec 21:04:20 MAX  Mary Major calling\n# 16 Dec 21:05:10 MAX  Msg to All, area 2\n"
           "# 16 Dec 21:05:20 MAX  Msg to Ann, area 2\n: 16 Dec 21:09:00 MAX  End, v3.03 (0)\n");
  disk.put("log/max.log.1", "+ 16 Dec 21:04:11 MAX  Old Copy calling\n");
  disk.put("log/other.log", "+ 16 Dec 21:04:11 MAX  Not Read calling\n");
  ASSERT_EQ(run_on(disk), kSuccess);
  EXPECT_EQ(totals_of(disk), (Totals{{"Ann Lee", 1}, {"Mary Major", 2}}));
  const std::string positions = disk.get("stats/Penscore.Pos");
  EXPECT_LT(positions.find("log\\max01.log"), positions.find("log\\max02.log"));

  // A pattern that matches nothing is a log that cannot be opened.
  MemoryDisk none;
  none.put(kControl, control);
  EXPECT_EQ(run_on(none), kCantOpenMaxLog);
}

}  // namespace
