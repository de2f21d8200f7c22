// Runs every stage of penscore, as main does, with a presenter that only adds
// up the pauses asked for; prints their total in milliseconds.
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
  check_argument(argc, argv);
  draw_screen();
  reset_window();
  begin_banner();
  check_ctrl_file();
  int data_path_length = read_data_file();
  read_max_log(data_path_length);
  read_bw_log();
  read_sx_log();
  sort_messages();
  store_messages();
  create_mecca_file();
  penscore_end(kSuccess);
}
