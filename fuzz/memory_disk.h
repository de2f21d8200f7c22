// What the tests and the fuzz targets share: a disk in memory, and the writer
// table as a plain list.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "disk.h"
#include "writer_table.h"

// Files by path (a backslash is a slash, as on the real disk); a missing one,
// or an empty path, cannot be opened. Staged text waits until the commit puts it in place, as
// on the real disk, and nothing can be written at a path that names a
// directory (one that ends in a separator) or while writes are refused.
class MemoryDisk : public Disk {
 public:
  int open_read(DosFile& file, const char* path) override;
  DiskError take_data_directory(const char*, const LockWait&, bool* half_done) override {
    if (half_done) *half_done = false;
    return {};
  }
  int same_file(const char* a, const char* b, bool& same) override {
    same = posix_path(a) == posix_path(b);
    return 0;
  }
  int regular_files(const std::string& dir, std::vector<std::string>& names,
                    std::string_view starting_with = {}) override;
  DiskError stage(const char* path, std::string_view text) override;
  DiskError stage_pieces(const char* path, const TextPieces& next_piece) override;
  void keep(const char*) override {}
  CommitResult commit() override;
  void discard() override { staged.clear(); }

  // A file's text replaced keeps its identity (as a write in place does); a
  // new file gets one at its first open.
  void put(const std::string& path, const std::string& bytes) {
    files[posix_path(path.c_str())] = bytes;
  }
  // The file at `from` takes the name `to`, and its identity with it.
  void rename(const std::string& from, const std::string& to);
  std::string get(const std::string& path) const { return files.at(posix_path(path.c_str())); }
  bool has(const std::string& path) const { return files.count(posix_path(path.c_str())) > 0; }

  std::map<std::string, std::string> files;
  std::map<std::string, uint64_t> identities;  // by path
  std::map<std::string, int64_t> modified_at;  // by path; a file not here was modified at 0
  uint64_t last_identity = 1000;               // the last one handed out
  std::vector<std::pair<std::string, std::string>> staged;  // path, text as stored
  std::vector<std::string> committed;                       // paths, in the order put in place
  bool refuse_writes = false;
};

// The used entries of `writers`, in table order.
using Table = std::vector<std::pair<std::string, int>>;
Table used_entries(const WriterTable& writers);
