#include "fuzz_targets.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console.h"
#include "disk.h"
#include "penscore.h"
#include "presenters.h"

namespace {

struct RunEnded {
  int status;
};

// One file, at any path; written files go nowhere.
class OneFileDisk : public Disk {
 public:
  int open_read(DosFile& file, const char*) override {
    dos_open_memory(file, text);
    return 0;
  }
  DiskError take_data_directory(const char*) override { return {}; }
  bool same_file(const char*, const char*) override { return false; }
  bool stage(const char*, std::string_view) override { return true; }
  CommitResult commit() override { return {}; }
  void discard() override {}
  std::string text;
};

constexpr const char* kExcluded = "Ann Lee";

// The program as at its start, with `data` as every file, a silent console
// and a run that ends by a throw; put back as it was when the run is over.
class FuzzRun {
 public:
  // `settings`: the paths and an exclusion that a single stage needs; a whole
  // run reads its own from the control file.
  FuzzRun(const uint8_t* data, size_t size, bool settings = true) {
    reset_settings();
    reset_writer_table();
    console_reset();
    console_use(&silent_);
    disk_.text.assign(reinterpret_cast<const char*>(data), size);
    use_disk(&disk_);
    set_exit_hook([](int status) { throw RunEnded{status}; });
    if (!settings) return;
    std::strcpy(ctrl_filename, "fuzz.ctl");
    std::strcpy(penscore_name, "stats");
    std::strcpy(log_name, "max.log");
    std::strcpy(bwlog_name, "bw.log");
    std::strcpy(sxlog_name, "sx.log");
    std::strcpy(exclude1, kExcluded);
  }
  ~FuzzRun() {
    console_use(nullptr);
    use_disk(nullptr);
    set_exit_hook(nullptr);
  }
  FuzzRun(const FuzzRun&) = delete;
  FuzzRun& operator=(const FuzzRun&) = delete;

  // Runs `stage`; true when it returned or ended with one of `levels`.
  template <typename Stage>
  bool run(Stage stage, std::initializer_list<int> levels) {
    try {
      stage();
    } catch (const RunEnded& e) {
      for (int level : levels)
        if (e.status == level) return true;
      return false;
    }
    return true;
  }

 private:
  SilentPresenter silent_;
  OneFileDisk disk_;
};

// Every entry a terminated name of its size with a total of 1 to 32767, used
// entries first.
bool table_is_sound() {
  bool free_seen = false;
  for (const Writer& writer : writers) {
    if (strnlen(writer.name, kNameSize) == kNameSize) return false;
    const bool free = writer.name[0] == '\0';
    if (free != (writer.total == 0) || writer.total < 0) return false;
    if (free_seen && !free) return false;
    free_seen = free_seen || free;
  }
  return true;
}

bool counted(const char* name) {
  for (const Writer& writer : writers)
    if (std::strcmp(writer.name, name) == 0) return true;
  return false;
}

bool fuzz_log(const uint8_t* data, size_t size, void (*scan)()) {
  FuzzRun run(data, size);
  return run.run(scan, {}) && table_is_sound() && !counted(kExcluded);
}

}  // namespace

bool fuzz_control_file(const uint8_t* data, size_t size) {
  FuzzRun run(data, size);
  if (!run.run(check_ctrl_file,
               {kNoSysop, kNoSystem, kNoPenscores, kNoMaxLog, kNoBwLog, kNoMeccaFile, kNoSxLog}))
    return false;
  // Every field must still be a terminated string of its size.
  for (const char* field :
       {sysop_name, system_name, penscore_name, log_name, bwlog_name, sxlog_name, mecca_name})
    if (strnlen(field, kPathSize) == kPathSize) return false;
  for (const char* field : {exclude1, exclude2, exclude3, exclude4, exclude5})
    if (strnlen(field, kExcludeSize) == kExcludeSize) return false;
  return true;
}

bool fuzz_data_file(const uint8_t* data, size_t size) {
  // What loads must store and load back the same.
  std::string stored;
  {
    FuzzRun run(data, size);
    if (!run.run(read_data_file, {})) return false;
    stored = data_file_text();
  }
  FuzzRun run(reinterpret_cast<const uint8_t*>(stored.data()), stored.size());
  return run.run(read_data_file, {}) && data_file_text() == stored && table_is_sound();
}

// ---- The whole run -------------------------------------------------------------

namespace {

// The five files of a board, each served at whatever path the control file
// gives it, or missing; what is staged and committed is kept. As on a real
// disk, nothing can be written at a path that names a directory.
class BoardDisk : public Disk {
 public:
  int open_read(DosFile& file, const char* path) override {
    const std::optional<std::string>* text = file_at(path);
    if (!text || !*text) return ENOENT;
    dos_open_memory(file, **text);
    return 0;
  }
  DiskError take_data_directory(const char*) override { return {}; }
  bool same_file(const char* a, const char* b) override { return posix_path(a) == posix_path(b); }
  bool stage(const char* path, std::string_view text) override {
    const std::string_view target = path;
    if (target.empty() || target.back() == '/' || target.back() == '\\') return false;
    staged.emplace_back(path, dos_line_ends(text));
    return true;
  }
  CommitResult commit() override {
    for (auto it = staged.rbegin(); it != staged.rend(); ++it) committed[it->first] = it->second;
    staged.clear();
    return {};
  }
  void discard() override { staged.clear(); }

  std::optional<std::string> control, data_file, max_log, bw_log, sx_log;
  std::vector<std::pair<std::string, std::string>> staged;
  std::map<std::string, std::string> committed;

