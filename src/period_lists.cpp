// Checking the TopList lines, working out each period's days, and writing
// each period's bulletin and --show's list.
#include "period_lists.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "bulletin.h"
#include "data_file.h"
#include "log_positions.h"
#include "run_control.h"

namespace {

// Both limits are also written out as numbers in the messages below, which must change with them.
constexpr size_t kTopListLimit = 20;
constexpr size_t kTopListLength = 73;

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

// The next field of `rest`, blanks and tabs before it skipped.
std::string_view next_field(std::string_view& rest) {
  while (!rest.empty() && is_blank(rest.front())) rest.remove_prefix(1);
  size_t end = 0;
  while (end < rest.size() && !is_blank(rest[end])) ++end;
  const std::string_view field = rest.substr(0, end);
  rest.remove_prefix(end);
  // The result is a view into the same text as `rest`, and it is empty once no field is left;
  // callers take that as a missing field.
  return field;
}

}  // namespace

// Returns the reason the line is refused, or an empty string when it is good. The fields are
// filled as they are read, so after a refusal period and places may be set while path is not.
std::string parse_top_list(TopList& top_list) {
  if (top_list.line.size() > kTopListLength)
    return "longer than 73 characters; a relative path is shorter";
  std::string_view rest(top_list.line);
  next_field(rest);  // the keyword
  if (!parse_period(next_field(rest), top_list.period)) return "unknown period";
  const std::string_view count = next_field(rest);
  int places = 0;
  // 100 marks a bad count and sticks, since no digit is added to a value of 100 or more: "7x" goes
  // 7, 100, and "1234" goes 1, 12, 123, 100. This also rules out overflow.
  for (char c : count)
    places = c >= '0' && c <= '9' && places < 100 ? places * 10 + (c - '0') : 100;
  if (count.empty() || places < 1 || places > 99) return "count not 1 to 99";
  top_list.places = places;
  // The path is the rest of the line as written, only its trailing blanks dropped.
  while (!rest.empty() && is_blank(rest.front())) rest.remove_prefix(1);
  while (!rest.empty() && is_blank(rest.back())) rest.remove_suffix(1);
  // Blanks inside the path are kept, so a name with spaces needs no quotes.
  if (rest.empty()) return "no path";
  top_list.path = rest;
  return {};
}

// Each line is parsed, then compared with the run's own files, then with the earlier lines, whose
// paths are known to be good by then. The first refusal ends the run, so on return every TopList
// has its period, places and path.
void check_top_lists(Disk& disk, Settings& settings) {
  // Files a period bulletin must never take the place of.
  const std::pair<std::string, std::string> others[] = {
      {"MeccaFile", settings.bulletin},
      {"Penscore.Dat", data_file_path(settings)},
      {"Penscore.Pos", data_directory_file(settings, kPositionsFileName)},
      {"Penscore.Day", day_store_path(settings)}};
  for (size_t i = 0; i < settings.top_lists.size(); ++i) {
    TopList& top_list = settings.top_lists[i];
    std::string bad = i >= kTopListLimit ? "more than 20 TopList lines" : parse_top_list(top_list);
    auto same_file_as = [&](const std::string& other) {
      bool same = false;
      if (int error = disk.same_file(top_list.path.c_str(), other.c_str(), same))
        penscore_end(kCantRead, top_list.path.c_str(), strerror(error));
      return same;
    };
    // `bad` is tested before same_file_as, as after a refusal the path may not have been set.
    for (const auto& [name, path] : others)
      if (bad.empty() && same_file_as(path)) bad = "same file as " + name;
    for (size_t j = 0; j < i && bad.empty(); ++j)
      if (same_file_as(settings.top_lists[j].path))
        bad = "same file as " + settings.top_lists[j].path;
    if (!bad.empty()) penscore_end(kBadTopList, top_list.line.c_str(), bad.c_str());
  }
}

namespace {

// The sums of exactly the days of `period` on `today`; nullptr when there are none.
const PeriodSums* find_sums(const std::vector<PeriodSums>& sums, Period period, Day today) {
  // Periods are matched by their days, not by their kind: on 1 January "month", "year" and "1days"
  // all cover 1 to 2 January and share one sum. The pointer goes into `sums` and dies when that
  // vector grows.
  const DayRange days = period_days(period, today);
  for (const PeriodSums& s : sums)
    if (s.first == days.first && s.last == days.last) return &s;
  return nullptr;
}

}  // namespace

std::vector<PeriodSums> periods_to_sum(const Settings& settings, Day today) {
  std::vector<PeriodSums> sums;
  for (const TopList& top_list : settings.top_lists) {
    // "all" needs no sums by day, as its list is made from the writer table's totals.
    if (top_list.period.kind == PeriodKind::kAll || find_sums(sums, top_list.period, today))
      continue;
    const DayRange days = period_days(top_list.period, today);
    sums.push_back({days.first, days.last, {}});
  }
  return sums;
}

const PeriodSums& sums_for(const std::vector<PeriodSums>& sums, Period period, Day today) {
  // Static, so that the reference outlives the call. A period without sums thus reads as a list
  // with no writers. Any other result refers into `sums`, which must stay alive and unchanged.
  static const PeriodSums kNone{kNoDay, kNoDay, {}};
  const PeriodSums* found = find_sums(sums, period, today);
  return found ? *found : kNone;
}

