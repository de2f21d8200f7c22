// Placing every file of a run's logs by what it holds. A log's family is
// the log and every generation logrotate made of it; each of its files is
// known (the same bytes as a text seen at the last run), grown (a text seen
// and more), held (another file's start), changed (edited where it was
// read) or new, whatever its name, path, inode or packing, so that a board
// moved or restored, a path respelled, and any rotation style or change of
// style count every line once. The copytruncate stream is found here and
// carried out through CopyStream as the reading goes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "disk.h"
#include "dos_file.h"
#include "log_placement.h"
#include "log_positions.h"

// Places the files of each of `logs` (every log file of the run, those the
// settings name first) against the record's texts and returns the
// placement:
// - A file that holds a text seen, and no more, is known; a gzip file is
//   known by its compressed size and trailer without being inflated.
// - A file grows the longest text seen that it begins with (an empty or
//   short text grows nothing); where several begin with the same one, the
//   file that holds the others from its start grows it (then the text's own
//   path, then its device and inode at that path), and the others are held.
// - A file whose whole text another file begins with is held: read there.
// - A file that begins as a text seen at its path or inode but differs
//   before that text's end is changed, and read on from a line start.
// - On the first run over a record of an earlier version, a generation
//   not modified since that record was written is known.
// The record's texts that a file holds, and those of the run's logs that
// no file holds any more, are not stored again. A log that cannot be opened
// is left to its reading stage; a directory that is not there means no
// generations. A generation that is there but cannot be read, a directory
// that cannot be listed, and any failed read end the run with level 8.
// Every gzip file is inflated at most once. Generations are looked for
// beside each log and in each of `old_dirs`.
Placement match_logs(Disk& disk, const RunLogs& logs, const std::vector<std::string>& old_dirs,
                     PositionRecord& positions);

// The copytruncate stream that the family's rules found (LogFamily::
// stream_from, stream_to), carried out as the reading goes through the
// family's files in their reading order: from the copy where it begins to
// the file the copies were made of, a visit open at a file's end goes on in
// the next one, and in the log. Elsewhere a visit stays in its file.
class CopyStream {
 public:
  // `own_visit`: the visit open at the log's position, as it goes on now.
  CopyStream(const LogFamily& family, const Placement& placement, const PositionRecord& positions,
             const OpenVisit& own_visit);
  // A generation comes next, read or not.
  void reach(const FamilyFile& member) { on_ = on_ || member.path == family_.stream_from; }
  // A generation not read: what it leaves is `left`. The copy that holds the
  // log's position with nothing new passes on the visit open there.
  void pass_unread(const FamilyFile& member, LogPosition& left);
  // The visit a file read now begins with: the one the stream carries into
  // a new copy, else `own` (its text seen's).
  OpenVisit visit_for(const FamilyFile& member, const OpenVisit& own) const {
    return on_ && member.kind == FamilyFile::kNew ? carried_ : own;
  }
  // A generation read, `visit` open at its end, `position` what it leaves:
  // the visit goes on in the next file, or stays where the stream ends.
  void pass_read(const FamilyFile& member, const OpenVisit& visit, LogPosition& position);
  // Whether the log, known or held and so not read, is read all the same:
  // a visit carried into a log too short to tell (a copytruncate of an
  // empty log) is read on there from its start.
  bool reads_known_log(const FamilyFile& log) const {
    return carried_.open && log.length < kFingerprintBytes;
  }
  // The visit the log's reading begins with: the one carried into it, else
  // `own`.
  OpenVisit visit_for_log(const OpenVisit& own) const { return carried_.open ? carried_ : own; }

 private:
  const LogFamily& family_;
  std::string holder_;  // the file that holds the log's position
  const LogPosition* own_ = nullptr;
  OpenVisit own_visit_;
  bool on_ = false;
  OpenVisit carried_;
};
