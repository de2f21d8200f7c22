#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "disk.h"

namespace {

struct Read {
  std::string line;
  bool eof;
  bool operator==(const Read&) const = default;
};

// What the reads must return, from the rules alone: the text ends at the
// first Ctrl-Z, carriage returns never arrive, and a read takes up to and
// including the next line feed but at most `max` characters. End of file is
// seen by a read that wanted a character more and found none.
std::vector<Read> expected_reads(const std::string& bytes, int max) {
  std::string text;
  for (char c : bytes.substr(0, bytes.find('\x1A')))
    if (c != '\r') text += c;
  std::vector<Read> reads;
  size_t pos = 0;
  bool eof = false;
  while (!eof) {
    std::string line;
    while (int(line.size()) < max && pos < text.size() && (line.empty() || line.back() != '\n'))
      line += text[pos++];
    eof = int(line.size()) < max && (line.empty() || line.back() != '\n');
    reads.push_back({line, eof});
  }
  return reads;
}

std::vector<Read> actual_reads(DosFile& file, int max) {
  std::vector<Read> reads;
  std::vector<char> line(size_t(max) + 1);
  for (;;) {
    int n = dos_read_line(file, line.data(), max);
    EXPECT_EQ(int(strlen(line.data())), n);
    reads.push_back({std::string(line.data(), size_t(n)), dos_eof(file)});
    if (n == 0 || dos_eof(file)) break;
  }
  return reads;
}

// Random texts rich in the bytes that matter, read from memory and from a
// file big enough to cross several blocks, every way the limits fall.
TEST(DosFileTest, ReadsFollowTheRules) {
  const char alphabet[] = {'a', 'b', ' ', '\n', '\r', '\r', '\t', '\x0B', '\x1A', '\xFE'};
  std::mt19937 random(7);
  for (int round = 0; round < 260; ++round) {
    const bool big = round >= 250;
    const size_t size = big ? 70000 + random() % 100000 : random() % 200;
    const int ctrl_z_odds = round % 3 == 0 ? 2000 : 1 << 30;
    std::string bytes;
    while (bytes.size() < size) {
      // Mostly ordinary DOS lines, with the odd byte of every kind.
      if (random() % 4 == 0) {
        char c = alphabet[random() % sizeof alphabet];
        if (c == '\x1A' && int(random() % ctrl_z_odds) != 0) c = 'z';
        bytes += c;
      } else {
        bytes += std::string(random() % 90, 'x') + "\r\n";
      }
    }
    // A Ctrl-Z in a later block must end the text there, also after a rewind.
    if (big && round % 2 == 0) bytes[65536 + random() % (bytes.size() - 65536)] = '\x1A';
    for (int max : {1, 2, 59, 74, 78}) {
      if (big && max < 59) continue;
      SCOPED_TRACE("round " + std::to_string(round) + ", max " + std::to_string(max));
      DosFile memory;
      dos_open_memory(memory, bytes);
      ASSERT_EQ(actual_reads(memory, max), expected_reads(bytes, max));
      if (!big) continue;
      char path[] = "/tmp/penscore-dos-file-XXXXXX";
      int fd = mkstemp(path);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
      close(fd);
      DosFile file;
      RealDisk disk;
      ASSERT_EQ(disk.open_read(file, path), 0);
      ASSERT_EQ(actual_reads(file, max), expected_reads(bytes, max));
      dos_rewind(file);  // a rewound file reads the same again
      ASSERT_EQ(actual_reads(file, max), expected_reads(bytes, max));
      dos_close(file);
      unlink(path);
    }
  }
}

}  // namespace
