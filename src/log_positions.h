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
// their date.
void tally_visit(OpenVisit& visit, WriterTable& writers, DayCounts& days);

// The newest generation beside a log when the log was last read: the
// generations newer than it are new since then.
struct CopySeen {
  enum State : uint8_t { kUnknown, kNone, kSeen };
  State state = kUnknown;  // kUnknown: a record that did not keep it
  uint64_t length = 0;
  uint64_t head = 0;  // fingerprints, as a position's at `length`
  uint64_t tail = 0;
  std::string name;  // its file name, in the log's directory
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
  CopySeen copy;             // its newest generation then
  OpenVisit visit;           // as it stood at resume_at
};

// A log of the run and its generations, as the matching found them.
struct LogFamily {
  static constexpr size_t kNone = SIZE_MAX;
  std::string log;                      // as shown
  std::vector<Generation> generations;  // oldest first, readable or not
  size_t first_new = 0;                 // generations from here on are new since the last run
  // Per generation: a new one whose bytes the log holds from its start
  // (copied, not yet truncated); it is recorded, not read.
  std::vector<bool> held_by_log;
  size_t own_entry = kNone;  // the record's position of the log itself
  CopySeen newest;           // its newest readable generation now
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
  // The file that claimed entry `entry`; empty when none did.
  const std::string& claimer(size_t entry) const { return claimed_by_[entry]; }
  // What reading `file` left: it takes the place of the entry the file
  // claimed, else of an entry of its path that no other file claimed, else
  // it is added.
  void put(const std::string& file, const LogPosition& position);
  // Entry `entry` is not stored again.
  void drop(size_t entry) { dropped_[entry] = true; }
  // The entry `file` claimed, if any, is not stored again.
  void drop_claimed(std::string_view file) {
    if (const size_t i = claim_of(file); i < entries_.size()) dropped_[i] = true;
  }
  // What the record stores: every entry in its order but those done with;
  // positions of logs no longer configured are kept. A path is stored once:
  // what this run put there wins over what it found.
  std::vector<LogPosition> stored() const;

  // The logs of the run and their generations, found by the matching.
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
  size_t claim_of(std::string_view file) const;
  std::vector<LogPosition> entries_;
  std::vector<std::string> claimed_by_;  // per entry: the file that claimed it, or empty
  std::vector<bool> dropped_;            // per entry: not to be stored again
  std::vector<bool> put_;                // per entry: what this run's reading left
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
