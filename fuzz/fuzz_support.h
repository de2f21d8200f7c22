// What every fuzz target shares: the program's own stages, run on text held
// in memory, with no screen and no waiting; an ended run comes back as a throw.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "console.h"
#include "dos_file.h"
#include "penscore.h"
#include "presenters.h"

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

inline OneFileDisk& fuzz_disk() {
  static OneFileDisk disk;
  return disk;
}

// Resets the program and serves `data` as the file every stage opens.
inline void fuzz_start(const uint8_t* data, size_t size) {
  static SilentPresenter silent;
  reset_run_state();
  console_use(&silent);
  fuzz_disk().text.assign(reinterpret_cast<const char*>(data), size);
  use_disk(&fuzz_disk());
  set_exit_hook([](int status) { throw RunEnded{status}; });
}

// Runs `stage`; an ended run is fine as long as it ended with a known level.
template <typename Stage>
void fuzz_run(Stage stage) {
  try {
    stage();
  } catch (const RunEnded& e) {
    if (e.status != kCantOpenCtl && !(e.status >= kNoSysop && e.status <= kNoSxLog) &&
        e.status != kCantWrite)
      __builtin_trap();
  }
}
