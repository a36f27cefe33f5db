// Text rules shared by every layer: code page 437 byte strings, the door's
// upper-casing, its reading of numbers (the leading number, &H/&O/&B bases),
// fixed-width record text fields, and the date and time texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct LocalTime;

/// Upper-cases one CP437 byte: a-z and the seven accented letters with
/// capitals in the code page; every other byte is returned unchanged.
uint8_t UpperChar(uint8_t c);
/// UpperChar applied to every byte.
std::string UpperCase(std::string_view text);
/// ASCII-only lower-casing (the door's LCASE$).
std::string LowerCase(std::string_view text);

/// The numeric value of a text, read as the door's VAL: leading blanks, tabs
/// and line feeds skipped; &H, &B, &O/&Q radix prefixes; otherwise sign,
/// digits, decimal point and exponent (E, e, D, d). 0 when no number starts
/// the text.
double NumericValue(std::string_view text);
/// Rounds to the nearest integer, halves to the even one.
long long RoundToInteger(double value);
/// NumericValue rounded, clamped to the 32-bit range.
int32_t NumericInt(std::string_view text);
/// The decimal digits at the very front of a text: their value (held at the
/// most asked for once it would pass it) and how many there are (0: none).
struct LeadingDigits {
  int64_t value = 0;
  size_t count = 0;
};
LeadingDigits ReadLeadingDigits(std::string_view text, int64_t most);

/// Decimal text of a number as messages show it: a leading blank for zero
/// and positive values, a minus sign for negative ones.
std::string NumberText(long long value);

/// Removes leading and trailing blanks (spaces only).
std::string Trim(std::string_view text);
std::string TrimLeft(std::string_view text);
std::string TrimRight(std::string_view text);

/// Replaces every occurrence of `from` by `to`, scanning left to right
/// without rescanning replaced text. An empty `from` changes nothing.
std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to);

/// Text from outside (a caller, a drop file, a configuration) made safe for
/// a log line or a terminal: control bytes 00h-1Fh as "^@".."^_", 7Fh as "^?";
/// every other byte, a "^" and 80h-FFh included, stays as it is.
std::string CaretText(std::string_view text);

/// Fixed text field of width w: all w bytes, trailing spaces and NULs
/// removed, then leading spaces.
std::string ReadFixedText(const uint8_t* field, size_t width);
/// Writes text cut to w - 1 characters, one NUL, then spaces up to w.
void WriteFixedText(uint8_t* field, size_t width, std::string_view text);

/// MM-DD-YYYY.
std::string DateText(const LocalTime& t);
/// HH:MM:SS, 24-hour clock.
std::string TimeText(const LocalTime& t);
