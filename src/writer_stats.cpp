// The writer table, its ordering, and its home between runs, Penscore.Dat.
#include "writer_stats.h"

#include <cstring>

#include "console.h"
#include "penscore.h"

char mw[kMaxWriters][kNameSize];
int16_t mi[kMaxWriters];

namespace {

bool table_full_shown = false;

constexpr const char* kBeginLine = "----Penscores v.020a (beta) Begin----\n";
constexpr const char* kEndLine = "-----Penscores v.020a (beta) End-----";
constexpr int kDataReadSize = 59;
constexpr int kMaxDigits = 9;

// A hash index over the used entries, so a tally need not walk up to 200
// names. It finds what the walk would: the first entry with the name, else
// the first free one. Entries are indexed lazily, in table order; the sort
// moves entries and drops the index.
constexpr int kIndexSlots = 512;
int16_t index_slot[kIndexSlots];  // entry + 1; 0 marks an empty slot
int indexed = 0;                  // entries 0 to indexed - 1 are in the index

unsigned slot_of(const char* name) {
  unsigned hash = 2166136261u;
  for (const char* p = name; *p; ++p) hash = (hash ^ static_cast<unsigned char>(*p)) * 16777619u;
  return hash & (kIndexSlots - 1);
}

// The slot that holds `name`, or the empty slot where it would go.
unsigned find_slot(const char* name) {
  unsigned slot = slot_of(name);
  while (index_slot[slot] != 0 && std::strcmp(mw[index_slot[slot] - 1], name) != 0)
    slot = (slot + 1) & (kIndexSlots - 1);
  return slot;
}

void drop_index() {
  std::memset(index_slot, 0, sizeof index_slot);
  indexed = 0;
}

void index_new_entries() {
  for (; indexed < kMaxWriters && mw[indexed][0] != '\0'; ++indexed) {
    unsigned slot = find_slot(mw[indexed]);
    if (index_slot[slot] == 0) index_slot[slot] = int16_t(indexed + 1);  // first one wins
  }
}

}  // namespace

void reset_writer_table() {
  std::memset(mw, 0, sizeof mw);
  std::memset(mi, 0, sizeof mi);
  table_full_shown = false;
  drop_index();
}

// ---- Lookup and add --------------------------------------------------------------

void tally_messages(const char* mwtemp, int msg_counter) {
  index_new_entries();
  const unsigned slot = find_slot(mwtemp);
  const int i = index_slot[slot] != 0 ? index_slot[slot] - 1 : indexed;
  if (i == kMaxWriters) {
    if (!table_full_shown) {
      textcolor(12);
      cputs("\n\r   ...writer table full (200 writers): new writers not counted.");
      textcolor(7);
      table_full_shown = true;
    }
    return;
  }
  if (index_slot[slot] == 0) copy_text(mw[i], kNameSize, mwtemp);  // a new writer
  int total = mi[i] + msg_counter;
  mi[i] = int16_t(total > kMaxTotal ? kMaxTotal : total);
}

int count_elements() {
  int elements = 0;
  while (elements < kMaxWriters && mi[elements] != 0) ++elements;
  return elements;
}

// ---- Ordering --------------------------------------------------------------------

namespace {

// Leaves the cursor on the first digit of the number on screen, the second
// and third digits blanked, so a shorter number leaves no stale digit.
const char* erase_string(int shown) {
  if (shown < 10) return "\b \b";
  if (shown < 100) return "\b \b\b";
  return "\b \b\b \b\b";
}

void exchange(int i, int j) {
  char name[kNameSize];
  std::memcpy(name, mw[i], kNameSize);
  std::memcpy(mw[i], mw[j], kNameSize);
  std::memcpy(mw[j], name, kNameSize);
  int16_t total = mi[i];
  mi[i] = mi[j];
  mi[j] = total;
}

}  // namespace

void sort_messages() {
  drop_index();
  const int elements = count_elements();
  clrscr();
  textcolor(10);
  cputs("\n\r --- ");
  textcolor(11);
  cputs("Sorting Data");
  textcolor(10);
  cputs(" ---\n\r\n\r");
  textcolor(7);
  cprintf(" Sorting Pass: %d", elements);
  int shown = elements;
  // Every pass runs, with its display and wait, even once the table is in order.
  for (int p = elements; p >= 0; --p) {
    cputs(erase_string(shown));
    cprintf("%d", p);
    shown = p;
    delay(50);
    // Strictly less: equal totals keep the order they had.
    for (int i = 0; i < p && i + 1 < kMaxWriters; ++i)
      if (mi[i] < mi[i + 1]) exchange(i, i + 1);
  }
}

// ---- The data file -----------------------------------------------------------------

std::string data_file_path() {
  std::string path = penscore_name;
  if (path.empty() || (path.back() != '\\' && path.back() != '/')) path += '\\';
  return path + "Penscore.Dat";
}

bool parse_record(const char* line, int len, char* name, int16_t& total) {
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
  long value = 0;
  int digits = 0;
  for (const char* p = second_space + 1; p < end && *p >= '0' && *p <= '9'; ++p, ++digits)
    if (digits < kMaxDigits) value = value * 10 + (*p - '0');
  if (digits < 1 || digits > kMaxDigits || value < 1) return false;
  std::memcpy(name, line, size_t(second_space - line));
  name[second_space - line] = '\0';
  total = int16_t(value > kMaxTotal ? kMaxTotal : value);
  return true;
}

bool is_end_line(const char* line, int len) {
  return len >= 30 && line[0] == '-' && line[29] == 'E';
}

int read_data_file() {
  const std::string path = data_file_path();
  // Back over " Reading .Ctl file..." and write this line in its place.
  cputs("\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b");
  textcolor(7);
  cprintf(" Reading \"%s\"...", path.c_str());
  delay(1000);
  if (!disk().open_read(fp, path.c_str())) return int(path.size());

  drop_index();  // the loaded entries are indexed afresh at the first tally
  int loaded = 0;
  char line[kDataReadSize + 1];
  int len;
  while ((len = dos_read_line(fp, line, kDataReadSize)) > 0) {
    // Only the first piece of an over-long line is looked at.
    if (line[len - 1] != '\n') dos_skip_line(fp);
    char name[kNameSize];
    int16_t total;
    if (parse_record(line, len, name, total)) {
      if (loaded == kMaxWriters) continue;
      std::memcpy(mw[loaded], name, kNameSize);
      mi[loaded] = total;
      ++loaded;
    } else if (is_end_line(line, len)) {
      break;
    }
  }
  dos_close(fp);
  return int(path.size());
}

std::string data_file_text() {
  std::string text = kBeginLine;
  const int elements = count_elements();
  for (int i = 0; i < elements; ++i) {
    text += mw[i];
    text += ' ';
    text += std::to_string(mi[i]);
    text += '\n';
  }
  return text + kEndLine;
}

void store_messages() {
  const std::string path = data_file_path();
  // Put in place together with the bulletin, so a bulletin that cannot be
  // written leaves the totals as they were and a second run counts nothing twice.
  if (!disk().stage(path.c_str(), data_file_text())) penscore_end(kCantWrite, path.c_str());
}
