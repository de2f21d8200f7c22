// Placing the files of a run's logs against the texts the last run saw, by
// their bytes; each family's rules, one function each; the copytruncate
// stream as the reading carries it out.
#include "log_matching.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <tuple>
#include <unordered_map>

#include "common.h"
#include "gzip_stream.h"
#include "run_control.h"

namespace {

[[noreturn]] void cannot_read(const std::string& path, int error) {
  penscore_end(kCantRead, path.c_str(), dos_error_text(error));
}

bool few_bytes(const LogPosition& p) {
  return p.examined_to < kFingerprintBytes;
}

// What the matching learns of one file while it is open.
struct Examined {
  // Open on its text while it is examined, then closed, so that a log with
  // hundreds of generations keeps no more than a few files open; null for a
  // gzip file known by its seal.
  std::unique_ptr<DosFile> file;
  bool has_text = false;  // false: a gzip file known by its seal, never inflated
  std::string head;       // its first bytes, up to 64
  struct Begins {
    size_t entry;
    bool equal;
  };
  std::vector<Begins> begins;  // the texts seen that it begins with
  struct Changed {
    size_t entry;
    uint64_t read_from;
  };
  std::vector<Changed> changed;  // texts seen at its path or inode that it differs from
  std::vector<size_t> holds;     // the family's files whose whole text it begins with
};

// The compressed size and trailer of the gzip file open raw in `raw`.
GzipSeal seal_of(const DosFile& raw, const std::string& path) {
  const int64_t size = dos_size(raw);
  if (size < 0) cannot_read(path, errno);
  GzipSeal seal;
  std::string trailer;
  if (size < 18) return seal;  // no gzip member: its inflating says so
  if (int error = dos_peek(raw, uint64_t(size) - 8, 8, trailer))
    cannot_read(path, error == ENODATA ? EIO : error);
  auto word = [&](size_t at) {
    uint32_t value = 0;
    for (size_t i = 4; i-- > 0;) value = value << 8 | static_cast<unsigned char>(trailer[at + i]);
    return value;
  };
  seal.compressed_size = uint64_t(size);
  seal.crc = word(0);
  seal.length = word(4);
  return seal;
}

// The text seen whose gzip seal `seal` is, or kNoEntry.
size_t sealed_entry(const PositionRecord& positions, const GzipSeal& seal,
                    const std::string& path) {
  const std::vector<LogPosition>& entries = positions.entries();
  size_t found = kNoEntry;
  for (size_t i = 0; i < entries.size(); ++i)
    if (seal.compressed_size != 0 && entries[i].seal == seal &&
        (found == kNoEntry || entries[i].path == path))
      found = i;
  return found;
}

// Opens one file of a family and learns what the matching needs of it;
// false when a generation went away since it was listed.
bool open_member(Disk& disk, const PositionRecord& positions, FamilyFile& member,
                 Examined& examined) {
  // Made without filling its 16 KiB buffer with zeros, as make_unique would:
  // a family of hundreds of generations makes one for each.
  std::unique_ptr<DosFile> file(new DosFile);
  if (int error = disk.open_read(*file, member.path.c_str())) {
    if (error == ENOENT) return false;
    cannot_read(member.path, error);
  }
  member.identity = file->identity;
  member.modified = file->modified;
  member.born = file->born;
  if (member.generation.packing == Generation::kGzip) {
    member.seal = seal_of(*file, member.path);
    const size_t known = sealed_entry(positions, member.seal, member.path);
    if (known != kNoEntry) {
      // Known without inflating it.
      member.kind = FamilyFile::kKnown;
      member.entry = known;
      member.length = positions.entries()[known].examined_to;
      return true;
    }
    auto text = std::make_shared<std::string>();
    if (int error = dos_inflate_whole(*file, *text)) {
      // Being compressed: its plain file is read.
      if (error == kDamagedGzip && member.generation.plain_twin) return false;
      cannot_read(member.path, error);
    }
    member.inflated = text;
    dos_open_memory(*file, *member.inflated);
    file->identity = member.identity;
  }
  const int64_t size = dos_size(*file);
  if (size < 0) cannot_read(member.path, errno);
  member.length = uint64_t(size);
  const size_t head_size = size_t(std::min<uint64_t>(member.length, kFingerprintBytes));
  if (int error = dos_peek(*file, 0, head_size, examined.head))
    cannot_read(member.path, error == ENODATA ? EIO : error);
  member.whole.examined_to = member.length;
  if (int error = take_fingerprints(*file, member.whole))
    cannot_read(member.path, error == ENODATA ? EIO : error);
  examined.file = std::move(file);
  examined.has_text = true;
  return true;
}

// The record's texts as the matching looks them up, so that a file is
// compared with the few that may match it rather than with every one: a
// text of 64 bytes or more only with a file whose first 64 bytes have its
// fingerprint, a shorter one only in its own log's family, by its path.
class RecordIndex {
 public:
  explicit RecordIndex(const PositionRecord& positions) {
    const std::vector<LogPosition>& entries = positions.entries();
    for (size_t i = 0; i < entries.size(); ++i) {
      if (few_bytes(entries[i]))
        short_by_path_[entries[i].path].push_back(i);
      else
        long_by_head_[entries[i].head].push_back(i);
    }
  }
  // In the record's order: the texts that `member` of the family of `log`,
  // whose first bytes are `head`, may begin with or have changed from.
  std::vector<size_t> candidates(const std::string& log, const FamilyFile& member,
                                 std::string_view head) const {
    std::vector<size_t> found;
    auto add = [&](const auto& map, const auto& key) {
      const auto at = map.find(key);
      if (at != map.end()) found.insert(found.end(), at->second.begin(), at->second.end());
    };
    if (member.length >= kFingerprintBytes) add(long_by_head_, fingerprint(head));
    add(short_by_path_, member.path);
    if (log != member.path) add(short_by_path_, log);
    std::sort(found.begin(), found.end());
    return found;
  }

