#include "run_penscore.h"

#include "bulletin.h"
#include "control_file.h"
#include "data_file.h"
#include "log_matching.h"
#include "log_positions.h"
#include "log_scanners.h"
#include "run_control.h"
#include "title_screen.h"
#include "writer_table.h"

namespace {

// A run with nothing new leaves the output files as they are.
void leave_output_files(Disk& disk, const Settings& settings) {
  disk.keep(data_file_path(settings).c_str());
  disk.keep(settings.bulletin);
  disk.keep(positions_path(settings).c_str());
}

}  // namespace

void run_penscore(int argc, char** argv, Disk& disk) {
  const Arguments arguments = check_argument(argc, argv);
  draw_screen();
  reset_window();
  begin_banner();
  const Settings settings = check_ctrl_file(disk, arguments.control_file);

  WriterTable writers;
  const int data_path_length = read_data_file(disk, settings, writers);
  PositionRecord positions = read_positions(disk, settings);
  match_logs(disk, logs_of_run(disk, settings, positions), positions);
  if (arguments.mark_read) {
    mark_logs_read(disk, settings, positions);
    if (positions.changed())
      store_positions(disk, settings, positions);
    else
      leave_output_files(disk, settings);
    commit_output_files(disk);
    penscore_end(kSuccess);
  }
  read_max_log(disk, settings, data_path_length, writers, positions);
  read_bw_log(disk, settings, writers, positions);
  read_sx_log(disk, settings, writers, positions);
  writers.sort_messages();
  show_trailing_blanks(settings);

  // A run in which every log had nothing new writes no file, and a moved
  // board's new paths wait for a run that has news.
  if (positions.changed()) {
    store_messages(disk, settings, writers);
    create_mecca_file(disk, settings, writers);
    store_positions(disk, settings, positions);
  } else {
    leave_output_files(disk, settings);
  }
  commit_output_files(disk);
  penscore_end(kSuccess);
}
