// The period lists: the top writers of a month, a year or the last days,
// from Penscore.Day, and the MECCA bulletin of each TopList line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "control_file.h"
#include "day_store.h"
#include "disk.h"
#include "message_dates.h"
#include "writer_table.h"

// Checks the settings' TopList lines in file order and fills in each line's
// period, places and path; ends the run with level 17 at the first bad one.
void check_top_lists(Disk& disk, Settings& settings);
// What makes a TopList line bad, empty when it is good; fills `top_list`.
std::string parse_top_list(TopList& top_list);

// The sums to gather from the day store: one for each period of the
// settings' TopList lines that is not `all`, on `today`.
std::vector<PeriodSums> periods_to_sum(const Settings& settings, Day today);
// The one of `sums` that covers `period` on `today`.
const PeriodSums& sums_for(const std::vector<PeriodSums>& sums, Period period, Day today);

struct Place {
  std::string writer;
  int32_t messages;
  int place = 0;  // equal counts share a place, and the next place skips: 1, 1, 3
};
// The first `places` writers of a period, and every writer tied with the
// last of them: most messages first, equal sums in byte order of the names.
std::vector<Place> top_places(const SumsByWriter& sums, size_t places);
// The same of all time, in the table's (sorted) order.
std::vector<Place> top_places(const WriterTable& writers, size_t places);
// A period bulletin shows at most this many writers; the rest of a tie on
// the last place is one line.
constexpr size_t kBulletinPlaces = 99;

// A period bulletin's whole text, "\n\r" line ends as in memory.
std::string period_bulletin_text(const char* system_name, const std::string& label,
                                 const std::vector<Place>& places);
// Stages the bulletin of every TopList line, to be put in place by the commit.
void create_period_bulletins(Disk& disk, const Settings& settings, const WriterTable& writers,
                             const std::vector<PeriodSums>& sums, Day today);

// --show: prints the first `places` writers of `period` to standard output as
// "<place>\t<messages>\t<name>" lines, from the data directory's files as the
// last run left them (missing files are empty lists), on `today`. Reads no
// log and changes nothing: a commit that a run left half done ends it with
// level 8.
void show_top_list(Disk& disk, const Settings& settings, Period period, size_t places, Day today,
                   int wait_seconds = 600);
// --list-bulletins: prints each TopList line's path, `\` as `/`, a line each.
void list_bulletins(const Settings& settings);
