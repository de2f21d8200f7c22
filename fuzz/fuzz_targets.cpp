#include "fuzz_targets.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "console.h"
#include "control_file.h"
#include "data_file.h"
#include "day_store.h"
#include "log_placement.h"
#include "log_positions.h"
#include "log_reading.h"
#include "memory_disk.h"
#include "presenters.h"
#include "run_control.h"
#include "run_penscore.h"

namespace {

constexpr const char* kExcluded = "Ann Lee";

// A silent console for the length of one target's run, put back afterwards.
class SilentConsole {
 public:
  SilentConsole() {
    console_reset();
    console_use(&silent_);
  }
  ~SilentConsole() { console_use(nullptr); }
  SilentConsole(const SilentConsole&) = delete;
  SilentConsole& operator=(const SilentConsole&) = delete;

 private:
  SilentPresenter silent_;
};

// Runs `stage`; true when it returned or ended with one of `levels`.
template <typename Stage>
bool ends_well(Stage stage, std::initializer_list<int> levels) {
  try {
    stage();
  } catch (const RunEnded& e) {
    return std::find(levels.begin(), levels.end(), e.level) != levels.end();
  }
  return true;
}

// The paths and the exclusion that a single stage needs.
Settings stage_settings() {
  Settings s;
  std::strcpy(s.data_directory, "stats");
  std::strcpy(s.max_log, "max.log");
  std::strcpy(s.bluewave_log, "bw.log");
  std::strcpy(s.silver_xpress_log, "sx.log");
  std::strcpy(s.excluded[0], kExcluded);
  return s;
}

// Every entry a terminated name of its size with a total of 1 to 999,999,999,
// and a free entry past them.
bool table_is_sound(const WriterTable& writers) {
  for (int i = 0; i < writers.used(); ++i) {
    const Writer& writer = writers[i];
    if (strnlen(writer.name, kNameSize) == kNameSize) return false;
    if (writer.total < 1 || writer.total > kMaxTotal) return false;
  }
  const Writer& past = writers[writers.used()];
  return past.name[0] == '\0' && past.total == 0;
}

bool counted(const WriterTable& writers, const char* name) {
  for (int i = 0; i < writers.used(); ++i)
    if (std::strcmp(writers[i].name, name) == 0) return true;
  return false;
}

using LogStage = void (*)(Disk&, const Settings&, const Placement&, WriterTable&, DayCounts&,
                          PositionRecord&);

// Every message counted has its date: the counts by day add up to each
// writer's total.
bool all_dated(const WriterTable& writers, DayCounts& days) {
  std::map<std::string, int64_t> by_writer;
  days.sort();
  DayCounts::Walk walk(days);
  for (DayCounts::Count count; walk.next(count);) by_writer[count.writer] += count.messages;
  for (int i = 0; i < writers.used(); ++i)
    if (by_writer[writers[i].name] != writers[i].total) return false;
  return by_writer.size() == size_t(writers.used());
}

bool fuzz_log(const uint8_t* data, size_t size, LogStage read_log, const char* path) {
  SilentConsole console;
  MemoryDisk disk;
  disk.put(path, std::string(reinterpret_cast<const char*>(data), size));
  const Settings settings = stage_settings();
  WriterTable writers;
  DayCounts days(day_number(2026, 12, 17));
  PositionRecord positions;
  const Placement placement;  // the log read whole, as a new one
  return ends_well([&] { read_log(disk, settings, placement, writers, days, positions); }, {}) &&
         table_is_sound(writers) && !counted(writers, kExcluded) && all_dated(writers, days);
}

// The table that `text`, read as Penscore.Dat, loads.
WriterTable loaded_from(const std::string& text) {
  SilentConsole console;
  MemoryDisk disk;
  const Settings settings = stage_settings();
  disk.put(data_file_path(settings), text);
  WriterTable writers;
  ends_well(
      [&] {
        lock_data_directory(disk, settings);
        read_data_file(disk, settings, writers);
      },
      {});
  return writers;
}

}  // namespace

