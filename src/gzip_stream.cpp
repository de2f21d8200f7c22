// Inflating a gzip file's members through zlib, its bytes read at offsets
// of the inflater's own.
#include "gzip_stream.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

Inflater::Inflater(int fd, std::string_view memory) : fd_(fd), memory_(memory) {
  ready_ = inflateInit2(&stream_, 15 + 16) == Z_OK;  // gzip wrapper only
}

Inflater::~Inflater() {
  if (ready_) inflateEnd(&stream_);
}

int Inflater::next(unsigned char* out, size_t room, size_t& got) {
  got = 0;
  if (!ready_) return ENOMEM;
  while (got == 0 && !finished_) {
    if (stream_.avail_in == 0) {
      if (int error = take_bytes()) return error;
      if (stream_.avail_in == 0) {
        // The bytes end: right after a member, or inside one (cut short).
        if (!between_members_) return kDamagedGzip;
        finished_ = true;
        break;
      }
    }
    if (between_members_) {
      // Another member follows only where gzip's magic bytes stand;
      // anything else after a whole member is ignored, as gzip does.
      if (stream_.next_in[0] != 0x1F) {
        finished_ = true;
        break;
      }
      inflateReset(&stream_);
      between_members_ = false;
    }
    stream_.next_out = out;
    stream_.avail_out = unsigned(room);
    const int status = inflate(&stream_, Z_NO_FLUSH);
    got = room - stream_.avail_out;
    if (status == Z_STREAM_END) {
      between_members_ = true;
    } else if (status == Z_MEM_ERROR) {
      return ENOMEM;
    } else if (status != Z_OK && status != Z_BUF_ERROR) {
      return kDamagedGzip;
    }
  }
  return 0;
}

int Inflater::take_bytes() {
  stream_.next_in = input_;
  stream_.avail_in = 0;
  if (fd_ < 0) {
    const size_t left = raw_offset_ < memory_.size() ? memory_.size() - raw_offset_ : 0;
    const size_t n = std::min(left, sizeof input_);
    std::memcpy(input_, memory_.data() + raw_offset_, n);
    raw_offset_ += n;
    stream_.avail_in = unsigned(n);
    return 0;
  }
  ssize_t n;
  do {
    n = pread(fd_, input_, sizeof input_, off_t(raw_offset_));
  } while (n < 0 && errno == EINTR);
  if (n < 0) return errno;
  raw_offset_ += uint64_t(n);
  stream_.avail_in = unsigned(n);
  return 0;
}
