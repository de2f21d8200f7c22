// Runs every stage of penscore, the same step table as main, with a presenter
// that only adds up the pauses asked for; prints their total in milliseconds.
#include "pause_total.h"

#include <cstdio>
#include <cstdlib>

#include "console.h"
#include "penscore.h"
#include "presenters.h"

namespace {
SilentPresenter silent;
}  // namespace

void print_pause_total(int argc, char** argv) {
  console_use(&silent);
  set_exit_hook([](int) {
    std::printf("%ld\n", silent.paused_ms);
    std::exit(0);
  });
  run_penscore(argc, argv);
}
