// The real disk: files opened for reading, the data directory's lock and
// the undo of a cut-off commit, staged files and the commit that puts them
// all in place and syncs them.
#include "disk.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <set>

#include "common.h"
#include "stop_signals.h"

namespace {

constexpr std::string_view kRecordHeader = "Penscore commit record\n";
constexpr std::string_view kRecordEnd = "end\n";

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

// Makes a rename or a new name in `dir` survive a power cut.
bool sync_directory(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = fsync(fd) == 0;
  ::close(fd);
  return ok;
}

// The file that writing `path` must replace: a symbolic link there keeps
// pointing where it did, so the file it points to is the target. Absolute, so
// the commit record means the same from any working directory.
std::string resolved_target(const std::string& path) {
  std::string file = path;
  struct stat st;
  if (lstat(file.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    char buf[PATH_MAX];
    if (realpath(file.c_str(), buf)) {
      file = buf;
    } else {  // a link to a file not there yet
      ssize_t n = readlink(file.c_str(), buf, sizeof buf - 1);
      if (n > 0) {
        std::string to(buf, size_t(n));
        file = to[0] == '/' ? to : directory_of(file) + "/" + to;
      }
    }
  }
  const size_t slash = file.rfind('/');
  const std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
  char dir[PATH_MAX];
  if (name.empty() || !realpath(directory_of(file).c_str(), dir)) return file;
  return std::string(dir) == "/" ? "/" + name : std::string(dir) + "/" + name;
}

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
  return linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

// Reads the whole file at `path` into `text`; 0, or the system's error number.
int read_whole(const std::string& path, std::string& text) {
  text.clear();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) != 0) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      ::close(fd);
      return error;
    }
    text.append(buf, size_t(n));
  }
  ::close(fd);
  return 0;
}

// A text with its line feeds as CR LF, made a piece at a time, so that a
// large table is never held twice.
class DosPieces {
 public:
  explicit DosPieces(std::string_view text) : text_(text) {}
  // The next piece, at most 64 KiB; empty at the end.
  const std::string& next() {
    const size_t cut = std::min(text_.size(), kPieceSize / 2);
    piece_ = dos_line_ends(text_.substr(0, cut));
    text_.remove_prefix(cut);
    return piece_;
  }
  static constexpr size_t kPieceSize = 64 * 1024;

 private:
  std::string_view text_;
  std::string piece_;
};

// Whether the file at `path` holds exactly `text` with CR LF line ends: 0
// with `same` set, or the system's error number, since a failed comparison
// must not pass for an unchanged file. Compared a block at a time, so a
// large table is neither copied nor read past its first change.
int compare_file(const std::string& path, std::string_view text, bool& same) {
  same = false;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  struct stat now;
  int error = fstat(fd, &now) == 0 ? 0 : errno;
  const size_t stored_size = text.size() + size_t(std::count(text.begin(), text.end(), '\n'));
  same = error == 0 && uint64_t(now.st_size) == stored_size;
  DosPieces pieces(text);
  char block[DosPieces::kPieceSize];
  for (const std::string* piece = &pieces.next(); same && !piece->empty(); piece = &pieces.next()) {
    size_t got = 0;
    while (got < piece->size()) {
      const ssize_t n = ::read(fd, block + got, piece->size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) error = errno;
      if (n <= 0) break;
      got += size_t(n);
    }
    same = got == piece->size() && std::memcmp(block, piece->data(), got) == 0;
  }
  ::close(fd);
  if (error) same = false;
  return error;
}

bool remove_if_there(const std::string& path) {
  return unlink(path.c_str()) == 0 || errno == ENOENT;
}

// Puts the old files of a commit back: the kept copy of each file that
// existed goes back under its name, a file that did not exist goes again.
// Safe to repeat, so a run killed while undoing is undone by the next.
bool undo(const std::vector<RealDisk::Output>& outputs) {
  bool ok = true;
  for (const RealDisk::Output& o : outputs) {
    if (o.existed && o.kept) {
      // The kept copy may be the only old copy left: it goes only once it is
      // back in place (a rename between two names of one file leaves both).
      if (rename(undo_name(o.target).c_str(), o.target.c_str()) != 0 && errno != ENOENT) {
        ok = false;
        continue;
      }
    } else if (!o.existed && !remove_if_there(o.target)) {
      ok = false;
      continue;
    }
    ok = remove_if_there(new_name(o.target)) && ok;
    ok = remove_if_there(undo_name(o.target)) && ok;
  }
  return ok;
}

std::set<std::string> directories_of(const std::vector<RealDisk::Output>& outputs) {
  std::set<std::string> dirs;
  for (const RealDisk::Output& o : outputs) dirs.insert(directory_of(o.target));
  return dirs;
}

}  // namespace

