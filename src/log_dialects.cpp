// The out-of-line part of taking a caller line apart: the rarer form of a
// Max 3.x name of three or more words.
#include "log_dialects.h"

int long_name_first_word(const Dialect& d, const char* line, int len, int& name_length) {
  const int end = len > 0 && line[len - 1] == '\n' ? len - 1 : len;
  const int name_end = end - int(d.ends_with.size());
  name_length = name_end - d.name_offset;
  if (name_length <= 0 || name_length > kNameSize - 1 ||
      !marker_at(line, len, name_end, d.ends_with))
    return 0;
  const std::string_view name(line + d.name_offset, size_t(name_length));
  if (name_words(name, kWordSize - 1) < 3) return 0;
  return int(name.find(' '));
}
