/*
 * Turns raw byte strings into the numbers, padded fields and display texts the door uses, and
 * back. Upper-casing goes through one 256-entry table built at compile time, and the number reader
 * uses the same table to accept radix letters in either case. Number reading is layered: text
 * becomes a double, the double is rounded, and the result is clamped to 32 bits, so a decimal that
 * is too large ends at a limit instead of wrapping. No state is kept between calls.
 */
#include "platform/dostext.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "platform/clock.h"

namespace {

// The door's upper case of each byte: ASCII letters, and the accented
// letters of the PC character set that have a capital there.
constexpr uint8_t UpperOf(uint8_t c) {
  if (c >= 'a' && c <= 'z') return static_cast<uint8_t>(c - 32);
  switch (c) {
    case 132: return 142;  // a umlaut
    case 148: return 153;  // o umlaut
    case 129: return 154;  // u umlaut
    case 130: return 144;  // e acute
    case 164: return 165;  // n tilde
    case 134: return 143;  // a ring
    case 135: return 128;  // c cedilla
    default: return c;
  }
}

// Holds the whole mapping so that a lookup is a single index. Being constexpr, the table is ready
// before any static initialiser elsewhere can call UpperChar.
struct UpperTable {
  uint8_t of[256];
  constexpr UpperTable() : of() {
    // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
    for (int c = 0; c < 256; ++c) of[c] = UpperOf(static_cast<uint8_t>(c));
  }
};

constexpr UpperTable kUpper;

}  // namespace

uint8_t UpperChar(uint8_t c) { return kUpper.of[c]; }

std::string UpperCase(std::string_view text) {
  std::string out(text);
  // Where char is signed, bytes from 80h up are negative; the cast keeps the index within 0-255.
  for (auto& ch : out) ch = static_cast<char>(kUpper.of[static_cast<uint8_t>(ch)]);
  return out;
}

std::string LowerCase(std::string_view text) {
  std::string out(text);
  for (auto& ch : out) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch + 32);
  }
  return out;
}

namespace {

// 99 lies above every base used here, so the single test against the base in ReadRadix stops at
// punctuation and at digits too large for the base alike.
int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  return 99;
}

// Adds up in a double, so a long run of digits loses precision past 2^53 rather than overflowing
// an integer. "1F" in base 16 gives 1, then 1 * 16 + 15 = 31; no digit at all gives 0.
double ReadRadix(std::string_view s, size_t i, int base) {
  double value = 0;
  for (; i < s.size(); ++i) {
    int d = DigitValue(s[i]);
    if (d >= base) break;
    value = value * base + d;
  }
  return value;
}

}  // namespace

double NumericValue(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n')) ++i;
  if (i < s.size() && s[i] == '&') {
    ++i;
    if (i >= s.size()) return 0;
    char r = static_cast<char>(UpperChar(static_cast<uint8_t>(s[i])));
    if (r == 'H') return ReadRadix(s, i + 1, 16);
    if (r == 'B') return ReadRadix(s, i + 1, 2);
    if (r == 'O' || r == 'Q') return ReadRadix(s, i + 1, 8);
    // Without a radix letter the digits are octal and i already stands on the first one: "&17" is
    // 1 * 8 + 7 = 15.
    return ReadRadix(s, i, 8);
  }
  // Only characters checked here are copied, so strtod cannot take forms of its own such as "inf"
  // or "0x10".
  std::string num;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) num += s[i++];
  bool digits = false;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') { num += s[i++]; digits = true; }
  if (i < s.size() && s[i] == '.') {
    num += s[i++];
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') { num += s[i++]; digits = true; }
  }
  // A lone sign or point is no number: "- 5" stops at the blank and gives 0.
  if (!digits) return 0;
  if (i < s.size() && (s[i] == 'E' || s[i] == 'e' || s[i] == 'D' || s[i] == 'd')) {
    // The exponent is gathered apart and joined only when it has a digit, so "1e" reads as 1. D is
    // rewritten as e, which strtod understands: "2D3" becomes "2e3", or 2000.
    std::string exp = "e";
    size_t j = i + 1;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) exp += s[j++];
    bool exp_digits = false;
    while (j < s.size() && s[j] >= '0' && s[j] <= '9') { exp += s[j++]; exp_digits = true; }
    if (exp_digits) num += exp;
  }
  double v = std::strtod(num.c_str(), nullptr);
  // A number too large to hold stays too large (and fails range checks)
  // rather than reading as 0.
  if (std::isinf(v)) v = std::copysign(std::numeric_limits<double>::max(), v);
  return v;
}

