// The counts a run gathers, sorted for the merge; Penscore.Day read line
// by line into the periods' sums, merged with the run's counts and staged
// in pieces.
#include "day_store.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <numeric>

#include "run_control.h"

namespace {

// The longest line: a date, a name of 49 characters, a count of nine digits.
constexpr int kDayReadSize = 80;
// A staged store is handed over in pieces of about this size: a piece and
// its copy with CR LF line ends are held while the day counts are, at the
// run's peak.
constexpr size_t kPieceSize = 16 * 1024;

// Of a line of the store and a count of the run, in either order.
template <class A, class B>
bool earlier(const A& a, const B& b) {
  if (a.day != b.day) return a.day < b.day;
  return std::strcmp(a.writer, b.writer) < 0;
}

// Writes the lines of the store, each day's date made once.
struct LineWriter {
  Day day = kNoDay;
  char date[10];
  template <class Line>
  void append(std::string& text, const Line& count) {
    if (count.day != day) write_date(day = count.day, date);
    char line[10 + 1 + kNameSize + 1 + 16];
    char* at = std::copy(date, date + 10, line);
    *at++ = ' ';
    const size_t name_length = std::strlen(count.writer);
    at = std::copy(count.writer, count.writer + name_length, at);
    *at++ = ' ';
    at = std::to_chars(at, line + sizeof line, count.messages).ptr;
    *at++ = '\n';
    text.append(line, size_t(at - line));
  }
};

template <class Line>
void add_to_periods(std::vector<PeriodSums>& sums, const Line& count) {
  for (PeriodSums& period : sums)
    if (count.day >= period.first && count.day <= period.last)
      add_to_sum(period.by_writer, count.writer, count.messages);
}

}  // namespace

// ---- This run's counts ---------------------------------------------------------

void DayCounts::add_slowly(Day day, int entry, const char* writer, int messages) {
  while (size_t(entry) >= writers_.size() * kBlockWriters)
    writers_.push_back(std::make_unique<Writer[]>(kBlockWriters));
  Writer& w = writer_at(size_t(entry));
  if (!w.name) w.name = writer;
  const uint32_t at = uint32_t(day) - uint32_t(first_day_);
  if (at >= kWindowDays) {
    far_.push_back({day, uint32_t(entry), capped_sum(0, messages)});
    return;
  }
  if (w.records != kInRow) {  // a new day
    if (w.day != kNoWindowDay) {
      if (w.records == kRecordDays || w.messages > kRecordMessages) {
        // Its last day and the new one go in a row.
        const uint16_t last_day = w.day;
        const int32_t last = w.messages;
        w.row = new_row();
        w.records = kInRow;
        add_to_row(w.row, last_day, last);
        add_to_row(w.row, at, messages);
        return;
      }
      records_.push_back({uint32_t(entry), w.day, uint16_t(w.messages)});
      ++w.records;
    }
    w.day = uint16_t(at);
    w.messages = capped_sum(0, messages);
    return;
  }
  add_to_row(w.row, at, messages);
}

uint32_t DayCounts::new_row() {
  if (row_count_ == rows_.size() * kBlockRows)
    rows_.push_back(std::make_unique<Row[]>(kBlockRows));  // zeroed
  return row_count_++;
}

void DayCounts::add_to_row(uint32_t row, uint32_t at, int32_t messages) {
  uint8_t& cells = row_at(row)[at / 2];
  const int shift = cell_shift(at);
  const int held = cells >> shift & kBigCell;
  if (messages < kBigCell - held) {
    cells = uint8_t(cells + (messages << shift));
    return;
  }
  int32_t& big = big_[uint64_t(row) * kWindowDays + at];
  if (held != kBigCell) {
    big = held;
    cells = uint8_t(cells | kBigCell << shift);
  }
  big = capped_sum(big, messages);
}

