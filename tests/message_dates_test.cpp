/*
 * Checks how a log line that carries only a day and a month gets its year, and how period names
 * turn into ranges of days and labels. Expected dates are built with day_number, and most
 * comparisons go through date_text so that a failure shows calendar dates. The tables pin down
 * message_date case by case; MessageDater is then held to message_date's answers over a whole grid
 * of lines. Since the tables lean on date_text, it has a test of its own, against parse_date_text
 * and one literal date.
 */
#include "message_dates.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

Day date(int year, int month, int day) {
  return day_number(year, month, day);
}

// A message line of the Max log with `day_and_month` at offsets 2 to 7.
std::string line_on(const std::string& day_and_month) {
  return "  " + day_and_month + " 23:59:10 MAX  Msg written to area 1\n";
}

TEST(MessageDate, YearFromTheRunsDateAndTheFilesDate) {
  struct Case {
    const char* what;
    const char* on_line;
    Day today;
    Day expected;
    // Rows with four initializers leave this at kNoDay, so for them the run's date alone decides
    // the year.
    Day written = kNoDay;  // the log file's date
  };
  // The rows expect the latest year in which the day exists and lies at most one day after the
  // run's date. On 17 Dec 2026, "18 Dec" is still 2026, but "19 Dec" falls back to 2025. A file
  // dated later than the run moves that limit: with the run on 18 Nov and the file on 20 Nov, "20
  // Nov" stays in 2026. Text that gives no date yields the run's date, even when the file's is
  // later.
  const Case cases[] = {
      {"this year's day", "16 Dec", date(2026, 12, 17), date(2026, 12, 16)},
      {"a blank for the tens", " 6 Dec", date(2026, 12, 17), date(2026, 12, 6)},
      {"a December line read in January", "30 Dec", date(2027, 1, 2), date(2026, 12, 30)},
      {"one day ahead: clock skew, this year", "18 Dec", date(2026, 12, 17), date(2026, 12, 18)},
      {"two days ahead: last year", "19 Dec", date(2026, 12, 17), date(2025, 12, 19)},
      // A node whose clock runs a few minutes ahead, read before midnight.
      {"31 Dec and 01 Jan: next year's 1 January", "01 Jan", date(2026, 12, 31), date(2027, 1, 1)},
      {"31 Dec and 02 Jan: two days ahead, this year's", "02 Jan", date(2026, 12, 31),
       date(2026, 1, 2)},
      {"1 Jan and 02 Jan: one day ahead", "02 Jan", date(2027, 1, 1), date(2027, 1, 2)},
      {"29 Feb in a leap year", "29 Feb", date(2028, 3, 5), date(2028, 2, 29)},
      {"29 Feb read in a year after a leap year", "29 Feb", date(2029, 3, 1), date(2028, 2, 29)},
      {"29 Feb a day ahead in a common year: the leap year before", "29 Feb", date(2027, 2, 28),
       date(2024, 2, 29)},
      {"29 Feb ahead of a leap year's 27 Feb: the leap year before", "29 Feb", date(2028, 2, 27),
       date(2024, 2, 29)},
      {"31 Apr exists in no year: the run's date", "31 Apr", date(2026, 12, 17),
       date(2026, 12, 17)},
      {"30 Feb: the run's date", "30 Feb", date(2026, 12, 17), date(2026, 12, 17)},
      {"00 Dec: the run's date", "00 Dec", date(2026, 12, 17), date(2026, 12, 17)},
      {"a month in the wrong case: the run's date", "16 DEC", date(2026, 12, 17),
       date(2026, 12, 17)},
      {"no blank before the month: the run's date", "16-Dec", date(2026, 12, 17),
       date(2026, 12, 17)},
      {"garbage: the run's date", "xx yyy", date(2026, 12, 17), date(2026, 12, 17)},
      {"garbage in a file of a later date: the run's date", "xx yyy", date(2026, 11, 18),
       date(2026, 11, 18), date(2026, 11, 20)},
      // The clock set back three days: the lines were written under the
      // earlier clock, and so was the file.
      {"a clock set back", "20 Nov", date(2026, 11, 18), date(2026, 11, 20), date(2026, 11, 20)},
      {"a clock set back across the year's end", "02 Jan", date(2026, 12, 31), date(2027, 1, 2),
       date(2027, 1, 2)},
      {"an older file: the run's date counts", "19 Dec", date(2026, 12, 17), date(2025, 12, 19),
       date(2026, 12, 1)},
      {"a line of eleven months ago", "20 Feb", date(2027, 1, 5), date(2026, 2, 20),
       date(2027, 1, 5)},
      {"29 Feb of a file written on 29 Feb, read on 1 Mar", "29 Feb", date(2027, 3, 1),
       date(2024, 2, 29), date(2027, 3, 1)},
      {"29 Feb, a clock set back from 1 Mar 2028", "29 Feb", date(2028, 2, 27), date(2028, 2, 29),
       date(2028, 3, 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string line = line_on(c.on_line);
    EXPECT_EQ(date_text(message_date(line.data(), int(line.size()), c.today, c.written)),
              date_text(c.expected));
  }
  // A line cut off before the month.
  EXPECT_EQ(message_date("+ 16 De", 7, date(2026, 12, 17)), date(2026, 12, 17));
}

TEST(MessageDate, TheDaterAgreesWithTheRuleOnEveryDayOfTheYear) {
  static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // Days where the one day of slack matters: it reaches into the next year, to 1 March in a common
  // year and to 29 February in a leap year. The fourth is a plain day in midsummer.
  for (Day today : {date(2026, 12, 31), date(2027, 2, 28), date(2028, 2, 28), date(2028, 7, 4)}) {
    // One dater serves all six file dates, so anything it kept from an earlier file would show up
    // as a mismatch with message_date, which is given both dates on each call.
    MessageDater dater(today);
    // Files of no date, of today, of days before and after it, and back.
    for (Day written : {kNoDay, today, today - 40, today + 3, kNoDay, today + 60}) {
      SCOPED_TRACE(written);
      // Has to come before the date_of calls, which take no file date themselves.
      dater.dating_a_file_of(written);
      // Days 0 and 32 exist in no month, and 30 and 31 not in every one, so the fallback is
      // compared as well. The two formats differ only below 10: " 6" and "06".
      for (int month = 0; month < 12; ++month)
        for (int day = 0; day <= 32; ++day)
          for (const char* format : {"  %2d %s x", "  %02d %s x"}) {
            char line[16];
            std::snprintf(line, sizeof line, format, day, months[month]);
            // Either format yields exactly 10 characters, the length passed here. The assertion
            // ends the test at the first mismatch instead of reporting thousands.
            ASSERT_EQ(dater.date_of(line, 10), message_date(line, 10, today, written)) << line;
          }
      // Two characters end before the day's offset, so the run's date is expected, even for a file
      // dated 60 days later.
      EXPECT_EQ(dater.date_of("xx", 2), today);
    }
  }
}

TEST(MessageDate, DateTextRoundTripsAndRefusesWhatIsNoDate) {
  // The span takes in two year ends, the leap day of 2000 and the end of February in a common
  // year.
  for (Day d = date(1999, 12, 25); d < date(2001, 3, 5); ++d) {
    Day back = 0;
    ASSERT_TRUE(parse_date_text(date_text(d), back)) << date_text(d);
    EXPECT_EQ(back, d);
  }
  // A round trip would also pass with a wrong format that both functions shared; this fixes the
  // format itself.
  EXPECT_EQ(date_text(date(2026, 12, 16)), "2026-12-16");
  Day ignored;
  // Each text breaks one rule: a day or month out of range, a missing digit, a wrong separator, a
  // trailing blank, a letter, or nothing there at all.
  for (const char* bad : {"2026-02-29", "2026-13-01", "2026-00-10", "2026-1-01", "2026/12/16",
                          "2026-12-16 ", "20a6-12-16", "2026-04-31", ""})
    EXPECT_FALSE(parse_date_text(bad, ignored)) << bad;
  EXPECT_TRUE(parse_date_text("2028-02-29", ignored));
}

TEST(Periods, NamesInAnyCaseAndTheirLimits) {
  struct Case {
    const char* text;
    bool good;
    PeriodKind kind;
    int days;
  };
  // Counts from 1 to 3660 are accepted. "00030days" is refused although its value is 30, so
  // comparing the number alone would not be enough.
  const Case cases[] = {
      {"month", true, PeriodKind::kMonth, 0},
      {"MONTH", true, PeriodKind::kMonth, 0},
      {"LastMonth", true, PeriodKind::kLastMonth, 0},
      {"year", true, PeriodKind::kYear, 0},
      {"lastyear", true, PeriodKind::kLastYear, 0},
      {"All", true, PeriodKind::kAll, 0},
      {"1days", true, PeriodKind::kDays, 1},
      {"30DAYS", true, PeriodKind::kDays, 30},
      {"3660days", true, PeriodKind::kDays, 3660},
      {"3661days", false, {}, 0},
      {"0days", false, {}, 0},
      {"days", false, {}, 0},
      {"-5days", false, {}, 0},
      {"30 days", false, {}, 0},
      {"weekly", false, {}, 0},
      {"", false, {}, 0},
      {"month ", false, {}, 0},
      {"00030days", false, {}, 0},
  };
  for (const Case& c : cases) {
    Period p;
    ASSERT_EQ(parse_period(c.text, p), c.good) << c.text;
    // A refused text has only its return value checked; the kind and days in its row are fillers.
    if (!c.good) continue;
    EXPECT_EQ(p.kind, c.kind) << c.text;
    EXPECT_EQ(p.days, c.days) << c.text;
  }
}

TEST(Periods, BoundariesAndLabels) {
  struct Case {
    const char* period;
    Day today;
    Day first, last;
    const char* label;
  };
  // A period still running ends the day after the run's date, leaving room for lines dated one day
  // ahead, even past the month: on 31 January, "month" ends on 1 February. A finished period ends
  // on its own last day. "30days" on 17 December starts on 18 November: 13 days of November and 17
  // of December, today included.
  const Case cases[] = {
      {"month", date(2026, 12, 17), date(2026, 12, 1), date(2026, 12, 18), "December 2026"},
      {"month", date(2027, 1, 1), date(2027, 1, 1), date(2027, 1, 2), "January 2027"},
      {"month", date(2027, 1, 31), date(2027, 1, 1), date(2027, 2, 1), "January 2027"},
      {"lastmonth", date(2027, 1, 1), date(2026, 12, 1), date(2026, 12, 31), "December 2026"},
      {"lastmonth", date(2028, 3, 31), date(2028, 2, 1), date(2028, 2, 29), "February 2028"},
      {"year", date(2026, 12, 31), date(2026, 1, 1), date(2027, 1, 1), "2026"},
      {"lastyear", date(2027, 1, 1), date(2026, 1, 1), date(2026, 12, 31), "2026"},
      {"1days", date(2026, 12, 17), date(2026, 12, 17), date(2026, 12, 18), "Today"},
      {"30days", date(2026, 12, 17), date(2026, 11, 18), date(2026, 12, 18), "The last 30 days"},
      {"365days", date(2027, 3, 1), date(2026, 3, 2), date(2027, 3, 2), "The last 365 days"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.period) + " on " + date_text(c.today));
    Period p;
    // Stops here on failure, as the checks below would otherwise work on a period that was not
    // parsed.
    ASSERT_TRUE(parse_period(c.period, p));
    const DayRange range = period_days(p, c.today);
    EXPECT_EQ(date_text(range.first), date_text(c.first));
    EXPECT_EQ(date_text(range.last), date_text(c.last));
    EXPECT_EQ(period_label(p, c.today), c.label);
  }
  Period all;
  ASSERT_TRUE(parse_period("all", all));
  EXPECT_EQ(period_label(all, date(2026, 12, 17)), "All time");
}

}  // namespace