std::string new_name(const std::string& target) {
  return target + ".new";
}
std::string undo_name(const std::string& target) {
  return target + ".undo";
}

std::string posix_path(const char* path) {
  std::string p(path);
  std::replace(p.begin(), p.end(), '\\', '/');
  return p;
}

std::string dos_line_ends(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (size_t at = 0; at < text.size();) {
    const size_t line_feed = text.find('\n', at);
    if (line_feed == std::string_view::npos) {
      out.append(text.substr(at));
      break;
    }
    out.append(text.substr(at, line_feed - at)).append("\r\n");
    at = line_feed + 1;
  }
  return out;
}

RealDisk::~RealDisk() {
  discard();
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

// ---- Reading -----------------------------------------------------------------------

namespace {

// Which file `fd` is: its device and inode, and its birth time where the
// file system keeps one, since a fresh inode may reuse a freed number (a
// log compressed away, and the new log made after it). 0, or the system's
// error number; EISDIR for a directory.
int file_identity(int fd, uint64_t& identity, int64_t* modified, int64_t* born = nullptr) {
  struct statx sx;
  if (statx(fd, "", AT_EMPTY_PATH, STATX_TYPE | STATX_INO | STATX_BTIME | STATX_MTIME, &sx) != 0) {
    if (errno != ENOSYS) return errno;
    struct stat st;  // a kernel without statx: no birth time to tell
    if (fstat(fd, &st) != 0) return errno;
    if (S_ISDIR(st.st_mode)) return EISDIR;
    identity = (uint64_t(st.st_dev) << 40) ^ uint64_t(st.st_ino);
    if (modified) *modified = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return 0;
  }
  if (modified) *modified = int64_t(sx.stx_mtime.tv_sec) * 1000000000 + sx.stx_mtime.tv_nsec;
  if (born && (sx.stx_mask & STATX_BTIME))
    *born = int64_t(sx.stx_btime.tv_sec) * 1000000000 + sx.stx_btime.tv_nsec;
  if (S_ISDIR(sx.stx_mode)) return EISDIR;
  const uint64_t device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
  identity = (device << 40) ^ uint64_t(sx.stx_ino);
  if (sx.stx_mask & STATX_BTIME) {
    const uint64_t born = uint64_t(sx.stx_btime.tv_sec) * 1000000007ull + sx.stx_btime.tv_nsec;
    identity ^= born * 0x9E3779B97F4A7C15ull;
  }
  if (identity == 0) identity = 1;  // 0 means unknown
  return 0;
}

}  // namespace

int RealDisk::open_read(DosFile& file, const char* path) {
  dos_close(file);
  int fd = ::open(posix_path(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  uint64_t identity = 0;
  int64_t modified = 0, born = 0;
  if (int error = file_identity(fd, identity, &modified, &born)) {
    ::close(fd);
    return error;
  }
  dos_open_fd(file, fd);
  file.identity = identity;
  file.modified = modified;
  file.born = born;
  return 0;
}

// ---- The data directory --------------------------------------------------------------

std::string RealDisk::record_path() const {
  return data_directory_ + "/" + kCommitRecordName;
}

DiskError RealDisk::take_data_directory(const char* data_file, const LockWait& wait,
                                        bool* half_done) {
  if (half_done) *half_done = false;
  data_directory_ = directory_of(posix_path(data_file));
  char absolute[PATH_MAX];
  if (realpath(data_directory_.c_str(), absolute)) data_directory_ = absolute;
  if (lock_fd_ >= 0) ::close(lock_fd_);
  lock_fd_ = ::open(data_directory_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (lock_fd_ < 0) {
    // Nothing to lock and nothing to undo; the data file's own open decides.
    if (errno == ENOENT || errno == ENOTDIR) return {};
    return {errno, false};
  }
  // A lock on the directory itself leaves no file behind. While another run
  // holds it, this one says so and tries again every tenth of a second.
  bool said = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(wait.seconds);
  while (flock(lock_fd_, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK && errno != EINTR) return {errno, false};
    if (stop_signal()) return {EINTR, false};
    if (std::chrono::steady_clock::now() >= deadline) return {EWOULDBLOCK, false};
    if (!said && wait.waiting) wait.waiting();
    said = true;
    const timespec tenth{0, 100'000'000};
    nanosleep(&tenth, nullptr);
  }
  if (half_done) {
    struct stat record;
    if (stat(record_path().c_str(), &record) == 0) *half_done = true;
    return errno == ENOENT || *half_done ? DiskError{} : DiskError{errno, false};
  }
  return recover();
}

DiskError RealDisk::recover() {
  std::string text;
  if (const int error = read_whole(record_path(), text))
    return error == ENOENT ? DiskError{} : DiskError{error, false};

  // A record cut short was never finished, so no file was replaced yet.
  std::vector<Output> outputs;
  const bool complete = text.starts_with(kRecordHeader) && text.ends_with(kRecordEnd);
  if (complete) {
    std::string_view entries(text);
    entries.remove_prefix(kRecordHeader.size());
    entries.remove_suffix(kRecordEnd.size());
    while (!entries.empty()) {
      const size_t end = entries.find('\0');
      if (end == std::string_view::npos || end < 2) break;
      Output o;
      o.existed = entries[0] == '1';
      o.target = std::string(entries.substr(1, end - 1));
      outputs.push_back(o);
      entries.remove_prefix(end + 1);
    }
  }
  if (!undo_commit(outputs)) return {errno, true};
  return {};
}

bool RealDisk::undo_commit(const std::vector<Output>& outputs) {
  if (!undo(outputs)) return false;  // the record stays: the next run tries again
  for (const std::string& dir : directories_of(outputs)) sync_directory(dir);
  if (unlink(record_path().c_str()) != 0 && errno != ENOENT) return false;
  sync_directory(data_directory_);
  return true;
}

int RealDisk::same_file(const char* a, const char* b, bool& same) {
  same = true;
  const std::string first = resolved_target(posix_path(a));
  const std::string second = resolved_target(posix_path(b));
  if (first == second) return 0;
  struct stat sa, sb;
  for (auto [path, st] : {std::pair{&first, &sa}, std::pair{&second, &sb}}) {
    if (stat(path->c_str(), st) == 0) continue;
    if (errno != ENOENT) return errno;
    same = false;  // a file not there is no other one
    return 0;
  }
  same = sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  return 0;
}

int RealDisk::regular_files(const std::string& dir, std::vector<std::string>& names,
                            std::string_view starting_with) {
  names.clear();
  const std::string where = dir.empty() ? "." : posix_path(dir.c_str());
  DIR* d = opendir(where.c_str());
  if (!d) return errno;
  int error = 0;
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(d);
    if (!entry) {
      error = errno;
      break;
    }
    struct stat st;
    const std::string name = entry->d_name;
    if (!name.starts_with(starting_with)) continue;
    if (stat((where + "/" + name).c_str(), &st) != 0) {
      if (errno == ENOENT) continue;  // gone since it was listed
      error = errno;
      break;
    }
    if (S_ISREG(st.st_mode)) names.push_back(name);
  }
  closedir(d);
  return error;
}

// ---- Staging -----------------------------------------------------------------------

DiskError RealDisk::stage(const char* path, std::string_view text) {
  const DiskError e = stage_one(path, text);
  if (e) discard();
  return e;
}

void RealDisk::keep(const char* path) {
  const std::string target = resolved_target(posix_path(path));
  unlink(new_name(target).c_str());
  unlink(undo_name(target).c_str());
}

// What staging a file starts from: where it goes, and the old file there.
struct RealDisk::Target {
  Output output;
  struct stat old {};
};

DiskError RealDisk::find_target(const char* path, Target& t) {
  Output& o = t.output;
  o.shown = path;
  o.target = resolved_target(posix_path(path));
  o.existed = stat(o.target.c_str(), &t.old) == 0;
  // Taken for a new file, an old one would be removed by a roll-back.
  if (!o.existed && errno != ENOENT) return {errno, false};
  if (o.existed && !S_ISREG(t.old.st_mode)) return {EISDIR, true};  // no rename could replace it
  // Left by a run killed during its commit, and no longer needed, whether
  // or not this run writes the file.
  unlink(new_name(o.target).c_str());
  unlink(undo_name(o.target).c_str());
  return {};
}

DiskError RealDisk::stage_one(const char* path, std::string_view text) {
  Target t;
  if (DiskError e = find_target(path, t)) return e;
  // A file that already holds the text stays as it is, not even its time
  // stamp changed: a run with nothing new writes nothing.
  if (t.output.existed) {
    bool same = false;
    if (int error = compare_file(t.output.target, text, same)) return {error, false};
    if (same) return {};
  }
  return write_staged(t, [&](int fd) {
    DosPieces pieces(text);
    for (const std::string* piece = &pieces.next(); !piece->empty(); piece = &pieces.next())
      if (!write_all(fd, *piece)) return errno;
    return 0;
  });
}

DiskError RealDisk::stage_pieces(const char* path, const TextPieces& next_piece) {
  Target t;
  DiskError e = find_target(path, t);
  if (!e) {
    e = write_staged(t, [&](int fd) {
      std::string piece;
      for (;;) {
        if (!next_piece(piece)) return ECANCELED;
        if (piece.empty()) return 0;
        if (!write_all(fd, dos_line_ends(piece))) return errno;
      }
    });
  }
  if (e) discard();
  return e;
}

DiskError RealDisk::write_staged(Target& t, const std::function<int(int fd)>& write_text) {
  Output& o = t.output;
  const mode_t mode = o.existed ? (t.old.st_mode & 07777) : mode_for_new_file();
  o.fd = open_unnamed(directory_of(o.target), mode);
  bool named = false;
  if (o.fd < 0) {
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return {errno, true};
    o.fd = ::open(new_name(o.target).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (o.fd < 0) return {errno, true};
    named = true;
  }
  // The owner is kept where this process may keep it (root runs may); a
  // failure other than that permission is a failed write.
  bool owner_kept = true;
  if (o.existed && (t.old.st_uid != geteuid() || t.old.st_gid != getegid()))
    owner_kept = fchown(o.fd, t.old.st_uid, t.old.st_gid) == 0 || errno == EPERM;
  int error = !owner_kept || fchmod(o.fd, mode) != 0 ? errno : 0;
  if (!error) error = write_text(o.fd);
  if (!error && fsync(o.fd) != 0) error = errno;
  // A text that could not be made is no failed write.
  const bool writing = error != ECANCELED;
  if (named) {
    // A named file is closed now; the commit finds it by its name.
    const bool closed = ::close(o.fd) == 0;
    o.fd = -1;
    if (error || !closed) {
      const int why = error ? error : errno;
      unlink(new_name(o.target).c_str());
      return {why, writing};
    }
  } else if (error) {
    ::close(o.fd);
    return {error, writing};
  }
  staged_.push_back(o);
  return {};
}

// ---- The commit --------------------------------------------------------------------

bool RealDisk::write_record() {
  std::string text(kRecordHeader);
  for (const Output& o : staged_) {
    text += o.existed ? '1' : '0';
    text += o.target;
    text += '\0';
  }
  text += kRecordEnd;
  const std::string path = record_path();
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool ok = write_all(fd, text) && fsync(fd) == 0;
  return ::close(fd) == 0 && ok;
}

void RealDisk::roll_back() {
  undo_commit(staged_);
  discard();
}

CommitResult RealDisk::commit() {
  CommitResult result;
  if (staged_.empty()) return result;
  if (data_directory_.empty()) data_directory_ = directory_of(staged_.front().target);
  auto fail = [&](const Output& o) {
    result.failed = o.shown;
    result.error = errno;
    roll_back();
    return result;
  };
  // Every staged text under its name beside its target.
  for (Output& o : staged_) {
    if (o.fd < 0) continue;
    const bool linked = link_unnamed(o.fd, new_name(o.target));
    const bool closed = ::close(o.fd) == 0;
    o.fd = -1;
    if (!linked || !closed) return fail(o);
  }
  // A copy left beside a file by a run killed after its commit is stale: it
  // goes before the record is written, so that no undo takes it for this
  // commit's, here or in the next run.
  for (Output& o : staged_) {
    o.kept = false;
    if (o.existed && unlink(undo_name(o.target).c_str()) != 0 && errno != ENOENT) return fail(o);
  }
  // From here on a kill or a power cut is undone by the next run.
  if (!write_record()) return fail(staged_.front());
  for (Output& o : staged_) {
    if (!o.existed) continue;
    if (linkat(AT_FDCWD, o.target.c_str(), AT_FDCWD, undo_name(o.target).c_str(), 0) != 0)
      return fail(o);
    o.kept = true;
  }
  std::set<std::string> dirs = directories_of(staged_);
  dirs.insert(data_directory_);
  for (const std::string& dir : dirs)
    if (!sync_directory(dir)) return fail(staged_.front());
  for (const Output& o : staged_)
    if (rename(new_name(o.target).c_str(), o.target.c_str()) != 0) return fail(o);
  for (const std::string& dir : directories_of(staged_))
    result.durable = sync_directory(dir) && result.durable;
  // The new files count from here.
  if (unlink(record_path().c_str()) != 0) return fail(staged_.front());
  result.durable = sync_directory(data_directory_) && result.durable;
  for (const Output& o : staged_) {
    unlink(undo_name(o.target).c_str());
    result.written.push_back(o.shown);
  }
  staged_.clear();
  return result;
}

void RealDisk::discard() {
  for (const Output& o : staged_) {
    if (o.fd >= 0)
      ::close(o.fd);
    else
      unlink(new_name(o.target).c_str());
  }
  staged_.clear();
}
