// Preloaded into penscore by the fault table: counts the system calls that a
// run makes on the board's files (those under PENSCORE_FAULT_DIR; never
// standard output or a pipe), and makes one of them go wrong.
//
//   PENSCORE_FAULT=KIND:N        the Nth call of KIND fails with EIO, or, with
//   PENSCORE_FAULT_SIGNAL=SIG    raises SIG and then goes through.
//   PENSCORE_FAULT_REPORT=FILE   the call that went wrong: "KIND PATH HOW K",
//                                HOW for an open "r" or "w" (whether it opened
//                                to write), else "-"; K: the how-manyth call of
//                                KIND on PATH it was.
//   PENSCORE_FAULT_COUNTS=FILE   written at exit: "KIND COUNT" per line.
//   PENSCORE_FAULT_TRACE=FILE    every counted call in order, "KIND PATH HOW
//                                FILE" per line; FILE is the device and inode
//                                of the file the call acts on (for a rename,
//                                the one renamed), or "-".
//
// KIND is open, read, write, fsync (a file), dirfsync (a directory), close,
// linkat, rename, unlink, pread, fstat, stat (stat and lstat), statx, flock,
// fchmod, fchown or lseek.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace {

const char* const kKinds[] = {"open",   "read",   "write",  "fsync",  "dirfsync", "close",
                              "linkat", "rename", "unlink", "pread",  "fstat",    "stat",
                              "statx",  "flock",  "fchmod", "fchown", "lseek"};
constexpr int kKindCount = sizeof kKinds / sizeof kKinds[0];
long calls[kKindCount];

template <typename F>
F real(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

int kind_of(const char* name) {
  for (int k = 0; k < kKindCount; ++k)
    if (std::strcmp(kKinds[k], name) == 0) return k;
  return -1;
}

std::string absolute(const char* path) {
  if (path[0] == '/') return path;
  char cwd[4096];
  return std::string(getcwd(cwd, sizeof cwd) ? cwd : "") + "/" + path;
}

bool on_board(const std::string& path) {
  static const char* dir = std::getenv("PENSCORE_FAULT_DIR");
  if (!dir) return false;
  const size_t n = std::strlen(dir);
  return path.compare(0, n, dir) == 0 && (path.size() == n || path[n] == '/');
}

std::string path_of(int fd) {
  char link[64], target[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, target, sizeof target - 1);
  return n > 0 ? std::string(target, size_t(n)) : std::string();
}

// "device:inode" of the file at `fd` or `path`, for the trace.
std::string file_of(int fd, const char* path) {
  struct stat st;
  const int r = fd >= 0 ? real<int (*)(int, struct stat*)>("fstat")(fd, &st)
                        : real<int (*)(const char*, struct stat*)>("stat")(path, &st);
  return r == 0 ? std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) : "-";
}

void trace(int kind, const std::string& path, const char* how, const std::string& file) {
  static const char* trace_file = std::getenv("PENSCORE_FAULT_TRACE");
  if (!trace_file) return;
  std::string word = path;  // one word: an unnamed file shows as "#123 (deleted)"
  std::replace(word.begin(), word.end(), ' ', '_');
  if (FILE* f = std::fopen(trace_file, "a")) {
    std::fprintf(f, "%s %s %s %s\n", kKinds[kind], word.c_str(), how, file.c_str());
    std::fclose(f);
  }
}

// Counts a call of `kind` on `path` (acting on `file`, for the trace); true
// when this one must fail.
bool go_wrong(int kind, const std::string& path, const char* how = "-",
              const std::string& file = "-") {
  if (!on_board(path)) return false;
  trace(kind, path, how, file);
  const long n = ++calls[kind];
  static std::map<std::string, long> calls_on_path[kKindCount];
  const long on_path = ++calls_on_path[kind][path];
  static const char* fault = std::getenv("PENSCORE_FAULT");
  if (!fault) return false;
  const char* colon = std::strchr(fault, ':');
  if (!colon || std::string(fault, size_t(colon - fault)) != kKinds[kind] ||
      std::atol(colon + 1) != n)
    return false;
  if (const char* report = std::getenv("PENSCORE_FAULT_REPORT")) {
    if (FILE* f = std::fopen(report, "w")) {
      std::fprintf(f, "%s %s %s %ld\n", kKinds[kind], path.c_str(), how, on_path);
      std::fclose(f);
    }
  }
  if (const char* signal = std::getenv("PENSCORE_FAULT_SIGNAL")) {
    raise(std::atoi(signal));
    return false;
  }
  return true;
}

int fail() {
  errno = EIO;
  return -1;
}

__attribute__((destructor)) void write_counts() {
  const char* file = std::getenv("PENSCORE_FAULT_COUNTS");
  if (!file) return;
  if (FILE* f = std::fopen(file, "w")) {
    for (int k = 0; k < kKindCount; ++k) std::fprintf(f, "%s %ld\n", kKinds[k], calls[k]);
    std::fclose(f);
  }
}

int open_with(const char* name, int dirfd, const char* path, int flags, mode_t mode) {
  const bool writing = (flags & O_ACCMODE) != O_RDONLY;
  if (go_wrong(kind_of("open"), absolute(path), writing ? "w" : "r")) return fail();
  if (dirfd == AT_FDCWD && std::strcmp(name, "openat") != 0)
    return real<int (*)(const char*, int, ...)>(name)(path, flags, mode);
  return real<int (*)(int, const char*, int, ...)>("openat")(dirfd, path, flags, mode);
}

