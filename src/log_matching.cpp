// Matching log files and their generations to the positions of the last
// run, by their bytes.
#include "log_matching.h"

#include <algorithm>
#include <cerrno>
#include <functional>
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
  penscore_end(kCantRead, path.c_str(), dos_error_text(error));
}

bool few_bytes(const LogPosition& p) {
  return p.examined_to < kFingerprintBytes;
}

// Which entries a file may claim, and the rank of its claim (lower first).
using Rank = std::function<int(size_t entry)>;
constexpr int kNoClaim = -1;

// Adds a match for every position that `rank` lets the open `file` claim and
// whose bytes it holds. The first bytes are read once; only the bytes before
// each position are read for it.
void find_matches(const DosFile& file, const std::string& path, const PositionRecord& positions,
                  const Rank& rank, std::vector<Match>& matches) {
  const std::vector<LogPosition>& entries = positions.entries();
  std::vector<size_t> wanted;
  for (size_t i = 0; i < entries.size(); ++i)
    if (rank(i) != kNoClaim) wanted.push_back(i);
  if (wanted.empty()) return;
  const int64_t size = dos_size(file);
  if (size < 0) cannot_read(path, errno);
  std::string head;
  const size_t head_size = size_t(std::min<int64_t>(size, int64_t(kFingerprintBytes)));
  if (int error = dos_peek(file, 0, head_size, head)) {
    if (error == ENODATA) return;  // it shrank while being looked at: no match
    cannot_read(path, error);
  }
  for (size_t i : wanted) {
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
    matches.push_back({rank(i), path, i});
  }
}

// Claims the best matches: at most one position a file, one file a position.
void claim_matches(std::vector<Match>& matches, PositionRecord& positions) {
  std::sort(matches.begin(), matches.end());
  for (const Match& m : matches) {
    if (!positions.claimer(m.entry).empty() || positions.claimed_by(m.file)) continue;
    positions.claim(m.entry, m.file);
  }
  matches.clear();
}

// The length and fingerprints of the whole text of `path`, opened in `file`.
CopySeen whole_text(const DosFile& file, const std::string& path) {
  const int64_t size = dos_size(file);
  if (size < 0) cannot_read(path, errno);
  LogPosition now;
  now.examined_to = uint64_t(size);
  if (int error = take_fingerprints(file, now)) cannot_read(path, error == ENODATA ? EIO : error);
  return {CopySeen::kSeen, now.examined_to, now.head, now.tail, std::string(last_component(path))};
}

// Whether `file` holds the text `seen` describes from its start.
bool holds_text(const DosFile& file, const std::string& path, const CopySeen& seen) {
  LogPosition position;
  position.examined_to = seen.length;
  position.head = seen.head;
  position.tail = seen.tail;
  bool holds = false;
  if (int error = log_holds(file, position, holds)) cannot_read(path, error);
  return holds;
}

// Opens a generation; false when it went away since it was listed.
bool open_generation(Disk& disk, DosFile& file, const Generation& g) {
  if (int error = open_log_text(disk, file, g.path)) {
    if (error == ENOENT) return false;
    cannot_read(g.path, error);
  }
  return true;
}

// Whether `path` names a generation of `log`: in its directory, by its name.
bool generation_path_of(std::string_view path, std::string_view log) {
  return directory_part(path) == directory_part(log) &&
         is_generation(last_component(path), last_component(log));
}

