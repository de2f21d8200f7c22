// Penscore.Day: the messages counted per day and writer, kept beside
// Penscore.Dat for the period lists. It never changes the totals.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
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
// visit, or its writers on every day of a year: a name is the writer
// table's own, not a copy, a writer's last day is kept beside its entry, and
// a writer of many days takes half a byte a day.
class DayCounts {
 public:
  explicit DayCounts(Day today) : dater_(today), first_day_(today - (kWindowDays - 2)) {}
  Day today() const { return dater_.today(); }
  // The lines that follow are of a log file last written on `written`.
  void dating_a_file_of(Day written) { dater_.dating_a_file_of(written); }
  // The date of the message on a log line.
  Day date_of(const char* line, int len) { return dater_.date_of(line, len); }
  // Adds `messages` (1 or more) on `day` for the writer in entry `entry` of
  // the table, named `writer`; the entry only tells writers apart quickly.
  // The name is kept, not copied: it must last as long as the counts, as the
  // writer table's names do.
  void add(Day day, int entry, const char* writer, int messages) {
    // Mostly another message of the writer's last day, or of a day in its row.
    const uint32_t at = uint32_t(day) - uint32_t(first_day_);
    if (at < kWindowDays && size_t(entry) < writers_.size() * kBlockWriters) {
      Writer& w = writer_at(size_t(entry));
      if (w.records == kInRow) {
        uint8_t& cells = row_at(w.row)[at / 2];
        const int shift = cell_shift(at);
        if (messages < kBigCell - (cells >> shift & kBigCell)) {
          cells = uint8_t(cells + (messages << shift));
          return;
        }
      } else if (w.day == at) {
        w.messages = capped_sum(w.messages, messages);
        return;
      }
    }
    add_slowly(day, entry, writer, messages);
  }
  bool empty() const { return writers_.empty(); }
  // Orders the writers by name, for a Walk; no count may be added after.
  void sort();

  // One day of one writer, named as the writer table names it.
  struct Count {
    Day day;
    int32_t messages;
    const char* writer;
  };
  // The counts of a sorted DayCounts by day, then by name in byte order,
  // each day and writer once.
  class Walk {
   public:
    explicit Walk(const DayCounts& counts) : counts_(counts) {}
    // The next count into `count`; false after the last.
    bool next(Count& count);

   private:
    bool far_day(Count& count);
    int32_t in_row(uint32_t row) const;
    const DayCounts& counts_;
    size_t far_ = 0;
    size_t record_ = 0;
    size_t row_ = 0;
    uint32_t day_ = 0;  // in the window
  };

 private:
  // A message's date lies from 366 days before the run's to the day after
  // it (message_date), but for a 29 February of years before: the window of
  // days that most counts fall in, from first_day_ on.
  static constexpr uint32_t kWindowDays = 368;
  static constexpr uint16_t kNoWindowDay = UINT16_MAX;
  // A writer keeps a few earlier days as records, then has a row of four
  // bits a day over the window, two days to a byte: a writer of few days
  // needs no row, and one of many days half a byte a day.
  static constexpr uint16_t kRecordDays = 4;
  static constexpr uint16_t kInRow = UINT16_MAX;  // Writer::records of a writer with a row
  static constexpr int32_t kRecordMessages = UINT16_MAX;
  // A cell of a row holds up to 14 messages; above that it holds kBigCell,
  // and big_ the messages.
  static constexpr int kBigCell = 15;
  using Row = std::array<uint8_t, kWindowDays / 2>;
  static int cell_shift(uint32_t at) { return at % 2 * 4; }
  int cell(uint32_t row, uint32_t at) const {
    return row_at(row)[at / 2] >> cell_shift(at) & kBigCell;
  }

  // A writer: its last day in the window with that day's messages, and its
  // earlier days as records, until it has more than a few and a row.
  struct Writer {
    const char* name = nullptr;
    union {
      int32_t messages = 0;  // on `day`
      uint32_t row;          // with a row
      uint32_t place;        // once sorted: its name's place in by_name_
    };
    uint16_t day = kNoWindowDay;  // from first_day_
    uint16_t records = 0;         // or kInRow
  };
  // An earlier day of one writer, in the window: its entry (once sorted, its
  // name's place), the day from first_day_ and the messages that day. A day
  // that comes back gets a second record, and a writer that moves on to a
  // row keeps its records: a Walk adds them up.
  struct Record {
    uint32_t writer;
    uint16_t day;
    uint16_t messages;
  };
  // A day outside the window (a 29 February of years before), kept as it is.
  struct FarCount {
    Day day;
    uint32_t writer;  // as in Record
    int32_t messages;
  };
  void add_slowly(Day day, int entry, const char* writer, int messages);
  uint32_t new_row();
  void add_to_row(uint32_t row, uint32_t at, int32_t messages);
  Writer& writer_at(size_t entry) { return writers_[entry / kBlockWriters][entry % kBlockWriters]; }
  const Writer& writer_at(size_t entry) const {
    return writers_[entry / kBlockWriters][entry % kBlockWriters];
  }
  Row& row_at(uint32_t row) { return rows_[row / kBlockRows][row % kBlockRows]; }
  const Row& row_at(uint32_t row) const { return rows_[row / kBlockRows][row % kBlockRows]; }
  const char* name_at(uint32_t place) const { return writer_at(by_name_[place].second).name; }

  MessageDater dater_;
  Day first_day_;
  // Writers by entry, and rows, in blocks that never move: many of them grow
  // the counts without copying what they hold, and one is found in a step.
  static constexpr size_t kBlockWriters = 128;
  static constexpr size_t kBlockRows = 16;
  std::vector<std::unique_ptr<Writer[]>> writers_;
  std::vector<Record> records_;
  std::vector<std::unique_ptr<Row[]>> rows_;
  uint32_t row_count_ = 0;
  std::unordered_map<uint64_t, int32_t> big_;  // by row * kWindowDays + day
  std::vector<FarCount> far_;
  // Once sorted: the entries in order of name, after the first eight bytes
  // of the name; and the rows with their name's place, in that order.
  std::vector<std::pair<uint64_t, uint32_t>> by_name_;
  std::vector<std::pair<uint32_t, uint32_t>> rows_by_name_;
  std::array<size_t, kWindowDays> day_ends_{};  // the end of each day's records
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
// Reads the store at `path` through and changes nothing, for a run that
// counts nothing: a store that cannot be read or is damaged ends it with
// level 8 all the same, and a missing one stays missing.
void check_day_store(Disk& disk, const std::string& path);
