// The disk as the stages see it: reading files, the data directory's lock,
// and the output files, staged and then committed together. Tests and the
// fuzzer put a memory disk in its place.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "dos_file.h"

// How long a run waits while another run holds the data directory, and
// what it says, once, when it begins to wait.
struct LockWait {
  int seconds = 600;
  std::function<void()> waiting;
};

// What went wrong on the disk: the system's error number (0: nothing), and
// whether it happened while changing files (level 20) or reading them (8).
struct DiskError {
  int error = 0;
  bool writing = false;
  explicit operator bool() const { return error != 0; }
};

// How a commit ended: `failed` names the output that could not be put in
// place (every file then stays as it was), or is empty when all are new, and
// `error` says why;
// `durable` is false when the directory did not confirm the new names, so a
// power cut may still take them back.
struct CommitResult {
  std::string failed;
  int error = 0;  // the system's error number of the call that failed
  bool durable = true;
  std::vector<std::string> written;  // the outputs put in place, as shown
};

// The output files are replaced all together or not at all. Each is first
// staged: written in full beside its target, checked, synced, with the old
// file's permission bits and owner. The commit then writes a commit record
// (Penscore.Cmt in the data directory) naming every target, keeps each old
// file under a second name, renames the new ones into place, and removes the
// record: that removal is the moment the new files count. A failed call rolls
// everything back; a run killed or cut off by a power failure leaves the
// record, and the next run puts the old files back before it reads anything.
class Disk {
 public:
  virtual ~Disk() = default;
  // Opens `path` for reading into `file`; 0, or the system's error number.
  virtual int open_read(DosFile& file, const char* path) = 0;
  // Takes the directory of `data_file` for this run: waits while another run
  // holds it (as `wait` says; EWOULDBLOCK when the time ran out, EINTR when
  // a stop signal came), then undoes a commit that a killed run left half
  // done; with `half_done`, a reader that must change nothing, it only says
  // whether there is one. A directory that does not exist has nothing to take.
  virtual DiskError take_data_directory(const char* data_file, const LockWait& wait,
                                        bool* half_done = nullptr) = 0;
  // Whether the two paths name one file, by another name or a link too, into
  // `same`: 0, or the system's error number when that cannot be told (`same`
  // is then true, so that nothing is written over a file that may be the
  // other).
  virtual int same_file(const char* a, const char* b, bool& same) = 0;
  // The names of the regular files in directory `dir` (empty: the working
  // directory) that begin with `starting_with`, in no particular order, into
  // `names`; 0, or the system's error number when the directory or a file
  // in it cannot be read.
  virtual int regular_files(const std::string& dir, std::vector<std::string>& names,
                            std::string_view starting_with = {}) = 0;
  // Writes `text`, line feeds stored as CR LF, ready to replace `path`; a
  // file that already holds it is left as it is, so a run with nothing new
  // writes nothing. On failure (writing, or reading the old file to compare
  // or measure it) nothing stays staged, and `path` is untouched either way.
  virtual DiskError stage(const char* path, std::string_view text) = 0;
  // Fills `piece` with the next part of a text, line feeds as in memory; an
  // empty piece ends the text. False: the text cannot be made.
  using TextPieces = std::function<bool(std::string& piece)>;
  // As stage, for a text too large to hold whole: written piece by piece as
  // `next_piece` makes it, and written whether or not the old file holds it.
  // When next_piece fails, nothing stays staged and the error is ECANCELED.
  virtual DiskError stage_pieces(const char* path, const TextPieces& next_piece) = 0;
  // `path` stays as it is this run; what a commit killed at its very end
  // left beside it goes.
  virtual void keep(const char* path) = 0;
  // Puts everything staged in place, all or nothing.
  virtual CommitResult commit() = 0;
  // Drops whatever is staged and not yet in place.
  virtual void discard() = 0;
};

class RealDisk : public Disk {
 public:
  RealDisk() = default;
  RealDisk(const RealDisk&) = delete;
  RealDisk& operator=(const RealDisk&) = delete;
  ~RealDisk() override;  // drops what is staged: a run that ends early changes nothing
  int open_read(DosFile& file, const char* path) override;
  DiskError take_data_directory(const char* data_file, const LockWait& wait,
                                bool* half_done = nullptr) override;
  int same_file(const char* a, const char* b, bool& same) override;
  int regular_files(const std::string& dir, std::vector<std::string>& names,
                    std::string_view starting_with = {}) override;
  DiskError stage(const char* path, std::string_view text) override;
  DiskError stage_pieces(const char* path, const TextPieces& next_piece) override;
  void keep(const char* path) override;
  CommitResult commit() override;
  void discard() override;

  // An output and where it stands in a commit.
  struct Output {
    std::string shown;   // the path as the settings hold it
    std::string target;  // the file it replaces: absolute, any link followed
    int fd = -1;         // the staged text, until the commit names it new_name(target)
    bool existed = false;
    // The old file is kept under undo_name(target) by this commit; false
    // until then, so that a stale copy there is never put back.
    bool kept = true;
  };

 private:
  struct Target;
  DiskError find_target(const char* path, Target& target);
  DiskError stage_one(const char* path, std::string_view text);
  // Writes a staged file for `target` with `write_text` (0, or the system's
  // error number), syncs it and keeps it for the commit.
  DiskError write_staged(Target& target, const std::function<int(int fd)>& write_text);
  DiskError recover();
  bool write_record();
  void roll_back();
  // Puts the old files of a commit back and removes its record; false (with
  // errno) when a step failed, the record then left for the next run.
  bool undo_commit(const std::vector<Output>& outputs);
  std::string record_path() const;
  std::vector<Output> staged_;
  std::string data_directory_;
  int lock_fd_ = -1;
};

// The names beside a target that a commit uses: the staged text on its way
// in, and the old file kept until the commit is done.
std::string new_name(const std::string& target);
std::string undo_name(const std::string& target);
// The commit record's name in the data directory.
inline constexpr const char* kCommitRecordName = "Penscore.Cmt";
// `path` with every backslash turned into a slash.
std::string posix_path(const char* path);
// `text` with every line feed turned into CR LF.
std::string dos_line_ends(std::string_view text);