void DayCounts::sort() {
  // Big-endian, so that comparing prefixes compares the bytes in order.
  auto prefix_of = [](const char* name) {
    uint64_t prefix = 0;
    for (int i = 0; i < 8 && name[i]; ++i)
      prefix |= uint64_t(static_cast<unsigned char>(name[i])) << (56 - 8 * i);
    return prefix;
  };
  // The records in order of day, each day's in order of name: counted by
  // day first, then placed writer by writer in order of name.
  std::array<size_t, kWindowDays + 1> starts{};
  for (const Record& r : records_) ++starts[r.day + 1];
  by_name_.reserve(writers_.size() * kBlockWriters);
  for (size_t entry = 0; entry < writers_.size() * kBlockWriters; ++entry) {
    Writer& w = writer_at(entry);
    if (!w.name) continue;
    by_name_.push_back({prefix_of(w.name), uint32_t(entry)});
    if (w.records == kInRow || w.day == kNoWindowDay) continue;
    if (w.messages > kRecordMessages) {  // too many for a record
      const int32_t last = w.messages;
      w.row = new_row();
      w.records = kInRow;
      add_to_row(w.row, w.day, last);
    } else {
      ++starts[w.day + 1];
    }
  }
  std::partial_sum(starts.begin(), starts.end(), starts.begin());
  std::sort(by_name_.begin(), by_name_.end(), [&](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    return std::strcmp(writer_at(a.second).name, writer_at(b.second).name) < 0;
  });
  // A writer's earlier records, found by its entry.
  auto by_entry = [](const Record& a, const Record& b) { return a.writer < b.writer; };
  std::sort(records_.begin(), records_.end(), by_entry);
  std::vector<Record> placed(starts[kWindowDays]);
  // A writer becomes the place of its name, which two entries of one name share.
  uint32_t place = 0;
  for (size_t i = 0; i < by_name_.size(); ++i) {
    const uint32_t entry = by_name_[i].second;
    Writer& w = writer_at(entry);
    if (i > 0 &&
        (by_name_[i].first != by_name_[i - 1].first || std::strcmp(w.name, name_at(place)) != 0))
      place = uint32_t(i);
    const auto [first, last] =
        std::equal_range(records_.begin(), records_.end(), Record{entry, 0, 0}, by_entry);
    for (auto r = first; r != last; ++r) placed[starts[r->day]++] = {place, r->day, r->messages};
    if (w.records == kInRow)
      rows_by_name_.push_back({place, w.row});
    else if (w.day != kNoWindowDay)
      placed[starts[w.day]++] = {place, w.day, uint16_t(w.messages)};
    w.place = place;
  }
  records_ = std::move(placed);
  // Each day's start has moved on to the next day's: where each day ends.
  std::copy(starts.begin(), starts.end() - 1, day_ends_.begin());
  for (FarCount& f : far_) f.writer = writer_at(f.writer).place;
  std::sort(far_.begin(), far_.end(), [](const FarCount& a, const FarCount& b) {
    return a.day != b.day ? a.day < b.day : a.writer < b.writer;
  });
}

bool DayCounts::Walk::next(Count& count) {
  // The days before the window, the window's, then the days after it.
  const std::vector<FarCount>& far = counts_.far_;
  if (far_ < far.size() && (far[far_].day < counts_.first_day_ || day_ == kWindowDays))
    return far_day(count);
  // Within a day the records and the rows are each in order of name: the
  // next count is the first name of the two, with all that either holds of it.
  const std::vector<Record>& records = counts_.records_;
  const auto& rows = counts_.rows_by_name_;
  for (; day_ < kWindowDays; ++day_, row_ = 0) {
    const size_t day_end = counts_.day_ends_[day_];
    while (row_ < rows.size() && counts_.cell(rows[row_].second, day_) == 0) ++row_;
    if (record_ == day_end && row_ == rows.size()) continue;
    uint32_t place = record_ < day_end ? records[record_].writer : UINT32_MAX;
    if (row_ < rows.size()) place = std::min(place, rows[row_].first);
    int32_t messages = 0;
    for (; record_ < day_end && records[record_].writer == place; ++record_)
      messages = capped_sum(messages, records[record_].messages);
    for (; row_ < rows.size() && rows[row_].first == place; ++row_)
      messages = capped_sum(messages, in_row(rows[row_].second));
    count = {counts_.first_day_ + Day(day_), messages, counts_.name_at(place)};
    return true;
  }
  return far_ < far.size() && far_day(count);
}

bool DayCounts::Walk::far_day(Count& count) {
  const std::vector<FarCount>& far = counts_.far_;
  const FarCount first = far[far_];
  int32_t messages = 0;
  for (; far_ < far.size() && far[far_].day == first.day && far[far_].writer == first.writer;
       ++far_)
    messages = capped_sum(messages, far[far_].messages);
  count = {first.day, messages, counts_.name_at(first.writer)};
  return true;
}

int32_t DayCounts::Walk::in_row(uint32_t row) const {
  const int cell = counts_.cell(row, day_);
  return cell == kBigCell ? counts_.big_.at(uint64_t(row) * kWindowDays + day_) : cell;
}

void add_to_sum(SumsByWriter& sums, std::string_view writer, int64_t messages) {
  auto it = sums.find(writer);
  if (it == sums.end()) it = sums.emplace(std::string(writer), 0).first;
  it->second = capped_sum(it->second, messages);
}

// ---- Reading the store -----------------------------------------------------------

bool DayStoreReader::fail(const std::string& what) {
  if (damage_.empty()) damage_ = what;
  return false;
}

bool DayStoreReader::next(DayCount& count) {
  if (!damage_.empty() || ended_) return false;
  char line[kDayReadSize + 1];
  int len;
  while ((len = dos_read_line(file_, line, kDayReadSize)) > 0) {
    ++line_number_;
    if (line[len - 1] == '\n') {
      --len;
    } else if (len == kDayReadSize) {  // longer than any line of the store
      return fail(damaged_at());
    }  // else the last line of all, without its line end
    const std::string_view text(line, size_t(len));
    if (line_number_ == 1) {
      if (text != kDayStoreBegin)
        return fail(of_a_newer_version(text, kDayStoreBegin) ? kWrittenByANewerPenscore
                                                             : "not a day store: line 1");
      continue;
    }
    if (text == kDayStoreEnd) {
      ended_ = true;
      char after[2];
      if (dos_read_line(file_, after, 1) > 0) return fail("damaged after its end line");
      return false;
    }
    if (!parse_line(line, len, count)) return fail(damaged_at());
    // In order, each day and writer once: a merge relies on it.
    if (any_ && !earlier(last_, count)) return fail(damaged_at() + ": out of order");
    last_ = count;
    any_ = true;
    return true;
  }
  if (error()) return false;
  return fail(line_number_ == 0 ? "empty" : "cut short: no end line");
}

