// Reading DOS text files: blocks, the reading rules, offsets, seeks and
// peeks, over a descriptor, memory or the gzip stream.
#include "dos_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "byte_scan.h"
#include "gzip_stream.h"

namespace {

constexpr unsigned char kCtrlZ = 0x1A;

// A Ctrl-Z ends the text: cuts the block there and marks it the last. In a
// log the block is cut there too, so that no reader sees it, and what
// follows waits until the run of Ctrl-Z bytes is judged (pass_ctrl_z_run).
void cut_at_ctrl_z(DosFile& file) {
  file.held = file.len;
  if (file.pos == file.len) return;
  if (const void* z = std::memchr(file.data + file.pos, kCtrlZ, file.len - file.pos)) {
    file.len = size_t(static_cast<const unsigned char*>(z) - file.data);
    if (file.log_text) return;
    file.held = file.len;
    file.last_block = true;
  }
}

// Reads the next block into the buffer after the `kept` bytes at its start:
// from the gzip stream, or from the file.
void read_block_after(DosFile& file, size_t kept) {
  size_t n = 0;
  if (file.gzip) {
    if (int error = file.gzip->next(file.buffer + kept, sizeof file.buffer - kept, n))
      file.error = error;
  } else {
    ssize_t got;
    do {
      got = ::read(file.fd, file.buffer + kept, sizeof file.buffer - kept);
    } while (got < 0 && errno == EINTR);
    if (got < 0) file.error = errno;  // not the end of the text: the caller must know
    n = got > 0 ? size_t(got) : 0;
  }
  file.next_block += n;
  file.data = file.buffer;
  file.len = kept + n;
  cut_at_ctrl_z(file);
}

// Back to before the first read: no block, nothing ended or failed.
void forget_blocks(DosFile& file) {
  file.ended = file.last_block = false;
  file.error = 0;
  file.data = file.buffer;
  file.pos = file.len = file.held = 0;
  file.base = file.next_block = 0;
  file.usual_below = 0;
}

bool reads_blocks(const DosFile& file) {
  return file.gzip || file.fd >= 0;
}

// At a Ctrl-Z in a log: the run of them is dropped when more bytes follow
// it in the file, in this block or a later one; when none do, it ends the
// text, and the offset reached is that of its first Ctrl-Z, so that the
// next run reads on there once the log has grown.
bool pass_ctrl_z_run(DosFile& file) {
  const uint64_t run_start = file.base + file.len;
  for (;;) {
    size_t at = file.len;
    while (at < file.held && file.data[at] == kCtrlZ) ++at;
    if (at < file.held) {
      file.pos = at;
      file.len = file.held;
      cut_at_ctrl_z(file);
      return true;
    }
    if (!reads_blocks(file) || file.error) break;
    file.base = file.next_block;
    file.pos = file.len = 0;
    read_block_after(file, 0);
    if (file.len > 0) return true;  // the next block begins with text
    if (file.held == 0) break;
  }
  if (!file.error) file.base = run_start;
  file.pos = file.len = file.held = 0;
  file.data = file.buffer;
  file.last_block = true;
  return false;
}

bool refill(DosFile& file) {
  file.usual_below = 0;
  if (file.held > file.len) return pass_ctrl_z_run(file);
  if (file.last_block || file.error || !reads_blocks(file)) return false;
  file.base = file.next_block;
  file.pos = 0;
  read_block_after(file, 0);
  // A block that begins with a Ctrl-Z in a log: judged by what follows.
  if (file.len == 0 && file.held > 0) return pass_ctrl_z_run(file);
  return file.len > 0;
}

// Near the end of a block read into the file's own buffer: the few bytes
// left move to its start and the next block is read after them, so a line
// across two blocks is read as the usual line, not byte by byte. The
// offsets stay those of the file. Out of line: most reads are not near it.
[[gnu::noinline]] void top_up_block(DosFile& file) {
  // Near a Ctrl-Z that cut the block, the block goes on after it.
  if (file.pos == 0 || file.last_block || file.error || file.ended || file.data != file.buffer ||
      file.held > file.len || !reads_blocks(file))
    return;
  const size_t left = file.len - file.pos;
  std::memmove(file.buffer, file.buffer + file.pos, left);
  file.base += file.pos;
  file.pos = 0;
  read_block_after(file, left);
}
// top_up_block, for a read that starts near the end of the block.
inline void top_up(DosFile& file) {
  if (file.len - file.pos < DosFile::kUsualRoom) top_up_block(file);
}

// The next byte of text, or -1 once the text has ended.
int next_byte(DosFile& file) {
  if (file.ended) return -1;
  if (file.pos == file.len && !refill(file)) {
    file.ended = true;
    return -1;
  }
  return file.data[file.pos++];
}

// The usual line of a log: whole in the block, ending in LF or CR LF, no
// other CR in it, at most `max` characters. Its `body` before the line end
// and the bytes it `takes` with its line end; false for any other line,
// which the reading rules take byte by byte.
[[gnu::always_inline]] inline bool dos_usual_line(const DosFile& file, int max, size_t& body,
                                                  size_t& takes) {
  if (file.ended || file.pos >= file.len) return false;
  const char* start = reinterpret_cast<const char*>(file.data + file.pos);
  // A CR LF ending may take one byte more than `max`: the CR is no text.
  const size_t window = std::min(file.len - file.pos, size_t(max) + 1);
  body = byte_scan::find_line_end(std::string_view(start, window));
  if (body >= window || body >= size_t(max)) return false;
  if (start[body] == '\n') {
    takes = body + 1;
    return true;
  }
  takes = body + 2;  // a CR, which must stand right before the line feed
  return takes <= window && start[body + 1] == '\n';
}
// dos_read_line byte by byte: kept out of line, so the usual line's path
// saves no registers for it.
[[gnu::noinline]] int read_line_bytewise(DosFile& file, char* line, int max) {
  int n = 0;
  int c;
  while (n < max && (c = next_byte(file)) >= 0) {
    if (c == '\r') continue;
    line[n++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  line[n] = '\0';
  return n;
}

}  // namespace

DosFile::~DosFile() {
  dos_close(*this);
}

void dos_open_fd(DosFile& file, int fd) {
  dos_close(file);  // the usual bound with it
  file.fd = fd;
  file.data = file.buffer;
}

void dos_open_memory(DosFile& file, std::string_view text) {
  dos_close(file);
  file.memory = text;
  dos_seek(file, 0);
}

int dos_inflate_whole(const DosFile& file, std::string& text) {
  text.clear();
  Inflater inflater(file.fd, file.memory);
  unsigned char piece[1 << 16];
  for (;;) {
    size_t got = 0;
    if (int error = inflater.next(piece, sizeof piece, got)) return error;
    if (got == 0) return 0;
    text.append(reinterpret_cast<const char*>(piece), got);
  }
}

void dos_open_gzip(DosFile& file) {
  delete file.gzip;
  file.gzip = new Inflater(file.fd, file.memory);
  forget_blocks(file);
}

const char* dos_error_text(int error) {
  return error == kDamagedGzip ? "damaged gzip data" : strerror(error);
}

void dos_seek(DosFile& file, uint64_t offset) {
  file.usual_below = 0;
  file.ended = false;
  file.last_block = false;
  file.pos = file.len = file.held = 0;
  if (file.gzip) {
    // Inflated again from the start: gzip data has no way in but its start.
    const int64_t size = file.gzip->size;
    delete file.gzip;
    file.gzip = new Inflater(file.fd, file.memory);
    file.gzip->size = size;
    forget_blocks(file);
    // The block that holds `offset`, or the one where the text ends before it.
    while (file.next_block <= offset && !file.last_block && !file.error) {
      file.base = file.next_block;
      read_block_after(file, 0);
      if (file.held == 0) break;
    }
    file.pos = size_t(std::min<uint64_t>(offset - std::min(offset, file.base), file.held));
    if (file.log_text) {
      file.len = file.held;
      cut_at_ctrl_z(file);
    }
    file.pos = std::min(file.pos, file.len);
    return;
  }
  if (file.fd >= 0) {
    if (lseek(file.fd, off_t(offset), SEEK_SET) < 0) file.error = errno;
    file.base = file.next_block = offset;
    file.data = file.buffer;
    return;
  }
  file.data = reinterpret_cast<const unsigned char*>(file.memory.data());
  file.base = 0;
  file.len = file.memory.size();
  file.pos = size_t(std::min<uint64_t>(offset, file.len));
  cut_at_ctrl_z(file);
}

namespace {

// Inflates `file`'s text from its start in a pass of its own, handing each
// piece to `take` (which returns false to stop early). 0, or why it failed.
template <typename Take>
int inflate_from_start(const DosFile& file, Take take) {
  Inflater inflater(file.fd, file.memory);
  auto piece = std::make_unique<unsigned char[]>(1 << 16);
  for (;;) {
    size_t got = 0;
    if (int error = inflater.next(piece.get(), 1 << 16, got)) return error;
    if (got == 0 || !take(piece.get(), got)) return 0;
  }
}

}  // namespace

int64_t dos_size(const DosFile& file) {
  if (file.gzip) {
    if (file.gzip->size < 0) {
      uint64_t size = 0;
      const int error = inflate_from_start(file, [&](const unsigned char*, size_t n) {
        size += n;
        return true;
      });
      if (error) {
        errno = error;
        return -1;
      }
      file.gzip->size = int64_t(size);
    }
    return file.gzip->size;
  }
  if (file.fd < 0) return int64_t(file.memory.size());
  struct stat st;
  return fstat(file.fd, &st) == 0 ? int64_t(st.st_size) : -1;
}

int dos_peek(const DosFile& file, uint64_t offset, size_t count, std::string& bytes) {
  if (file.gzip) {
    bytes.clear();
    uint64_t at = 0;
    const int error = inflate_from_start(file, [&](const unsigned char* piece, size_t n) {
      const uint64_t from = std::max(at, offset), to = std::min(at + n, offset + count);
      if (from < to) bytes.append(reinterpret_cast<const char*>(piece) + (from - at), to - from);
      at += n;
      return bytes.size() < count;
    });
    if (error) return error;
    return bytes.size() == count ? 0 : ENODATA;
  }
  bytes.resize(count);
  if (file.fd < 0) {
    if (offset + count > file.memory.size()) return ENODATA;
    bytes.assign(file.memory.substr(size_t(offset), count));
    return 0;
  }
  size_t done = 0;
  while (done < count) {
    const ssize_t n = pread(file.fd, bytes.data() + done, count - done, off_t(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return ENODATA;
    done += size_t(n);
  }
  return 0;
}

int dos_read_line(DosFile& file, char* line, int max) {
  // The usual line is copied at once; anything else (a stray CR, a line
  // at the end of the text or longer than `max`) is read byte by byte, by
  // the reading rules stated plainly.
  top_up(file);
  size_t body, takes;
  if (!dos_usual_line(file, max, body, takes)) return read_line_bytewise(file, line, max);
  std::memcpy(line, file.data + file.pos, body);
  line[body] = '\n';
  line[body + 1] = '\0';
  file.pos += takes;
  return int(body) + 1;
}

std::string_view dos_read_piece_by_the_rules(DosFile& file, char* scratch, int max) {
  top_up(file);
  size_t body, takes;
  std::string_view piece;
  if (!dos_usual_line(file, max, body, takes)) {
    piece = {scratch, size_t(read_line_bytewise(file, scratch, max))};
  } else {
    const char* start = reinterpret_cast<const char*>(file.data + file.pos);
    file.pos += takes;
    if (takes == body + 1) {
      piece = {start, body + 1};
    } else if (file.data == file.buffer) {
      file.buffer[file.pos - 2] = '\n';  // read already, and never peeked at here
      piece = {start, body + 1};
    } else {
      std::memcpy(scratch, start, body);
      scratch[body] = '\n';
      piece = {scratch, body + 1};
    }
  }
  // The lines of this block that dos_read_usual_piece may take.
  const bool own_buffer = file.data == file.buffer && !file.ended;
  file.usual_below =
      own_buffer && file.len >= DosFile::kUsualRoom ? file.len - DosFile::kUsualRoom + 1 : 0;
  return piece;
}

void dos_skip_line(DosFile& file) {
  int c;
  while ((c = next_byte(file)) >= 0 && c != '\n') {
  }
}

bool dos_eof(const DosFile& file) {
  return file.ended;
}

void dos_rewind(DosFile& file) {
  dos_seek(file, 0);
}

void dos_close(DosFile& file) {
  delete file.gzip;
  file.gzip = nullptr;
  if (file.fd >= 0) ::close(file.fd);
  file.fd = -1;
  forget_blocks(file);
  file.data = nullptr;
  file.log_text = false;
  file.memory = {};
  file.identity = 0;
  file.modified = 0;
  file.born = 0;
}

int line_start_before(const DosFile& file, uint64_t end, uint64_t& start) {
  constexpr uint64_t kStep = 1024;
  std::string bytes;
  for (uint64_t at = end; at > 0;) {
    const uint64_t count = std::min(at, kStep);
    if (int error = dos_peek(file, at - count, size_t(count), bytes)) return error;
    const size_t line_feed = bytes.rfind('\n');
    if (line_feed != std::string::npos) {
      start = at - count + line_feed + 1;
      return 0;
    }
    at -= count;
  }
  start = 0;
  return 0;
}
