// Penscore.Pos, the position record: how far the last run read each log
// file, its fingerprints and the visit open there, so that every log line is
// counted once, however often Penscore runs and however the logs are
// rotated; its format, its versions and the upgrade of an earlier one. It
// says nothing else: the totals are Penscore.Dat's, and which file of this
// run holds which position is the placement's (log_placement.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "byte_scan.h"
#include "common.h"
#include "disk.h"
#include "dos_file.h"
#include "message_dates.h"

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

// No entry of the record: a file or a log that holds no text seen.
constexpr size_t kNoEntry = SIZE_MAX;

// The positions read from the record, and what this run leaves: the
// position each file's reading leaves, and the record's own positions that
// no file of the run took over.
class PositionRecord {
 public:
  const std::vector<LogPosition>& entries() const { return entries_; }
  // A position as the record holds it.
  void add(const LogPosition& position);
  // The first position recorded for `path`; nullptr when there is none.
  const LogPosition* find(std::string_view path) const;

  // Entry `entry` is not stored again: a file of the run holds its text, or
  // its file is gone.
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

 private:
  std::vector<LogPosition> entries_;
  std::vector<bool> dropped_;  // per entry: not to be stored again
  std::vector<LogPosition> left_;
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

// The record's name in the data directory.
inline constexpr std::string_view kPositionsFileName = "Penscore.Pos";
// Reads the record at `path`; a missing one is empty (every log read from
// its start). Ends the run with level 8 when it exists but cannot be read or
// is damaged.
PositionRecord read_positions(Disk& disk, const std::string& path);
// Stages the record as `path`, to be put in place by the commit with the
// other files.
void store_positions(Disk& disk, const std::string& path, const PositionRecord& record);
// The record as text, and back (line ends LF or CR LF). The text is exactly
// the header, the position lines and the end line; a record of the first
// version, without an end line, is read as it stands. Anything else is
// damage: false, with the reason.
std::string positions_text(const PositionRecord& record);
bool parse_positions(std::string_view text, PositionRecord& record, std::string& damage);