 private:
  std::unordered_map<uint64_t, std::vector<size_t>> long_by_head_;
  std::unordered_map<std::string, std::vector<size_t>> short_by_path_;
};

// Which texts seen the open `member` of the family of `log` begins with,
// and which it changed. A short text says too little to be told anywhere
// but in its own log's family.
void compare_with_record(const PositionRecord& positions, const RecordIndex& index,
                         const std::string& log, const FamilyFile& member, Examined& examined) {
  const std::vector<LogPosition>& entries = positions.entries();
  for (size_t i : index.candidates(log, member, examined.head)) {
    const LogPosition& seen = entries[i];
    bool holds = false;
    if (int error = text_holds(*examined.file, member.length, examined.head, seen, holds))
      cannot_read(member.path, error);
    if (holds) {
      examined.begins.push_back({i, member.length == seen.examined_to});
      continue;
    }
    // The same first bytes at the same path or inode: edited, or cut by a
    // power cut, where it was read.
    const bool same_place =
        seen.path == member.path || (seen.identity != 0 && seen.identity == member.identity);
    if (few_bytes(seen) || member.length < kFingerprintBytes || !same_place ||
        fingerprint(examined.head) != seen.head)
      continue;
    uint64_t read_from = 0;
    if (int error =
            line_start_before(*examined.file, std::min(seen.examined_to, member.length), read_from))
      cannot_read(member.path, error);
    examined.changed.push_back({i, read_from});
  }
}

// For each file of a family, in the family's order, the others whose whole
// text it may begin with: a text of 64 bytes or more only where the first
// 64 bytes agree, found by their fingerprint; a shorter one everywhere.
std::vector<std::vector<size_t>> may_hold(const std::vector<FamilyFile>& files,
                                          const std::vector<Examined>& examined) {
  std::unordered_map<uint64_t, std::vector<size_t>> long_by_head;
  std::vector<size_t> short_ones;
  for (size_t k = 0; k < files.size(); ++k) {
    if (!examined[k].has_text || files[k].length == 0) continue;
    if (files[k].length >= kFingerprintBytes)
      long_by_head[files[k].whole.head].push_back(k);
    else
      short_ones.push_back(k);
  }
  std::vector<std::vector<size_t>> candidates(files.size());
  for (size_t j = 0; j < files.size(); ++j) {
    if (!examined[j].has_text) continue;
    candidates[j] = short_ones;
    // The holder's first bytes as it was examined: what its held are compared with.
    const auto same_head = long_by_head.find(fingerprint(examined[j].head));
    if (files[j].length >= kFingerprintBytes && same_head != long_by_head.end())
      candidates[j].insert(candidates[j].end(), same_head->second.begin(), same_head->second.end());
    std::sort(candidates[j].begin(), candidates[j].end());
  }
  return candidates;
}

// The family of the log at `log`: the log itself, when it can be opened,
// and every readable generation, each examined.
void gather_family(Disk& disk, const PositionRecord& positions, const RecordIndex& index,
                   const std::string& log, const std::vector<std::string>& old_dirs,
                   bool log_opened, LogFamily& family, std::vector<Examined>& examined) {
  family.log = log;
  std::vector<Generation> generations;
  std::string failed;
  if (int error = log_generations(disk, log, old_dirs, generations, &failed);
      error && !no_such_directory(error))
    cannot_read(failed, error);
  std::vector<FamilyFile> members;
  for (const Generation& g : generations) {
    if (!g.readable()) continue;
    FamilyFile member;
    member.path = g.path;
    member.generation = g;
    members.push_back(std::move(member));
  }
  if (log_opened) {
    FamilyFile member;
    member.path = log;
    member.live = true;
    members.push_back(std::move(member));
  }
  for (FamilyFile& member : members) {
    Examined e;
    if (!open_member(disk, positions, member, e)) continue;
    if (e.has_text) compare_with_record(positions, index, log, member, e);
    e.file.reset();
    // A generation that begins with no text seen and was left whole since
    // an earlier version's record was written holds nothing that record had
    // not seen.
    const int64_t written_at = positions.earlier_version_written_at;
    const bool begins_seen =
        std::any_of(e.begins.begin(), e.begins.end(), [&](const Examined::Begins& b) {
          return b.equal || !few_bytes(positions.entries()[b.entry]);
        });
    if (written_at >= 0 && !member.live && member.modified <= written_at && !begins_seen)
      member.kind = FamilyFile::kKnown;
    // A gzip text that will not be read is let go at once, so that a run
    // over many of them holds one at a time.
    const bool equals_seen = std::any_of(e.begins.begin(), e.begins.end(),
                                         [](const Examined::Begins& b) { return b.equal; });
    if (member.inflated && (equals_seen || member.kind == FamilyFile::kKnown)) {
      member.inflated.reset();
      e.has_text = false;
    }
    family.files.push_back(std::move(member));
    examined.push_back(std::move(e));
  }
  // Which files hold which others' whole texts from their start: only a
  // file whose first bytes agree is opened again to look.
  const std::vector<std::vector<size_t>> candidates = may_hold(family.files, examined);
  for (size_t j = 0; j < family.files.size(); ++j) {
    const FamilyFile& holder = family.files[j];
    DosFile file;
    bool opened = false;
    for (size_t k : candidates[j]) {
      const FamilyFile& held = family.files[k];
      const size_t covered = size_t(std::min<uint64_t>(held.length, kFingerprintBytes));
      if (k == j || held.length > holder.length ||
          fingerprint(std::string_view(examined[j].head).substr(0, covered)) != held.whole.head)
        continue;
      if (!opened) {
        if (holder.inflated) {
          dos_open_memory(file, *holder.inflated);
        } else if (int error = disk.open_read(file, holder.path.c_str())) {
          cannot_read(holder.path, error);
        }
        opened = true;
      }
      bool holds = false;
      if (int error = text_holds(file, holder.length, examined[j].head, held.whole, holds))
        cannot_read(holder.path, error);
      if (holds) examined[j].holds.push_back(k);
    }
  }
}

bool holds_file(const Examined& examined, size_t k) {
  return std::find(examined.holds.begin(), examined.holds.end(), k) != examined.holds.end();
}

// Of two files with the same text, the one read: the log itself, then a
// plain file before a gzip one, then the path.
bool read_first(const FamilyFile& a, const FamilyFile& b) {
  return std::tuple(!a.live, a.generation.packing, a.path) <
         std::tuple(!b.live, b.generation.packing, b.path);
}

bool begins_with_entry(const Examined& examined, size_t entry) {
  return std::any_of(examined.begins.begin(), examined.begins.end(),
                     [&](const Examined::Begins& b) { return b.entry == entry; });
}

// Oldest first: by modification time, then as the names order generations.
bool written_before(const FamilyFile& a, const FamilyFile& b) {
  if (a.modified != b.modified) return a.modified < b.modified;
  return named_older(a.generation, b.generation);
}

// Where a file and an entry both stand: the family and the file in it.
struct Place {
  size_t family, file;
};

// Known files first: each takes every text seen that it is.
void place_known(const PositionRecord& positions, Placement& placement,
                 std::vector<LogFamily>& families, std::vector<std::vector<Examined>>& examined) {
  const std::vector<LogPosition>& entries = positions.entries();
  for (size_t f = 0; f < families.size(); ++f)
    for (size_t i = 0; i < families[f].files.size(); ++i) {
      FamilyFile& member = families[f].files[i];
      if (member.kind == FamilyFile::kKnown) {  // by its gzip seal, or its time
        if (member.entry != kNoEntry) placement.take(member.entry, member.path);
        continue;
      }
      for (const Examined::Begins& b : examined[f][i].begins) {
        if (!b.equal) continue;
        if (member.kind != FamilyFile::kKnown || entries[b.entry].path == member.path)
          member.entry = b.entry;
        member.kind = FamilyFile::kKnown;
        placement.take(b.entry, member.path);
      }
    }
}

// Then each text seen is grown by one file: of those that begin with it as
// the longest text seen they begin with, the one that holds the others.
void place_grown(const PositionRecord& positions, Placement& placement,
                 std::vector<LogFamily>& families, std::vector<std::vector<Examined>>& examined) {
  const std::vector<LogPosition>& entries = positions.entries();
  std::vector<std::vector<Place>> candidates(entries.size());
  for (size_t f = 0; f < families.size(); ++f)
    for (size_t i = 0; i < families[f].files.size(); ++i) {
      if (families[f].files[i].kind == FamilyFile::kKnown) continue;
      size_t longest = kNoEntry;
      for (const Examined::Begins& b : examined[f][i].begins)
        if (!few_bytes(entries[b.entry]) &&
            (longest == kNoEntry || entries[b.entry].examined_to > entries[longest].examined_to))
          longest = b.entry;
      if (longest != kNoEntry) candidates[longest].push_back({f, i});
    }
  for (size_t e = 0; e < entries.size(); ++e) {
    std::vector<Place>& places = candidates[e];
    if (places.empty()) continue;
    auto file = [&](const Place& p) -> FamilyFile& { return families[p.family].files[p.file]; };
    auto holds = [&](const Place& a, const Place& b) {
      return a.family == b.family && holds_file(examined[a.family][a.file], b.file);
    };
    auto holds_all = [&](const Place& a) {
      return std::all_of(places.begin(), places.end(),
                         [&](const Place& b) { return &file(a) == &file(b) || holds(a, b); });
    };
    const LogPosition& seen = entries[e];
    std::stable_sort(places.begin(), places.end(), [&](const Place& a, const Place& b) {
      return std::tuple(!holds_all(a), file(a).path != seen.path, file(a).identity != seen.identity,
                        file(a).path) < std::tuple(!holds_all(b), file(b).path != seen.path,
                                                   file(b).identity != seen.identity, file(b).path);
    });
    const Place winner = places.front();
    for (const Place& p : places) {
      FamilyFile& member = file(p);
      member.entry = e;
      // Another file that the winner holds is read there; one that went
      // its own way after the text seen reads on from it too.
      member.kind =
          &member != &file(winner) && holds(winner, p) ? FamilyFile::kHeld : FamilyFile::kGrown;
      if (member.kind == FamilyFile::kGrown) member.read_from = seen.resume_at;
    }
    placement.take(e, file(winner).path);
  }
}

// The rest: changed where a text seen was read, held by another file, or new.
void place_the_rest(Placement& placement, std::vector<LogFamily>& families,
                    std::vector<std::vector<Examined>>& examined) {
  for (size_t f = 0; f < families.size(); ++f)
    for (size_t i = 0; i < families[f].files.size(); ++i) {
      FamilyFile& member = families[f].files[i];
      if (member.kind != FamilyFile::kNew) continue;
      for (const Examined::Changed& c : examined[f][i].changed) {
        if (!placement.taker(c.entry).empty()) continue;
        member.kind = FamilyFile::kChanged;
        member.entry = c.entry;
        member.read_from = c.read_from;
        placement.take(c.entry, member.path);
        break;
      }
    }
  for (size_t f = 0; f < families.size(); ++f) {
    std::vector<FamilyFile>& files = families[f].files;
    // Which files hold each file, in the family's order.
    std::vector<std::vector<size_t>> held_by(files.size());
    for (size_t j = 0; j < files.size(); ++j)
      for (size_t k : examined[f][j].holds) held_by[k].push_back(j);
    for (size_t i = 0; i < files.size(); ++i) {
      FamilyFile& member = files[i];
      if (member.live || member.length == 0 ||
          (member.kind != FamilyFile::kNew && member.kind != FamilyFile::kChanged))
        continue;
      for (size_t j : held_by[i]) {
        if (files[j].kind == FamilyFile::kHeld) continue;
        const bool same_text = files[j].length == member.length;
        if (same_text && !read_first(files[j], member)) continue;
        if (member.kind == FamilyFile::kChanged) placement.take(member.entry, files[j].path);
        member.kind = FamilyFile::kHeld;
        break;
      }
    }
  }
}

// Whether `path` names a generation of `log`: in its directory or one that
// olddir moves them to, by its name.
bool generation_path_of(std::string_view path, std::string_view log,
                        const std::vector<std::string>& old_dirs) {
  if (!is_generation(last_component(path), last_component(log))) return false;
  const std::string_view dir = directory_part(path);
  return dir == directory_part(log) ||
         std::any_of(old_dirs.begin(), old_dirs.end(),
                     [&](const std::string& old) { return dir == path_in(old, ""); });
}

// A family as its rules settle it: which entry is the log's own position
// and which of its files holds it (`holder`, files.size() for none).
struct Settling {
  PositionRecord& positions;
  Placement& placement;
  LogFamily& family;
  const std::vector<Examined>& examined;
  size_t holder;
  const std::vector<LogPosition>& entries() const { return positions.entries(); }
  size_t none() const { return family.files.size(); }
  size_t member_of(const std::string& path) const {
    for (size_t i = 0; i < family.files.size(); ++i)
      if (family.files[i].path == path) return i;
    return none();
  }
};

// The log's own position: the log's entry that a file of the family holds,
// the one recorded at the log's own path first.
void own_position(Settling& s) {
  const std::vector<LogPosition>& entries = s.entries();
  LogFamily& family = s.family;
  for (size_t e = 0; e < entries.size(); ++e) {
    if (!entries[e].live) continue;
    const size_t at = s.member_of(s.placement.taker(e));
    if (at == s.none()) continue;
    const bool better =
        family.own_entry == kNoEntry ||
        (entries[e].path == family.log && entries[family.own_entry].path != family.log);
    if (better) {
      family.own_entry = e;
      s.holder = at;
    }
  }
}

// Else the log's entry that no file holds: lost when it was long enough to
// be known anywhere; a short text grows nothing, but stays the log's
// position where the log is still there, read whole.
void short_or_lost_position(Settling& s) {
  const std::vector<LogPosition>& entries = s.entries();
  LogFamily& family = s.family;
  for (size_t e = 0; e < entries.size() && family.own_entry == kNoEntry; ++e) {
    const LogPosition& seen = entries[e];
    if (!seen.live || seen.path != family.log || !s.placement.taker(e).empty()) continue;
    if (!few_bytes(seen)) {
      family.lost_at = int64_t(seen.examined_to);
      s.positions.keep_lost(e);
      continue;
    }
    family.own_entry = e;
    s.holder = s.member_of(family.log);
    if (s.holder < s.none()) s.placement.take(e, family.log);
  }
}

// A short position is too short for its bytes to tell: a copy made since
// begins with it and the log does not hold it (copytruncate). The oldest
// such holds it; the copy, or the very log, that begins with it to the byte
// reads on from it, as the visit open there goes on.
void copy_of_short_position(Settling& s) {
  LogFamily& family = s.family;
  if (family.own_entry == kNoEntry || !few_bytes(s.entries()[family.own_entry])) return;
  size_t copy = s.none();
  const uint64_t identity = s.entries()[family.own_entry].identity;
  auto very_file = [&](const FamilyFile& member) {
    return identity != 0 && member.identity == identity;
  };
  // A log made anew since (a rename, or a rename and a compress, that
  // leaves no inode to know the log's past by) may begin with the few bytes
  // of a generation of its past by chance: that generation is no start of
  // it.
  const size_t live = s.member_of(family.log);
  const bool log_made_anew =
      identity != 0 && live < s.none() && family.files[live].identity != identity;
  for (size_t i = 0; i < family.files.size(); ++i) {
    const FamilyFile& member = family.files[i];
    // The log renamed since is its very file, even where a file made
    // after it happens to begin with the same few bytes.
    const bool held_by_chance =
        member.kind == FamilyFile::kHeld &&
        (very_file(member) ||
         (log_made_anew && member.length < kFingerprintBytes && holds_file(s.examined[live], i)));
    if (member.live || (member.kind != FamilyFile::kNew && !held_by_chance) ||
        !begins_with_entry(s.examined[i], family.own_entry))
      continue;
    if (copy == s.none() || very_file(member) ||
        (!very_file(family.files[copy]) && written_before(member, family.files[copy])))
      copy = i;
  }
  if (copy < s.none()) {
    s.holder = copy;
    s.placement.take(family.own_entry, family.files[copy].path);
  }
  const LogPosition& seen = s.entries()[family.own_entry];
  if (s.holder < s.none() &&
      (family.files[s.holder].kind == FamilyFile::kNew ||
       family.files[s.holder].kind == FamilyFile::kHeld) &&
      begins_with_entry(s.examined[s.holder], family.own_entry) &&
      (!family.files[s.holder].live || seen.identity == 0 ||
       seen.identity == family.files[s.holder].identity)) {
    FamilyFile& member = family.files[s.holder];
    member.kind = FamilyFile::kGrown;
    member.entry = family.own_entry;
    member.read_from = seen.resume_at;
  }
}

// A copy holds the log's position and the very file the position was taken
// of, the log or, renamed since, a generation, no longer holds the copy's
// text: it was truncated, and the copies and it are one stream.
void truncated_stream(Settling& s) {
  LogFamily& family = s.family;
  if (s.holder >= s.none() || family.files[s.holder].live) return;
  const FamilyFile& copy = family.files[s.holder];
  const uint64_t identity = s.entries()[family.own_entry].identity;
  for (size_t i = 0; i < family.files.size() && identity != 0 && copy.identity != identity; ++i)
    if (i != s.holder && family.files[i].identity == identity &&
        !holds_file(s.examined[i], s.holder)) {
      family.stream_from = copy.path;
      family.stream_to = family.files[i].path;
    }
}

// The log was made after the last run, and copied since: a plain copy born
// after the log, the oldest such, begins the stream. (A renamed generation
// was born before the log made in its place.)
void new_log_copied(Settling& s) {
  LogFamily& family = s.family;
  if (family.own_entry != kNoEntry) return;
  const size_t live = s.member_of(family.log);
  for (size_t i = 0; i < family.files.size() && live < s.none(); ++i) {
    const FamilyFile& member = family.files[i];
    const FamilyFile* first =
        family.stream_from.empty() ? nullptr : &family.files[s.member_of(family.stream_from)];
    if (!member.live && member.kind == FamilyFile::kNew &&
        member.generation.packing == Generation::kPlain && family.files[live].born != 0 &&
        member.born > family.files[live].born && (!first || written_before(member, *first))) {
      family.stream_from = member.path;
      family.stream_to = family.log;
    }
  }
}

// A log the record knows nothing of: its generations are what the board
// held before Penscore followed the log, recorded and not read.
void log_never_followed(Settling& s, const std::vector<std::string>& old_dirs) {
  const std::vector<LogPosition>& entries = s.entries();
  LogFamily& family = s.family;
  const bool followed_before =
      std::any_of(entries.begin(), entries.end(),
                  [&](const LogPosition& seen) {
                    return seen.path == family.log ||
                           generation_path_of(seen.path, family.log, old_dirs);
                  }) ||
      std::any_of(family.files.begin(), family.files.end(),
                  [&](const FamilyFile& member) { return member.entry != kNoEntry; });
  if (!followed_before)
    for (FamilyFile& member : family.files)
      if (!member.live) member.kind = FamilyFile::kKnown;
}

// The reading order: the file that holds the log's position first, then
// the others oldest first; the log itself last.
void reading_order(Settling& s) {
  LogFamily& family = s.family;
  const std::string holder_path = s.holder < s.none() ? family.files[s.holder].path : std::string();
  std::stable_sort(family.files.begin(), family.files.end(),
                   [&](const FamilyFile& a, const FamilyFile& b) {
                     if (a.live != b.live) return b.live;
                     if ((a.path == holder_path) != (b.path == holder_path))
                       return a.path == holder_path;
                     return written_before(a, b);
                   });
}

// The family's rules, in the order they build on each other.
void settle_family(PositionRecord& positions, Placement& placement, LogFamily& family,
                   const std::vector<Examined>& examined,
                   const std::vector<std::string>& old_dirs) {
  Settling s{positions, placement, family, examined, family.files.size()};
  own_position(s);
  short_or_lost_position(s);
  copy_of_short_position(s);
  truncated_stream(s);
  new_log_copied(s);
  log_never_followed(s, old_dirs);
  reading_order(s);
}

}  // namespace