bool fuzz_control_file(const uint8_t* data, size_t size) {
  SilentConsole console;
  MemoryDisk disk;
  disk.put("fuzz.ctl", std::string(reinterpret_cast<const char*>(data), size));
  Settings settings;
  if (!ends_well([&] { settings = check_ctrl_file(disk, "fuzz.ctl"); },
                 {kNoSysop, kNoSystem, kNoPenscores, kNoMaxLog, kNoBwLog, kNoMeccaFile, kNoSxLog}))
    return false;
  // Every field must still be a terminated string of its size.
  for (const char* field :
       {settings.sysop_name, settings.system_name, settings.data_directory, settings.max_log,
        settings.bluewave_log, settings.silver_xpress_log, settings.bulletin})
    if (strnlen(field, kPathSize) == kPathSize) return false;
  for (const char* field : settings.excluded)
    if (strnlen(field, kExcludeSize) == kExcludeSize) return false;
  return true;
}

bool fuzz_data_file(const uint8_t* data, size_t size) {
  // What loads must store and load back the same.
  const std::string stored =
      data_file_text(loaded_from(std::string(reinterpret_cast<const char*>(data), size)));
  const WriterTable again = loaded_from(stored);
  return data_file_text(again) == stored && table_is_sound(again);
}

bool fuzz_max_log(const uint8_t* data, size_t size) {
  return fuzz_log(data, size, read_max_log, "max.log");
}
bool fuzz_bw_log(const uint8_t* data, size_t size) {
  return fuzz_log(data, size, read_bw_log, "bw.log");
}
bool fuzz_sx_log(const uint8_t* data, size_t size) {
  return fuzz_log(data, size, read_sx_log, "sx.log");
}

// ---- The whole run -------------------------------------------------------------

namespace {

// Seven files; those the input does not reach are missing, and an empty
// input has no control file at all.
std::vector<std::optional<std::string>> split_board(std::string_view input) {
  std::vector<std::optional<std::string>> parts;
  const std::string_view separator = kWholeRunSeparator;
  while (parts.size() < 6) {
    const size_t at = input.find(separator);
    if (at == std::string_view::npos) break;
    parts.emplace_back(input.substr(0, at));
    input.remove_prefix(at + separator.size());
  }
  if (!input.empty() || !parts.empty()) parts.emplace_back(input);
  parts.resize(7);
  return parts;
}

// The entries of `writers` with `name`, sorted.
Table named(const WriterTable& writers, const char* name) {
  Table found;
  for (const auto& entry : used_entries(writers))
    if (entry.first == name) found.push_back(entry);
  std::sort(found.begin(), found.end());
  return found;
}

// No writer name becomes a MECCA token: below the header (whose board name is
// the sysop's own), every token is one the bulletin writes itself.
bool only_own_tokens(const std::string& bulletin, std::initializer_list<std::string_view> own) {
  size_t at = 0;
  for (int line = 0; line < 3 && at != std::string::npos; ++line) {
    at = bulletin.find("\r\n\r", at);
    if (at != std::string::npos) at += 3;
  }
  return at != std::string::npos && only_known_tokens(bulletin, at, own);
}

bool only_own_tokens(const std::string& bulletin) {
  return only_own_tokens(bulletin, {"lightgreen", "green", "gray", "lightmagenta", "lightred",
                                    "lightmagenta enter gray"});
}

// Every period bulletin the run wrote holds its own tokens only.
bool period_bulletins_sound(const MemoryDisk& board, const Settings& settings) {
  for (const TopList& top_list : settings.top_lists) {
    const std::string path = posix_path(top_list.path.c_str());
    if (std::find(board.committed.begin(), board.committed.end(), path) == board.committed.end())
      continue;
    if (!only_own_tokens(board.get(path), {"lightcyan", "green", "gray", "lightmagenta", "lightred",
                                           "lightmagenta enter gray"}))
      return false;
  }
  return true;
}

using Sums = std::map<std::string, int64_t>;

// Each writer's total in a data file's table.
Sums totals_in(const WriterTable& writers) {
  Sums sums;
  for (const auto& [name, total] : used_entries(writers)) sums[name] += total;
  return sums;
}

// Each writer's messages summed over the days of a day store's text into
// `sums` (none for a store not there); false when the store is damaged.
bool read_day_store(const std::optional<std::string>& store, Sums& sums) {
  sums.clear();
  if (!store) return true;
  MemoryDisk disk;
  disk.put("day", *store);
  DosFile file;
  disk.open_read(file, "day");
  DayStoreReader reader(file);
  for (DayCount line; reader.next(line);) sums[line.writer] += line.messages;
  return reader.damage().empty();
}

// What the day store gained is what the run added to the totals, writer by
// writer. Near the highest total the capped sums part, so that is left out.
bool day_store_agrees(const Sums& totals_before, const Sums& totals_after, const Sums& days_before,
                      const Sums& days_after) {
  std::set<std::string> writers;
  for (const Sums* sums : {&totals_before, &totals_after, &days_before, &days_after})
    for (const auto& [writer, messages] : *sums) {
      if (messages > kMaxTotal / 2) return true;
      writers.insert(writer);
    }
  auto in = [](const Sums& sums, const std::string& writer) {
    const auto found = sums.find(writer);
    return found == sums.end() ? int64_t(0) : found->second;
  };
  for (const std::string& writer : writers)
    if (in(totals_after, writer) - in(totals_before, writer) !=
        in(days_after, writer) - in(days_before, writer))
      return false;
  return true;
}

// The file at `path` on `board`, if there is one.
std::optional<std::string> file_at(const MemoryDisk& board, const std::string& path) {
  if (!board.has(path)) return std::nullopt;
  return board.get(path);
}

}  // namespace

