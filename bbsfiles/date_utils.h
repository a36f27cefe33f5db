// Date and time texts of the BBS library: DOS packed stamps, MM-DD-YYYY and
// HH:MM:SS texts, serial day numbers (1 = 01-01-1900, 16 bits, so
// 06-05-2079 is 65535 and later dates wrap), weekday and month names.
//
// Two-digit years: below 80 means 20xx, 80 to 99 means 19xx; 100 and above
// are taken as they are. A date text is read by ParseDate, a time text by
// ParseTime; an empty text means today or now (by the system clock).
#pragma once

#include <cstdint>
#include <string>

/// MM-DD-YYYY of a DOS packed date.
std::string DosDateText(uint16_t packed_date);
/// Twelve-hour text ("01:05p") of a DOS packed time.
std::string DosTimeText(uint16_t packed_time);
/// (year - 1980) * 512 + month * 32 + day, kept to 16 bits.
uint16_t PackDate(const std::string& date_text);
/// hour * 2048 + minute * 32 + second / 2, kept to 16 bits.
uint16_t PackTime(const std::string& time_text);

/// Month, day and year of "M-D-Y" or "M/D/Y" (two-digit years widened).
void ParseDate(const std::string& date_text, int& month, int& day, int& year);
/// Hour, minute and second of "H:MM:SS" with an optional a/p (am/pm) ending.
void ParseTime(const std::string& time_text, int& hour, int& minute, int& second);

/// MM-DD-YYYY, the year widened by the two-digit rule.
std::string FormatDate(int month, int day, int year);
/// "HH:MMa" or "HH:MMp", hour 01 to 12.
std::string FormatTime12(int hour, int minute);
/// HH:MM:SS, each the last two digits of its value.
std::string FormatTime24(int hour, int minute, int second);

/// 1 for a Gregorian leap year, else 0.
int16_t IsLeapYear(int year);
/// Days of month 1 to 12 (February 28); 0 for any other month.
int16_t DaysInMonth(int month);
/// Serial day number of a date text; 0 for years before 1900.
uint16_t DateToDays(const std::string& date_text);
/// Date text of a serial day number; 0 gives 12-31-1899.
std::string DaysToDate(uint16_t days);
/// The date `days` later (earlier when negative), kept to 16 bits.
std::string DateAdd(const std::string& date_text, int days);
/// DateToDays(first) - DateToDays(second), kept to 16 bits.
int16_t DateDiff(const std::string& first, const std::string& second);
/// Whether the text is a real date from 1900 on (February 29 in leap years).
bool IsValidDate(const std::string& date_text);

/// 3600 * hour + 60 * minute + second.
int32_t TimeToSeconds(const std::string& time_text);
/// HH:MM:SS of a second count.
std::string SecondsToTime(int32_t seconds);
/// Seconds from the first time to the second, across midnight when the
/// second is earlier.
int32_t TimeDiff(const std::string& first, const std::string& second);

/// 1 (Sunday) to 7 (Saturday).
int16_t DayOfWeek(const std::string& date_text);
/// 1 to 366.
int16_t DayOfYear(const std::string& date_text);
/// "Sunday" to "Saturday".
std::string DayName(const std::string& date_text);
/// "January" to "December"; empty for any other number.
std::string MonthName(int month);
