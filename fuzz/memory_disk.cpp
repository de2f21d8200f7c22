#include "memory_disk.h"

#include <cerrno>

int MemoryDisk::open_read(DosFile& file, const char* path) {
  auto it = files.find(posix_path(path));
  if (it == files.end()) return ENOENT;
  dos_open_memory(file, it->second);
  return 0;
}

bool MemoryDisk::stage(const char* path, std::string_view text) {
  const std::string target = posix_path(path);
  if (refuse_writes || target.empty() || target.back() == '/') {
    staged.clear();
    return false;
  }
  staged.push_back({target, dos_line_ends(text)});
  return true;
}

CommitResult MemoryDisk::commit() {
  for (const auto& [path, text] : staged) {
    files[path] = text;
    committed.push_back(path);
  }
  staged.clear();
  return {};
}

Table used_entries(const WriterTable& writers) {
  Table table;
  for (int i = 0; i < kMaxWriters && writers[i].name[0]; ++i)
    table.push_back({writers[i].name, writers[i].total});
  return table;
}
