// The writer table: tallies, and the stable sort with its pass display.
#include "writer_table.h"

#include <cstring>
#include <utility>

#include "common.h"
#include "console.h"
#include "title_screen.h"

namespace {

unsigned hash_of(const char* name) {
  unsigned hash = 2166136261u;
  for (const char* p = name; *p; ++p) hash = (hash ^ static_cast<unsigned char>(*p)) * 16777619u;
  return hash;
}

}  // namespace

// ---- The index -------------------------------------------------------------------

// The slot that holds `name`, or the empty slot where it would go.
unsigned WriterTable::find_slot(const char* name) const {
  unsigned slot = hash_of(name) & (kIndexSlots - 1);
  while (index_slot_[slot] != 0 && std::strcmp(writers_[index_slot_[slot] - 1].name, name) != 0)
    slot = (slot + 1) & (kIndexSlots - 1);
  return slot;
}

void WriterTable::index_new_entries() {
  for (; indexed_ < kMaxWriters && writers_[indexed_].name[0] != '\0'; ++indexed_) {
    const unsigned slot = find_slot(writers_[indexed_].name);
    if (index_slot_[slot] == 0) index_slot_[slot] = int16_t(indexed_ + 1);  // the first one wins
  }
}

void WriterTable::drop_index() {
  std::memset(index_slot_, 0, sizeof index_slot_);
  indexed_ = 0;
}

// ---- Lookup and add --------------------------------------------------------------

void WriterTable::tally_messages(const char* writer, int messages) {
  index_new_entries();
  const unsigned slot = find_slot(writer);
  const int i = index_slot_[slot] != 0 ? index_slot_[slot] - 1 : indexed_;
  if (i == kMaxWriters) {
    if (!full_shown_) {
      textcolor(kLightRed);
      cputs("\n\r   ...writer table full (200 writers): new writers not counted.");
      textcolor(kLightGray);
      full_shown_ = true;
    }
    return;
  }
  if (index_slot_[slot] == 0) copy_text(writers_[i].name, kNameSize, writer);  // a new writer
  const int total = writers_[i].total + messages;
  writers_[i].total = int16_t(total > kMaxTotal ? kMaxTotal : total);
}

bool WriterTable::load(const Writer& record) {
  const int i = used();
  if (i == kMaxWriters) return false;
  if (indexed_ > 0) drop_index();
  writers_[i] = record;
  return true;
}

int WriterTable::used() const {
  int used = 0;
  while (used < kMaxWriters && writers_[used].total != 0) ++used;
  return used;
}

// ---- Ordering --------------------------------------------------------------------

namespace {

// Backs over the pass number on screen (up to three digits) to its first
// digit, blanking the digits after it, so a shorter number leaves no stale one.
const char* erase_pass_number(int shown) {
  if (shown < 10) return "\b \b";
  if (shown < 100) return "\b \b\b";
  return "\b \b\b \b\b";
}

}  // namespace

void WriterTable::sort_messages() {
  drop_index();
  const int used_entries = used();
  clrscr();
  show_banner("\n\r", "Sorting Data", "\n\r\n\r");
  textcolor(kLightGray);
  cprintf(" Sorting Pass: %d", used_entries);
  int shown = used_entries;
  // Every pass runs, with its display and wait, even once the table is in order.
  for (int pass = used_entries; pass >= 0; --pass) {
    cputs(erase_pass_number(shown));
    cprintf("%d", pass);
    shown = pass;
    delay(50);
    // Strictly less: equal totals keep the order they had.
    for (int i = 0; i < pass && i + 1 < kMaxWriters; ++i)
      if (writers_[i].total < writers_[i + 1].total) std::swap(writers_[i], writers_[i + 1]);
  }
}
