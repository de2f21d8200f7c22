// The writer table: tallies, and the stable sort with its pass display.
#include "writer_table.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "common.h"
#include "console.h"
#include "title_screen.h"

namespace {

// Names are kept in blocks of this size: each block is one allocation, and
// holds about 4,000 names.
constexpr size_t kNameBlockSize = 64 * 1024;

// Up to this many writers the counter shows every pass; above it, 201 steps
// keep a run in a terminal short.
constexpr int kEveryPassShownUpTo = 200;

}  // namespace

// ---- The index -------------------------------------------------------------------

void WriterTable::index_new_entries() {
  // At most half full, so a probe stays short; a power of two, so it masks.
  if (index_.size() < 2 * (writers_.size() + 1)) {
    size_t slots = std::max<size_t>(512, index_.size());
    while (slots < 2 * (writers_.size() + 1)) slots *= 2;
    // What the smaller index held are all different names: each goes to
    // the first free slot from its hash, without a compare.
    std::vector<uint32_t> larger(slots, 0);
    for (uint32_t held : index_) {
      if (held == 0) continue;
      size_t slot = writers_[held - 1].hash & (slots - 1);
      while (larger[slot] != 0) slot = (slot + 1) & (slots - 1);
      larger[slot] = held;
    }
    index_ = std::move(larger);
  }
  for (; indexed_ < writers_.size(); ++indexed_) {
    Entry& entry = writers_[indexed_];
    const std::string_view name = entry.name;
    const NameKey key(name);
    entry.hash = key.hash, entry.head = key.head, entry.tail = key.tail;
    const size_t slot = find_slot(name, key);
    if (index_[slot] == 0) index_[slot] = uint32_t(indexed_ + 1);  // the first one wins
  }
}

void WriterTable::drop_index() {
  if (index_.empty()) return;
  index_.clear();
  index_.shrink_to_fit();
  indexed_ = 0;
}

// ---- Lookup and add --------------------------------------------------------------

int WriterTable::tally_slowly(std::string_view writer, int messages) {
  const NameKey key(writer);
  if (indexed_ != writers_.size() || index_.empty()) index_new_entries();
  const size_t slot = find_slot(writer, key);
  if (index_[slot] == 0) return add_writer(writer, key, slot, messages);
  return add_to_held(slot, messages);
}

int WriterTable::add_writer(std::string_view writer, const NameKey& key, size_t slot,
                            int messages) {
  writers_.push_back({keep_name(writer), capped_sum(0, messages), key.hash, key.head, key.tail});
  index_[slot] = uint32_t(writers_.size());  // indexed as it is made
  ++indexed_;
  // At most half full, for the next tally's probe.
  if (index_.size() < 2 * (writers_.size() + 1)) index_new_entries();
  return int(writers_.size() - 1);
}

void WriterTable::load(const Writer& record) {
  drop_index();
  writers_.push_back({keep_name(std::string_view(record.name, strnlen(record.name, kNameSize - 1))),
                      record.total, 0, 0, 0});
}

const char* WriterTable::keep_name(std::string_view name) {
  const size_t size = std::min(name.size(), size_t(kNameSize - 1)) + 1;
  if (size > name_block_left_) {
    name_blocks_.push_back(std::make_unique_for_overwrite<char[]>(kNameBlockSize));
    name_block_left_ = kNameBlockSize;
  }
  char* kept = name_blocks_.back().get() + (kNameBlockSize - name_block_left_);
  std::memcpy(kept, name.data(), size - 1);
  kept[size - 1] = '\0';
  name_block_left_ -= size;
  return kept;
}

// ---- Ordering --------------------------------------------------------------------

std::string erase_pass_number(int digits) {
  // "\b \b" blanks the last digit, each further one the digit before it, and
  // the closing "\b" lands on the first digit.
  if (digits <= 1) return "\b \b";
  std::string erase;
  for (int i = 1; i < digits; ++i) erase += "\b \b";
  return erase + "\b";
}

std::vector<int> shown_passes(int entries) {
  std::vector<int> passes;
  if (entries <= kEveryPassShownUpTo) {
    for (int pass = entries; pass >= 0; --pass) passes.push_back(pass);
    return passes;
  }
  for (int step = 0; step <= kEveryPassShownUpTo; ++step)
    passes.push_back(entries - int(int64_t(entries) * step / kEveryPassShownUpTo));
  return passes;
}

void WriterTable::sort_messages() {
  drop_index();
  const int entries = used();
  clrscr();
  show_banner("\n\r", "Sorting Data", "\n\r\n\r");
  textcolor(kLightGray);
  cprintf(" Sorting Pass: %d", entries);
  int shown = entries;
  for (int pass : shown_passes(entries)) {
    cputs(erase_pass_number(int(std::to_string(shown).size())).c_str());
    cprintf("%d", pass);
    shown = pass;
    delay(50);
  }
  // Equal totals keep the order they had: records in file order, then new
  // writers in the order of their first tally. Sorting a key of total and
  // place keeps that order and moves 8 bytes, not a whole entry.
  const auto highest_first = [](const Entry& a, const Entry& b) { return a.total > b.total; };
  size_t in_order = 1;
  while (in_order < writers_.size() && !highest_first(writers_[in_order], writers_[in_order - 1]))
    ++in_order;
  if (in_order >= writers_.size()) return;
  std::vector<uint64_t> keys(writers_.size());
  for (size_t i = 0; i < writers_.size(); ++i)
    keys[i] = uint64_t(kMaxTotal - writers_[i].total) << 32 | i;
  std::sort(keys.begin(), keys.end());
  // Place i takes the entry at `keys[i]`'s place: moved along each cycle of
  // that permutation, the table needs no second copy.
  for (uint64_t& key : keys) key &= 0xFFFFFFFF;
  for (size_t start = 0; start < keys.size(); ++start) {
    if (keys[start] == start) continue;
    const Entry first = writers_[start];
    size_t place = start;
    while (keys[place] != start) {
      const size_t from = size_t(keys[place]);
      writers_[place] = writers_[from];
      keys[place] = place;
      place = from;
    }
    writers_[place] = first;
    keys[place] = place;
  }
}
