// A log's files: patterns, the generations logrotate leaves, and the files
// a setting names.
#include "log_files.h"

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

#include "log_placement.h"
#include "log_positions.h"
#include "memory_disk.h"
#include "run_penscore.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

TEST(LogFiles, MatchesWithinTheName) {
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

TEST(LogFiles, GenerationsAreNoLogsOfTheirOwn) {
  struct Case {
    const char* name;
    bool generation;
  };
  // A generation adds a number after a full stop or a date after a hyphen, at the end of the log's
  // name or before its extension, then at most one packing suffix. Hence max01.log.gz, which has
  // no number, and max01.log.1.gz.gz are none, and max01-1.log is none because a lone digit is no
  // date.
  const Case cases[] = {{"max01.log.1", true},
                        {"max01.log.12", true},
                        {"max01.log.2.gz", true},
                        {"max01.log.3.zst", true},
                        {"max01.log.4.bz2", true},
                        {"max01.log.5.xz", true},
                        {"max01.log-20261217", true},
                        {"max01.log-2026121703", true},
                        {"max01.log-20261217.gz", true},
                        {"max01.log.", false},
                        {"max01.log.gz", false},
                        {"max01.log.1x", false},
                        {"max01.log", false},
                        {"max01.logs.1", false},
                        {"max01.log.0", true},
                        {"max01.log-", false},
                        {"max01.log-2026a", false},
                        {"max01.log.1.gz.gz", false},
                        // dateformat with separators, and logrotate's `extension`
                        {"max01.log-2026-12-18", true},
                        {"max01.log-2026_12_18.gz", true},
                        {"max01.log-2026.12.18", true},
                        {"max01.log-2026--12", false},
                        {"max01.log-2026-", false},
                        {"max01-20261218.log", true},
                        {"max01-2026-12-18.log.gz", true},
                        {"max01.1.log", true},
                        {"max01.2.log.gz", true},
                        {"max01-1.log", false},
                        {"max01-20261218.txt", false}};
  for (const Case& c : cases) EXPECT_EQ(is_generation(c.name, "max01.log"), c.generation) << c.name;
  MemoryDisk disk;
  for (const char* name : {"max01.log", "max01.log.1", "max01.log.2.gz", "max01.log-20261217",
                           "max0a.log", "maxtel.log", "max.log", "max.log.1"})
    disk.put(std::string("log/") + name, "");
  // Stands for a record in which no log's position went to another file.
  auto none = [](const std::string&) { return false; };
  // The pattern alone would match all eight names; the generations drop out because they belong to
  // max01.log and max.log. The result is in name order and keeps the setting's backslash, though
  // the files were put with a slash.
  EXPECT_EQ(files_of_setting(disk, "log\\max*", PositionRecord{}, kCantOpenMaxLog, none),
            (std::vector<std::string>{"log\\max.log", "log\\max01.log", "log\\max0a.log",
                                      "log\\maxtel.log"}));
  EXPECT_EQ(files_of_setting(disk, "log/max??.log", PositionRecord{}, kCantOpenMaxLog, none),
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
  // One slot for each recorded position; slot 0 is that of max02.log.
  Placement placement(known.entries().size());
  // Captures the placement by reference, so the same function answers differently after the take()
  // below.
  auto held_by_another_file = [&](const std::string& path) {
    return placement.held_by_another_file(known, path);
  };
  // Nothing has claimed the position of max02.log yet, so neither that missing log nor its
  // generation is listed.
  EXPECT_EQ(files_of_setting(rotated, "log\\max*", known, kCantOpenMaxLog, held_by_another_file),
            (std::vector<std::string>{"log\\max01.log"}));
  EXPECT_EQ(files_of_setting(rotated, "log\\max*", known, kCantOpenMaxLog, every_listed),
            (std::vector<std::string>{"log\\max01.log", "log\\max02.log"}));
  // The generation now holds the recorded position, so max02.log is listed even though no such
  // file is on the disk.
  placement.take(0, "log/max02.log.1");
  EXPECT_EQ(files_of_setting(rotated, "log\\max*", known, kCantOpenMaxLog, held_by_another_file),
            (std::vector<std::string>{"log\\max01.log", "log\\max02.log"}));
}

TEST(LogFiles, GenerationsGoOldestFirstAndPlainBeforeTheirCompressedTwin) {
  MemoryDisk disk;
  for (const char* name :
       {"max.log", "max.log.1", "max.log.2.gz", "max.log.2", "max.log.10.gz", "max.log.3.xz",
        "max.log-20261217", "max.log-20261130.gz", "maxi.log.1", "other.log.1"})
    disk.put(std::string("logs/") + name, "");
  std::vector<Generation> generations;
  ASSERT_EQ(log_generations(disk, "logs\\max.log", {}, generations), 0);
  std::vector<std::string> paths;
  for (const Generation& g : generations) paths.push_back(g.path);
  // Numbered generations go from the highest number down, compared as numbers (10 before 3), then
  // dated ones from the earliest date on. The log itself is left out, and so are the generations
  // of maxi.log and other.log.
  EXPECT_EQ(paths,
            (std::vector<std::string>{"logs\\max.log.10.gz", "logs\\max.log.3.xz",
                                      "logs\\max.log.2", "logs\\max.log.2.gz", "logs\\max.log.1",
                                      "logs\\max.log-20261130.gz", "logs\\max.log-20261217"}));
  // The indexes follow the order checked above: 0 is max.log.10.gz, 1 is max.log.3.xz and 3 is
  // max.log.2.gz. An xz file is listed although it cannot be read, so a caller must ask readable()
  // first.
  EXPECT_FALSE(generations[1].readable());
  EXPECT_EQ(generations[0].packing, Generation::kGzip);
  // max.log.2 lies beside its .gz, which may still be in the making, so the flag tells a caller
  // that the same text is there uncompressed.
  EXPECT_TRUE(generations[3].plain_twin);
  EXPECT_FALSE(generations[0].plain_twin);
}

}  // namespace
