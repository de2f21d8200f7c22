// Writes a synthetic board for the benchmarks: a control file and a log of
// each dialect, VISITS visits in all among WRITERS writers (200 unless
// given), with message lines, end lines, near misses and now and then a visit
// that lost its end line. With more than 200 writers, each of the first
// WRITERS visits is a new writer with at least one message. With RECORDS, it
// also writes stats/Records.Dat: a Penscore.Dat of that many earlier writers.
// With DISTINCT, the same visits are made by only the last DISTINCT of the
// WRITERS writers in turn: logs of the same shape and about the same size,
// with few writers.
//
// Each log's lines carry one date unless BOARD_DAYS=N is in the environment:
// then the visits are dated over the N days that end today (local time), the
// first visit on the first of them and each later visit on the same day or
// after. A run takes a day and month up to one day ahead of its date for
// this year, so with N at most 364 a run today dates every line in the year
// before it.
//
//   [BOARD_DAYS=N] generate_board VISITS DIR [WRITERS [RECORDS [DISTINCT]]]
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <string>
#include <vector>

namespace {

const char* const kFirst[] = {"John", "Jane", "Ann", "Bob", "Cy",   "Dave", "Eve",
                              "Fay",  "Gus",  "Hal", "Ivy", "Jo",   "Kay",  "Lou",
                              "Max",  "Ned",  "Oli", "Pat", "Quin", "Rose"};
const char* const kLast[] = {"Doe",   "Roe",   "Lee",      "Smith", "O'Neil",
                             "Young", "Brown", "Mc.Grath", "Hill",  "Stone-Ward"};

std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return s;
}

// Writer `i`: the first 200 are the 20 first names with the 10 surnames; past
// them a first name gets a hyphen and a tail of small letters (the hyphen
// keeps "Jo" and a tail from spelling "John" and another).
std::string writer_name(long i) {
  std::string first = kFirst[i % 20];
  if (i >= 200) first += '-';
  for (long tail = i / 200; tail > 0; tail = (tail - 1) / 26) first += char('a' + (tail - 1) % 26);
  return first + " " + kLast[(i / 20) % 10];
}

// The dates of the `days` days that end today, oldest first, as a log line
// writes them: "06 Dec". Noon keeps a daylight saving change from moving the
// day mktime settles on.
std::vector<std::string> days_to_today(long days) {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const time_t now = std::time(nullptr);
  struct tm today {};
  localtime_r(&now, &today);
  std::vector<std::string> dates;
  for (long back = days - 1; back >= 0; --back) {
    struct tm day = today;
    day.tm_mday -= int(back);
    day.tm_hour = 12;
    day.tm_min = day.tm_sec = 0;
    day.tm_isdst = -1;
    std::mktime(&day);
    char text[16];
    std::snprintf(text, sizeof text, "%02d %s", day.tm_mday, kMonths[day.tm_mon]);
    dates.push_back(text);
  }
  return dates;
}

struct Log {
  FILE* f;
  void line(const std::string& s) {
    std::fputs(s.c_str(), f);
    std::fputs("\r\n", f);
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 6) {
    std::fprintf(
        stderr, "usage: [BOARD_DAYS=N] generate_board VISITS DIR [WRITERS [RECORDS [DISTINCT]]]\n");
    return 2;
  }
  const long visits = std::atol(argv[1]);
  const std::string dir = argv[2];
  const long writers = argc > 3 ? std::atol(argv[3]) : 200;
  const long records = argc > 4 ? std::atol(argv[4]) : 0;
  const long distinct = argc > 5 ? std::atol(argv[5]) : writers;
  if (writers < 1 || distinct < 1 || distinct > writers) return 2;
  // The name of writer `i`, or of one of the last `distinct` in its place.
  auto visitor = [&](long i) {
    return writer_name(distinct == writers ? i : writers - distinct + i % distinct);
  };
  std::mt19937 random(12345);
  auto chance = [&](int percent) { return int(random() % 100) < percent; };

