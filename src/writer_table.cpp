// The writer table: tallies, and the stable sort with its pass display.
#include "writer_table.h"

#include <cstring>
#include <utility>

#include "console.h"
#include "penscore.h"

Writer writers[kMaxWriters];

namespace {

bool table_full_shown = false;

// A hash index over the used entries, so a tally need not compare up to 200
// names. It finds what a walk from the top would: the first entry with the
// name, else the first free one. Entries are indexed lazily, in table order;
// the loader and the sort move entries and drop the index.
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
  while (index_slot[slot] != 0 && std::strcmp(writers[index_slot[slot] - 1].name, name) != 0)
    slot = (slot + 1) & (kIndexSlots - 1);
  return slot;
}

void index_new_entries() {
  for (; indexed < kMaxWriters && writers[indexed].name[0] != '\0'; ++indexed) {
    unsigned slot = find_slot(writers[indexed].name);
    if (index_slot[slot] == 0) index_slot[slot] = int16_t(indexed + 1);  // the first one wins
  }
}

}  // namespace

void drop_writer_index() {
  std::memset(index_slot, 0, sizeof index_slot);
  indexed = 0;
}

void reset_writer_table() {
  std::memset(writers, 0, sizeof writers);
  table_full_shown = false;
  drop_writer_index();
}

// ---- Lookup and add --------------------------------------------------------------

void tally_messages(const char* writer, int messages) {
  index_new_entries();
  const unsigned slot = find_slot(writer);
  const int i = index_slot[slot] != 0 ? index_slot[slot] - 1 : indexed;
  if (i == kMaxWriters) {
    if (!table_full_shown) {
      textcolor(kLightRed);
      cputs("\n\r   ...writer table full (200 writers): new writers not counted.");
      textcolor(kLightGray);
      table_full_shown = true;
    }
    return;
  }
  if (index_slot[slot] == 0) copy_text(writers[i].name, kNameSize, writer);  // a new writer
  const int total = writers[i].total + messages;
  writers[i].total = int16_t(total > kMaxTotal ? kMaxTotal : total);
}

int used_writers() {
  int used = 0;
  while (used < kMaxWriters && writers[used].total != 0) ++used;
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

void sort_messages() {
  drop_writer_index();
  const int used = used_writers();
  clrscr();
  textcolor(kLightGreen);
  cputs("\n\r --- ");
  textcolor(kLightCyan);
  cputs("Sorting Data");
  textcolor(kLightGreen);
  cputs(" ---\n\r\n\r");
  textcolor(kLightGray);
  cprintf(" Sorting Pass: %d", used);
  int shown = used;
  // Every pass runs, with its display and wait, even once the table is in order.
  for (int pass = used; pass >= 0; --pass) {
    cputs(erase_pass_number(shown));
    cprintf("%d", pass);
    shown = pass;
    delay(50);
    // Strictly less: equal totals keep the order they had.
    for (int i = 0; i < pass && i + 1 < kMaxWriters; ++i)
      if (writers[i].total < writers[i + 1].total) std::swap(writers[i], writers[i + 1]);
  }
}
