// Penscore.Pos: how far the last run read each log file, so that every log
// line is counted once, however often Penscore runs and however the logs are
// rotated. It says nothing else: the totals are Penscore.Dat's.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "control_file.h"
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
};

// Adds the visit's messages not yet added to the totals.
void tally_visit(OpenVisit& visit, WriterTable& writers);

// One log file as the last run left it.
struct LogPosition {
  std::string path;          // as shown: the setting, or a pattern's match
  uint64_t examined_to = 0;  // the file's text was examined up to here
  uint64_t resume_at = 0;    // the next run reads on here: a last line without
                             // a line end is read again once it has grown
  uint64_t head = 0;         // fingerprint of the first bytes
  uint64_t tail = 0;         // fingerprint of the bytes before examined_to
  uint64_t identity = 0;     // the file's device and inode; 0: unknown
  OpenVisit visit;           // as it stood at resume_at
};

// The positions of every log file read so far, by path.
class PositionRecord {
 public:
  const LogPosition* find(std::string_view path) const;
  void put(const LogPosition& position);  // replaces the one of the same path
  const std::vector<LogPosition>& entries() const { return entries_; }

 private:
  std::vector<LogPosition> entries_;
};

// Takes the fingerprints of `file` for a position at `examined_to`: the first
// 64 bytes (fewer in a shorter text) and the 64 before examined_to. False
// when they cannot be read.
bool take_fingerprints(const DosFile& file, LogPosition& position);
// True when `file` holds what `position` was taken of: at least as long, and
// the same bytes where the fingerprints were taken.
bool holds_log(const DosFile& file, const LogPosition& position);
// True when `file` is the very file `position` was taken of: it holds it,
// and it is not another file by that name (one that took the old one's
// place in a rotation by rename, which bytes alone cannot tell while the old
// file held next to nothing).
bool same_log(const DosFile& file, const LogPosition& position);

// "<data directory>\Penscore.Pos", the record's path as shown and opened.
std::string positions_path(const Settings& settings);
// Reads the record; a missing one is empty (every log read from its start).
// Ends the run with level 8 when it exists but cannot be read.
PositionRecord read_positions(Disk& disk, const Settings& settings);
// Stages the record, to be put in place by the commit with the other files.
void store_positions(Disk& disk, const Settings& settings, const PositionRecord& record);
// The record as text, and back (line ends LF or CR LF); lines that are not
// positions are passed over.
std::string positions_text(const PositionRecord& record);
PositionRecord parse_positions(std::string_view text);
