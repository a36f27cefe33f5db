/*
 * Converts between date and time texts, DOS packed stamps and 16-bit serial day numbers. Text
 * input goes through ParseDate or ParseTime, which split it into numbers without checking their
 * ranges; date sums then work on the serial number from DateToDays, and DaysToDate turns it back
 * into text. No state is kept between calls, but an empty text reads the system clock anew each
 * time.
 */
#include "bbsfiles/date_utils.h"

#include <cstdio>

#include "platform/clock.h"
#include "platform/dostext.h"

namespace {

constexpr int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
// For 01-01-1900, DateToDays counts 365 * 1899 + 474 - 18 + 4 + 1 = 693596, which less this offset
// is 1.
constexpr long kDayOffset = 693595;  // days from 01-01-0001 to 12-31-1899

// Years from 100 up pass unchanged, so FormatDate may widen a year that ParseDate has already
// widened.
int WidenYear(int year) {
  if (year < 80) return 2000 + year;
  if (year < 100) return 1900 + year;
  return year;
}

// The decimal number at the start of a text (blanks skipped, optional sign,
// a fraction rounded); 0 when no digit starts it.
int LeadingNumber(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  long long whole = 0;
  bool digits = false;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    // Further digits are skipped once nine are held, so the result fits an int even when rounded
    // up.
    if (whole < 100000000) whole = whole * 10 + (text[i] - '0');
    ++i;
    digits = true;
  }
  // The first fraction digit alone decides, before the sign is applied: "-2.5" gives -3.
  if (i + 1 < text.size() && text[i] == '.' && text[i + 1] >= '5' && text[i + 1] <= '9') ++whole;
  if (!digits && !(i < text.size() && text[i] == '.')) return 0;
  return static_cast<int>(negative ? -whole : whole);
}

int MonthLength(int month, int year) {
  if (month < 1 || month > 12) return 0;
  return kMonthDays[month - 1] + (month == 2 ? IsLeapYear(year) : 0);
}

int DaysBeforeMonth(int month, int year) {
  int days = 0;
  // A month above 12 counts the whole year; a month below 2 counts nothing.
  for (int m = 1; m < month && m <= 12; ++m) days += MonthLength(m, year);
  return days;
}

std::string Two(int value) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d", value);
  return buf;
}

// Index 0 is Sunday because serial day 0, 12-31-1899, was a Sunday.
const char* const kDayNames[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
const char* const kMonthNames[12] = {"January", "February", "March",     "April",   "May",      "June",
                                     "July",    "August",   "September", "October", "November", "December"};

}  // namespace

std::string DosDateText(uint16_t packed_date) {
  // Stamp 12847 splits into year 25, month 1 and day 15: 01-15-2005. The mask 15 drops the year
  // bits left above the month.
  return FormatDate((packed_date >> 5) & 15, packed_date & 31, 1980 + (packed_date >> 9));
}

std::string DosTimeText(uint16_t packed_time) { return FormatTime12(packed_time >> 11, (packed_time >> 5) & 63); }

uint16_t PackDate(const std::string& date_text) {
  int month, day, year;
  ParseDate(date_text, month, day, year);
  // The year has seven bits, so 1980 to 2107 survive the cut to 16 bits.
  return static_cast<uint16_t>((year - 1980) * 512 + month * 32 + day);
}

uint16_t PackTime(const std::string& time_text) {
  int hour, minute, second;
  ParseTime(time_text, hour, minute, second);
  return static_cast<uint16_t>(hour * 2048 + minute * 32 + second / 2);
}

void ParseDate(const std::string& date_text, int& month, int& day, int& year) {
  std::string text = date_text.empty() ? DateText(SystemClock().Now()) : date_text;
  size_t p1 = text.find_first_of("-/");
  size_t p2 = p1 == std::string::npos ? std::string::npos : text.find_first_of("-/", p1 + 1);
  // Without a separator p1 is npos and the whole text is read as the month; the day is then 0 and
  // the year 2000.
  month = LeadingNumber(text.substr(0, p1));
  day = p1 == std::string::npos ? 0 : LeadingNumber(text.substr(p1 + 1, p2 == std::string::npos ? p2 : p2 - p1 - 1));
  year = WidenYear(p2 == std::string::npos ? 0 : LeadingNumber(text.substr(p2 + 1)));
}

