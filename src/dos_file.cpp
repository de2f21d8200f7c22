#include "dos_file.h"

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
  file.data = reinterpret_cast<const unsigned char*>(text.data());
  file.pos = 0;
  file.len = text.size();
  cut_at_ctrl_z(file);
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
  if (file.fd >= 0) {
    lseek(file.fd, 0, SEEK_SET);
    file.len = 0;
    file.last_block = false;
  }
  file.pos = 0;
  file.ended = false;
}

void dos_close(DosFile& file) {
  if (file.fd >= 0) ::close(file.fd);
  file.fd = -1;
  file.ended = false;
  file.error = 0;
  file.last_block = false;
  file.data = nullptr;
  file.pos = file.len = 0;
}
