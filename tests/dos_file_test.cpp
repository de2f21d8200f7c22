#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "disk.h"
#include "gzip_stream.h"
#include "test_support.h"

namespace {

struct Read {
  std::string line;
  bool eof;
  uint64_t offset;  // of the next byte to read, in the file's bytes
  bool operator==(const Read&) const = default;
};
void PrintTo(const Read& r, std::ostream* out) {
  *out << "{" << ::testing::PrintToString(r.line) << (r.eof ? ", eof, " : ", ") << r.offset << "}";
}

// The reads alike, or where they part.
::testing::AssertionResult same_reads(const std::vector<Read>& got, const std::vector<Read>& want) {
  size_t i = 0;
  while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
  if (i == got.size() && i == want.size()) return ::testing::AssertionSuccess();
  auto at = [&](const std::vector<Read>& reads) {
    return i < reads.size() ? ::testing::PrintToString(reads[i]) : std::string("nothing");
  };
  return ::testing::AssertionFailure() << "read " << i << ": " << at(got) << ", not " << at(want);
}

// What the reads must return, from the rules alone: the text ends at the
// first Ctrl-Z, carriage returns never arrive, and a read takes up to and
// including the next line feed but at most `max` characters. End of file is
// seen by a read that wanted a character more and found none. Every byte a
// read passes over, a carriage return too, moves the offset on. In a log
// (`log`) only the Ctrl-Z bytes that end the file end the text, there,
// and the others never arrive, as carriage returns.
std::vector<Read> expected_reads(const std::string& bytes, int max, bool log = false) {
  size_t end = std::min(bytes.find('\x1A'), bytes.size());
  if (log)
    for (end = bytes.size(); end > 0 && bytes[end - 1] == '\x1A';) --end;
  auto dropped = [&](char c) { return c == '\r' || (log && c == '\x1A'); };
  std::vector<Read> reads;
  size_t pos = 0;
  bool eof = false;
  while (!eof) {
    std::string line;
    while (int(line.size()) < max && (line.empty() || line.back() != '\n')) {
      // A read looks for the character after a carriage return.
      while (pos < end && dropped(bytes[pos])) ++pos;
      if (pos == end) break;
      line += bytes[pos++];
    }
    eof = int(line.size()) < max && (line.empty() || line.back() != '\n');
    reads.push_back({line, eof, pos});
  }
  return reads;
}

// Read with dos_read_line, or with dos_read_piece, which must read the same.
std::vector<Read> actual_reads(DosFile& file, int max, bool by_piece = false) {
  std::vector<Read> reads;
  std::vector<char> line(size_t(max) + 1);
  for (;;) {
    std::string read;
    if (by_piece) {
      read = std::string(dos_read_piece(file, line.data(), max));
    } else {
      const int n = dos_read_line(file, line.data(), max);
      EXPECT_EQ(int(strlen(line.data())), n);
      read.assign(line.data(), size_t(n));
    }
    reads.push_back({read, dos_eof(file), dos_offset(file)});
    if (read.empty() || dos_eof(file)) break;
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
    // A Ctrl-Z in a later block must end the text there, also after a rewind;
    // in a log, runs of them inside the text, across a block's end, and at
    // the file's end.
    if (big && round % 2 == 0) bytes[65536 + random() % (bytes.size() - 65536)] = '\x1A';
    if (round % 5 == 1) bytes.insert(std::min(bytes.size(), size_t(16384 - 2)), 5, '\x1A');
    if (round % 5 == 2) bytes.insert(std::min(bytes.size(), size_t(16384)), 2, '\x1A');
    if (round % 5 == 3) bytes.insert(std::min(bytes.size(), size_t(16384 - 3)), 3, '\x1A');
    if (round % 4 == 3) bytes += std::string(1 + random() % 3, '\x1A');
    for (int max : {1, 2, 59, 74, 78}) {
      for (const bool log : {false, true}) {
        if (big && max < 59) continue;
        SCOPED_TRACE("round " + std::to_string(round) + ", max " + std::to_string(max) +
                     (log ? ", a log" : ""));
        const std::vector<Read> expected = expected_reads(bytes, max, log);
        DosFile memory;
        dos_open_memory(memory, bytes);
        memory.log_text = log;
        dos_rewind(memory);
        ASSERT_TRUE(same_reads(actual_reads(memory, max), expected));
        dos_rewind(memory);
        ASSERT_TRUE(same_reads(actual_reads(memory, max, true), expected));
        // The same text compressed reads the same, in one gzip member or two.
        const std::string packed =
            round % 2 ? gzipped(bytes)
                      : gzipped(bytes.substr(0, size / 2)) + gzipped(bytes.substr(size / 2));
        DosFile inflated;
        dos_open_memory(inflated, packed);
        dos_open_gzip(inflated);
        inflated.log_text = log;
        dos_rewind(inflated);
        ASSERT_TRUE(same_reads(actual_reads(inflated, max), expected));
        dos_rewind(inflated);
        ASSERT_TRUE(same_reads(actual_reads(inflated, max, true), expected));
        // Read on from where each read left off, as the next run does.
        for (size_t i = 0; i + 1 < expected.size() && i < 40; i += 1 + i / 4) {
          dos_seek(inflated, expected[i].offset);
          std::vector<Read> rest(expected.begin() + long(i) + 1, expected.end());
          ASSERT_TRUE(same_reads(actual_reads(inflated, max), rest)) << "from read " << i;
        }
        if (!big) continue;
        char path[] = "/tmp/penscore-dos-file-XXXXXX";
        int fd = mkstemp(path);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
        close(fd);
        DosFile file;
        RealDisk disk;
        ASSERT_EQ(disk.open_read(file, path), 0);
        file.log_text = log;
        dos_rewind(file);
        ASSERT_TRUE(same_reads(actual_reads(file, max), expected));
        dos_rewind(file);  // a rewound file reads the same again
        ASSERT_TRUE(same_reads(actual_reads(file, max), expected));
        // Pieces that turned the block's CRs into line feeds leave the file's
        // bytes and its offsets as they were.
        dos_rewind(file);
        ASSERT_TRUE(same_reads(actual_reads(file, max, true), expected));
        std::string head;
        ASSERT_EQ(dos_peek(file, 0, std::min<size_t>(bytes.size(), 1000), head), 0);
        ASSERT_EQ(head, bytes.substr(0, head.size()));
        dos_rewind(file);
        ASSERT_TRUE(same_reads(actual_reads(file, max), expected));
        // Read on from where a read left off, as the next run does.
        for (size_t i = 0; i + 1 < expected.size(); i += 1 + i / 2) {
          dos_seek(file, expected[i].offset);
          std::vector<Read> rest(expected.begin() + long(i) + 1, expected.end());
          ASSERT_TRUE(same_reads(actual_reads(file, max), rest)) << "from read " << i;
        }
        dos_close(file);
        unlink(path);
      }
    }
  }
}

// A log read on from a run of Ctrl-Z bytes, as the next run reads on from
// where the last stopped, in a file, in memory and as gzip.
TEST(DosFileTest, ALogReadOnAtACtrlZ) {
  struct Case {
    std::string text;
    uint64_t from;
    std::vector<Read> reads;
  };
  // A run that ends right at a block's end, text after it, read from the start.
  const std::string block_end = std::string(16383, 'x') + "\x1A" + "two\r\n";
  const Case cases[] = {
      {block_end, 0, expected_reads(block_end, 78, true)},
      {"one\r\n\x1A\x1Atwo\r\n", 5, {{"two\n", false, 12}, {"", true, 12}}},
      {"one\r\n\x1A\x1A", 5, {{"", true, 5}}},
      {"one\r\n\x1A\x1A\x1A", 6, {{"", true, 6}}},  // inside the run: it ends there
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.text.substr(0, 40)));
    char path[] = "/tmp/penscore-ctrl-z-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, c.text.data(), c.text.size()), ssize_t(c.text.size()));
    close(fd);
    RealDisk disk;
    const std::string packed = gzipped(c.text);
    DosFile on_disk, in_memory, inflated;
    ASSERT_EQ(disk.open_read(on_disk, path), 0);
    dos_open_memory(in_memory, c.text);
    dos_open_memory(inflated, packed);
    dos_open_gzip(inflated);
    for (DosFile* file : {&on_disk, &in_memory, &inflated}) {
      file->log_text = true;
      dos_seek(*file, c.from);
      EXPECT_TRUE(same_reads(actual_reads(*file, 78), c.reads));
    }
    unlink(path);
  }
}