namespace {

// Keeps the first `places` of `ordered` and every writer tied with the last
// of them, and numbers their places.
std::vector<Place> placed(std::vector<Place> ordered, size_t places) {
  // `ordered` must come with the most messages first, as only neighbours are compared. Counts 9,
  // 7, 7, 5 with 2 places keep three writers, placed 1, 2, 2; with 4 places the last is placed 4,
  // not 3.
  size_t kept = std::min(places, ordered.size());
  while (kept > 0 && kept < ordered.size() && ordered[kept].messages == ordered[kept - 1].messages)
    ++kept;
  ordered.resize(kept);
  for (size_t i = 0; i < ordered.size(); ++i)
    ordered[i].place = i > 0 && ordered[i].messages == ordered[i - 1].messages
                           ? ordered[i - 1].place
                           : int(std::min<size_t>(i + 1, INT32_MAX));
  return ordered;
}

}  // namespace

std::vector<Place> top_places(const SumsByWriter& sums, size_t places) {
  std::vector<Place> all;
  all.reserve(sums.size());
  for (const auto& [writer, messages] : sums) all.push_back({writer, messages});
  // Equal counts are ordered by writer, so tied names come out in the same order on each run.
  std::sort(all.begin(), all.end(), [](const Place& a, const Place& b) {
    return a.messages != b.messages ? a.messages > b.messages : a.writer < b.writer;
  });
  return placed(std::move(all), places);
}

// The table must already be in falling order of total, since the loop stops at the first total
// below the last place's. `places` must be at least 1, because top.back() is read as soon as that
// many are held.
std::vector<Place> top_places(const WriterTable& writers, size_t places) {
  std::vector<Place> top;
  for (int i = 0; i < writers.used(); ++i) {
    if (writers[i].total <= 0) continue;
    if (top.size() >= places && writers[i].total != top.back().messages) break;
    top.push_back({writers[i].name, writers[i].total});
  }
  return placed(std::move(top), places);
}

std::string period_bulletin_text(const char* system_name, const std::string& label,
                                 const std::vector<Place>& places) {
  std::string text = bulletin_head(system_name);
  text += "            [lightcyan]" + label + "\n\r";
  if (places.empty()) text += "            [gray]No messages in this period.\n\r";
  const auto messages = [](int32_t n) {
    return std::to_string(n) + (n == 1 ? " message" : " messages");
  };
  // Ties can make the list longer than the places asked for, so the lines printed have their own
  // limit.
  for (size_t i = 0; i < places.size() && i < kBulletinPlaces; ++i) {
    char number[16];
    std::snprintf(number, sizeof number, "%2d", places[i].place);
    text += "            [green]" + std::string(number) + ".  [gray]" +
            mecca_literal(places[i].writer.c_str()) + " (" + messages(places[i].messages) + ")\n\r";
  }
  // The last place's count is given for all the writers left out, which holds while
  // kBulletinPlaces is no smaller than the places asked for: those beyond are then tied with the
  // last.
  if (places.size() > kBulletinPlaces)
    text += "            [gray]and " + std::to_string(places.size() - kBulletinPlaces) +
            " more with " + messages(places.back().messages) + "\n\r";
  return text + bulletin_foot();
}

void create_period_bulletins(Disk& disk, const Settings& settings, const WriterTable& writers,
                             const std::vector<PeriodSums>& sums, Day today) {
  for (const TopList& top_list : settings.top_lists) {
    const size_t places = size_t(top_list.places);
    // `today` must be the day given to periods_to_sum, because the sums are looked up by their
    // exact days; with another day the lookup could miss and the list come out empty.
    const std::vector<Place> top =
        top_list.period.kind == PeriodKind::kAll
            ? top_places(writers, places)
            : top_places(sums_for(sums, top_list.period, today).by_writer, places);
    const std::string text =
        period_bulletin_text(settings.system_name, period_label(top_list.period, today), top);
    if (DiskError e = disk.stage(top_list.path.c_str(), text))
      disk_failed(e, top_list.path.c_str());
  }
}

void show_top_list(Disk& disk, const Settings& settings, Period period, size_t places, Day today,
                   int wait_seconds) {
  const std::string data_path = data_file_path(settings);
  bool half_done = false;
  // The directory is taken before anything is read, and the half-done test follows at once, so no
  // list is made from files of which only some were put in place.
  take_data_directory(disk, data_path.c_str(), settings.data_directory, wait_seconds, true,
                      &half_done);
  if (half_done)
    penscore_end(kCantRead, data_path.c_str(),
                 "a run was stopped while putting its files in place; run penscore first");
  std::vector<Place> top;
  if (period.kind == PeriodKind::kAll) {
    WriterTable writers;
    load_data_file(disk, data_path, writers);
    top = top_places(writers, places);
  } else {
    const DayRange days = period_days(period, today);
    std::vector<PeriodSums> sums{{days.first, days.last, {}}};
    // The DayCounts is new and holds no messages, so the sums come from the store alone.
    update_day_store(disk, day_store_path(settings), DayCounts(today), sums, false);
    top = top_places(sums[0].by_writer, places);
  }
  std::string out;
  // Place, count and name are parted by tabs, the name last, so blanks in a name do not disturb
  // the first two fields. Every tied writer is listed here, without the bulletin's limit.
  for (size_t i = 0; i < top.size(); ++i)
    out += std::to_string(top[i].place) + '\t' + std::to_string(top[i].messages) + '\t' +
           top[i].writer + '\n';
  std::fwrite(out.data(), 1, out.size(), stdout);
}

void list_bulletins(const Settings& settings) {
  for (const TopList& top_list : settings.top_lists)
    std::printf("%s\n", posix_path(top_list.path.c_str()).c_str());
}
