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

extern Writer writers[kMaxWriters];

// Adds `messages` to the writer's total, making a new entry for a new writer.
void tally_messages(const char* writer, int messages);
// The number of leading entries with a total.
int used_writers();
// Orders the table by total, highest first, equal totals keeping their order,
// and shows the passes in the working window.
void sort_messages();
// Forgets the index of names to entries; whoever moves or loads entries
// without tally_messages calls it.
void drop_writer_index();
// Empties the table, as at program start.
void reset_writer_table();