void ParseTime(const std::string& time_text, int& hour, int& minute, int& second) {
  std::string text = time_text.empty() ? TimeText(SystemClock().Now()) : time_text;
  hour = LeadingNumber(text);
  minute = 0;
  second = 0;
  size_t c1 = text.find(':');
  if (c1 != std::string::npos) {
    minute = LeadingNumber(text.substr(c1 + 1, 2));
    size_t c2 = text.find(':', c1 + 1);
    if (c2 != std::string::npos) second = LeadingNumber(text.substr(c2 + 1));
  }
  std::string tail = text.size() >= 2 ? text.substr(text.size() - 2) : text;
  bool pm = tail.find_first_of("pP") != std::string::npos;
  bool am = tail.find_first_of("aA") != std::string::npos;
  // 12p stays 12 and 12a becomes 0; an hour above 12 is kept whatever the ending.
  if (pm) {
    if (hour < 12) hour += 12;
  } else if (am && hour == 12) {
    hour = 0;
  }
}

std::string FormatDate(int month, int day, int year) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d-%02d-%04d", month, day, WidenYear(year));
  return buf;
}

std::string FormatTime12(int hour, int minute) {
  // Hour 0 gives 12 and hour 13 gives 24 % 12 + 1 = 1.
  int shown = ((hour + 11) % 12) + 1;
  return Two(shown) + ":" + Two(minute) + (hour < 12 ? "a" : "p");
}

std::string FormatTime24(int hour, int minute, int second) {
  // Two pads but does not cut, so the remainder keeps each part to two digits.
  auto last_two = [](int v) { return Two((v < 0 ? -v : v) % 100); };
  return last_two(hour) + ":" + last_two(minute) + ":" + last_two(second);
}

int16_t IsLeapYear(int year) { return ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0) ? 1 : 0; }

int16_t DaysInMonth(int month) { return (month >= 1 && month <= 12) ? static_cast<int16_t>(kMonthDays[month - 1]) : 0; }

uint16_t DateToDays(const std::string& date_text) {
  int month, day, year;
  ParseDate(date_text, month, day, year);
  if (year < 1900) return 0;
  long y = year - 1;
  // Month and day are not checked here: 02-30-2000 gives the same number as 03-01-2000.
  long days = 365 * y + y / 4 - y / 100 + y / 400 - kDayOffset + DaysBeforeMonth(month, year) + day;
  return static_cast<uint16_t>(days & 0xFFFF);
}

std::string DaysToDate(uint16_t days) {
  long t = static_cast<long>(days) + kDayOffset;
  // Dividing by 365 ignores leap days, so y can come out too high and the loop steps it back. For
  // day 36525, t = 730120, y = 2000 and r = 120 - 485 = -365; adding the 366 days of 2000 leaves r
  // = 1 and y = 1999, hence 01-01-2000.
  long y = t / 365;
  long r = (t % 365) - (y / 4 - y / 100 + y / 400);
  while (r < 1) {
    r += 365 + IsLeapYear(static_cast<int>(y));
    --y;
  }
  int year = static_cast<int>(y + 1);
  int month = 1;
  while (month < 12 && r > MonthLength(month, year)) {
    r -= MonthLength(month, year);
    ++month;
  }
  return FormatDate(month, static_cast<int>(r), year);
}

std::string DateAdd(const std::string& date_text, int days) {
  // Going below day 0 wraps: 01-01-1900 less 2 days is 65535, 06-05-2079.
  return DaysToDate(static_cast<uint16_t>((DateToDays(date_text) + days) & 0xFFFF));
}

int16_t DateDiff(const std::string& first, const std::string& second) {
  return static_cast<int16_t>(static_cast<uint16_t>(DateToDays(first) - DateToDays(second)));
}

bool IsValidDate(const std::string& date_text) {
  // Tested first, since ParseDate would read an empty text as today.
  if (date_text.empty()) return false;
  int month, day, year;
  ParseDate(date_text, month, day, year);
  if (month < 1 || month > 12 || year < 1900) return false;
  return (day >= 1 && day <= MonthLength(month, year));
}

int32_t TimeToSeconds(const std::string& time_text) {
  int hour, minute, second;
  ParseTime(time_text, hour, minute, second);
  return 3600 * hour + 60 * minute + second;
}

std::string SecondsToTime(int32_t seconds) {
  return FormatTime24(seconds / 3600, (seconds / 60) % 60, seconds % 60);
}

int32_t TimeDiff(const std::string& first, const std::string& second) {
  int32_t a = TimeToSeconds(first), b = TimeToSeconds(second);
  return b < a ? b - a + 86400 : b - a;
}

int16_t DayOfWeek(const std::string& date_text) { return static_cast<int16_t>(DateToDays(date_text) % 7 + 1); }

int16_t DayOfYear(const std::string& date_text) {
  int month, day, year;
  ParseDate(date_text, month, day, year);
  // Does not use the serial number, so neither its 1900 limit nor its wrap applies.
  return static_cast<int16_t>(day + DaysBeforeMonth(month, year));
}

std::string DayName(const std::string& date_text) { return kDayNames[DateToDays(date_text) % 7]; }

std::string MonthName(int month) { return (month >= 1 && month <= 12) ? kMonthNames[month - 1] : std::string(); }