mode_t mode_argument(int flags, va_list args) {
  return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? mode_t(va_arg(args, int)) : 0;
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_argument(flags, args);
  va_end(args);
  return open_with("open", AT_FDCWD, path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_argument(flags, args);
  va_end(args);
  return open_with("open64", AT_FDCWD, path, flags, mode);
}

int openat(int dirfd, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_argument(flags, args);
  va_end(args);
  return open_with("openat", dirfd, path, flags, mode);
}

ssize_t read(int fd, void* buf, size_t count) {
  if (go_wrong(kind_of("read"), path_of(fd))) return fail();
  return real<ssize_t (*)(int, void*, size_t)>("read")(fd, buf, count);
}

ssize_t write(int fd, const void* buf, size_t count) {
  if (go_wrong(kind_of("write"), path_of(fd))) return fail();
  return real<ssize_t (*)(int, const void*, size_t)>("write")(fd, buf, count);
}

int fsync(int fd) {
  struct stat st;
  const bool dir = real<int (*)(int, struct stat*)>("fstat")(fd, &st) == 0 && S_ISDIR(st.st_mode);
  if (go_wrong(kind_of(dir ? "dirfsync" : "fsync"), path_of(fd), "-", file_of(fd, nullptr)))
    return fail();
  return real<int (*)(int)>("fsync")(fd);
}

int close(int fd) {
  const bool wrong = go_wrong(kind_of("close"), path_of(fd));
  const int result = real<int (*)(int)>("close")(fd);
  return wrong ? fail() : result;  // the descriptor is gone either way, as on Linux
}

int linkat(int olddirfd, const char* oldpath, int newdirfd, const char* newpath, int flags) {
  if (go_wrong(kind_of("linkat"), absolute(newpath))) return fail();
  return real<int (*)(int, const char*, int, const char*, int)>("linkat")(olddirfd, oldpath,
                                                                          newdirfd, newpath, flags);
}

int rename(const char* oldpath, const char* newpath) {
  if (go_wrong(kind_of("rename"), absolute(newpath), "-", file_of(-1, oldpath))) return fail();
  return real<int (*)(const char*, const char*)>("rename")(oldpath, newpath);
}

int unlink(const char* path) {
  if (go_wrong(kind_of("unlink"), absolute(path))) return fail();
  return real<int (*)(const char*)>("unlink")(path);
}

ssize_t pread(int fd, void* buf, size_t count, off_t offset) {
  if (go_wrong(kind_of("pread"), path_of(fd))) return fail();
  return real<ssize_t (*)(int, void*, size_t, off_t)>("pread")(fd, buf, count, offset);
}
ssize_t pread64(int fd, void* buf, size_t count, off_t offset) {
  if (go_wrong(kind_of("pread"), path_of(fd))) return fail();
  return real<ssize_t (*)(int, void*, size_t, off_t)>("pread64")(fd, buf, count, offset);
}

int fstat(int fd, struct stat* st) {
  if (go_wrong(kind_of("fstat"), path_of(fd))) return fail();
  return real<int (*)(int, struct stat*)>("fstat")(fd, st);
}
int fstat64(int fd, struct stat64* st) {
  if (go_wrong(kind_of("fstat"), path_of(fd))) return fail();
  return real<int (*)(int, struct stat64*)>("fstat64")(fd, st);
}

int stat(const char* path, struct stat* st) {
  if (go_wrong(kind_of("stat"), absolute(path))) return fail();
  return real<int (*)(const char*, struct stat*)>("stat")(path, st);
}
int stat64(const char* path, struct stat64* st) {
  if (go_wrong(kind_of("stat"), absolute(path))) return fail();
  return real<int (*)(const char*, struct stat64*)>("stat64")(path, st);
}
int lstat(const char* path, struct stat* st) {
  if (go_wrong(kind_of("stat"), absolute(path))) return fail();
  return real<int (*)(const char*, struct stat*)>("lstat")(path, st);
}
int lstat64(const char* path, struct stat64* st) {
  if (go_wrong(kind_of("stat"), absolute(path))) return fail();
  return real<int (*)(const char*, struct stat64*)>("lstat64")(path, st);
}

int statx(int dirfd, const char* path, int flags, unsigned mask, struct statx* st) {
  const bool of_fd = (flags & AT_EMPTY_PATH) && path[0] == '\0';
  if (go_wrong(kind_of("statx"), of_fd ? path_of(dirfd) : absolute(path))) return fail();
  return real<int (*)(int, const char*, int, unsigned, struct statx*)>("statx")(dirfd, path, flags,
                                                                                mask, st);
}

int flock(int fd, int operation) {
  if (go_wrong(kind_of("flock"), path_of(fd))) return fail();
  return real<int (*)(int, int)>("flock")(fd, operation);
}

int fchmod(int fd, mode_t mode) {
  if (go_wrong(kind_of("fchmod"), path_of(fd))) return fail();
  return real<int (*)(int, mode_t)>("fchmod")(fd, mode);
}

int fchown(int fd, uid_t owner, gid_t group) {
  if (go_wrong(kind_of("fchown"), path_of(fd))) return fail();
  return real<int (*)(int, uid_t, gid_t)>("fchown")(fd, owner, group);
}

off_t lseek(int fd, off_t offset, int whence) {
  if (go_wrong(kind_of("lseek"), path_of(fd))) return fail();
  return real<off_t (*)(int, off_t, int)>("lseek")(fd, offset, whence);
}
off_t lseek64(int fd, off_t offset, int whence) {
  if (go_wrong(kind_of("lseek"), path_of(fd))) return fail();
  return real<off_t (*)(int, off_t, int)>("lseek64")(fd, offset, whence);
}

}  // extern "C"
