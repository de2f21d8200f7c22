/*
 * Keeps a whole disk in maps keyed by the path as posix_path() gives it, so stages can run on
 * bytes held in memory. Text to be written gathers in `staged`, and only commit() moves it into
 * `files`, where open_read() finds it. A refused or cancelled write empties the whole list, so a
 * later commit cannot put in place what was staged before it.
 */
#include "memory_disk.h"

#include <cerrno>

int MemoryDisk::open_read(DosFile& file, const char* path) {
  if (path[0] == '\0') return ENOENT;  // as on the real disk
  auto it = files.find(posix_path(path));
  if (it == files.end()) return ENOENT;
  dos_open_memory(file, it->second);
  // The lookup makes an entry of 0 for a file not opened before, and 0 means that no number was
  // given yet; the first one handed out is 1001.
  uint64_t& identity = identities[it->first];
  if (identity == 0) identity = ++last_identity;  // never one a live file has
  file.identity = identity;
  const auto modified = modified_at.find(it->first);
  file.modified = modified == modified_at.end() ? 0 : modified->second;
  return 0;
}

void MemoryDisk::rename(const std::string& from, const std::string& to) {
  const std::string source = posix_path(from.c_str()), target = posix_path(to.c_str());
  // at() throws when there is no such source, before an entry for the target is made.
  files[target] = files.at(source);
  files.erase(source);
  // A source never opened passes on 0, so the target gets a fresh number at its next open and not
  // the one of the file it replaced.
  identities[target] = identities[source];
  identities.erase(source);
  if (const auto modified = modified_at.find(source); modified != modified_at.end()) {
    modified_at[target] = modified->second;
    modified_at.erase(modified);
  } else {
    // Without this the renamed file would show the time of the file it replaced.
    modified_at.erase(target);
  }
}

DiskError MemoryDisk::stage(const char* path, std::string_view text) {
  const std::string target = posix_path(path);
  if (refuse_writes || target.empty() || target.back() == '/') {
    staged.clear();
    return {EACCES, true};
  }
  // As on the real disk, a file that already holds the text stays untouched.
  const std::string stored = dos_line_ends(text);
  const auto file = files.find(target);
  if (file == files.end() || file->second != stored) staged.push_back({target, stored});
  return {};
}

// An empty piece ends the text, and a false return cancels everything staged. Unlike stage(), this
// stages the text even when the file already holds it.
DiskError MemoryDisk::stage_pieces(const char* path, const TextPieces& next_piece) {
  std::string text, piece;
  for (;;) {
    if (!next_piece(piece)) {
      staged.clear();
      return {ECANCELED, false};
    }
    if (piece.empty()) break;
    text += piece;
  }
  const std::string target = posix_path(path);
  if (refuse_writes || target.empty() || target.back() == '/') {
    staged.clear();
    return {EACCES, true};
  }
  staged.push_back({target, dos_line_ends(text)});
  return {};
}

CommitResult MemoryDisk::commit() {
  CommitResult result;
  // In staging order, so of two texts for one path the later stays.
  for (const auto& [path, text] : staged) {
    files[path] = text;
    committed.push_back(path);
    result.written.push_back(path);
  }
  staged.clear();
  return result;
}

int MemoryDisk::regular_files(const std::string& dir, std::vector<std::string>& names,
                              std::string_view starting_with) {
  // With "logs" the prefix is "logs/": "logs/a.txt" is listed as "a.txt", while "logs/old/b.txt"
  // has a further slash and is left out.
  const std::string prefix = dir.empty() || dir == "." ? "" : posix_path(dir.c_str()) + "/";
  names.clear();
  for (const auto& [path, text] : files)
    if (path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0 &&
        path.find('/', prefix.size()) == std::string::npos &&
        std::string_view(path).substr(prefix.size()).starts_with(starting_with))
      names.push_back(path.substr(prefix.size()));
  return 0;
}

Table used_entries(const WriterTable& writers) {
  Table table;
  for (int i = 0; i < writers.used(); ++i) table.push_back({writers[i].name, writers[i].total});
  return table;
}
