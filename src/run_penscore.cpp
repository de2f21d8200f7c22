#include "run_penscore.h"

#include "bulletin.h"
#include "control_file.h"
#include "data_file.h"
#include "log_scanners.h"
#include "run_control.h"
#include "title_screen.h"
#include "writer_table.h"

void run_penscore(int argc, char** argv, Disk& disk) {
  const char* control_file = check_argument(argc, argv);
  draw_screen();
  reset_window();
  begin_banner();
  const Settings settings = check_ctrl_file(disk, control_file);

  WriterTable writers;
  const int data_path_length = read_data_file(disk, settings, writers);
  read_max_log(disk, settings, data_path_length, writers);
  read_bw_log(disk, settings, writers);
  read_sx_log(disk, settings, writers);
  writers.sort_messages();

  store_messages(disk, settings, writers);
  create_mecca_file(disk, settings, writers);
  commit_output_files(disk);
  penscore_end(kSuccess);
}
