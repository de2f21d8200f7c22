// The calendar of day numbers, the local day, and a log line's day and
// month given their year.
#include "message_dates.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <utility>

namespace {

// Index is month - 1. A log line's month is compared with these byte for byte, so "DEC" or "dec"
// is not recognised, and the table builder prints its sample lines from the same texts.
constexpr const char* kMonthAbbreviations[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr const char* kMonthNames[] = {"January",   "February", "March",    "April",
                                       "May",       "June",     "July",     "August",
                                       "September", "October",  "November", "December"};

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

bool is_leap_year(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// `month` must be 1 to 12, as it indexes the table unchecked; callers with outside input test it
// first.
int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}

// Howard Hinnant's days_from_civil and civil_from_days.
Day day_number(int year, int month, int day) {
  // Years are counted from March, so that 29 February is the last day of its year and shifts no
  // month after it.
  const int y = month <= 2 ? year - 1 : year;
  // Division rounds toward zero, so a negative year is first moved down by 399 to get the floor:
  // year -1 falls in era -1, not 0.
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int year_of_era = y - era * 400;
  // (153 * m + 2) / 5 is the number of days before month m counted from March as 0: April gives
  // 155 / 5 = 31, May 308 / 5 = 61.
  const int day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const int day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  // An era of 400 years has 146097 days, and 719468 moves day 0 from 1 March of year 0 to 1
  // January 1970. For that date: era 4, year_of_era 369, day_of_year 306, so 584388 + 135080 -
  // 719468 = 0.
  return era * 146097 + day_of_era - 719468;
}

CalendarDate calendar_date(Day days) {
  const int z = days + 719468;
  const int era = (z >= 0 ? z : z - 146096) / 146097;
  const int day_of_era = z - era * 146097;
  // The leap days passed so far are taken out first, so that dividing by 365 gives the year even
  // on the last day of a leap year.
  const int year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const int day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  // The inverse of the month formula in day_number: day_of_year 31 gives 157 / 153 = 1, April, and
  // 30 gives 152 / 153 = 0, still March.
  const int mp = (5 * day_of_year + 2) / 153;
  const int day = day_of_year - (153 * mp + 2) / 5 + 1;
  const int month = mp < 10 ? mp + 3 : mp - 9;
  // January and February belong to the March-based year before, so they get their calendar year
  // back here.
  return {year_of_era + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

Day first_of_month(Day day) {
  const CalendarDate d = calendar_date(day);
  return day_number(d.year, d.month, 1);
}

Day first_of_year(Day day) {
  return day_number(calendar_date(day).year, 1, 1);
}

Day local_day(int64_t seconds) {
  const time_t moment = time_t(seconds);
  struct tm local {};
  localtime_r(&moment, &local);
  return day_number(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

Day run_date() {
  return local_day(time(nullptr));
}

// Only the form is tested: a day of 0 or 99 passes, so callers check the range. `day` is already
// set when the month turns out to be unknown, so neither value counts after false.
bool read_day_and_month(const char* line, int len, int& day, int& month) {
  if (len < 8 || line[4] != ' ' || !is_digit(line[3])) return false;
  if (line[2] != ' ' && !is_digit(line[2])) return false;
  // A blank tens place counts as 0, so " 6 Dec" and "06 Dec" both give 6.
  day = (line[2] == ' ' ? 0 : line[2] - '0') * 10 + (line[3] - '0');
  for (int m = 0; m < 12; ++m) {
    const char* name = kMonthAbbreviations[m];
    if (line[5] == name[0] && line[6] == name[1] && line[7] == name[2]) {
      month = m + 1;
      return true;
    }
  }
  return false;
}

// The year is found by trying candidates downward from the year after `latest`. On 2 January 2027,
// "31 Dec" is too late in 2028 and in 2027, so it becomes 31 December 2026.
Day message_date(const char* line, int len, Day today, Day written) {
  int day = 0, month = 0;
  if (!read_day_and_month(line, len, day, month) || day < 1 ||
      day > (month == 2 ? 29 : days_in_month(2001, month)))
    return today;
  const Day latest = written == kNoDay ? today : std::max(today, written);
  // Next year, this year, last year: the first that is not too far ahead.
  // Only 29 February goes further back, to a leap year.
  for (int year = calendar_date(latest).year + 1;; --year) {
    // This must come before day_number, which would quietly turn 29 February of a common year into
    // 1 March.
    if (month == 2 && day == 29 && !is_leap_year(year)) continue;
    const Day date = day_number(year, month, day);
    // The loop ends here at the latest in the year before `latest`, as every date of that year is
    // earlier; 29 February may need some years more.
    if (date <= latest + 1) return date;
  }
}

// latest_ starts as kNoDay so that the call below sees a change and fills dates_; date_of has no
// table to read before that.
MessageDater::MessageDater(Day today) : today_(today), latest_(kNoDay) {
  dating_a_file_of(kNoDay);
}

void MessageDater::dating_a_file_of(Day written) {
  const Day latest = written == kNoDay ? today_ : std::max(today_, written);
  // The table depends on nothing but today_ and `latest`, so files dated today or earlier share
  // one table and skip the 372 conversions.
  if (latest == latest_) return;
  latest_ = latest;
  // The remembered day came from the old table. Without this reset, a first line with the same
  // text as the previous file's last would keep that file's year.
  last_text_ = ~uint64_t(0);
  for (int month = 0; month < 12; ++month)
    for (int day = 0; day < 31; ++day) {
      char line[16];
      // Two blanks fill offsets 0 and 1, which puts the day and month at offsets 2 to 7 as in a
      // log line: "  05 Dec", eight characters.
      std::snprintf(line, sizeof line, "  %02d %s", day + 1, kMonthAbbreviations[month]);
      dates_[month][day] = message_date(line, 8, today_, latest);
    }
}

Day MessageDater::look_up(const char* line, int len) {
  int day = 0, month = 0;
  // The day is bounded before it indexes dates_. An unreadable line returns today and leaves the
  // remembered text alone, so the next good line can still match it.
  if (!read_day_and_month(line, len, day, month) || day < 1 || day > 31) return today_;
  last_text_ = date_text_of(line);
  // A day such as 31 Apr is in the table too, as today, and is remembered like any other.
  last_day_ = dates_[month - 1][day - 1];
  return last_day_;
}

// Writes exactly ten characters and no terminating zero, so the length must travel separately. The
// -1 entries become hyphens.
void write_date(Day day, char* out) {
  const CalendarDate d = calendar_date(day);
  const int digits[] = {d.year / 1000 % 10,
                        d.year / 100 % 10,
                        d.year / 10 % 10,
                        d.year % 10,
                        -1,
                        d.month / 10,
                        d.month % 10,
                        -1,
                        d.day / 10,
                        d.day % 10};
  for (int i = 0; i < 10; ++i) out[i] = digits[i] < 0 ? '-' : char('0' + digits[i]);
}

std::string date_text(Day day) {
  char text[10];
  write_date(day, text);
  return std::string(text, 10);
}

bool parse_date_text(std::string_view text, Day& day) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (!is_digit(text[i])) return false;
  const int year =
      (text[0] - '0') * 1000 + (text[1] - '0') * 100 + (text[2] - '0') * 10 + (text[3] - '0');
  const int month = (text[5] - '0') * 10 + (text[6] - '0');
  const int d = (text[8] - '0') * 10 + (text[9] - '0');
  // The month is tested before days_in_month uses it as an index. `day` is written only once the
  // whole date has passed.
  if (month < 1 || month > 12 || d < 1 || d > days_in_month(year, month)) return false;
  day = day_number(year, month, d);
  return true;
}

const char* month_name(int month) {
  return kMonthNames[month - 1];
}

// ---- Periods ---------------------------------------------------------------------

namespace {

// Only `text` is lowered, so `word` must be given in small letters. Just A to Z change, whatever
// the locale.
bool same_word(std::string_view text, std::string_view word) {
  if (text.size() != word.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i] >= 'A' && text[i] <= 'Z' ? char(text[i] - 'A' + 'a') : text[i];
    if (c != word[i]) return false;
  }
  return true;
}

}  // namespace

bool parse_period(std::string_view text, Period& period) {
  constexpr std::pair<std::string_view, PeriodKind> kNamed[] = {
      {"month", PeriodKind::kMonth},
      {"lastmonth", PeriodKind::kLastMonth},
      {"year", PeriodKind::kYear},
      {"lastyear", PeriodKind::kLastYear},
      {"all", PeriodKind::kAll}};
  for (const auto& [word, kind] : kNamed) {
    if (same_word(text, word)) {
      period = {kind, 0};
      return true;
    }
  }
  // Five characters at least, so that a number stands before "days"; the bare word is refused.
  if (text.size() < 5 || !same_word(text.substr(text.size() - 4), "days")) return false;
  const std::string_view digits = text.substr(0, text.size() - 4);
  // Four digits at most keep the sum far from overflow. Leading zeros count toward the four:
  // "0030days" is 30 days, "00030days" is refused.
  if (digits.size() > 4) return false;
  int days = 0;
  for (char c : digits) {
    if (!is_digit(c)) return false;
    days = days * 10 + (c - '0');
  }
  if (days < 1 || days > 3660) return false;
  period = {PeriodKind::kDays, days};
  return true;
}

DayRange period_days(Period period, Day today) {
  switch (period.kind) {
    case PeriodKind::kMonth:
      return {first_of_month(today), today + 1};
    case PeriodKind::kLastMonth: {
      const Day first_of_this = first_of_month(today);
      // The day before this month's first lies in the last month, whatever its length or year: on
      // 15 January 2027 that is 31 December 2026, and the range is 1 to 31 December.
      return {first_of_month(first_of_this - 1), first_of_this - 1};
    }
    case PeriodKind::kYear:
      return {first_of_year(today), today + 1};
    case PeriodKind::kLastYear: {
      const Day first_of_this = first_of_year(today);
      return {first_of_year(first_of_this - 1), first_of_this - 1};
    }
    case PeriodKind::kDays:
      // Today is one of the N days: 7 days on 16 December start on the 10th, and the range ends on
      // the 17th.
      return {today - (period.days - 1), today + 1};
    case PeriodKind::kAll:
      break;
  }
  return {kNoDay, kNoDay};
}

std::string period_label(Period period, Day today) {
  const CalendarDate now = calendar_date(today);
  switch (period.kind) {
    case PeriodKind::kMonth:
      return std::string(month_name(now.month)) + " " + std::to_string(now.year);
    case PeriodKind::kLastMonth: {
      const CalendarDate before = calendar_date(first_of_month(today) - 1);
      return std::string(month_name(before.month)) + " " + std::to_string(before.year);
    }
    case PeriodKind::kYear:
      return std::to_string(now.year);
    case PeriodKind::kLastYear:
      return std::to_string(now.year - 1);
    case PeriodKind::kDays:
      return period.days == 1 ? "Today" : "The last " + std::to_string(period.days) + " days";
    case PeriodKind::kAll:
      break;
  }
  return "All time";
}
