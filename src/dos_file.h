// DOS text files on POSIX: a carriage return never reaches a reader, a Ctrl-Z
// ends the text, every line feed written is stored as CR LF, and a backslash
// in a path is a directory separator.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// A text file open for reading, from disk or from memory. Reads are buffered,
// so a line costs no system call of its own.
struct DosFile {
  DosFile() = default;
  DosFile(const DosFile&) = delete;
  DosFile& operator=(const DosFile&) = delete;
  ~DosFile();  // closes it, so no way out of a stage leaves a file open

  int fd = -1;
  bool open = false;
  bool ended = false;       // a read found no text left: end of file or Ctrl-Z
  bool last_block = false;  // the text ends with what is in data: read no more
  const unsigned char* data = nullptr;
  size_t pos = 0, len = 0;  // data[pos, len) is text not yet read
  unsigned char buffer[1 << 16];
};

// The disk as the stages see it; tests put a memory disk in its place.
//
// Output files are replaced in two steps. Each is first staged: written in
// full beside its path, checked and synced. Then all are committed: renamed
// into place, one at a time. Each rename is atomic, so a crash, a full disk
// or a kill leaves either the old file or the complete new one, never a part.
// Two renames are not one, though: a kill between them leaves one file new
// and the other old. The commit therefore goes last staged first, and the
// data file is staged first: a kill between the renames leaves a new
// bulletin beside the old totals, which the next run (the logs unrotated,
// since no level 100 was reached) counts again and mends. The other order
// would keep new totals for logs that are then counted twice.
class Disk {
 public:
  virtual ~Disk() = default;
  // Opens `path` for reading into `file`; false when it cannot be opened.
  virtual bool open_read(DosFile& file, const char* path) = 0;
  // Writes `text`, line feeds stored as CR LF, ready to replace `path`.
  // False when it cannot be written; `path` is untouched either way.
  virtual bool stage(const char* path, std::string_view text) = 0;
  // Puts everything staged in place, the last staged first. Returns the path
  // that could not be put in place, or nullptr when all were.
  virtual const char* commit() = 0;
  // Drops whatever is staged and not yet in place.
  virtual void discard() = 0;
};

class RealDisk : public Disk {
 public:
  bool open_read(DosFile& file, const char* path) override;
  bool stage(const char* path, std::string_view text) override;
  const char* commit() override;
  void discard() override;

 private:
  // Staged text lives in an unnamed file (fd) where the file system allows,
  // so a kill while staging leaves nothing behind; elsewhere, and for the
  // moment before its rename, in "<path>.new". That name is the same in every
  // run, so a file left by a killed run is removed by the next one.
  struct Staged {
    std::string shown, target, temp;
    int fd = -1;
  };
  std::vector<Staged> staged_;
};

Disk& disk();
void use_disk(Disk* d);  // nullptr puts the real disk back

// The name of the temporary file beside `target` that a commit renames.
std::string staging_name(const std::string& target);
// `path` with every backslash turned into a slash.
std::string posix_path(const char* path);
// `text` with every line feed turned into CR LF.
std::string dos_line_ends(std::string_view text);

// Reads the next line into `line`: the characters up to and including the next
// line feed, at most `max` of them, without carriage returns, zero-terminated
// (`line` holds max + 1). Returns how many were read; 0 when no text is left.
int dos_read_line(DosFile& file, char* line, int max);
// Skips what is left of the current line, its line feed included.
void dos_skip_line(DosFile& file);
// True once a read has found no more text.
bool dos_eof(const DosFile& file);
void dos_rewind(DosFile& file);
void dos_close(DosFile& file);
// Opens text held in memory; the text must outlive the reads.
void dos_open_memory(DosFile& file, std::string_view text);