long long RoundToInteger(double value) {
  // Converting a NaN or an infinity to an integer is undefined, so both become 0 first.
  if (!std::isfinite(value)) return 0;
  // Just under 2^63 (about 9.223e18), so the final cast stays in range.
  constexpr double kMax = 9.2e18;
  if (value > kMax) value = kMax;
  if (value < -kMax) value = -kMax;
  // Below 2^52 a double has a fraction: adding 2^52 and taking it away
  // again rounds it to the nearest integer, halves to the even one. Above
  // it every double is an integer already. (Done here rather than by the
  // maths library, which the door would otherwise load only for this.)
  constexpr double kFractionless = 4503599627370496.0;  // 2^52
  // The sum relies on the default rounding mode and on the compiler keeping both steps; options
  // that let it reorder floating-point arithmetic could cancel them.
  if (value > 0 && value < kFractionless) {
    value = (value + kFractionless) - kFractionless;
  } else if (value < 0 && value > -kFractionless) {
    value = (value - kFractionless) + kFractionless;
  }
  return static_cast<long long>(value);
}

// Digits past the cap are still counted: with most = 100, "12345" takes the value through 1, 12,
// 100, 100, 100 and ends with count 5. The product is formed before the cap is applied, so most
// must leave room for ten times itself plus nine in 64 bits.
LeadingDigits ReadLeadingDigits(std::string_view text, int64_t most) {
  LeadingDigits d;
  while (d.count < text.size() && text[d.count] >= '0' && text[d.count] <= '9') {
    d.value = std::min<int64_t>(d.value * 10 + (text[d.count] - '0'), most);
    ++d.count;
  }
  return d;
}

int32_t NumericInt(std::string_view text) {
  // The limits are compared while the value is still 64 bits wide; narrowing first would lose its
  // high bits.
  long long v = RoundToInteger(NumericValue(text));
  if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

std::string NumberText(long long value) {
  std::string text = std::to_string(value);
  if (value >= 0) text.insert(text.begin(), ' ');
  return text;
}

std::string TrimLeft(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  return std::string(text.substr(i));
}

std::string TrimRight(std::string_view text) {
  size_t n = text.size();
  while (n > 0 && text[n - 1] == ' ') --n;
  return std::string(text.substr(0, n));
}

std::string Trim(std::string_view text) { return TrimLeft(TrimRight(text)); }

std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to) {
  // An empty search text matches without moving pos forward, so the loop below would not end.
  if (from.empty()) return std::string(text);
  std::string out;
  size_t pos = 0;
  while (true) {
    size_t hit = text.find(from, pos);
    if (hit == std::string_view::npos) break;
    out.append(text.substr(pos, hit - pos));
    out.append(to);
    pos = hit + from.size();
  }
  out.append(text.substr(pos));
  return out;
}

std::string CaretText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    const auto c = static_cast<uint8_t>(ch);
    if (c < 0x20 || c == 0x7F) {
      out += '^';
      // Flipping bit 6 moves 00h-1Fh up to "@".."_" and 7Fh down to "?": 1Bh becomes 5Bh, which is
      // "[".
      out += static_cast<char>(c ^ 0x40);
    } else {
      out += ch;
    }
  }
  return out;
}

// The tail goes first, so an all-blank field ends with start = n = 0 and gives an empty text. A
// NUL between other characters is kept.
std::string ReadFixedText(const uint8_t* field, size_t width) {
  size_t n = width;
  while (n > 0 && (field[n - 1] == ' ' || field[n - 1] == 0)) --n;
  size_t start = 0;
  while (start < n && field[start] == ' ') ++start;
  return std::string(reinterpret_cast<const char*>(field) + start, n - start);
}

void WriteFixedText(uint8_t* field, size_t width, std::string_view text) {
  // With width 0, width - 1 would wrap to the largest size_t and the copy would run past the
  // field.
  if (width == 0) return;
  size_t n = text.size() < width - 1 ? text.size() : width - 1;
  for (size_t i = 0; i < n; ++i) field[i] = static_cast<uint8_t>(text[i]);
  field[n] = 0;
  for (size_t i = n + 1; i < width; ++i) field[i] = ' ';
}

std::string DateText(const LocalTime& t) {
  char buf[32];
  // The remainders limit the digits of each number, which keeps the text within buf: a month of
  // 112 prints as 12.
  std::snprintf(buf, sizeof buf, "%02d-%02d-%04d", t.month % 100, t.day % 100, t.year % 10000);
  return buf;
}

std::string TimeText(const LocalTime& t) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", t.hour % 100, t.minute % 100, t.second % 100);
  return buf;
}
