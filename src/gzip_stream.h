// The gzip stream: a gzip file's bytes, one member or several as gzip writes
// them, inflated into its text piece by piece through zlib.
#pragma once

#include <zlib.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string_view>

// Gzip data that is damaged or cut short.
constexpr int kDamagedGzip = EBADMSG;

// Inflates a gzip file's bytes into its text, reading the bytes at offsets
// of its own (pread on `fd`, or `memory` when fd is -1), so that a second
// inflater over the same file can measure or peek without moving the first.
class Inflater {
 public:
  Inflater(int fd, std::string_view memory);
  ~Inflater();
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  // Up to `room` bytes of text into `out`, `got` of them; got is 0 only at
  // the end of the text. 0, kDamagedGzip, or the system's error number.
  int next(unsigned char* out, size_t room, size_t& got);

  // The whole text's length, once measured.
  int64_t size = -1;

 private:
  int take_bytes();

  const int fd_;
  const std::string_view memory_;
  z_stream stream_{};
  bool ready_ = false;
  // A whole member was inflated and nothing of another taken yet; the bytes
  // may end here. An empty file is no gzip data.
  bool between_members_ = false;
  bool finished_ = false;
  uint64_t raw_offset_ = 0;
  unsigned char input_[1 << 15];
};
