// Penscore: one straight pass from the control file to the bulletin. Every
// way out, success included, goes through penscore_end.
#include "console.h"
#include "penscore.h"
#include "presenters.h"

int main(int argc, char** argv) {
  console_use(&presenter_for_stdout());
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
