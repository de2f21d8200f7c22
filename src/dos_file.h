// DOS text files on POSIX, read: a carriage return never reaches a reader,
// a Ctrl-Z ends the text (in a log, only a run of them at the file's end),
// and each kind of file is read in pieces of a fixed maximum length, from a
// descriptor, from memory, or through the gzip stream (gzip_stream.h).
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "byte_scan.h"

class Inflater;

// A text file open for reading, from disk or from memory. Reads are buffered,
// so a line costs no system call of its own.
struct DosFile {
  DosFile() = default;
  DosFile(const DosFile&) = delete;
  DosFile& operator=(const DosFile&) = delete;
  ~DosFile();  // closes it, so no way out of a stage leaves a file open

  int fd = -1;
  bool ended = false;       // a read found no text left: end of file, Ctrl-Z or an error
  int error = 0;            // why reading stopped early: the system's error number
  bool last_block = false;  // the text ends with what is in data: read no more
  // A log's text: a run of Ctrl-Z bytes that more bytes follow is dropped,
  // as a carriage return is; only a run at the file's end ends the text.
  // A log grows past what was read, and one byte must not end its counting.
  // Set before the first read, then dos_seek.
  bool log_text = false;
  const unsigned char* data = nullptr;
  size_t pos = 0, len = 0;   // data[pos, len) is text not yet read
  size_t held = 0;           // in a log, data[len, held) waits behind the Ctrl-Z at len
  uint64_t base = 0;         // the file offset of data[0]
  uint64_t next_block = 0;   // the file offset of the next block to read
  std::string_view memory;   // the whole text, for a file held in memory
  uint64_t identity = 0;     // which file it is (its device, inode and birth); 0: unknown
  int64_t modified = 0;      // its modification time, in nanoseconds; 0: unknown
  int64_t born = 0;          // its birth time, where the file system keeps one; 0: unknown
  Inflater* gzip = nullptr;  // set when the bytes are gzip data and the text what they inflate to
  // A line that starts below this offset of the file's own buffer has
  // kUsualRoom bytes of text after its start: dos_read_usual_piece finds
  // it with no test of what is left. 0 whenever the block changes; worked
  // out again by dos_read_piece.
  size_t usual_below = 0;
  static constexpr size_t kUsualRoom = 96;
  unsigned char buffer[1 << 14];
};

// Takes over the open descriptor `fd`, read from its start.
void dos_open_fd(DosFile& file, int fd);
// Reads the next line into `line`: the characters up to and including the next
// line feed, at most `max` of them, without carriage returns, zero-terminated
// (`line` holds max + 1). Returns how many were read; 0 when no text is left.
int dos_read_line(DosFile& file, char* line, int max);
// The usual line as dos_read_piece reads it, where the file's own buffer
// holds a whole scan after it (`max` at most 79): a view of the buffer,
// whose CR before the line feed becomes the line feed. Empty, and nothing
// read, for any other line.
[[gnu::always_inline]] inline std::string_view dos_read_usual_piece(DosFile& file, int max) {
  if (file.pos >= file.usual_below || max > 79) return {};
  char* start = reinterpret_cast<char*>(file.buffer + file.pos);
  // The usual line holds no control byte but its line end.
  const size_t body = byte_scan::find_low_control_in_steps(start, (size_t(max) + 16) & ~size_t(15));
  if (body >= size_t(max)) return {};
  if (start[body] == '\n') {
    file.pos += body + 1;
    return {start, body + 1};
  }
  if (start[body] != '\r' || start[body + 1] != '\n') return {};
  start[body] = '\n';  // the CR: read already, and never peeked at here
  file.pos += body + 2;
  return {start, body + 1};
}
// Any line as dos_read_piece reads it, out of line.
std::string_view dos_read_piece_by_the_rules(DosFile& file, char* scratch, int max);
// The next line as dos_read_line reads it, without copying it where it can:
// a view of the file's own buffer (whose CR before the line feed becomes the
// line feed), or of `scratch`, which holds max + 1. Valid until the next read.
// Inline: a log's every line comes through here.
inline std::string_view dos_read_piece(DosFile& file, char* scratch, int max) {
  const std::string_view usual = dos_read_usual_piece(file, max);
  return usual.empty() ? dos_read_piece_by_the_rules(file, scratch, max) : usual;
}
// Skips what is left of the current line, its line feed included.
void dos_skip_line(DosFile& file);
// True once a read has found no more text.
bool dos_eof(const DosFile& file);
// The system's error number when a read failed, 0 when the text simply ended.
inline int dos_read_error(const DosFile& file) {
  return file.error;
}
void dos_rewind(DosFile& file);
// The file offset of the next byte a read takes: every byte read so far, the
// carriage returns included.
inline uint64_t dos_offset(const DosFile& file) {
  return file.base + file.pos;
}
// Reads on from file offset `offset` (a line's start), as if from the start.
void dos_seek(DosFile& file, uint64_t offset);
// The file's size in bytes; -1 (errno set) when it cannot be told.
int64_t dos_size(const DosFile& file);
// The raw bytes [offset, offset + count) into `bytes`, without moving the
// reading: 0, ENODATA when the file ends before them, or the system's error
// number when a read fails.
int dos_peek(const DosFile& file, uint64_t offset, size_t count, std::string& bytes);
void dos_close(DosFile& file);
// The start of the line that holds byte `end` (or the text's end, when it is shorter), found in
// `file`. 0, or the system's error number.
int line_start_before(const DosFile& file, uint64_t end, uint64_t& start);
// Opens text held in memory; the text must outlive the reads.
void dos_open_memory(DosFile& file, std::string_view text);
// From now on the open file's bytes are read as gzip data (one member or
// several, as gzip writes them): its text, offsets, size and peeks are those
// of what they inflate to, taken as a stream and never held whole. Data that
// is damaged or cut short is a failed read with kDamagedGzip (gzip_stream.h).
void dos_open_gzip(DosFile& file);
// The whole text that the open file's bytes inflate to, as gzip data, read
// from the file's start whatever its reading has done. 0, kDamagedGzip, or
// the system's error number.
int dos_inflate_whole(const DosFile& file, std::string& text);
// The reason a failed read gives: the system's text, or one for gzip damage.
const char* dos_error_text(int error);