// A gzip text is measured, peeked at and read on from any offset as its
// plain text is; damage, or a stream cut short, is a failed read.
TEST(DosFileTest, AGzipTextIsItsPlainText) {
  std::string text;
  for (int i = 0; text.size() < 200000; ++i) text += "line " + std::to_string(i) + "\r\n";
  const std::string packed = gzipped(text);
  char path[] = "/tmp/penscore-gzip-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, packed.data(), packed.size()), ssize_t(packed.size()));
  close(fd);
  RealDisk disk;
  DosFile on_disk, in_memory;
  ASSERT_EQ(disk.open_read(on_disk, path), 0);
  dos_open_memory(in_memory, packed);
  for (DosFile* file : {&on_disk, &in_memory}) {
    dos_open_gzip(*file);
    EXPECT_EQ(dos_size(*file), int64_t(text.size()));
    std::string bytes;
    for (uint64_t at : {uint64_t(0), uint64_t(70000), uint64_t(text.size() - 64)}) {
      EXPECT_EQ(dos_peek(*file, at, 64, bytes), 0);
      EXPECT_EQ(bytes, text.substr(at, 64));
    }
    EXPECT_EQ(dos_peek(*file, text.size() - 10, 64, bytes), ENODATA);
    for (size_t at : {size_t(0), size_t(12), text.find("line 9000\r"), text.find("line 12000\r")}) {
      dos_seek(*file, at);
      char line[80];
      const int n = dos_read_line(*file, line, 78);
      EXPECT_EQ(std::string(line, size_t(n)), text.substr(at, text.find('\r', at) - at) + "\n");
      EXPECT_EQ(dos_offset(*file), text.find('\n', at) + 1);
    }
  }
  unlink(path);

  std::string bad_sum = packed;
  bad_sum[bad_sum.size() - 6] ^= 1;  // the CRC-32 in the trailer
  const std::string cut = packed.substr(0, packed.size() / 2);
  for (const std::string* damaged : std::vector<const std::string*>{&bad_sum, &cut}) {
    DosFile file;
    dos_open_memory(file, *damaged);
    dos_open_gzip(file);
    char line[80];
    while (dos_read_line(file, line, 78) > 0) {
    }
    EXPECT_EQ(dos_read_error(file), kDamagedGzip);
    EXPECT_EQ(dos_size(file), -1);
    EXPECT_STREQ(dos_error_text(kDamagedGzip), "damaged gzip data");
  }
}

}  // namespace
