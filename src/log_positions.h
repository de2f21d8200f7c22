// Penscore.Pos: how far the last run read each log file, so that every log
// line is counted once, however often Penscore runs and however the logs are
// rotated. It says nothing else: the totals are Penscore.Dat's.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "byte_scan.h"
#include "control_file.h"
#include "day_store.h"
#include "disk.h"
#include "dos_file.h"
#include "log_files.h"
#include "writer_table.h"

// A node's task number, as Max's `Begin,` line names it; none named or read.
constexpr int kNoTask = -1;

// The visit that is open where reading stops: a caller line was read and no
// end line yet. It goes on where the next run reads on.
struct OpenVisit {
  bool open = false;
  bool calling_form = false;   // opened by a Max 3.x caller line
  bool overlap_shown = false;  // the window has said another caller came on
  int counted = 0;             // its message lines read so far
  int tallied = 0;             // its messages already added to the totals
  char writer[kNameSize] = {};
  // The writer's name, its length found sixteen bytes a step.
  std::string_view writer_name() const {
    return {writer, byte_scan::find_byte(std::string_view(writer, sizeof writer), '\0')};
  }
  // The task of the last `Begin,` line read before the visit opened: in a
  // shared log another node's start does not end the visit.
  int task = kNoTask;
  // The task of the last `Begin,` line read, kept with no visit open too, so
  // that runs that read on count as one reading of the whole log.
  int last_begin = kNoTask;
  // The date of the messages not yet added; never stored, since every run
  // adds them all before it ends. kNoDay: the run's date.
  Day untallied_day = kNoDay;
};

// Adds the visit's messages not yet added to the totals, and to `days` under
// their date. Inline: every visit's end comes here.
[[gnu::always_inline]] inline void tally_visit(OpenVisit& visit, WriterTable& writers,
                                               DayCounts& days) {
  if (visit.counted <= visit.tallied) return;
  const int messages = visit.counted - visit.tallied;
  const int entry = writers.tally_messages(visit.writer_name(), messages);
  const Day day = visit.untallied_day == kNoDay ? days.today() : visit.untallied_day;
  days.add(day, entry, writers.name_of(entry), messages);  // the table's name lasts
  visit.tallied = visit.counted;
}

// The log setting that named a file's log at a run.
enum class LogSetting : uint8_t { kUnknown, kMax, kBlueWave, kSilverXpress };

// What identifies a gzip file without inflating it: its compressed size
// and the trailer gzip ends it with (the CRC-32 and length of its text).
struct GzipSeal {
  uint64_t compressed_size = 0;  // 0: no gzip file
  uint32_t crc = 0;
  uint32_t length = 0;  // of the text, modulo 2^32
  bool operator==(const GzipSeal&) const = default;
};

// A text seen at a run: how far a log file, or a generation of one, was
// read, and what it held then.
struct LogPosition {
  std::string path;          // as shown: the setting, a pattern's match or a generation
  bool live = true;          // the log itself; false: a generation of it
  uint64_t examined_to = 0;  // the file's text was examined up to here
  uint64_t resume_at = 0;    // the next run reads on here: a last line without
                             // a line end is read again once it has grown
  uint64_t head = 0;         // fingerprint of the first bytes
  uint64_t tail = 0;         // fingerprint of the bytes before examined_to
  uint64_t identity = 0;     // the file's device and inode; 0: unknown
  GzipSeal seal;             // a gzip generation's, to know it again uninflated
  OpenVisit visit;           // as it stood at resume_at
  // The log's own text, found in no file at a run: kept, not as the log's
  // position but as a text seen, so that a file put back later, plain or
  // compressed, is known or grown from it and never read whole again.
  bool lost = false;
  // The setting that named its log when it was read; unknown in a record
  // of an earlier version. A log that a setting no longer names is read on
  // to its end once, at the first run that drops it: then `read_on_dropped`.
  LogSetting named_by = LogSetting::kUnknown;
  bool read_on_dropped = false;
};

// A file of a log's family, placed by what it holds.
struct FamilyFile {
  static constexpr size_t kNone = SIZE_MAX;
  enum Kind : uint8_t {
    kKnown,    // the same bytes as a text seen: not read
    kGrown,    // begins with a text seen and holds more: read on from its position
    kNew,      // anything else: read whole
    kHeld,     // its text is the start of another file's, read there
    kChanged,  // differs from a text seen before that text's end: read on from a line start
  };
  std::string path;   // as shown
  bool live = false;  // the log itself
  Generation generation;
  uint64_t identity = 0;
  int64_t modified = 0;
  int64_t born = 0;     // 0: the file system keeps no birth time
  uint64_t length = 0;  // of its text
  GzipSeal seal;
  std::shared_ptr<const std::string> inflated;  // a gzip file's text, inflated once a run
  LogPosition whole;                            // its fingerprints over its whole text
  Kind kind = kNew;
  size_t entry = kNone;  // the text seen that it is, grows or changed from
  uint64_t read_from = 0;
};