std::string DayStoreReader::damaged_at() const {
  return "damaged at line " + std::to_string(line_number_);
}

// "2026-12-16 John Doe 3": the date, the name, the count as the last word.
bool DayStoreReader::parse_line(const char* line, int len, DayCount& count) {
  if (len < 14 || line[10] != ' ') return false;
  // Lines of one day follow each other: its date is read once.
  if (!date_read_ || std::memcmp(line, last_date_text_, 10) != 0) {
    if (!parse_date_text(std::string_view(line, 10), last_date_)) return false;
    std::memcpy(last_date_text_, line, 10);
    date_read_ = true;
  }
  count.day = last_date_;
  const char* blank = static_cast<const char*>(memrchr(line, ' ', size_t(len)));
  const int name_length = int(blank - line) - 11;
  const int digits = len - int(blank - line) - 1;
  if (name_length < 1 || name_length > kNameSize - 1 || digits < 1 || digits > 9 ||
      std::memchr(line + 11, '\0', size_t(name_length)))
    return false;
  int32_t messages = 0;
  for (const char* d = blank + 1; d < line + len; ++d) {
    if (*d < '0' || *d > '9') return false;
    messages = messages * 10 + (*d - '0');
  }
  if (messages < 1) return false;
  count.messages = messages;
  std::memcpy(count.writer, line + 11, size_t(name_length));
  count.writer[name_length] = '\0';
  return true;
}

// ---- The stage -----------------------------------------------------------------

std::string day_store_path(const Settings& settings) {
  return data_directory_file(settings, "Penscore.Day");
}

void update_day_store(Disk& disk, const std::string& path, const DayCounts& new_counts,
                      std::vector<PeriodSums>& sums, bool stage_missing) {
  DosFile file;
  const int open_error = disk.open_read(file, path.c_str());
  if (open_error && open_error != ENOENT)
    penscore_end(kCantRead, path.c_str(), strerror(open_error));
  // A missing store reads as an empty one.
  const std::string empty_store = std::string(kDayStoreBegin).append("\n").append(kDayStoreEnd);
  if (open_error) dos_open_memory(file, empty_store);
  DayStoreReader old_store(file);
  auto stop_if_unreadable = [&] {
    if (int error = old_store.error()) penscore_end(kCantRead, path.c_str(), strerror(error));
    if (!old_store.damage().empty())
      penscore_end(kCantRead, path.c_str(), old_store.damage().c_str());
  };

  DayCount old_line;
  bool old_left = old_store.next(old_line);
  if (new_counts.empty()) {
    for (; old_left; old_left = old_store.next(old_line)) add_to_periods(sums, old_line);
    stop_if_unreadable();
    if (open_error && stage_missing) {
      if (DiskError e = disk.stage(path.c_str(), empty_store + "\n")) disk_failed(e, path.c_str());
    } else {
      disk.keep(path.c_str());  // what a commit killed at its end left beside it goes
    }
    return;
  }

  // The old lines and the new counts, both in order, merged as they are read.
  DayCounts::Walk new_store(new_counts);
  DayCounts::Count next{};
  bool new_left = new_store.next(next);
  bool begun = false, done = false;
  LineWriter lines;
  auto next_piece = [&](std::string& piece) {
    piece.clear();
    if (done) return true;
    if (!begun) piece.append(kDayStoreBegin).append("\n");
    begun = true;
    while (piece.size() < kPieceSize) {
      if (!old_left && !new_left) {
        piece.append(kDayStoreEnd).append("\n");
        done = true;
        break;
      }
      auto put = [&](const auto& line) {
        add_to_periods(sums, line);
        lines.append(piece, line);
      };
      if (!new_left || (old_left && earlier(old_line, next))) {
        put(old_line);
        old_left = old_store.next(old_line);
      } else if (!old_left || earlier(next, old_line)) {
        put(next);
        new_left = new_store.next(next);
      } else {  // the same day and writer: the new messages add to the old
        old_line.messages = capped_sum(old_line.messages, next.messages);
        put(old_line);
        new_left = new_store.next(next);
        old_left = old_store.next(old_line);
      }
    }
    return old_store.error() == 0 && old_store.damage().empty();
  };
  const DiskError e = disk.stage_pieces(path.c_str(), next_piece);
  stop_if_unreadable();
  if (e) disk_failed(e, path.c_str());
}

void check_day_store(Disk& disk, const std::string& path) {
  std::vector<PeriodSums> no_periods;
  update_day_store(disk, path, DayCounts(0), no_periods, false);
}
