// Penscore.Day: the messages counted per day and writer, kept beside
// Penscore.Dat for the period lists. It never changes the totals.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "control_file.h"
#include "disk.h"
#include "dos_file.h"
#include "message_dates.h"
#include "writer_table.h"

// One line of the store: a writer's messages on one day.
struct DayCount {
  Day day;
  int32_t messages;
  char writer[kNameSize];
};

// The messages counted in this run, by day and writer, with the run's date
// that dates them. Kept small, since a board may have a new writer in every
// visit: a name is the writer table's own, not a copy.
class DayCounts {
 public:
  explicit DayCounts(Day today) : dater_(today) {}
  Day today() const { return dater_.today(); }
  // The date of the message on a log line.
  Day date_of(const char* line, int len) { return dater_.date_of(line, len); }
  // Adds `messages` on `day` for the writer in entry `entry` of the table,
  // named `writer`; the entry only tells writers apart quickly. The name is
  // kept, not copied: it must last as long as the counts, as the writer
  // table's names do.
  void add(Day day, int entry, const char* writer, int messages) {
    if (size_t(entry) < recent_.size() && recent_[size_t(entry)].day == day) {
      int32_t& total = recent_[size_t(entry)].messages;
      total = capped_sum(total, messages);
      return;
    }
    add_new_day(day, entry, writer, messages);
  }
  bool empty() const { return counts_.empty() && recent_.empty(); }

  // One day of one writer.
  struct Count {
    Day day;
    int32_t messages;
    uint64_t prefix;  // the name's first eight bytes, to order most names without a strcmp
    const char* writer;
  };
  // Orders the counts by day, then by name in byte order, each day and
  // writer once; no count may be added after.
  void sort();
  const std::vector<Count>& counts() const { return counts_; }
  const char* writer(const Count& count) const { return count.writer; }

 private:
  // Each entry's last day, with its messages that day: a writer mostly adds
  // to one day again and again, and a board's writers mostly write on one
  // day between two runs. A deque grows without copying what it holds.
  struct Recent {
    Day day = kNoDay;
    int32_t messages = 0;
    const char* writer = nullptr;
  };
  void add_new_day(Day day, int entry, const char* writer, int messages);
  static Count count_of(const Recent& recent);
  MessageDater dater_;
  // The writers' earlier days, as each writer moves on to another day; a
  // day that comes back later gets a second count, which sort() adds to the
  // first. sort() adds the last days.
  std::vector<Count> counts_;
  std::deque<Recent> recent_;
};

// Writers' names as keys, found by a view of the name without a copy.
struct NameHash {
  using is_transparent = void;
  size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
};
using SumsByWriter = std::unordered_map<std::string, int32_t, NameHash, std::equal_to<>>;

// Adds `messages` to the writer's sum, stopping at 999,999,999.
void add_to_sum(SumsByWriter& sums, std::string_view writer, int64_t messages);

// The messages of the days from `first` to `last` summed per writer.
struct PeriodSums {
  Day first;
  Day last;
  SumsByWriter by_writer;
};

// Reads a store line by line, checking it as it goes: its begin line, lines
// in order of day and then name (so each day and writer once), the end line
// and nothing after it.
class DayStoreReader {
 public:
  explicit DayStoreReader(DosFile& file) : file_(file) {}
  // The next line into `count`; false at the end line, or when the store is
  // damaged (damage() says how) or cannot be read (error()).
  bool next(DayCount& count);
  const std::string& damage() const { return damage_; }
  int error() const { return dos_read_error(file_); }

 private:
  bool fail(const std::string& what);
  std::string damaged_at() const;
  bool parse_line(const char* line, int len, DayCount& count);
  DosFile& file_;
  int line_number_ = 0;
  bool ended_ = false;
  bool any_ = false;
  DayCount last_{};
  char last_date_text_[10] = {};
  bool date_read_ = false;  // last_date_text_ holds a date read and checked
  Day last_date_ = 0;
  std::string damage_;
};

// "<data directory>\Penscore.Day".
std::string day_store_path(const Settings& settings);
// The store's begin and end lines.
inline constexpr std::string_view kDayStoreBegin = "Penscore messages per day, version 1";
inline constexpr std::string_view kDayStoreEnd = "end";

// Reads the store at `path` through, adding each line's messages to every
// period of `sums` that holds its day; with `new_counts` (sorted) not empty
// it also merges them in and stages the merged store at `path`, to be put
// in place by the commit. A missing store is an empty one, and is staged
// as one when `stage_missing` is set. Ends the run with
// level 8 when the store cannot be read or is damaged, and with 20 when
// staging fails.
void update_day_store(Disk& disk, const std::string& path, const DayCounts& new_counts,
                      std::vector<PeriodSums>& sums, bool stage_missing);
