#include "dos_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "byte_scan.h"

namespace {

constexpr unsigned char kCtrlZ = 0x1A;

RealDisk real_disk;
Disk* current_disk = &real_disk;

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

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(size_t(n));
  }
  return true;
}

std::string directory_of(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

mode_t mode_for_new_file() {
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

}  // namespace

Disk& disk() {
  return *current_disk;
}
void use_disk(Disk* d) {
  current_disk = d ? d : &real_disk;
}

std::string posix_path(const char* path) {
  std::string p(path);
  for (char& c : p)
    if (c == '\\') c = '/';
  return p;
}

std::string dos_line_ends(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

DosFile::~DosFile() {
  dos_close(*this);
}

bool RealDisk::open_read(DosFile& file, const char* path) {
  dos_close(file);
  int fd = ::open(posix_path(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return false;
  }
  file.fd = fd;
  file.open = true;
  file.ended = false;
  file.data = file.buffer;
  file.pos = file.len = 0;
  return true;
}

namespace {

// An unnamed file in `dir`, or -1 where the file system has none.
int open_unnamed(const std::string& dir, mode_t mode) {
#ifdef O_TMPFILE
  return ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
#else
  (void)dir, (void)mode;
  errno = EOPNOTSUPP;
  return -1;
#endif
}

// Gives the unnamed file `fd` the name `name`.
bool link_unnamed(int fd, const std::string& name) {
  std::string proc = "/proc/self/fd/" + std::to_string(fd);
  if (linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
#ifdef AT_EMPTY_PATH
  return linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0;
#else
  return false;
#endif
}

}  // namespace

std::string staging_name(const std::string& target) {
  return target + ".new";
}

bool RealDisk::stage(const char* path, std::string_view text) {
  Staged s{path, posix_path(path), "", -1};
  struct stat old;
  bool exists = stat(s.target.c_str(), &old) == 0;
  if (exists && S_ISDIR(old.st_mode)) return false;  // rename could never replace it
  mode_t mode = exists ? (old.st_mode & 07777) : mode_for_new_file();
  const std::string leftover = staging_name(s.target);
  unlink(leftover.c_str());  // from a run killed during its commit

  s.fd = open_unnamed(directory_of(s.target), mode);
  if (s.fd < 0) {
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return false;
    s.temp = leftover;
    s.fd = ::open(s.temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (s.fd < 0) return false;
  }
  bool ok = fchmod(s.fd, mode) == 0 && write_all(s.fd, dos_line_ends(text)) && fsync(s.fd) == 0;
  if (!ok) {
    ::close(s.fd);
    if (!s.temp.empty()) unlink(s.temp.c_str());
    return false;
  }
  staged_.push_back(s);
  return true;
}

const char* RealDisk::commit() {
  static std::string failed;
  while (!staged_.empty()) {
    Staged& s = staged_.back();
    bool ok = true;
    if (s.temp.empty()) {
      s.temp = staging_name(s.target);
      unlink(s.temp.c_str());
      ok = link_unnamed(s.fd, s.temp);
      if (!ok) s.temp.clear();
    }
    ok = ::close(s.fd) == 0 && ok;
    s.fd = -1;
    ok = ok && rename(s.temp.c_str(), s.target.c_str()) == 0;
    if (!ok) {
      failed = s.shown;
      discard();
      return failed.c_str();
    }
    int dir = ::open(directory_of(s.target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      fsync(dir);  // makes the rename itself survive a power cut
      ::close(dir);
    }
    staged_.pop_back();
  }
  return nullptr;
}

void RealDisk::discard() {
  for (const Staged& s : staged_) {
    if (s.fd >= 0) ::close(s.fd);
    if (!s.temp.empty()) unlink(s.temp.c_str());
  }
  staged_.clear();
}

void dos_open_memory(DosFile& file, std::string_view text) {
  dos_close(file);
  file.open = true;
  file.ended = false;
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
  file.open = false;
  file.ended = false;
  file.last_block = false;
  file.data = nullptr;
  file.pos = file.len = 0;
}
