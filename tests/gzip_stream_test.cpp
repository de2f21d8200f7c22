// The gzip stream: members one after another, what may follow the last,
// and damage, read from memory and from a descriptor in pieces of any size.
#include "gzip_stream.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "test_support.h"

namespace {

// Inflates `bytes` through a descriptor (or from memory) in pieces of
// `room`: the text, or "error <n>" in its place when a piece fails.
std::string inflated(const std::string& bytes, size_t room, bool from_fd) {
  int fd = -1;
  char path[] = "/tmp/penscore-gzip-stream-XXXXXX";
  if (from_fd) {
    fd = mkstemp(path);
    if (fd < 0 || write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size())) return "no file";
  }
  std::string text;
  {
    Inflater inflater(fd, from_fd ? std::string_view() : std::string_view(bytes));
    std::string piece(room, '\0');
    for (;;) {
      size_t got = 0;
      if (int error = inflater.next(reinterpret_cast<unsigned char*>(piece.data()), room, got)) {
        text = "error " + std::to_string(error);
        break;
      }
      if (got == 0) break;
      text.append(piece, 0, got);
    }
  }
  if (from_fd) {
    close(fd);
    unlink(path);
  }
  return text;
}

TEST(GzipStream, MembersFollowEachOtherAndDamageIsSaid) {
  std::string long_text;
  for (int i = 0; long_text.size() < 100000; ++i) long_text += "line " + std::to_string(i) + "\n";
  const std::string one = gzipped(long_text), two = gzipped("and more\n");
  std::string bad_sum = two;
  bad_sum[bad_sum.size() - 6] ^= 1;  // the CRC-32 in the trailer
  const std::string damaged = "error " + std::to_string(kDamagedGzip);
  struct Case {
    const char* what;
    std::string bytes;
    std::string text;
  };
  const Case cases[] = {
      {"one member", one, long_text},
      {"two members, as gzip appends them", one + two, long_text + "and more\n"},
      {"bytes after a member that begin no other", two + "tar padding\0\0", "and more\n"},
      {"cut short", one.substr(0, one.size() / 2), damaged},
      {"a second member cut short", two + two.substr(0, 12), damaged},
      {"a trailer that does not agree", bad_sum, damaged},
      {"no bytes at all", "", damaged},
  };
  for (const Case& c : cases)
    for (bool from_fd : {false, true})
      for (size_t room : {size_t(7), size_t(1) << 16}) {
        SCOPED_TRACE(std::string(c.what) + (from_fd ? ", from a file" : ", from memory") +
                     ", pieces of " + std::to_string(room));
        EXPECT_EQ(inflated(c.bytes, room, from_fd), c.text);
      }
}

}  // namespace