 private:
  const std::optional<std::string>* file_at(const char* path) {
    if (std::strcmp(path, ctrl_filename) == 0) return &control;
    if (data_file_path() == path) return &data_file;
    if (std::strcmp(path, log_name) == 0) return &max_log;
    if (std::strcmp(path, bwlog_name) == 0) return &bw_log;
    if (std::strcmp(path, sxlog_name) == 0) return &sx_log;
    return nullptr;
  }
};

// Five files; those the input does not reach are missing, and an empty
// input has no control file at all.
std::vector<std::optional<std::string>> split_board(std::string_view input) {
  std::vector<std::optional<std::string>> parts;
  const std::string_view separator = kWholeRunSeparator;
  while (parts.size() < 4) {
    const size_t at = input.find(separator);
    if (at == std::string_view::npos) break;
    parts.emplace_back(input.substr(0, at));
    input.remove_prefix(at + separator.size());
  }
  if (!input.empty() || !parts.empty()) parts.emplace_back(input);
  parts.resize(5);
  return parts;
}

using Entries = std::vector<std::pair<std::string, int>>;

Entries used_entries() {
  Entries entries;
  for (const Writer& writer : writers)
    if (writer.name[0] != '\0') entries.emplace_back(writer.name, writer.total);
  return entries;
}

// The table that `text`, read as Penscore.Dat, loads.
Entries loaded_from(const std::string& text) {
  FuzzRun run(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  run.run(read_data_file, {});
  return used_entries();
}

Entries named(const Entries& entries, const char* name) {
  Entries found;
  for (const auto& entry : entries)
    if (entry.first == name) found.push_back(entry);
  std::sort(found.begin(), found.end());
  return found;
}

// No writer name becomes a MECCA token: below the header (whose board name is
// the sysop's own), every token is one the bulletin writes itself.
bool only_own_tokens(const std::string& bulletin) {
  static const char* const own[] = {"lightgreen",   "green",    "gray",
                                    "lightmagenta", "lightred", "lightmagenta enter gray"};
  size_t at = 0;
  for (int line = 0; line < 3 && at != std::string::npos; ++line) {
    at = bulletin.find("\r\n\r", at);
    if (at != std::string::npos) at += 3;
  }
  if (at == std::string::npos) return false;
  while ((at = bulletin.find('[', at)) != std::string::npos) {
    if (at + 1 < bulletin.size() && bulletin[at + 1] == '[') {
      at += 2;  // a literal bracket
      continue;
    }
    const size_t close = bulletin.find(']', at);
    if (close == std::string::npos) return false;
    const std::string token = bulletin.substr(at + 1, close - at - 1);
    if (std::none_of(std::begin(own), std::end(own), [&](const char* t) { return token == t; }))
      return false;
    at = close + 1;
  }
  return true;
}

}  // namespace

bool fuzz_whole_run(const uint8_t* data, size_t size) {
  const std::vector<std::optional<std::string>> parts =
      split_board(std::string_view(reinterpret_cast<const char*>(data), size));
  const Entries loaded = loaded_from(parts[1].value_or(""));

  BoardDisk board;
  board.control = parts[0], board.data_file = parts[1], board.max_log = parts[2];
  board.bw_log = parts[3], board.sx_log = parts[4];
  int level = -1;
  std::string data_path, bulletin_path;
  Entries stored;
  {
    FuzzRun run(data, size, false);
    use_disk(&board);
    char program[] = "penscore", control[] = "board.ctl";
    char* argv[] = {program, control, nullptr};
    try {
      run_penscore(2, argv);
    } catch (const RunEnded& e) {
      level = e.status;
    }
    const int defined[] = {kUsage,         kNoCtlFile,     kCantOpenCtl, kCantOpenMaxLog,
                           kCantOpenBwLog, kCantOpenSxLog, kNoSysop,     kNoSystem,
                           kNoPenscores,   kNoMaxLog,      kNoBwLog,     kNoMeccaFile,
                           kNoSxLog,       kCantWrite,     kSuccess};
    if (std::find(std::begin(defined), std::end(defined), level) == std::end(defined)) return false;
    if (!table_is_sound()) return false;
    stored = used_entries();
    // An excluded writer has no entry but those the data file gave it, their
    // totals unchanged (the run may have ended before the data file was read).
    for (const char* excluded : {exclude1, exclude2, exclude3, exclude4, exclude5}) {
      if (excluded[0] == '\0') continue;
      const Entries now = named(stored, excluded), before = named(loaded, excluded);
      if (!std::includes(before.begin(), before.end(), now.begin(), now.end())) return false;
    }
    data_path = data_file_path();
    bulletin_path = mecca_name;
  }
  if (level != kSuccess) return board.committed.empty();

  // Both files were put in place; the totals load back as they were stored.
  const auto data_file = board.committed.find(data_path);
  const auto bulletin = board.committed.find(bulletin_path);
  if (data_file == board.committed.end() || bulletin == board.committed.end()) return false;
  if (loaded_from(data_file->second) != stored) return false;
  // A bulletin path that names the data file was refused before the commit.
  return bulletin_path != data_path && only_own_tokens(bulletin->second);
}

bool fuzz_max_log(const uint8_t* data, size_t size) {
  return fuzz_log(data, size, read_max_log);
}
bool fuzz_bw_log(const uint8_t* data, size_t size) {
  return fuzz_log(data, size, read_bw_log);
}
bool fuzz_sx_log(const uint8_t* data, size_t size) {
  return fuzz_log(data, size, read_sx_log);
}