  FILE* ctl = std::fopen((dir + "/Penscore.Ctl").c_str(), "w");
  if (!ctl) return 1;
  std::fputs(
      "Sysop Bench Mark\nSystem Benchmark BBS\nPenscores stats\nMaxLog Max.Log\n"
      "BwLog BlueWave.Log\nSxLog SXpress.Log\nMeccaFile TopTen.Mec\nExclude Dave Doe\n",
      ctl);
  std::fclose(ctl);

  Log max{std::fopen((dir + "/Max.Log").c_str(), "w")};
  Log bw{std::fopen((dir + "/BlueWave.Log").c_str(), "w")};
  Log sx{std::fopen((dir + "/SXpress.Log").c_str(), "w")};
  if (!max.f || !bw.f || !sx.f) return 1;

  if (records > 0) {
    FILE* dat = std::fopen((dir + "/stats/Records.Dat").c_str(), "w");
    if (!dat) return 1;
    std::fputs("----Penscores v.020a (beta) Begin----\r\n", dat);
    for (long r = 0; r < records; ++r)
      std::fprintf(dat, "Past%s %ld\r\n", writer_name(r).c_str(), records - r);
    std::fputs("-----Penscores v.020a (beta) End-----", dat);
    std::fclose(dat);
  }

  const char* const board_days = std::getenv("BOARD_DAYS");
  const std::vector<std::string> dates =
      board_days ? days_to_today(std::atol(board_days)) : std::vector<std::string>{};
  if (board_days && dates.empty()) return 2;

  for (long v = 0; v < visits; ++v) {
    const bool new_writer = writers > 200 && v < writers;
    const std::string name = visitor(new_writer ? v : long(random() % unsigned(writers)));
    const std::string first = name.substr(0, name.find(' ')),
                      last = name.substr(name.find(' ') + 1);
    const int messages = new_writer ? 1 + int(random() % 3) : int(random() % 4);
    const bool ends = new_writer || !chance(2);
    // The visit's day; without BOARD_DAYS each log keeps a date of its own.
    const std::string* day =
        dates.empty() ? nullptr : &dates[size_t(v * long(dates.size()) / visits)];
    switch (random() % 4) {
      case 0:
      case 1: {  // half the visits are on the Max log
        const std::string date = day ? *day : "16 Dec";
        if (chance(10))
          max.line("+ " + date + " 21:04:11 MAX  " + first + " " + last + " calling (U#12)");
        max.line("+ " + date + " 21:04:11 MAX  " + first + " " + last + " calling (U#=7)");
        for (int m = 0; m < messages; ++m)
          max.line("  " + date +
                   (m % 2 ? " 21:05:30 MAX  MsgFr Bob Roe, netmail"
                          : " 21:05:00 MAX  Msg to All, area 1"));
        max.line("  " + date + " 21:06:00 MAX  Read 12 messages in area 3");
        if (ends) max.line(": " + date + " 21:10:00 MAX  End, " + first);
        break;
      }
      case 2: {
        const std::string date = day ? *day : "17 Jan";
        bw.line("= " + date + " 22:00:00 BWAX " + first + " " + last + " entered BlueWave");
        for (int m = 0; m < messages; ++m)
          bw.line("  " + date + " 22:01:00 BWAX NEW message to All");
        if (ends)
          bw.line("  " + date + " 22:02:00 BWAX " + first + " " + last + " leaving BlueWave");
        break;
      }
      default: {
        const std::string date = day ? *day : "18 Feb";
        sx.line("+ " + date + " 23:00:00 SXPRESS ON " + upper(first) + " " + upper(last) +
                " @ node 1");
        for (int m = 0; m < messages; ++m) sx.line("  " + date + " 23:01:00 SXP  NEW MSG to ALL");
        if (ends) sx.line("  " + date + " 23:03:00 SXP  END of session");
      }
    }
  }
  for (FILE* f : {max.f, bw.f, sx.f}) std::fclose(f);
  return 0;
}
