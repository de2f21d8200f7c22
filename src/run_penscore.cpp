#include "run_penscore.h"

#include "bulletin.h"
#include "control_file.h"
#include "data_file.h"
#include "log_positions.h"
#include "log_scanners.h"
#include "run_control.h"
#include "title_screen.h"
#include "writer_table.h"

void run_penscore(int argc, char** argv, Disk& disk) {
  const Arguments arguments = check_argument(argc, argv);
  draw_screen();
  reset_window();
  begin_banner();
  const Settings settings = check_ctrl_file(disk, arguments.control_file);

  WriterTable writers;
  const int data_path_length = read_data_file(disk, settings, writers);
  PositionRecord positions = read_positions(disk, settings);
  if (arguments.mark_read) {
    mark_logs_read(disk, settings, positions);
    store_positions(disk, settings, positions);
    commit_output_files(disk);
    penscore_end(kSuccess);
  }
  read_max_log(disk, settings, data_path_length, writers, positions);
  read_bw_log(disk, settings, writers, positions);
  read_sx_log(disk, settings, writers, positions);
  writers.sort_messages();

  store_messages(disk, settings, writers);
  create_mecca_file(disk, settings, writers);
  store_positions(disk, settings, positions);
  commit_output_files(disk);
  penscore_end(kSuccess);
}
