// Penscore.Pos: how far the last run read each log file, so that every log
// line is counted once, however often Penscore runs and however the logs are
// rotated. It says nothing else: the totals are Penscore.Dat's.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "control_file.h"
#include "day_store.h"
#include "disk.h"
#include "dos_file.h"
#include "writer_table.h"

// The visit that is open where reading stops: a caller line was read and no
// end line yet. It goes on where the next run reads on.
struct OpenVisit {
  bool open = false;
  bool calling_form = false;   // opened by a Max 3.x caller line
  bool overlap_shown = false;  // the window has said another caller came on
  int counted = 0;             // its message lines read so far
  int tallied = 0;             // its messages already added to the totals
  char writer[kNameSize] = {};
  // The date of the messages not yet added; never stored, since every run
  // adds them all before it ends. kNoDay: the run's date.
  Day untallied_day = kNoDay;
};

// Adds the visit's messages not yet added to the totals, and to `days` under
// their date.
void tally_visit(OpenVisit& visit, WriterTable& writers, DayCounts& days);

// One log file as the last run left it.
// The rotated copy "<log>.1" beside a log when the log was last read: what
// tells a copy made by copytruncate from one seen before, when the log was
// empty then and its bytes cannot tell.
struct CopySeen {
  enum State : uint8_t { kUnknown, kNone, kSeen };
  State state = kUnknown;  // kUnknown: a record from before copies were kept
  uint64_t length = 0;
  uint64_t head = 0;  // fingerprints, as a position's at `length`
  uint64_t tail = 0;
  bool operator==(const CopySeen&) const = default;
};

struct LogPosition {
  std::string path;          // as shown: the setting, or a pattern's match
  uint64_t examined_to = 0;  // the file's text was examined up to here
  uint64_t resume_at = 0;    // the next run reads on here: a last line without
                             // a line end is read again once it has grown
  uint64_t head = 0;         // fingerprint of the first bytes
  uint64_t tail = 0;         // fingerprint of the bytes before examined_to
  uint64_t identity = 0;     // the file's device and inode; 0: unknown
  CopySeen copy;             // its "<log>.1" then
  OpenVisit visit;           // as it stood at resume_at
};

// The positions of every log file read so far, in the record's order, and
// what this run does with them: which file claimed which position (a file
// is recognised by its bytes, whatever its path or inode), and the position
// each file's reading leaves.
class PositionRecord {
 public:
  const std::vector<LogPosition>& entries() const { return entries_; }
  // A position as the record holds it.
  void add(const LogPosition& position);
  // The first position recorded for `path`; nullptr when there is none.
  const LogPosition* find(std::string_view path) const;

  // `file` reads on from entry `entry`, which no other file may take.
  void claim(size_t entry, const std::string& file);
  // The position `file` claimed; nullptr when it claimed none (a new log).
  const LogPosition* claimed_by(std::string_view file) const;
  // What reading `file` left: it takes the place of the entry the file
  // claimed, else of an entry of its path that no other file claimed, else
  // it is added.
  void put(const std::string& file, const LogPosition& position);
  // Entry `entry` is not stored again.
  void drop(size_t entry) { dropped_[entry] = true; }
  // What the record stores: every entry in its order but those done with;
  // positions of logs no longer configured are kept.
  std::vector<LogPosition> stored() const;

  // Whether the record changed in a way worth storing: new lines read, a log
  // it did not list, a rotation. A moved board alone (new paths or inodes,
  // the same bytes) waits for new lines.
  void note_change() { changed_ = true; }
  bool changed() const { return changed_; }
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
  size_t claim_of(std::string_view file) const;
  std::vector<LogPosition> entries_;
  std::vector<std::string> claimed_by_;  // per entry: the file that claimed it, or empty
  std::vector<bool> dropped_;            // per entry: not to be stored again
  std::vector<std::pair<std::string, int>> unexamined_;
  std::vector<std::pair<std::string, std::string>> duplicates_;
  bool changed_ = false;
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
// Whether `file` holds what `position` was taken of: at least as long, and
// the same bytes where the fingerprints were taken. 0 with `holds` set, or
// the system's error number when a call failed: a failed read never makes a
// known log new.
int log_holds(const DosFile& file, const LogPosition& position, bool& holds);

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
