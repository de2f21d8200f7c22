// The out-of-line parts of taking a caller line apart: the rarer forms.
#include "log_dialects.h"

namespace {

char to_small(char c) {
  return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

}  // namespace

void convert_name_case(char* word, int len) {
  if (len > 1) word[1] = to_small(word[1]);
  // A letter of either case made small is a small letter; nothing else is.
  for (int i = 2; i < len; ++i) {
    const char small = char(word[i] | 0x20);
    if (small < 'a' || small > 'z') break;
    word[i] = small;
  }
}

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