bool fuzz_whole_run(const uint8_t* data, size_t size) {
  const std::vector<std::optional<std::string>> parts =
      split_board(std::string_view(reinterpret_cast<const char*>(data), size));
  const char* const control = "board.ctl";

  // The control file alone says where the other files are: read it first on
  // a disk of its own, then serve each file at its path. Where two settings
  // name one path, the file read first in a run is the one there.
  MemoryDisk board;
  Settings settings;
  if (parts[0]) {
    SilentConsole console;
    MemoryDisk control_only;
    control_only.put(control, *parts[0]);
    ends_well([&] { settings = check_ctrl_file(control_only, control); }, {});
  }
  const std::string data_path = data_file_path(settings);
  const std::string positions_file = data_directory_file(settings, kPositionsFileName);
  const std::string day_store = day_store_path(settings);
  const std::pair<const char*, int> files[] = {{settings.silver_xpress_log, 4},
                                               {settings.bluewave_log, 3},
                                               {settings.max_log, 2},
                                               {day_store.c_str(), 6},
                                               {positions_file.c_str(), 5},
                                               {data_path.c_str(), 1},
                                               {control, 0}};
  for (const auto& [path, part] : files)
    if (parts[size_t(part)]) board.put(path, *parts[size_t(part)]);
  const WriterTable loaded = loaded_from(parts[1].value_or(""));
  const std::optional<std::string> store_before = file_at(board, day_store);
  const std::optional<std::string> totals_before = file_at(board, data_path);
  // A day store that shares its path with another file is that file.
  const std::string other_paths[] = {settings.silver_xpress_log,
                                     settings.bluewave_log,
                                     settings.max_log,
                                     positions_file,
                                     data_path,
                                     control,
                                     settings.bulletin};
  bool store_of_its_own = true;
  for (const std::string& path : other_paths)
    if (posix_path(path.c_str()) == posix_path(day_store.c_str())) store_of_its_own = false;
  for (const TopList& top_list : settings.top_lists)
    if (posix_path(top_list.path.c_str()) == posix_path(day_store.c_str()))
      store_of_its_own = false;

  int level = -1;
  {
    SilentConsole console;
    char program[] = "penscore", control_argument[] = "board.ctl";
    char* argv[] = {program, control_argument, nullptr};
    try {
      run_penscore(2, argv, board, day_number(2026, 12, 17));
    } catch (const RunEnded& e) {
      level = e.level;
    }
  }
  const int defined[] = {kUsage,         kNoCtlFile, kCantOpenCtl, kCantOpenMaxLog, kCantOpenBwLog,
                         kCantOpenSxLog, kCantRead,  kNoSysop,     kNoSystem,       kNoPenscores,
                         kNoMaxLog,      kNoBwLog,   kNoMeccaFile, kNoSxLog,        kBadTopList,
                         kCantWrite,     kSuccess};
  if (std::find(std::begin(defined), std::end(defined), level) == std::end(defined)) return false;
  if (level != kSuccess) return board.committed.empty();

  if (!period_bulletins_sound(board, settings)) return false;
  // The day store a run wrote reads back whole, and gained what the totals did.
  Sums days_before, days_after;
  if (!read_day_store(file_at(board, day_store), days_after)) return false;
  if (store_of_its_own && read_day_store(store_before, days_before) &&
      !day_store_agrees(totals_in(loaded_from(totals_before.value_or(""))),
                        totals_in(loaded_from(file_at(board, data_path).value_or(""))), days_before,
                        days_after))
    return false;

  // A run in which every log had nothing new writes nothing; otherwise both
  // files were put in place, and the totals load back as they were stored.
  // Only a period bulletin moves on with nothing new.
  const bool only_period_bulletins =
      std::all_of(board.committed.begin(), board.committed.end(), [&](const std::string& path) {
        return std::any_of(settings.top_lists.begin(), settings.top_lists.end(),
                           [&](const TopList& t) { return posix_path(t.path.c_str()) == path; });
      });
  if (only_period_bulletins) return true;
  if (!board.has(data_path) || !board.has(settings.bulletin)) return false;
  const std::string stored_text = board.get(data_path);
  const WriterTable stored = loaded_from(stored_text);
  if (!table_is_sound(stored) || dos_line_ends(data_file_text(stored)) != stored_text) return false;
  // An excluded writer has no entry but those the data file gave it, their
  // totals unchanged.
  for (const char* excluded : settings.excluded) {
    if (excluded[0] == '\0') continue;
    const Table now = named(stored, excluded), before = named(loaded, excluded);
    if (!std::includes(before.begin(), before.end(), now.begin(), now.end())) return false;
  }
  // The position record reads back as it was written.
  if (board.has(positions_file)) {
    const std::string positions = board.get(positions_file);
    PositionRecord back;
    std::string damage;
    if (!parse_positions(positions, back, damage) ||
        dos_line_ends(positions_text(back)) != positions)
      return false;
  }
  // A bulletin path that names the data file was refused before the commit.
  bool same = false;
  board.same_file(settings.bulletin, data_path.c_str(), same);
  return !same && only_own_tokens(board.get(settings.bulletin));
}

bool only_known_tokens(const std::string& bulletin, size_t from,
                       std::initializer_list<std::string_view> known) {
  for (size_t at = from; (at = bulletin.find('[', at)) != std::string::npos;) {
    if (bulletin.compare(at, 2, "[[") == 0) {
      at += 2;  // a literal bracket
      continue;
    }
    const size_t close = bulletin.find(']', at);
    if (close == std::string::npos) return false;
    const std::string_view token(bulletin.data() + at + 1, close - at - 1);
    if (std::find(known.begin(), known.end(), token) == known.end()) return false;
    at = close + 1;
  }
  return true;
}
