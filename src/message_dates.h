// The date of each counted message: read from its own log line, its year
// inferred from the run's date and the log file's, since a log line gives
// only day and month.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

// A calendar day as the number of days since 1 January 1970, so that days
// can be counted back and compared.
using Day = int32_t;
// No date known.
inline constexpr Day kNoDay = INT32_MIN;

struct CalendarDate {
  int year;
  int month;  // 1 to 12
  int day;    // 1 to 31
};

Day day_number(int year, int month, int day);
CalendarDate calendar_date(Day day);
bool is_leap_year(int year);
int days_in_month(int year, int month);
// The first day of the month of `day`, and of its year.
Day first_of_month(Day day);
Day first_of_year(Day day);

// The run's date: the system clock in local time (TZ is honoured).
Day run_date();
// The local date of a moment `seconds` after 1970 began (a file's time).
Day local_day(int64_t seconds);

// The day and month at offsets 2 to 7 of a log line ("16 Dec", " 6 Dec"):
// false when they are not there in that form.
bool read_day_and_month(const char* line, int len, int& day, int& month);
// The date of the message on `line`, read on `today` from a log whose
// last line was written on `written` (its file's date; kNoDay: unknown).
// With R the later of the two, the year is the latest of R's next, R's own
// and R's last that puts the day at most one day after R: a December line
// read in January is last year's, a line written under a clock since set
// back keeps its year, and one of a node a day ahead on 31 December is next
// year's; 29 February is the latest leap year's that does. A date that
// cannot be read, or that exists in no year (31 Apr), is today.
Day message_date(const char* line, int len, Day today, Day written = kNoDay);

// message_date for every line of a run: each day of the year worked out
// once for each file's date, since a log has many lines and few days.
class MessageDater {
 public:
  explicit MessageDater(Day today);
  Day today() const { return today_; }
  // The lines that follow are of a file written on `written` (kNoDay: unknown).
  void dating_a_file_of(Day written);
  Day date_of(const char* line, int len) {
    if (len >= 8 && date_text_of(line) == last_text_) return last_day_;
    return look_up(line, len);
  }

 private:
  Day look_up(const char* line, int len);
  Day today_;
  Day latest_;         // the later of today and the file's date
  Day dates_[12][31];  // by month and day; today where no such day exists
  // Offsets 2 to 7 of a line of eight bytes or more, in one read.
  static uint64_t date_text_of(const char* line) {
    uint64_t eight;
    std::memcpy(&eight, line, 8);
    return std::endian::native == std::endian::little ? eight >> 16 : eight & 0xFFFFFFFFFFFF;
  }
  // Lines in a row mostly share their date: the last one's text and day.
  // No line's text is all ones: its top two bytes are zero.
  uint64_t last_text_ = ~uint64_t(0);
  Day last_day_ = kNoDay;
};

// "2026-12-16", and back; false when `text` is not a real date so written.
std::string date_text(Day day);
// The ten characters of date_text into `out`.
void write_date(Day day, char* out);
bool parse_date_text(std::string_view text, Day& day);
// "December", for month 12.
const char* month_name(int month);

// ---- Periods ---------------------------------------------------------------------

// The span a top list covers.
enum class PeriodKind : uint8_t { kMonth, kLastMonth, kYear, kLastYear, kDays, kAll };
struct Period {
  PeriodKind kind = PeriodKind::kAll;
  int days = 0;  // for kDays: 1 to 3660
};
// "month", "lastmonth", "year", "lastyear", "<N>days" or "all", in any case.
bool parse_period(std::string_view text, Period& period);
// The first and last day of a period on `today`. This month, this year and
// the last N days run to the day after today, so that a line dated ahead by
// a skewed clock still counts. Not for kAll.
struct DayRange {
  Day first;
  Day last;
};
DayRange period_days(Period period, Day today);
// The period as its bulletin names it: "January 2027", "2026", "Today",
// "The last 30 days", "All time".
std::string period_label(Period period, Day today);
