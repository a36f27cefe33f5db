/*
 * Checks the date and time conversions against fixed values, most of them at the edges: the
 * two-digit year limits, noon and midnight, leap days, and both ends of the 16-bit day range.
 * Apart from the test of empty texts, which has to race the system clock, the results do not
 * depend on when the tests run.
 */
#include "bbsfiles/date_utils.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/clock.h"

namespace {

// Builds the stamp without PackDate, so that PackDate can be checked against it too.
uint16_t Packed(int year, int month, int day) {
  return static_cast<uint16_t>((year - 1980) * 512 + month * 32 + day);
}

TEST(DateUtils, PackedStampsToText) {
  EXPECT_EQ(DosDateText(Packed(2005, 1, 15)), "01-15-2005");
  EXPECT_EQ(DosDateText(Packed(1999, 12, 31)), "12-31-1999");
  EXPECT_EQ(DosTimeText(13 * 2048 + 5 * 32), "01:05p");
  EXPECT_EQ(DosTimeText(0), "12:00a");
  // The 7 sits in the seconds bits, which the text leaves out.
  EXPECT_EQ(DosTimeText(12 * 2048 + 30 * 32 + 7), "12:30p");
  EXPECT_EQ(PackDate("01-15-2005"), Packed(2005, 1, 15));
  // Seconds are stored halved: 7 / 2 = 3.
  EXPECT_EQ(PackTime("13:05:07"), 13 * 2048 + 5 * 32 + 3);
}

TEST(DateUtils, ParseDateAndTwoDigitYears) {
  struct Case {
    const char* text;
    int month, day, year;
  };
  // 79 is the last year taken as 20xx and 80 the first taken as 19xx; 100 is no longer widened.
  // "3/15-80" mixes both separators.
  const Case cases[] = {
      {"7/4/76", 7, 4, 2076},   {"12-25-95", 12, 25, 1995}, {"1-1-1850", 1, 1, 1850},
      {"02-29-2000", 2, 29, 2000}, {"3/15-80", 3, 15, 1980},  {"6-1-79", 6, 1, 2079},
      {"10-5-100", 10, 5, 100},
  };
  for (const Case& c : cases) {
    // Starting at -1 shows that each output is set by the call.
    int m = -1, d = -1, y = -1;
    ParseDate(c.text, m, d, y);
    EXPECT_EQ(m, c.month) << c.text;
    EXPECT_EQ(d, c.day) << c.text;
    EXPECT_EQ(y, c.year) << c.text;
  }
}

TEST(DateUtils, ParseTimeWithAmPm) {
  struct Case {
    const char* text;
    int hour, minute, second;
  };
  // The letter may be of either case and stand with or without the m. "7" has no colon, so minute
  // and second must come back 0.
  const Case cases[] = {
      {"1:30pm", 13, 30, 0}, {"12:15a", 0, 15, 0}, {"12:15p", 12, 15, 0}, {"23:59:58", 23, 59, 58},
      {"7", 7, 0, 0},        {"9:05:30P", 21, 5, 30}, {"12:00:00", 12, 0, 0},
  };
  for (const Case& c : cases) {
    int h = -1, m = -1, s = -1;
    ParseTime(c.text, h, m, s);
    EXPECT_EQ(h, c.hour) << c.text;
    EXPECT_EQ(m, c.minute) << c.text;
    EXPECT_EQ(s, c.second) << c.text;
  }
}

TEST(DateUtils, EmptyTextsMeanTodayAndNow) {
  // Each call reads the clock for itself, so the values can be compared only when no second turned
  // between them.
  int m, d, y, h, mi, s;
  std::string day;
  LocalTime before, after;
  do {  // read again if a second turned meanwhile
    before = SystemClock().Now();
    ParseDate("", m, d, y);
    ParseTime("", h, mi, s);
    day = DayName("");
    after = SystemClock().Now();
  } while (before.second != after.second || before.minute != after.minute ||
           before.day != after.day);
  EXPECT_EQ(FormatDate(m, d, y), FormatDate(after.month, after.day, after.year));
  EXPECT_EQ(FormatTime24(h, mi, s), FormatTime24(after.hour, after.minute, after.second));
  EXPECT_EQ(day, DayName(FormatDate(after.month, after.day, after.year)));
}

TEST(DateUtils, SerialDaysAndTheirInverse) {
  EXPECT_EQ(DateToDays("01-01-1900"), 1);
  EXPECT_EQ(DateToDays("01-01-2000"), 36525);
  EXPECT_EQ(DateToDays("06-05-2079"), 65535);
  EXPECT_EQ(DateToDays("06-06-2079"), 0);  // 16 bits wrap
  // Years before 1900 give 0 without being counted.
  EXPECT_EQ(DateToDays("12-31-1899"), 0);
  EXPECT_EQ(DaysToDate(36525), "01-01-2000");
  EXPECT_EQ(DaysToDate(0), "12-31-1899");
  EXPECT_EQ(DaysToDate(65535), "06-05-2079");
  // The counter is 32 bits wide because a 16-bit one could never pass 65535 and end the loop.
  // Steps of 97 try 676 days spread over the range.
  for (uint32_t n = 1; n <= 65535; n += 97) {
    ASSERT_EQ(DateToDays(DaysToDate(static_cast<uint16_t>(n))), n) << DaysToDate(static_cast<uint16_t>(n));
  }
  EXPECT_EQ(DateAdd("02-28-2000", 1), "02-29-2000");
  // 1900 is no leap year, so day 60 less one is February 28.
  EXPECT_EQ(DateAdd("03-01-1900", -1), "02-28-1900");
  EXPECT_EQ(DateDiff("01-01-2000", "12-25-1999"), 7);
  EXPECT_EQ(DateDiff("12-25-1999", "01-01-2000"), -7);
}

TEST(DateUtils, ValidityLeapYearsAndMonths) {
  EXPECT_TRUE(IsValidDate("02-29-2000"));
  EXPECT_FALSE(IsValidDate("02-29-1900"));
  EXPECT_TRUE(IsValidDate("02-29-2024"));
  EXPECT_FALSE(IsValidDate("13-01-2000"));
  EXPECT_FALSE(IsValidDate("04-31-2000"));
  EXPECT_FALSE(IsValidDate("01-00-2000"));
  EXPECT_FALSE(IsValidDate("01-01-1899"));
  EXPECT_FALSE(IsValidDate(""));
  EXPECT_EQ(IsLeapYear(2000), 1);
  EXPECT_EQ(IsLeapYear(1900), 0);
  EXPECT_EQ(DaysInMonth(2), 28);
  EXPECT_EQ(DaysInMonth(0), 0);
  EXPECT_EQ(DaysInMonth(13), 0);
  // 31 + 29 + 1 in a leap year, one less in 1999.
  EXPECT_EQ(DayOfYear("03-01-2000"), 61);
  EXPECT_EQ(DayOfYear("03-01-1999"), 60);
  EXPECT_EQ(DayOfYear("12-31-2000"), 366);
}

TEST(DateUtils, WeekdaysAndNames) {
  EXPECT_EQ(DayOfWeek("01-01-1900"), 2);
  EXPECT_EQ(DayName("01-01-1900"), "Monday");
  // Serial day 46377 leaves 2 when divided by 7, and 2 + 1 = 3 is Tuesday.
  EXPECT_EQ(DayOfWeek("12-22-2026"), 3);
  EXPECT_EQ(DayName("01-06-1900"), "Saturday");
  EXPECT_EQ(DayName("01-07-1900"), "Sunday");
  EXPECT_EQ(MonthName(9), "September");
  EXPECT_EQ(MonthName(1), "January");
  EXPECT_EQ(MonthName(0), "");
  EXPECT_EQ(MonthName(13), "");
}

TEST(DateUtils, TimesAndFormats) {
  EXPECT_EQ(TimeDiff("23:00:00", "01:00:00"), 7200);
  // 22 hours within one day: nothing is added for midnight.
  EXPECT_EQ(TimeDiff("01:00:00", "23:00:00"), 79200);
  // Equal times are no time apart, not a full day.
  EXPECT_EQ(TimeDiff("10:00:00", "10:00:00"), 0);
  EXPECT_EQ(TimeToSeconds("01:02:03"), 3723);
  EXPECT_EQ(SecondsToTime(3723), "01:02:03");
  EXPECT_EQ(SecondsToTime(86399), "23:59:59");
  // 123 hours keep their last two digits.
  EXPECT_EQ(FormatTime24(123, 5, 9), "23:05:09");
  EXPECT_EQ(FormatTime12(0, 0), "12:00a");
  EXPECT_EQ(FormatTime12(11, 59), "11:59a");
  EXPECT_EQ(FormatTime12(12, 0), "12:00p");
  EXPECT_EQ(FormatTime12(23, 1), "11:01p");
  EXPECT_EQ(FormatDate(7, 4, 76), "07-04-2076");
  EXPECT_EQ(FormatDate(7, 4, 1850), "07-04-1850");
}

}  // namespace
