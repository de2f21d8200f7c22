// The placement: what the matching decided for a run's log files, as a
// value the readers follow: the logs the settings name, each log's family
// with each file's kind and the copytruncate stream it holds, the file that
// holds each text seen, the logs named twice and those not examined.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "log_files.h"
#include "log_positions.h"

// A file of a log's family, placed by what it holds.
struct FamilyFile {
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
  size_t entry = kNoEntry;  // the text seen that it is, grows or changed from
  uint64_t read_from = 0;
};

// A log of the run and the files of its family, as the matching placed them.
struct LogFamily {
  std::string log;  // as shown
  // In reading order: the file that holds the log's position first, then
  // the others oldest first; the log itself, when it is there, last.
  std::vector<FamilyFile> files;
  size_t own_entry = kNoEntry;  // the record's position of this log that a file holds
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

// What the matching decided for a run: which file holds which text seen,
// each log's family as placed, the logs named twice over and those that
// could not be examined. The readers follow it; the record keeps only what
// it stores.
class Placement {
 public:
  // For a record of `entries` positions, and the log files the settings
  // `named` at this run.
  explicit Placement(size_t entries = 0, std::vector<std::string> named = {})
      : taken_by_(entries), named_(std::move(named)) {}
  // The log files the settings name, as this run listed them.
  const std::vector<std::string>& named() const { return named_; }

  // `file` holds entry `entry`'s text (the same, or more).
  void take(size_t entry, const std::string& file) { taken_by_[entry] = file; }
  // The file that holds entry `entry`; empty when none does.
  const std::string& taker(size_t entry) const {
    static const std::string kNoFile;
    return entry < taken_by_.size() ? taken_by_[entry] : kNoFile;
  }
  // Whether a position of `record` at `path` is held by another file: right
  // after a rotation a log that is not there yet is read through it.
  bool held_by_another_file(const PositionRecord& record, const std::string& path) const;

  // The logs of the run and their families.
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
  std::vector<std::string> taken_by_;  // per entry: the file that holds it, or empty
  std::vector<std::string> named_;
  std::vector<LogFamily> families_;
  std::vector<std::pair<std::string, int>> unexamined_;
  std::vector<std::pair<std::string, std::string>> duplicates_;
};