// Finds `log`'s generations and where the record's knowledge of them stands:
// which are new since the last run, and which the log holds from its start.
LogFamily find_family(Disk& disk, const std::string& log, const PositionRecord& positions,
                      const std::vector<bool>& generation_entry) {
  LogFamily family;
  family.log = log;
  const std::vector<LogPosition>& entries = positions.entries();
  for (size_t i = 0; i < entries.size() && family.own_entry == LogFamily::kNone; ++i)
    if (!generation_entry[i] && positions.claimer(i) == log) family.own_entry = i;
  for (size_t i = 0; i < entries.size() && family.own_entry == LogFamily::kNone; ++i)
    if (!generation_entry[i] && positions.claimer(i).empty() && entries[i].path == log)
      family.own_entry = i;
  if (int error = log_generations(disk, log, family.generations))
    cannot_read(containing_directory(log), error);
  std::vector<Generation>& generations = family.generations;
  const CopySeen seen =
      family.own_entry == LogFamily::kNone ? CopySeen{} : entries[family.own_entry].copy;
  // Where both kinds stand, the kind of the generation seen last is the newer.
  Generation seen_kind;
  if (seen.state == CopySeen::kSeen && generation_name(seen.name, last_component(log), seen_kind) &&
      !seen_kind.dated)
    order_generation_kinds(generations, true);
  family.held_by_log.assign(generations.size(), false);

  // The newest generation that its bytes can tell, to be seen next time: a
  // shorter one newer than it is taken for new then, and read again costs
  // nothing, since it holds no visit with a message.
  family.newest.state = CopySeen::kNone;
  DosFile file;
  for (size_t i = generations.size(); i-- > 0 && family.newest.state == CopySeen::kNone;) {
    if (!generations[i].readable() || !open_generation(disk, file, generations[i])) continue;
    const CopySeen text = whole_text(file, generations[i].path);
    if (text.length >= kFingerprintBytes) family.newest = text;
  }

  if (seen.state == CopySeen::kUnknown) {
    family.first_new = generations.size();  // nothing to tell new ones by
  } else if (seen.state == CopySeen::kNone) {
    family.first_new = 0;
  } else {
    // The same name first (no rotation since), then the others, newest first.
    std::vector<size_t> order;
    for (size_t i = 0; i < generations.size(); ++i)
      if (generations[i].readable() && last_component(generations[i].path) == seen.name)
        order.push_back(i);
    for (size_t i = generations.size(); i-- > 0;)
      if (generations[i].readable() && last_component(generations[i].path) != seen.name)
        order.push_back(i);
    family.first_new = 0;
    for (size_t i : order)
      if (open_generation(disk, file, generations[i]) &&
          holds_text(file, generations[i].path, seen)) {
        family.first_new = i + 1;
        break;
      }
  }
  // A new generation that the log begins with was copied and not yet
  // truncated: the log holds its lines.
  DosFile live;
  if (family.first_new < generations.size() && disk.open_read(live, log.c_str()) == 0)
    for (size_t i = family.first_new; i < generations.size(); ++i)
      if (generations[i].readable() && open_generation(disk, file, generations[i]))
        family.held_by_log[i] = holds_text(live, log, whole_text(file, generations[i].path));
  return family;
}

// Places a position of few bytes, which bytes cannot tell: at the oldest new
// generation that the log does not hold, or at the log itself.
void place_few_bytes(Disk& disk, const LogFamily& family, PositionRecord& positions) {
  const size_t own = family.own_entry;
  if (own == LogFamily::kNone || !positions.claimer(own).empty() ||
      !few_bytes(positions.entries()[own]))
    return;
  std::string candidate = family.log;
  for (size_t i = family.first_new; i < family.generations.size(); ++i) {
    const Generation& g = family.generations[i];
    if (g.readable() && !family.held_by_log[i] && !positions.claimed_by(g.path)) {
      candidate = g.path;
      break;
    }
  }
  if (positions.claimed_by(candidate)) return;
  DosFile file;
  if (int error = open_log_text(disk, file, candidate)) {
    if (error == ENOENT || candidate == family.log) return;  // the log's reading says why
    cannot_read(candidate, error);
  }
  bool holds = false;
  if (int error = log_holds(file, positions.entries()[own], holds)) cannot_read(candidate, error);
  if (holds) positions.claim(own, candidate);
}

}  // namespace

