// The table of writers and their message totals, and its ordering.
#pragma once

#include <cstdint>

// 200 writers, each a name of at most 49 characters and a total from 1 to
// 32767. Used entries are contiguous from index 0; an empty name (total 0)
// marks a free one. A total stops at 32767 rather than wrapping, and a 201st
// writer is not added: the 200 stay intact and the window says so once.
constexpr int kMaxWriters = 200;
constexpr int kNameSize = 50;  // 49 characters and the terminating zero
constexpr int16_t kMaxTotal = 32767;

struct Writer {
  char name[kNameSize];
  int16_t total;
};

class WriterTable {
 public:
  // Adds `messages` to the writer's total, making a new entry for a new writer.
  void tally_messages(const char* writer, int messages);
  // Puts a record of the data file in the next free entry, as it stands:
  // records are never merged. False when the table is full.
  bool load(const Writer& record);
  // Orders the table by total, highest first, equal totals keeping their
  // order, and shows the passes in the working window.
  void sort_messages();
  // The number of leading entries with a total.
  int used() const;
  // Entry `i`, 0 to kMaxWriters - 1; a free entry has an empty name.
  const Writer& operator[](int i) const { return writers_[i]; }

 private:
  // A hash index over the used entries, so a tally need not compare up to 200
  // names. It finds what a walk from the top would: the first entry with the
  // name, else the first free one. Entries are indexed lazily, in table order;
  // loading and sorting move entries and so drop the index.
  static constexpr int kIndexSlots = 512;
  unsigned find_slot(const char* name) const;
  void index_new_entries();
  void drop_index();

  Writer writers_[kMaxWriters] = {};
  int16_t index_slot_[kIndexSlots] = {};  // entry + 1; 0 marks an empty slot
  int indexed_ = 0;                       // entries 0 to indexed_ - 1 are in the index
  bool full_shown_ = false;
};
