#include "day_store.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "run_control.h"

namespace {

// The longest line: a date, a name of 49 characters, a count of nine digits.
constexpr int kDayReadSize = 80;
// A staged store is handed over in pieces of about this size.
constexpr size_t kPieceSize = 64 * 1024;

bool earlier(const DayCount& a, const DayCount& b) {
  if (a.day != b.day) return a.day < b.day;
  return std::strcmp(a.writer, b.writer) < 0;
}

// Writes the lines of the store, each day's date made once.
struct LineWriter {
  Day day = kNoDay;
  char date[10];
  void append(std::string& text, const DayCount& count) {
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

void add_to_periods(std::vector<PeriodSums>& sums, const DayCount& count) {
  for (PeriodSums& period : sums)
    if (count.day >= period.first && count.day <= period.last)
      add_to_sum(period.by_writer, count.writer, count.messages);
}

}  // namespace

// ---- This run's counts ---------------------------------------------------------

void DayCounts::add_new_day(Day day, int entry, const char* writer, int messages) {
  if (size_t(entry) >= recent_.size()) recent_.resize(size_t(entry) + 1);
  Recent& recent = recent_[size_t(entry)];
  if (recent.day != kNoDay) counts_.push_back(count_of(recent));
  recent = {day, capped_sum(0, messages), writer};
}

DayCounts::Count DayCounts::count_of(const Recent& recent) {
  // Big-endian, so that comparing prefixes compares the bytes in order.
  uint64_t prefix = 0;
  for (int i = 0; i < 8 && recent.writer[i]; ++i)
    prefix |= uint64_t(static_cast<unsigned char>(recent.writer[i])) << (56 - 8 * i);
  return {recent.day, recent.messages, prefix, recent.writer};
}

void DayCounts::sort() {
  auto earlier_count = [](const Count& a, const Count& b) {
    if (a.day != b.day) return a.day < b.day;
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    return a.writer != b.writer && std::strcmp(a.writer, b.writer) < 0;
  };
  auto same_day_and_writer = [](const Count& a, const Count& b) {
    return a.day == b.day && a.prefix == b.prefix &&
           (a.writer == b.writer || std::strcmp(a.writer, b.writer) == 0);
  };
  // The last days join the earlier ones, in one allocation: at most one for
  // each entry.
  counts_.reserve(counts_.size() + recent_.size());
  for (const Recent& recent : recent_)
    if (recent.day != kNoDay) counts_.push_back(count_of(recent));
  recent_ = {};  // no more adding
  std::sort(counts_.begin(), counts_.end(), earlier_count);
  // A writer's day that came back after another day is one count.
  size_t kept = 0;
  for (size_t i = 0; i < counts_.size(); ++i) {
    if (kept > 0 && same_day_and_writer(counts_[kept - 1], counts_[i])) {
      int32_t& total = counts_[kept - 1].messages;
      total = capped_sum(total, counts_[i].messages);
    } else {
      counts_[kept++] = counts_[i];
    }
  }
  counts_.resize(kept);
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
      if (text != kDayStoreBegin) return fail("not a day store: line 1");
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
  const std::vector<DayCounts::Count>& counts = new_counts.counts();
  auto new_line = [&](size_t i) {
    DayCount line{counts[i].day, counts[i].messages, {}};
    copy_text(line.writer, kNameSize, new_counts.writer(counts[i]));
    return line;
  };
  size_t next_new = 0;
  DayCount next{};  // new_line(next_new), made once for the comparisons
  size_t next_made = SIZE_MAX;
  bool begun = false, done = false;
  LineWriter lines;
  auto next_piece = [&](std::string& piece) {
    piece.clear();
    if (done) return true;
    if (!begun) piece.append(kDayStoreBegin).append("\n");
    begun = true;
    while (piece.size() < kPieceSize) {
      const bool new_left = next_new < counts.size();
      if (!old_left && !new_left) {
        piece.append(kDayStoreEnd).append("\n");
        done = true;
        break;
      }
      if (new_left && next_made != next_new) {
        next = new_line(next_new);
        next_made = next_new;
      }
      DayCount line;
      if (!new_left || (old_left && earlier(old_line, next))) {
        line = old_line;
        old_left = old_store.next(old_line);
      } else if (!old_left || earlier(next, old_line)) {
        line = next;
        ++next_new;
      } else {  // the same day and writer: the new messages add to the old
        line = old_line;
        line.messages = capped_sum(line.messages, next.messages);
        ++next_new;
        old_left = old_store.next(old_line);
      }
      add_to_periods(sums, line);
      lines.append(piece, line);
    }
    return old_store.error() == 0 && old_store.damage().empty();
  };
  const DiskError e = disk.stage_pieces(path.c_str(), next_piece);
  stop_if_unreadable();
  if (e) disk_failed(e, path.c_str());
}
