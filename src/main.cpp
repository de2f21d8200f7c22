// Penscore: counts the messages each caller of a Max BBS wrote, keeps running
// totals and writes a MECCA "Top Message Writers" bulletin, in one straight
// pass shown on the terminal or written as a log, whichever standard output is.
#include <malloc.h>

#include "console.h"
#include "disk.h"
#include "message_dates.h"
#include "presenters.h"
#include "run_control.h"
#include "run_penscore.h"
#include "stop_signals.h"

int main(int argc, char** argv) {
  // The writer table and the day counts grow by doubling. Freed memory stays
  // with the run for the next table to reuse, rather than going back to the
  // system and being faulted in afresh: on a board of 100,000 writers that
  // is a third of the page faults. The system gets it all back at the exit.
  mallopt(M_MMAP_THRESHOLD, 256 << 20);
  mallopt(M_TRIM_THRESHOLD, 512 << 20);
  catch_stop_signals();
  console_use(&presenter_for_stdout());
  RealDisk disk;
  try {
    run_penscore(argc, argv, disk, run_date());
  } catch (const RunEnded& end) {
    return end.level;
  }
}
