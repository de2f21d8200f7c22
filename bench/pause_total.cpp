// Runs every stage of penscore, the same step table as main, with a presenter
// that only adds up the pauses asked for; prints their total in milliseconds.
#include "pause_total.h"

#include <cstdio>

#include "console.h"
#include "disk.h"
#include "presenters.h"
#include "run_control.h"
#include "run_penscore.h"

void print_pause_total(int argc, char** argv) {
  SilentPresenter silent;
  console_use(&silent);
  RealDisk disk;
  try {
    run_penscore(argc, argv, disk, run_date());
  } catch (const RunEnded&) {
    std::printf("%ld\n", silent.paused_ms);
  }
}
