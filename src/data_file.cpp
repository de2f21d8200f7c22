// Penscore.Dat: reading its records into the writer table, and storing the
// table back.
#include "data_file.h"

#include <cerrno>
#include <charconv>
#include <cstring>

#include "console.h"
#include "dos_file.h"
#include "run_control.h"
#include "title_screen.h"

namespace {

constexpr const char* kBeginLine = "----Penscores v.020a (beta) Begin----\n";
constexpr const char* kEndLine = "-----Penscores v.020a (beta) End-----";
constexpr int kDataReadSize = 59;
constexpr int kMaxDigits = 9;

}  // namespace

std::string data_file_path(const Settings& settings) {
  return data_directory_file(settings, "Penscore.Dat");
}

namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// 1 to 9 digits worth at least 1, taken whole.
bool parse_total(const char* digits, int count, int32_t& total) {
  int32_t value = 0;
  for (int i = 0; i < count && i < kMaxDigits; ++i) value = value * 10 + (digits[i] - '0');
  if (count < 1 || count > kMaxDigits || value < 1) return false;
  total = value;
  return true;
}

// The record of a name of three or more words, as Max 3.x names its callers:
// words of name characters joined by single blanks, one blank, the total,
// and then nothing but the line end.
bool parse_long_name_record(const char* line, int len, char* name, int32_t& total) {
  const int end = len > 0 && line[len - 1] == '\n' ? len - 1 : len;
  int digits_at = end;
  while (digits_at > 0 && is_digit(line[digits_at - 1])) --digits_at;
  const int name_length = digits_at - 1;
  if (name_length < 1 || name_length > kNameSize - 1 || line[name_length] != ' ') return false;
  if (name_words(std::string_view(line, size_t(name_length)), kNameSize) < 3 ||
      !parse_total(line + digits_at, end - digits_at, total))
    return false;
  std::memcpy(name, line, size_t(name_length));
  name[name_length] = '\0';
  return true;
}

}  // namespace

bool parse_record(const char* line, int len, char* name, int32_t& total) {
  return parse_two_word_record(line, len, name, total) ||
         parse_long_name_record(line, len, name, total);
}

bool parse_two_word_record(const char* line, int len, char* name, int32_t& total) {
  const char* end = line + len;
  const char* first_space = static_cast<const char*>(std::memchr(line, ' ', size_t(len)));
  if (!first_space) return false;
  const char* second_space =
      static_cast<const char*>(std::memchr(first_space + 1, ' ', size_t(end - first_space - 1)));
  if (!second_space || second_space - line > kNameSize - 1) return false;
  // A name holds neither a line end nor a zero byte, or it would not load back.
  if (std::memchr(line, '\n', size_t(second_space - line)) ||
      std::memchr(line, '\0', size_t(second_space - line)))
    return false;
  const char* digits = second_space + 1;
  int count = 0;
  while (digits + count < end && is_digit(digits[count])) ++count;
  if (!parse_total(digits, count, total)) return false;
  std::memcpy(name, line, size_t(second_space - line));
  name[second_space - line] = '\0';
  return true;
}

bool is_end_line(const char* line, int len) {
  return len >= 30 && line[0] == '-' && line[29] == 'E';
}

void show_data_file_reading(const Settings& settings) {
  cputs(std::string(kCtlReadingNotice.size(), '\b').c_str());
  textcolor(kLightGray);
  show_reading_line(reading_line(data_file_path(settings)));
}

void lock_data_directory(Disk& disk, const Settings& settings, int wait_seconds) {
  take_data_directory(disk, data_file_path(settings).c_str(), settings.data_directory, wait_seconds,
                      false);
}

DataFileRead read_data_file(Disk& disk, const Settings& settings, WriterTable& writers) {
  delay(1000);
  return {!load_data_file(disk, data_file_path(settings), writers)};
}

void say_totals_begin_again(const std::string& path) {
  textcolor(kYellow);
  // Its own rows: the Max log's reading line erases the row the cursor is on.
  cputs(("\n\r   ...no \"" + path + "\": the totals begin again from this run.\n\r").c_str());
  textcolor(kLightGray);
  delay(2000);
}

bool load_data_file(Disk& disk, const std::string& path, WriterTable& writers) {
  DosFile data;
  // Only a file that is not there means a first run: one that cannot be read
  // must not be replaced by tonight's counts alone.
  if (int error = disk.open_read(data, path.c_str())) {
    if (error == ENOENT) return false;
    penscore_end(kCantRead, path.c_str(), strerror(error));
  }

  char line[kDataReadSize + 1];
  int len;
  while ((len = dos_read_line(data, line, kDataReadSize)) > 0) {
    // Only the first piece of an over-long line is looked at.
    if (line[len - 1] != '\n') dos_skip_line(data);
    char name[kNameSize];
    int32_t total;
    if (parse_record(line, len, name, total)) {
      writers.load({name, total});
    } else if (is_end_line(line, len)) {
      return true;
    }
  }
  if (int error = dos_read_error(data)) penscore_end(kCantRead, path.c_str(), strerror(error));
  return true;
}

std::string data_file_text(const WriterTable& writers) {
  std::string text = kBeginLine;
  const int used = writers.used();
  text.reserve(text.size() + size_t(used) * 24 + std::strlen(kEndLine));
  for (int i = 0; i < used; ++i) {
    const Writer writer = writers[i];
    char record[kNameSize + 12];
    const size_t name_length = std::strlen(writer.name);
    std::memcpy(record, writer.name, name_length);
    record[name_length] = ' ';
    char* end = std::to_chars(record + name_length + 1, record + sizeof record, writer.total).ptr;
    *end++ = '\n';
    text.append(record, size_t(end - record));
  }
  text += kEndLine;
  return text;
}

void store_messages(Disk& disk, const Settings& settings, const WriterTable& writers) {
  const std::string path = data_file_path(settings);
  // The bulletin would take the data file's place, and years of totals with it.
  bool same = false;
  if (int error = disk.same_file(path.c_str(), settings.bulletin, same))
    penscore_end(kCantRead, settings.bulletin, strerror(error));
  if (same)
    penscore_end(kCantWrite, settings.bulletin,
                 reason_for(path.c_str(), "the same file as the bulletin").c_str());
  if (DiskError e = disk.stage(path.c_str(), data_file_text(writers))) disk_failed(e, path.c_str());
}
