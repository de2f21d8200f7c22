#include "fuzz_targets.h"

#include <cstring>
#include <string>
#include <string_view>

#include "console.h"
#include "dos_file.h"
#include "penscore.h"
#include "presenters.h"

namespace {

struct RunEnded {
  int status;
};

// One file, at any path; written files go nowhere.
class OneFileDisk : public Disk {
 public:
  bool open_read(DosFile& file, const char*) override {
    dos_open_memory(file, text);
    return true;
  }
  bool stage(const char*, std::string_view) override { return true; }
  const char* commit() override { return nullptr; }
  void discard() override {}
  std::string text;
};

constexpr const char* kExcluded = "Ann Lee";

// The program as at its start, with `data` as every file, a silent console
// and a run that ends by a throw; put back as it was when the run is over.
class FuzzRun {
 public:
  FuzzRun(const uint8_t* data, size_t size) {
    reset_settings();
    reset_writer_table();
    console_reset();
    console_use(&silent_);
    disk_.text.assign(reinterpret_cast<const char*>(data), size);
    use_disk(&disk_);
    set_exit_hook([](int status) { throw RunEnded{status}; });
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
  OneFileDisk& disk() { return disk_; }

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

bool fuzz_max_log(const uint8_t* data, size_t size) {
  return fuzz_log(data, size, read_max_log);
}
bool fuzz_bw_log(const uint8_t* data, size_t size) {
  return fuzz_log(data, size, read_bw_log);
}
bool fuzz_sx_log(const uint8_t* data, size_t size) {
  return fuzz_log(data, size, read_sx_log);
}
