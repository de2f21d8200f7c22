// Penscore.Pos: one line per log file, with its fingerprints and the visit
// open where the last run stopped reading it; the record in a run (what it
// keeps and what the run leaves), the fingerprints themselves, and the
// upgrade of a record of an earlier version.
#include "log_positions.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "common.h"
#include "data_file.h"
#include "log_files.h"
#include "run_control.h"

namespace {

constexpr std::string_view kFirstHeader = "Penscore log positions, version 1";
constexpr std::string_view kSecondHeader = "Penscore log positions, version 2";
constexpr std::string_view kThirdHeader = "Penscore log positions, version 3";
constexpr std::string_view kFourthHeader = "Penscore log positions, version 4";
constexpr std::string_view kFifthHeader = "Penscore log positions, version 5";
constexpr std::string_view kHeader = "Penscore log positions, version 6";
constexpr std::string_view kEndLine = "end";
constexpr int kPositionReadSize = 1024;

// Paths and names as one word: a blank, a control character, '%' and bytes
// above 126 become %XX.
std::string escaped(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if (c <= ' ' || c == '%' || c >= 0x7F) {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    } else {
      out += char(c);
    }
  }
  return out;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool unescaped(std::string_view word, std::string& out) {
  out.clear();
  for (size_t i = 0; i < word.size(); ++i) {
    if (word[i] != '%') {
      out += word[i];
      continue;
    }
    if (i + 2 >= word.size()) return false;
    const int high = hex_digit(word[i + 1]), low = hex_digit(word[i + 2]);
    if (high < 0 || low < 0) return false;
    out += char(high * 16 + low);
    i += 2;
  }
  return true;
}

std::vector<std::string_view> words_of(std::string_view line) {
  std::vector<std::string_view> words;
  while (!line.empty()) {
    const size_t blank = line.find(' ');
    words.push_back(line.substr(0, blank));
    if (blank == std::string_view::npos) break;
    line.remove_prefix(blank + 1);
  }
  return words;
}

// A number that fits 64 bits; one that would wrap is no number.
bool number(std::string_view word, uint64_t& value, int base = 10) {
  if (word.empty() || word.size() > 20) return false;
  value = 0;
  for (char c : word) {
    const int digit = base == 16 ? hex_digit(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
    if (digit < 0 || value > (UINT64_MAX - uint64_t(digit)) / uint64_t(base)) return false;
    value = value * uint64_t(base) + uint64_t(digit);
  }
  return true;
}

// "<letter><task>" when the task is known; else nothing.
std::string task_word(char letter, int task) {
  return task == kNoTask ? std::string() : letter + std::to_string(task);
}

// "-" for no open visit, else "<c|o><1|0><tasks>:<counted>:<tallied>:<writer>":
// its caller-line form (Max 3.x or other), whether the overlap was said.
// <tasks> is "t<task>" for the visit's task, then "b<task>" for the last
// `Begin,` line's, each only when known; after "-" only the second. Records
// without them read as knowing neither.
std::string visit_word(const OpenVisit& v) {
  if (!v.open) return std::string("-").append(task_word('b', v.last_begin));
  return std::string(1, v.calling_form ? 'c' : 'o') + (v.overlap_shown ? '1' : '0') +
         task_word('t', v.task) + task_word('b', v.last_begin) + ':' + std::to_string(v.counted) +
         ':' + std::to_string(v.tallied) + ':' + escaped(v.writer);
}

// Takes "<letter><task>" off the front of `word` when it is there: a task of
// 1 to 5 digits, written as task_word writes it.
bool parse_task(std::string_view& word, char letter, int& task) {
  task = kNoTask;
  if (word.empty() || word[0] != letter) return true;
  size_t digits = 1;
  while (digits < word.size() && word[digits] >= '0' && word[digits] <= '9') ++digits;
  uint64_t value;
  const std::string_view number_text = word.substr(1, digits - 1);
  if (number_text.size() > 5 || (number_text.size() > 1 && number_text[0] == '0') ||
      !number(number_text, value))
    return false;
  task = int(value);
  word.remove_prefix(digits);
  return true;
}

// The newest generation that a line of versions 3 and 4 kept beside its log:
// "?" when not known, "-" for none, else "<length>:<head>:<tail>:<name>"
// (version 3: without the name, "<log>.1").
struct CopySeen {
  enum State : uint8_t { kUnknown, kNone, kSeen };
  State state = kUnknown;
  uint64_t length = 0;
  uint64_t head = 0;
  uint64_t tail = 0;
  std::string name;
};

bool parse_copy(std::string_view word, CopySeen& c, bool with_name) {
  c = CopySeen{};
  if (word == "?") return true;
  if (word == "-") {
    c.state = CopySeen::kNone;
    return true;
  }
  std::string_view fields[4];
  const size_t count = with_name ? 4 : 3;
  for (size_t i = 0; i < count; ++i) {
    const size_t colon = i + 1 < count ? word.find(':') : word.size();
    if (colon == std::string_view::npos) return false;
    fields[i] = word.substr(0, colon);
    word.remove_prefix(std::min(word.size(), colon + 1));
  }
  c.state = CopySeen::kSeen;
  return number(fields[0], c.length) && number(fields[1], c.head, 16) &&
         number(fields[2], c.tail, 16) &&
         (!with_name || (unescaped(fields[3], c.name) && !c.name.empty() &&
                         c.name.find_first_of("/\\") == std::string::npos));
}

// "log" for a log's own position, "gen" for a generation's,
// "gz:<compressed size>:<crc>:<length>" for a gzip generation's, and "lost"
// for a log's text that no file held.
std::string kind_word(const LogPosition& p) {
  if (p.live) return "log";
  if (p.lost) return "lost";
  if (p.seal.compressed_size == 0) return "gen";
  char text[64];
  std::snprintf(text, sizeof text, "gz:%" PRIu64 ":%08" PRIX32 ":%" PRIu32, p.seal.compressed_size,
                p.seal.crc, p.seal.length);
  return text;
}

// "max", "bw" or "sx" for the setting that named the file's log, "-" when
// not known; "+dropped" after it once the log was read on after the setting
// no longer named it.
std::string setting_word(const LogPosition& p) {
  static constexpr const char* kWords[] = {"-", "max", "bw", "sx"};
  return std::string(kWords[size_t(p.named_by)]) + (p.read_on_dropped ? "+dropped" : "");
}

bool parse_setting(std::string_view word, LogPosition& p) {
  p.read_on_dropped = word.ends_with("+dropped");
  if (p.read_on_dropped) word.remove_suffix(8);
  static constexpr std::pair<std::string_view, LogSetting> kWords[] = {
      {"-", LogSetting::kUnknown},
      {"max", LogSetting::kMax},
      {"bw", LogSetting::kBlueWave},
      {"sx", LogSetting::kSilverXpress}};
  for (const auto& [text, setting] : kWords)
    if (word == text) {
      p.named_by = setting;
      return setting != LogSetting::kUnknown || !p.read_on_dropped;
    }
  return false;
}

bool parse_kind(std::string_view word, LogPosition& p) {
  p.seal = GzipSeal{};
  p.live = word == "log";
  p.lost = word == "lost";
  if (p.live || p.lost || word == "gen") return true;
  if (!word.starts_with("gz:")) return false;
  word.remove_prefix(3);
  const size_t a = word.find(':');
  const size_t b = a == std::string_view::npos ? a : word.find(':', a + 1);
  uint64_t crc = 0, length = 0;
  return b != std::string_view::npos && number(word.substr(0, a), p.seal.compressed_size) &&
         p.seal.compressed_size > 0 && word.substr(a + 1, b - a - 1).size() == 8 &&
         number(word.substr(a + 1, b - a - 1), crc, 16) && number(word.substr(b + 1), length) &&
         length <= UINT32_MAX &&
         (p.seal.crc = uint32_t(crc), p.seal.length = uint32_t(length), true);
}

// True when `writer`'s record in Penscore.Dat loads back under that name,
// as every caller's name does. A visit under any other name would add its
// messages to a total that the next run cannot load: a total lost.
bool loads_back(const std::string& writer) {
  const std::string record = writer + " 1\n";
  char name[kNameSize];
  int32_t total;
  return parse_record(record.c_str(), int(record.size()), name, total) && writer == name;
}

bool parse_visit(std::string_view word, OpenVisit& v) {
  v = OpenVisit{};
  if (word.starts_with('-')) {
    word.remove_prefix(1);
    return parse_task(word, 'b', v.last_begin) && word.empty();
  }
  if (word.size() < 4 || (word[0] != 'c' && word[0] != 'o') || (word[1] != '0' && word[1] != '1'))
    return false;
  v.open = true;
  v.calling_form = word[0] == 'c';
  v.overlap_shown = word[1] == '1';
  word.remove_prefix(2);
  if (!parse_task(word, 't', v.task) || !parse_task(word, 'b', v.last_begin) ||
      !word.starts_with(':'))
    return false;
  word.remove_prefix(1);
  uint64_t counted, tallied;
  const size_t a = word.find(':');
  if (a == std::string_view::npos || !number(word.substr(0, a), counted)) return false;
  word.remove_prefix(a + 1);
  const size_t b = word.find(':');
  if (b == std::string_view::npos || !number(word.substr(0, b), tallied)) return false;
  std::string writer;
  if (!unescaped(word.substr(b + 1), writer) || writer.empty() || writer.size() >= kNameSize ||
      !loads_back(writer) || counted > 1000000000 || tallied > 1000000000)
    return false;
  v.counted = int(counted);
  v.tallied = int(tallied);
  copy_text(v.writer, kNameSize, writer.c_str());
  return true;
}

}  // namespace

// ---- The record in a run ----------------------------------------------------------

void PositionRecord::add(const LogPosition& position) {
  entries_.push_back(position);
  dropped_.push_back(false);
}

const LogPosition* PositionRecord::find(std::string_view path) const {
  for (const LogPosition& p : entries_)
    if (p.path == path) return &p;
  return nullptr;
}

std::vector<LogPosition> PositionRecord::stored() const {
  std::vector<LogPosition> kept;
  for (size_t i = 0; i < entries_.size(); ++i)
    if (!dropped_[i]) kept.push_back(entries_[i]);
  // A log read on once after its setting dropped it is kept, unread, by
  // every later run: it goes with those kept, so that a run with nothing
  // new writes the record as it found it.
  for (const LogPosition& p : left_)
    if (p.read_on_dropped) kept.push_back(p);
  for (const LogPosition& p : left_)
    if (!p.read_on_dropped) kept.push_back(p);
  return kept;
}

// ---- Fingerprints ----------------------------------------------------------------

uint64_t fingerprint(std::string_view bytes) {
  uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (unsigned char c : bytes) hash = (hash ^ c) * 1099511628211ull;
  return hash;
}

int take_fingerprints(const DosFile& file, LogPosition& position) {
  const uint64_t end = position.examined_to;
  const size_t head = size_t(std::min<uint64_t>(end, kFingerprintBytes));
  std::string bytes;
  if (int error = dos_peek(file, 0, head, bytes)) return error;
  position.head = fingerprint(bytes);
  if (int error = dos_peek(file, end - head, head, bytes)) return error;
  position.tail = fingerprint(bytes);
  return 0;
}

int text_holds(const DosFile& file, uint64_t size, std::string_view head,
               const LogPosition& position, bool& holds) {
  holds = false;
  if (size < position.examined_to) return 0;
  const size_t covered = size_t(std::min<uint64_t>(position.examined_to, kFingerprintBytes));
  if (head.size() < covered || fingerprint(head.substr(0, covered)) != position.head) return 0;
  std::string tail;
  const int error = dos_peek(file, position.examined_to - covered, covered, tail);
  if (error == ENODATA) return 0;  // it shrank while being looked at
  if (error) return error;
  holds = fingerprint(tail) == position.tail;
  return 0;
}

// ---- The file --------------------------------------------------------------------

std::string positions_text(const PositionRecord& record) {
  std::string text(kHeader);
  text += '\n';
  for (const LogPosition& p : record.stored()) {
    char numbers[128];
    std::snprintf(numbers, sizeof numbers,
                  "%" PRIu64 " %" PRIu64 " %016" PRIX64 " %016" PRIX64 " %016" PRIX64 " ",
                  p.examined_to, p.resume_at, p.head, p.tail, p.identity);
    text += numbers + kind_word(p) + ' ' + setting_word(p) + ' ' + visit_word(p.visit) + ' ' +
            escaped(p.path) + '\n';
  }
  return text.append(kEndLine) += '\n';
}

namespace {

// A line of version 6 has the kind of its file after the identity, then
// the setting that named its log; one of version 5 only the kind; one of
// versions 3 and 4 the newest generation beside its log there (version 3
// without its name: it was always "<log>.1"); older ones neither.
bool parse_position_line(std::string_view line, LogPosition& p, CopySeen& copy, int version) {
  const bool with_word = version >= 3;
  std::vector<std::string_view> words = words_of(line);
  if (words.size() != (version >= 6 ? 9u : with_word ? 8u : 7u)) return false;
  if (version >= 6 && !parse_setting(words[6], p)) return false;
  if (version >= 6) words.erase(words.begin() + 6);
  if (version >= 5 && !parse_kind(words[5], p)) return false;
  if (version < 5 && with_word && !parse_copy(words[5], copy, version >= 4)) return false;
  if (with_word) words.erase(words.begin() + 5);
  const bool parsed = number(words[0], p.examined_to) && number(words[1], p.resume_at) &&
                      number(words[2], p.head, 16) && number(words[3], p.tail, 16) &&
                      number(words[4], p.identity, 16) && p.resume_at <= p.examined_to &&
                      parse_visit(words[5], p.visit) && unescaped(words[6], p.path) &&
                      !p.path.empty();
  if (parsed && copy.state == CopySeen::kSeen && copy.name.empty())
    copy.name = std::string(last_component(p.path)) + ".1";
  return parsed;
}

// An earlier record's lines as this version has them: a position whose file
// is a generation of another's is a generation's, and the newest generation
// kept beside a log is a text seen, read to its end.
void upgrade_positions(PositionRecord& record, const std::vector<CopySeen>& copies) {
  std::vector<LogPosition> positions = record.entries();
  for (LogPosition& p : positions)
    p.live = std::none_of(positions.begin(), positions.end(), [&](const LogPosition& log) {
      return directory_part(log.path) == directory_part(p.path) &&
             is_generation(last_component(p.path), last_component(log.path));
    });
  for (size_t i = 0, lines = positions.size(); i < lines; ++i) {
    if (copies[i].state != CopySeen::kSeen) continue;
    LogPosition seen;
    seen.path = std::string(directory_part(positions[i].path)) + copies[i].name;
    seen.live = false;
    seen.examined_to = seen.resume_at = copies[i].length;
    seen.head = copies[i].head;
    seen.tail = copies[i].tail;
    positions.push_back(seen);
  }
  const int64_t written_at = record.earlier_version_written_at;
  record = PositionRecord{};
  record.earlier_version_written_at = written_at;
  for (const LogPosition& p : positions) record.add(p);
}

}  // namespace

bool parse_positions(std::string_view text, PositionRecord& record, std::string& damage) {
  record = PositionRecord{};
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);  // as stored on disk
    lines.push_back(line);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  if (lines.empty()) {
    damage = "empty";
    return false;
  }
  // The first version was written before the record had an end line.
  int version = 0;
  for (std::string_view header :
       {kFirstHeader, kSecondHeader, kThirdHeader, kFourthHeader, kFifthHeader, kHeader}) {
    ++version;
    if (lines[0] == header) break;
    if (header == kHeader) version = 0;
  }
  if (version == 0) {
    damage = of_a_newer_version(lines[0], kHeader) ? kWrittenByANewerPenscore
                                                   : "not a position record: line 1";
    return false;
  }
  const bool first_version = version == 1;
  size_t last = lines.size();
  if (!first_version) {
    if (lines.back() != kEndLine) {
      damage = "cut short: no end line";
      return false;
    }
    --last;
  }
  std::vector<CopySeen> copies;
  for (size_t i = 1; i < last; ++i) {
    LogPosition p;
    CopySeen copy;
    // Before version 5 a record held one position a path.
    if (!parse_position_line(lines[i], p, copy, version) || (version < 5 && record.find(p.path))) {
      damage = "damaged at line " + std::to_string(i + 1);
      return false;
    }
    record.add(p);
    copies.push_back(copy);
  }
  if (version < 5) {
    record.earlier_version_written_at = 0;
    upgrade_positions(record, copies);
  }
  return true;
}

PositionRecord read_positions(Disk& disk, const std::string& path) {
  DosFile file;
  if (int error = disk.open_read(file, path.c_str())) {
    if (error == ENOENT) return {};
    penscore_end(kCantRead, path.c_str(), strerror(error));
  }
  std::string text;
  char line[kPositionReadSize + 1];
  int len;
  while ((len = dos_read_line(file, line, kPositionReadSize)) > 0) text.append(line, size_t(len));
  if (int error = dos_read_error(file)) penscore_end(kCantRead, path.c_str(), strerror(error));
  PositionRecord record;
  std::string damage;
  // A damaged record would make its logs look new and count them twice.
  if (!parse_positions(text, record, damage)) penscore_end(kCantRead, path.c_str(), damage.c_str());
  if (record.earlier_version_written_at >= 0) record.earlier_version_written_at = file.modified;
  return record;
}

void store_positions(Disk& disk, const std::string& path, const PositionRecord& record) {
  if (DiskError e = disk.stage(path.c_str(), positions_text(record))) disk_failed(e, path.c_str());
}
