// The step table: every stage of a run once, in order, and the answers
// that need no screen (--show, --list-bulletins).
#include "run_penscore.h"

#include <cstdio>

#include "bulletin.h"
#include "console.h"
#include "control_file.h"
#include "data_file.h"
#include "day_store.h"
#include "log_files.h"
#include "log_matching.h"
#include "log_positions.h"
#include "log_reading.h"
#include "message_dates.h"
#include "period_lists.h"
#include "run_control.h"
#include "title_screen.h"
#include "writer_table.h"

namespace {

// --show and --list-bulletins answer on standard output alone: no screen,
// and an error, the argument check's too, as its message on standard error
// with its reason on a line below.
[[noreturn]] void answer_without_screen(int argc, char** argv, Disk& disk, Day today) {
  Presenter nothing_shown;
  console_use(&nothing_shown);
  try {
    const Arguments arguments = check_argument(argc, argv);
    Settings settings = check_ctrl_file(disk, arguments.control_file);
    check_top_lists(disk, settings);
    if (arguments.list_bulletins) {
      list_bulletins(settings);
    } else {
      Period period;
      parse_period(arguments.period, period);
      show_top_list(disk, settings, period, size_t(arguments.places), today,
                    arguments.wait_seconds);
    }
  } catch (const RunEnded& end) {
    std::fprintf(stderr, "penscore: %s\n", end.message.c_str());
    if (!end.reason.empty()) std::fprintf(stderr, "%s\n", end.reason.c_str());
    throw;
  }
  finish_standard_output();
  throw RunEnded{0, {}, {}};
}

}  // namespace

void run_penscore(int argc, char** argv, Disk& disk, Day today) {
  if (asks_for_answer(argc, argv)) answer_without_screen(argc, argv, disk, today);
  const Arguments arguments = check_argument(argc, argv);
  draw_screen();
  reset_window();
  begin_banner();
  Settings settings = check_ctrl_file(disk, arguments.control_file);
  check_top_lists(disk, settings);

  show_data_file_reading(settings);
  lock_data_directory(disk, settings, arguments.wait_seconds);
  WriterTable writers;
  const DataFileRead data = read_data_file(disk, settings, writers);
  const std::string positions_file = data_directory_file(settings, kPositionsFileName);
  PositionRecord positions = read_positions(disk, positions_file);
  // Lost totals cannot come back from logs already read: no silent reset.
  if (data.missing && !positions.entries().empty() && !arguments.mark_read)
    say_totals_begin_again(data_file_path(settings));
  const Placement placement =
      match_logs(disk, logs_of_run(disk, settings, positions), settings.old_dirs, positions);
  const std::string day_store = day_store_path(settings);
  if (arguments.mark_read) {
    mark_logs_read(disk, settings, placement, positions);
    check_day_store(disk, day_store);
    // Only the record changes: a missing output waits for a counting run.
    store_positions(disk, positions_file, positions);
    commit_output_files(disk);
    penscore_end(kSuccess);
  }
  DayCounts days(today);
  read_max_log(disk, settings, placement, writers, days, positions);
  read_bw_log(disk, settings, placement, writers, days, positions);
  read_sx_log(disk, settings, placement, writers, days, positions);
  writers.sort_messages();
  show_trailing_blanks(settings);
  // Every output is staged, news or not: one that already holds its text
  // stays as it is, and one that is missing or differs (deleted, or a new
  // period) is written, so that all of them agree after every run.
  store_messages(disk, settings, writers);
  create_mecca_file(disk, settings, writers);
  store_positions(disk, positions_file, positions);
  std::vector<PeriodSums> period_sums = periods_to_sum(settings, today);
  days.sort();
  update_day_store(disk, day_store, days, period_sums, true);
  create_period_bulletins(disk, settings, writers, period_sums, today);
  commit_output_files(disk);
  penscore_end(kSuccess);
}