// A log of the run and the files of its family, as the matching placed them.
struct LogFamily {
  static constexpr size_t kNone = SIZE_MAX;
  std::string log;  // as shown
  // In reading order: the file that holds the log's position first, then
  // the others oldest first; the log itself, when it is there, last.
  std::vector<FamilyFile> files;
  size_t own_entry = kNone;  // the record's position of this log that a file holds
  // The log was copied and truncated: from this copy on (the one holding
  // its position, or the first made of the log as it is now) the copies and
  // the log are one stream, and a visit open at a copy's end goes on in the
  // next. Empty: no copy was made.
  std::string stream_from;
  // The very file the copies were made of, where the stream ends: the log,
  // or a generation when the log was renamed after it was copied.
  std::string stream_to;
  int64_t lost_at = -1;  // the log's position found in no file: how far it was read
};

// The positions read from the record, and what this run leaves: which file
// holds which text seen (known by its bytes, whatever its path or inode),
// and the position each file's reading leaves.
class PositionRecord {
 public:
  const std::vector<LogPosition>& entries() const { return entries_; }
  // A position as the record holds it.
  void add(const LogPosition& position);
  // The first position recorded for `path`; nullptr when there is none.
  const LogPosition* find(std::string_view path) const;

  // `file` holds entry `entry`'s text (the same, or more).
  void take(size_t entry, const std::string& file) { taken_by_[entry] = file; }
  // The file that holds entry `entry`; empty when none does.
  const std::string& taker(size_t entry) const { return taken_by_[entry]; }
  // Entry `entry` is not stored again: its file is gone.
  void drop(size_t entry) { dropped_[entry] = true; }
  // Entry `entry`, a log's own text that no file holds, is kept as lost.
  void keep_lost(size_t entry) {
    entries_[entry].lost = true;
    entries_[entry].live = false;
  }
  // What a file of the run leaves, in reading order.
  void put(const LogPosition& position) { left_.push_back(position); }
  // How many positions the run has left so far; those from `first` on were
  // left by the reading of a log that `setting` names, or named (`dropped`).
  size_t left_count() const { return left_.size(); }
  void name_left_since(size_t first, LogSetting setting, bool dropped) {
    for (size_t i = first; i < left_.size(); ++i) {
      left_[i].named_by = setting;
      left_[i].read_on_dropped = dropped;
    }
  }
  // What the record stores: the positions of logs no longer configured as
  // they were, then what this run left.
  std::vector<LogPosition> stored() const;

  // Read from a record of an earlier version, written at this time (a
  // modification time, as DosFile keeps it); -1 for a current record.
  int64_t earlier_version_written_at = -1;

  // The logs of the run and their families, found by the matching.
  void add_family(LogFamily family) { families_.push_back(std::move(family)); }
  const LogFamily* family_of(std::string_view log) const;

  // A log of the run that the matching could not open (not for want of the
  // file): its reading must not take it for a new log.
  void note_unexamined(const std::string& file, int error) { unexamined_.push_back({file, error}); }
  // The error that kept `file` from the matching; 0 when there was none.
  int unexamined(std::string_view file) const;
  // `file` is the very file (device and inode) that `first`, another log of
  // the run, is: it is read once, as `first`.
  void note_duplicate(const std::string& file, const std::string& first) {
    duplicates_.push_back({file, first});
  }
  // The log `file` is read as; nullptr when it is a file of its own.
  const std::string* duplicate_of(std::string_view file) const;

 private:
  std::vector<LogPosition> entries_;
  std::vector<std::string> taken_by_;  // per entry: the file that holds it, or empty
  std::vector<bool> dropped_;          // per entry: not to be stored again
  std::vector<LogPosition> left_;
  std::vector<LogFamily> families_;
  std::vector<std::pair<std::string, int>> unexamined_;
  std::vector<std::pair<std::string, std::string>> duplicates_;
};

// Fingerprints cover at most this many bytes at the start and before the
// position; a position short of that is told from another file of the same
// first bytes only by the file's identity.
constexpr size_t kFingerprintBytes = 64;
uint64_t fingerprint(std::string_view bytes);
// Takes the fingerprints of `file` for a position at `examined_to`: the first
// 64 bytes (fewer in a shorter text) and the 64 before examined_to. 0, or
// the system's error number (ENODATA: the file is shorter than that).
int take_fingerprints(const DosFile& file, LogPosition& position);
// Whether `file`, of `size` bytes whose first bytes (up to 64) are `head`,
// holds what `position` was taken of: at least as long, and the same bytes
// where the fingerprints were taken; only the bytes before the position are
// read. 0 with `holds` set, or the system's error number when a call
// failed: a failed read never makes a known log new.
int text_holds(const DosFile& file, uint64_t size, std::string_view head,
               const LogPosition& position, bool& holds);

// "<data directory>\Penscore.Pos", the record's path as shown and opened.
std::string positions_path(const Settings& settings);
// Reads the record; a missing one is empty (every log read from its start).
// Ends the run with level 8 when it exists but cannot be read or is damaged.
PositionRecord read_positions(Disk& disk, const Settings& settings);
// Stages the record, to be put in place by the commit with the other files.
void store_positions(Disk& disk, const Settings& settings, const PositionRecord& record);
// The record as text, and back (line ends LF or CR LF). The text is exactly
// the header, the position lines and the end line; a record of the first
// version, without an end line, is read as it stands. Anything else is
// damage: false, with the reason.
std::string positions_text(const PositionRecord& record);
bool parse_positions(std::string_view text, PositionRecord& record, std::string& damage);
