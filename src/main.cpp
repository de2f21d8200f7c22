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
  // The writer table's index, the sort's keys, the day counts and the staged
  // texts come and go in turn. Freed memory stays with the run for the next
  // of them, rather than going back to the system and being faulted in
  // afresh: on a board of 100,000 writers that spared 1,480 of 4,643 page
  // faults. The system gets it all back at the exit.
#ifdef M_MMAP_THRESHOLD  // the GNU C library's; elsewhere its own habits
  mallopt(M_MMAP_THRESHOLD, 256 << 20);
  mallopt(M_TRIM_THRESHOLD, 512 << 20);
#endif
  catch_stop_signals();
  console_use(&presenter_for_stdout());
  RealDisk disk;
  try {
    run_penscore(argc, argv, disk, run_date());
  } catch (const RunEnded& end) {
    return end.level;
  }
}
