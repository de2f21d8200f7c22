// The table of writers and their message totals, and its ordering.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common.h"

// Every writer met is kept: the table grows as needed. A name is at most 49
// characters (kNameSize); a total runs from 1 to 999,999,999, the nine
// digits a record holds, and stops there rather than wrapping.
constexpr int32_t kMaxTotal = 999'999'999;

// `total` plus `more`, stopping at kMaxTotal.
inline int32_t capped_sum(int32_t total, int64_t more) {
  return int32_t(std::min<int64_t>(int64_t(total) + more, kMaxTotal));
}

// An entry as the table hands it out. The name, at most 49 characters and
// zero-terminated, is kept by the table and stays where it is as long as the
// table does, whatever the table does with its entries.
struct Writer {
  const char* name;
  int32_t total;
};

class WriterTable {
 public:
  // Adds `messages` to the writer's total, making a new entry for a new
  // writer; returns the entry, which stays the writer's until the table is
  // loaded or sorted. A name is cut to 49 characters, as it is kept. Inline:
  // every visit tallies, and nearly every one finds its writer.
  int tally_messages(std::string_view writer, int messages) {
    writer = writer.substr(0, kNameSize - 1);
    const NameKey key(writer);
    if (indexed_ == writers_.size() && !index_.empty()) [[likely]] {
      const size_t slot = find_slot(writer, key);
      if (index_[slot] != 0) return add_to_held(slot, messages);
    }
    return tally_slowly(writer, messages);
  }
  // Puts a record of the data file in the next entry, as it stands (the
  // name copied): records are never merged, and later tallies add to the
  // first of equal names.
  void load(const Writer& record);
  // Orders the table by total, highest first, equal totals keeping their
  // order, and shows the passes in the working window.
  void sort_messages();
  // The number of entries.
  int used() const { return int(writers_.size()); }
  // The name of entry `i`, one that a tally returned.
  const char* name_of(int i) const { return writers_[size_t(i)].name; }
  // Entry `i`; past the used entries, a free one: an empty name and total 0.
  Writer operator[](int i) const {
    if (i < 0 || size_t(i) >= writers_.size()) return {"", 0};
    return {writers_[size_t(i)].name, writers_[size_t(i)].total};
  }

  // A name as the index tells it apart: its first eight bytes and its last
  // eight, each read in one step (a shorter name's bytes in fewer steps),
  // and a hash of all its bytes whose top six bits are its length, so that
  // names of one hash have one length.
  struct NameKey {
    explicit NameKey(std::string_view name) {
      const char* at = name.data();
      const size_t size = name.size();
      if (size >= 8) {
        head = word_at(at), tail = word_at(at + size - 8);
      } else if (size >= 4) {
        head = half_at(at) | uint64_t(half_at(at + size - 4)) << 32;
      } else if (size > 0) {
        head = uint64_t(byte(at[0])) | uint64_t(byte(at[size / 2])) << 8 |
               uint64_t(byte(at[size - 1])) << 16;
      }
      constexpr uint64_t kMix = 0x9E3779B97F4A7C15;
      uint64_t mixed = (head + kMix) * kMix ^ tail;
      // The bytes between, for a name of more than sixteen.
      for (size_t from = 8; from + 8 < size; from += 8) mixed = (mixed ^ word_at(at + from)) * kMix;
      mixed *= kMix;
      hash = uint32_t(mixed >> 38) | uint32_t(size) << 26;
    }
    uint64_t head = 0, tail = 0;
    uint32_t hash;

   private:
    static uint64_t word_at(const char* at) {
      uint64_t word;
      std::memcpy(&word, at, 8);
      return word;
    }
    static uint32_t half_at(const char* at) {
      uint32_t half;
      std::memcpy(&half, at, 4);
      return half;
    }
    static unsigned byte(char c) { return static_cast<unsigned char>(c); }
  };

 private:
  // An entry: the writer, and its name's key for the index.
  struct Entry {
    const char* name;
    int32_t total;
    uint32_t hash;
    uint64_t head, tail;
  };
  // True when `entry` is the writer of `key`, named `name`.
  static bool names(const Entry& entry, const NameKey& key, std::string_view name) {
    return entry.hash == key.hash && entry.head == key.head && entry.tail == key.tail &&
           (name.size() <= 16 ||
            std::memcmp(entry.name + 8, name.data() + 8, name.size() - 16) == 0);
  }
  static_assert(kNameSize - 1 < 64, "a name's length fits the hash's top six bits");
  // A hash index over the entries, so a tally need not compare every name:
  // each slot holds an entry + 1, or 0 when empty. It finds what a walk from
  // the top would: the first entry with the name. Loading and sorting move
  // entries and so drop it; it is built again, in table order, at the next
  // tally. find_slot gives the slot that holds `name`, or the empty slot
  // where it would go; inline, as every tally probes.
  size_t find_slot(std::string_view name, const NameKey& key) const {
    const size_t mask = index_.size() - 1;
    for (size_t slot = key.hash & mask;; slot = (slot + 1) & mask)
      if (index_[slot] == 0 || names(writers_[index_[slot] - 1], key, name)) return slot;
  }
  // The tally of a writer the index does not hold, or of a table whose
  // index is to be built first. It works the name's key out again, so that
  // the inline tally keeps its own in registers.
  int tally_slowly(std::string_view writer, int messages);
  // Adds `messages` to the writer that index slot `slot` holds: its entry.
  int add_to_held(size_t slot, int messages) {
    Entry& entry = writers_[index_[slot] - 1];
    entry.total = capped_sum(entry.total, messages);
    return int(index_[slot] - 1);
  }
  // A new writer's entry, indexed at `slot`, with its first messages.
  int add_writer(std::string_view writer, const NameKey& key, size_t slot, int messages);
  void index_new_entries();
  void drop_index();
  // A copy of `name` that stays where it is for the table's life.
  const char* keep_name(std::string_view name);

  // Entries and names are kept in blocks that never move: a table of
  // 100,000 writers touches its memory once, not again at every doubling,
  // an entry is found with a shift and a mask, and a name takes only its
  // length.
  class Entries {
   public:
    Entry& operator[](size_t i) { return blocks_[i / kBlock][i % kBlock]; }
    const Entry& operator[](size_t i) const { return blocks_[i / kBlock][i % kBlock]; }
    size_t size() const { return size_; }
    void push_back(const Entry& entry) {
      if (size_ == blocks_.size() * kBlock)
        blocks_.push_back(std::make_unique_for_overwrite<Entry[]>(kBlock));
      (*this)[size_++] = entry;
    }

   private:
    static constexpr size_t kBlock = 1024;
    std::vector<std::unique_ptr<Entry[]>> blocks_;
    size_t size_ = 0;
  };
  Entries writers_;
  std::vector<std::unique_ptr<char[]>> name_blocks_;
  size_t name_block_left_ = 0;
  std::vector<uint32_t> index_;
  size_t indexed_ = 0;  // entries 0 to indexed_ - 1 are in the index
};

// The erase that backs over a number of `digits` shown at the cursor to its
// first digit, blanking every digit after it, so a shorter number written
// there leaves no stale one.
std::string erase_pass_number(int digits);
// The numbers the sort's pass counter shows for a table of `entries`: every
// pass from `entries` down to 0 for up to 200 entries; for more, 201 steps
// from `entries` down to 0, so a terminal run stays short.
std::vector<int> shown_passes(int entries);
