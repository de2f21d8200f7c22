// Preloaded into penscore by the reliability tests: writes to regular files
// fail with ENOSPC once PENSCORE_FAULT_WRITE_LIMIT bytes have been written,
// as on a disk that fills up part way through a store.
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

extern "C" ssize_t write(int fd, const void* buf, size_t count) {
  using Write = ssize_t (*)(int, const void*, size_t);
  static Write real = reinterpret_cast<Write>(dlsym(RTLD_NEXT, "write"));
  static const char* setting = std::getenv("PENSCORE_FAULT_WRITE_LIMIT");
  static long limit = setting ? std::atol(setting) : -1;
  static long written = 0;
  struct stat st;
  if (limit < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return real(fd, buf, count);
  if (written >= limit) {
    errno = ENOSPC;
    return -1;
  }
  size_t allowed = count < size_t(limit - written) ? count : size_t(limit - written);
  ssize_t n = real(fd, buf, allowed);
  if (n > 0) written += n;
  return n;
}