Placement match_logs(Disk& disk, const RunLogs& logs, const std::vector<std::string>& old_dirs,
                     PositionRecord& positions) {
  const std::vector<LogPosition>& entries = positions.entries();
  Placement placement(entries.size(), logs.named);
  std::vector<std::string> all = logs.named;
  all.insert(all.end(), logs.dropped.begin(), logs.dropped.end());
  // Each log once: a file that two settings name, by two paths, is read once.
  std::vector<std::string> own;
  std::vector<bool> opened;
  std::vector<std::pair<uint64_t, std::string>> seen;
  for (const std::string& log : all) {
    if (std::find(own.begin(), own.end(), log) != own.end()) continue;
    DosFile file;
    if (int error = disk.open_read(file, log.c_str())) {
      // A log that cannot be opened is its reading stage's to report; with
      // positions to match, it must not be read as a new log.
      if (error != ENOENT && !entries.empty()) placement.note_unexamined(log, error);
      own.push_back(log);
      opened.push_back(false);
      continue;
    }
    const auto first = std::find_if(seen.begin(), seen.end(),
                                    [&](const auto& s) { return s.first == file.identity; });
    if (file.identity != 0 && first != seen.end()) {
      placement.note_duplicate(log, first->second);
      continue;
    }
    seen.push_back({file.identity, log});
    own.push_back(log);
    opened.push_back(true);
  }

  std::vector<LogFamily> families(own.size());
  std::vector<std::vector<Examined>> examined(own.size());
  const RecordIndex index(positions);
  for (size_t f = 0; f < own.size(); ++f)
    gather_family(disk, positions, index, own[f], old_dirs, opened[f], families[f], examined[f]);
  place_known(positions, placement, families, examined);
  place_grown(positions, placement, families, examined);
  place_the_rest(placement, families, examined);
  for (size_t f = 0; f < families.size(); ++f)
    settle_family(positions, placement, families[f], examined[f], old_dirs);

  // A text that a file holds is stored as that file's reading leaves it. A
  // text of a log of the run that no file holds any more is done with: a
  // rotation deleted its file. Those of logs no longer configured stay, and
  // so does a log's lost text, small, until a file put back holds it.
  for (size_t i = 0; i < entries.size(); ++i)
    if (!placement.taker(i).empty() ||
        (!entries[i].lost && std::any_of(own.begin(), own.end(), [&](const std::string& log) {
          return entries[i].path == log || generation_path_of(entries[i].path, log, old_dirs);
        })))
      positions.drop(i);
  for (LogFamily& family : families) {
    // A gzip text that no reading needs is not kept through the run.
    for (FamilyFile& member : family.files)
      if (member.kind == FamilyFile::kKnown || member.kind == FamilyFile::kHeld)
        member.inflated.reset();
    placement.add_family(std::move(family));
  }
  return placement;
}

// ---- The copytruncate stream -------------------------------------------------------

CopyStream::CopyStream(const LogFamily& family, const Placement& placement,
                       const PositionRecord& positions, const OpenVisit& own_visit)
    : family_(family), own_visit_(own_visit) {
  if (family.own_entry == kNoEntry) return;
  holder_ = placement.taker(family.own_entry);
  own_ = &positions.entries()[family.own_entry];
}

void CopyStream::pass_unread(const FamilyFile& member, LogPosition& left) {
  // The copy holding the log's position, with nothing new: the visit open
  // at its end goes on.
  if (member.path != family_.stream_from || member.path != holder_ ||
      member.kind != FamilyFile::kKnown)
    return;
  if (own_->resume_at == own_->examined_to) carried_ = own_visit_;
  left.visit = OpenVisit{};
}

void CopyStream::pass_read(const FamilyFile& member, const OpenVisit& visit,
                           LogPosition& position) {
  if (on_ && member.path == family_.stream_to) {
    on_ = false;  // renamed since: the visit stays in it
    carried_ = OpenVisit{};
  } else if (on_ && position.resume_at == position.examined_to) {
    carried_ = visit;
    position.visit = OpenVisit{};
  }
}
