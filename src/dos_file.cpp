#include "dos_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "byte_scan.h"

namespace {

constexpr unsigned char kCtrlZ = 0x1A;

// A Ctrl-Z ends the text: cuts the block there and marks it the last.
void cut_at_ctrl_z(DosFile& file) {
  if (file.pos == file.len) return;
  if (const void* z = std::memchr(file.data + file.pos, kCtrlZ, file.len - file.pos)) {
    file.len = size_t(static_cast<const unsigned char*>(z) - file.data);
    file.last_block = true;
  }
}

bool refill(DosFile& file) {
  if (file.fd < 0 || file.last_block) return false;
  ssize_t n;
  do {
    n = ::read(file.fd, file.buffer, sizeof file.buffer);
  } while (n < 0 && errno == EINTR);
  if (n < 0) file.error = errno;  // not the end of the text: the caller must know
  file.base = file.next_block;
  if (n > 0) file.next_block += uint64_t(n);
  file.data = file.buffer;
  file.pos = 0;
  file.len = n > 0 ? size_t(n) : 0;
  cut_at_ctrl_z(file);
  return file.len > 0;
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

}  // namespace

DosFile::~DosFile() {
  dos_close(*this);
}

void dos_open_fd(DosFile& file, int fd) {
  dos_close(file);
  file.fd = fd;
  file.data = file.buffer;
}

void dos_open_memory(DosFile& file, std::string_view text) {
  dos_close(file);
  file.memory = text;
  dos_seek(file, 0);
}

void dos_seek(DosFile& file, uint64_t offset) {
  file.ended = false;
  file.last_block = false;
  file.pos = file.len = 0;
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

int64_t dos_size(const DosFile& file) {
  if (file.fd < 0) return int64_t(file.memory.size());
  struct stat st;
  return fstat(file.fd, &st) == 0 ? int64_t(st.st_size) : -1;
}

int dos_peek(const DosFile& file, uint64_t offset, size_t count, std::string& bytes) {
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
  // The usual line lies whole in the block and ends in LF or CR LF with no
  // other CR: it is found and copied at once. Anything else (a stray CR, a
  // line across blocks or longer than `max`) takes the byte loop below, which
  // states the reading rules plainly.
  if (!file.ended && file.pos < file.len) {
    const std::string_view rest(reinterpret_cast<const char*>(file.data + file.pos),
                                std::min(file.len - file.pos, size_t(max)));
    for (size_t body = 0;; ++body) {
      body += byte_scan::find_first(rest.substr(body), byte_scan::low_controls);
      if (body == rest.size()) break;
      const size_t end = rest[body] == '\r' ? body + 1 : body;
      if (end < rest.size() && rest[end] == '\n') {
        std::memcpy(line, rest.data(), body);
        line[body] = '\n';
        line[body + 1] = '\0';
        file.pos += end + 1;
        return int(body) + 1;
      }
      if (end > body) break;  // a CR inside the line: never part of the text
    }
  }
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
  if (file.fd >= 0) ::close(file.fd);
  file.fd = -1;
  file.ended = false;
  file.error = 0;
  file.last_block = false;
  file.data = nullptr;
  file.pos = file.len = 0;
  file.base = file.next_block = 0;
  file.memory = {};
  file.identity = 0;
}
