// Matching log files to the positions of the last run, by their bytes.
#include "log_matching.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <tuple>

#include "common.h"
#include "run_control.h"

namespace {

struct Match {
  int rank;
  std::string file;
  size_t entry;
  bool operator<(const Match& other) const {
    return std::tie(rank, file, entry) < std::tie(other.rank, other.file, other.entry);
  }
};

[[noreturn]] void cannot_read(const std::string& path, int error) {
  penscore_end(kCantRead, path.c_str(), strerror(error));
}

// The rank of `file`'s match with `position`, lower first: the same path,
// then the same file; for a position of few bytes the other way round.
int match_rank(const LogPosition& position, const std::string& file, uint64_t file_identity) {
  const bool other_path = position.path != file;
  const bool other_file = position.identity == 0 || position.identity != file_identity;
  if (position.examined_to < kFingerprintBytes) return 2 * other_file + other_path;
  return 2 * other_path + other_file;
}

// Adds a match for every position whose bytes the open `file` holds. The
// first bytes are read once; only the bytes before each position are read
// for it.
void find_matches(const DosFile& file, const std::string& path, const PositionRecord& positions,
                  std::vector<Match>& matches) {
  if (positions.entries().empty()) return;  // a first run: every log is new
  const int64_t size = dos_size(file);
  if (size < 0) cannot_read(path, errno);
  std::string head;
  const size_t head_size = size_t(std::min<int64_t>(size, int64_t(kFingerprintBytes)));
  if (int error = dos_peek(file, 0, head_size, head)) {
    if (error == ENODATA) return;  // it shrank while being looked at: no match
    cannot_read(path, error);
  }
  const std::vector<LogPosition>& entries = positions.entries();
  for (size_t i = 0; i < entries.size(); ++i) {
    const LogPosition& p = entries[i];
    if (p.examined_to > uint64_t(size)) continue;
    const size_t covered = size_t(std::min<uint64_t>(p.examined_to, kFingerprintBytes));
    if (fingerprint(std::string_view(head).substr(0, covered)) != p.head) continue;
    std::string tail;
    if (int error = dos_peek(file, p.examined_to - covered, covered, tail)) {
      if (error == ENODATA) continue;
      cannot_read(path, error);
    }
    if (fingerprint(tail) != p.tail) continue;
    // Bytes too few to tell files apart: only the same path, the same file or
    // the log's own rotated copy may read on, so that no other log skips its
    // first bytes.
    const bool few_bytes = p.examined_to < kFingerprintBytes;
    if (few_bytes && p.path != path && path != p.path + ".1" &&
        (p.identity == 0 || p.identity != file.identity))
      continue;
    matches.push_back({match_rank(p, path, file.identity), path, i});
  }
}

}  // namespace

void match_logs(Disk& disk, const std::vector<std::string>& logs, PositionRecord& positions) {
  std::vector<Match> matches;
  // Each log once: a file that two settings name, by two paths, is read once.
  std::vector<std::string> own;
  std::vector<std::pair<uint64_t, std::string>> seen;
  for (const std::string& log : logs) {
    if (std::find(own.begin(), own.end(), log) != own.end()) continue;
    DosFile file;
    if (int error = disk.open_read(file, log.c_str())) {
      // A log that cannot be opened is its reading stage's to report; with
      // positions to match, it must not be read as a new log.
      if (error != ENOENT && !positions.entries().empty()) positions.note_unexamined(log, error);
      own.push_back(log);
      continue;
    }
    const auto first = std::find_if(seen.begin(), seen.end(),
                                    [&](const auto& s) { return s.first == file.identity; });
    if (file.identity != 0 && first != seen.end()) {
      positions.note_duplicate(log, first->second);
      continue;
    }
    seen.push_back({file.identity, log});
    own.push_back(log);
    find_matches(file, log, positions, matches);
  }
  // Then each log's rotated copy. One that is not there is the usual case;
  // one that is there and cannot be read would lose what it holds past the
  // last run.
  for (const std::string& log : own) {
    const std::string copy = log + ".1";
    if (positions.entries().empty() || std::find(logs.begin(), logs.end(), copy) != logs.end())
      continue;
    DosFile file;
    if (int error = disk.open_read(file, copy.c_str())) {
      if (error != ENOENT) cannot_read(copy, error);
      continue;
    }
    find_matches(file, copy, positions, matches);
  }
  std::sort(matches.begin(), matches.end());
  std::vector<bool> entry_taken(positions.entries().size());
  std::vector<std::string> files_taken;
  for (const Match& m : matches) {
    if (entry_taken[m.entry] ||
        std::find(files_taken.begin(), files_taken.end(), m.file) != files_taken.end())
      continue;
    entry_taken[m.entry] = true;
    files_taken.push_back(m.file);
    positions.claim(m.entry, m.file);
  }
  // A rotated copy's position whose file has moved on (to "<log>.2", or
  // away) goes at the next run that writes: it is never applied to a new copy.
  for (size_t i = 0; i < entry_taken.size(); ++i) {
    const std::string& path = positions.entries()[i].path;
    if (!entry_taken[i] && path.ends_with(".1") &&
        std::find(logs.begin(), logs.end(), path.substr(0, path.size() - 2)) != logs.end())
      positions.drop(i);
  }
}
