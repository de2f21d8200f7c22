// The hot scan of one log file: its callers shown, each visit's messages
// counted and tallied into the totals and the day counts, and where its
// reading stopped noted for the next run.
#pragma once

#include <string>

#include "control_file.h"
#include "day_store.h"
#include "dos_file.h"
#include "log_dialects.h"
#include "log_positions.h"
#include "writer_table.h"

// Adds the visit's messages not yet added to the totals, and to `days` under
// their date. Inline: every visit's end comes here.
[[gnu::always_inline]] inline void tally_visit(OpenVisit& visit, WriterTable& writers,
                                               DayCounts& days) {
  if (visit.counted <= visit.tallied) return;
  const int messages = visit.counted - visit.tallied;
  const int entry = writers.tally_messages(visit.writer_name(), messages);
  const Day day = visit.untallied_day == kNoDay ? days.today() : visit.untallied_day;
  days.add(day, entry, writers.name_of(entry), messages);  // the table's name lasts
  visit.tallied = visit.counted;
}

// What the scans of a run count into and show.
struct Counting {
  const Settings& settings;
  WriterTable& writers;
  DayCounts& days;
  bool shown;  // false when the logs are only marked as read: nothing on screen
};

// What the reading of one file, or of a log's family, saw.
struct Seen {
  bool a_line = false;
  bool a_caller = false;
  bool a_line_of_the_bbs = false;  // a Begin, or End, line of Max itself: an idle node
  bool a_trace_line = false;       // a line marked `#`
  bool a_whole_calling_visit = false;
  void add(const Seen& more) {
    a_line |= more.a_line;
    a_caller |= more.a_caller;
    a_line_of_the_bbs |= more.a_line_of_the_bbs;
    a_trace_line |= more.a_trace_line;
    a_whole_calling_visit |= more.a_whole_calling_visit;
  }
};

// Reads `log` in dialect `d` from where it stands to the end of its text,
// `visit` being the visit open there, and fills `position` for the next run.
// Each confirmed caller line opens a visit, whose lines go to the counter
// until its end line; at the end of the text the visit's messages so far
// count, and the visit stays open for the next run. A failed read ends the
// run with level 8 (`path` named).
Seen scan_file(const Counting& counting, const Dialect& d, DosFile& log, const std::string& path,
               OpenVisit& visit, LogPosition& position);

// Whether `writer` is one of the settings' exclusions.
bool excluded(const Settings& settings, const char* writer);
