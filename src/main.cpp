// Penscore: counts the messages each caller of a Max BBS wrote, keeps running
// totals and writes a MECCA "Top Message Writers" bulletin, in one straight
// pass shown on the terminal or written as a log, whichever standard output is.
#include "console.h"
#include "disk.h"
#include "message_dates.h"
#include "presenters.h"
#include "run_control.h"
#include "run_penscore.h"
#include "stop_signals.h"

int main(int argc, char** argv) {
  catch_stop_signals();
  console_use(&presenter_for_stdout());
  RealDisk disk;
  try {
    run_penscore(argc, argv, disk, run_date());
  } catch (const RunEnded& end) {
    return end.level;
  }
}
