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
//
// KIND is open, read, write, fsync (a file), dirfsync (a directory), close,
// linkat or rename.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace {

const char* const kKinds[] = {"open",     "read",  "write",  "fsync",
                              "dirfsync", "close", "linkat", "rename"};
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

// Counts a call of `kind` on `path`; true when this one must fail.
bool go_wrong(int kind, const std::string& path, const char* how = "-") {
  if (!on_board(path)) return false;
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
  const bool dir = fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
  if (go_wrong(kind_of(dir ? "dirfsync" : "fsync"), path_of(fd))) return fail();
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
  if (go_wrong(kind_of("rename"), absolute(newpath))) return fail();
  return real<int (*)(const char*, const char*)>("rename")(oldpath, newpath);
}

}  // extern "C"