void match_logs(Disk& disk, const std::vector<std::string>& logs, PositionRecord& positions) {
  const std::vector<LogPosition>& entries = positions.entries();
  // A generation's own position is claimed only by that generation's file
  // or, once it has moved on, by another generation of its log.
  std::vector<bool> generation_entry(entries.size());
  for (size_t i = 0; i < entries.size(); ++i)
    generation_entry[i] = std::any_of(logs.begin(), logs.end(), [&](const std::string& log) {
      return generation_path_of(entries[i].path, log);
    });

  // Each log once: a file that two settings name, by two paths, is read once.
  std::vector<std::string> own;
  std::vector<std::pair<uint64_t, std::string>> seen;
  std::vector<Match> matches;
  for (const std::string& log : logs) {
    if (std::find(own.begin(), own.end(), log) != own.end()) continue;
    DosFile file;
    if (int error = disk.open_read(file, log.c_str())) {
      // A log that cannot be opened is its reading stage's to report; with
      // positions to match, it must not be read as a new log.
      if (error != ENOENT && !entries.empty()) positions.note_unexamined(log, error);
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
    // A device and inode are evidence only beside the path.
    find_matches(
        file, log, positions,
        [&](size_t i) {
          const LogPosition& p = entries[i];
          if (generation_entry[i] || few_bytes(p)) return kNoClaim;
          if (p.path != log) return 2;
          return p.identity != 0 && p.identity == file.identity ? 0 : 1;
        },
        matches);
  }
  claim_matches(matches, positions);

  std::vector<LogFamily> families;
  for (const std::string& log : own)
    families.push_back(find_family(disk, log, positions, generation_entry));

  // Each log's newest generation, as the log's own position or its own.
  for (const LogFamily& family : families) {
    const size_t newest = newest_readable(family.generations);
    if (newest == family.generations.size()) continue;
    const Generation& g = family.generations[newest];
    DosFile file;
    if (!open_generation(disk, file, g)) continue;
    const bool is_new = newest >= family.first_new;
    find_matches(
        file, g.path, positions,
        [&](size_t i) {
          const LogPosition& p = entries[i];
          if (!positions.claimer(i).empty()) return kNoClaim;
          if (p.path == g.path) return p.identity != 0 && p.identity == file.identity ? 0 : 1;
          if (generation_entry[i] || few_bytes(p)) return kNoClaim;
          return is_new && p.identity != 0 && p.identity == file.identity ? 2 : 3;
        },
        matches);
  }
  claim_matches(matches, positions);

  // A position that neither a log nor its newest generation holds is looked
  // for among the log's older generations, newest first.
  for (const LogFamily& family : families) {
    auto belongs = [&](size_t i) {
      if (!positions.claimer(i).empty()) return false;
      if (i == family.own_entry) return !few_bytes(entries[i]);
      return generation_entry[i] && generation_path_of(entries[i].path, family.log);
    };
    for (size_t g = family.generations.size(); g-- > 0;) {
      const Generation& generation = family.generations[g];
      size_t left = 0;
      for (size_t i = 0; i < entries.size(); ++i) left += belongs(i);
      if (left == 0) break;
      if (!generation.readable() || positions.claimed_by(generation.path)) continue;
      DosFile file;
      if (!open_generation(disk, file, generation)) continue;
      find_matches(
          file, generation.path, positions,
          [&](size_t i) {
            if (!belongs(i)) return kNoClaim;
            if (entries[i].path == generation.path) return 0;
            return few_bytes(entries[i]) ? kNoClaim : 1;
          },
          matches);
      claim_matches(matches, positions);
    }
  }
  for (const LogFamily& family : families) place_few_bytes(disk, family, positions);

  // A generation's position whose file is gone (a rotation deleted it) goes
  // silently; it is never applied to another file.
  for (size_t i = 0; i < entries.size(); ++i)
    if (generation_entry[i] && positions.claimer(i).empty()) positions.drop(i);
  for (LogFamily& family : families) positions.add_family(std::move(family));
}
