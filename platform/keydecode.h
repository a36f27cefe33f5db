// Turns the bytes a terminal sends for the sysop's keys into PC keys: one
// byte for an ordinary key, 00h plus the scan code for an extended one.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

/// PC scan codes of the extended keys the console knows.
namespace scan {
constexpr unsigned char kF1 = 0x3B;  // F1..F10 are 3Bh..44h in order
constexpr unsigned char kF8 = 0x42;
constexpr unsigned char kF10 = 0x44;
constexpr unsigned char kHome = 0x47;
constexpr unsigned char kUp = 0x48;
constexpr unsigned char kPgUp = 0x49;
constexpr unsigned char kLeft = 0x4B;
constexpr unsigned char kRight = 0x4D;
constexpr unsigned char kEnd = 0x4F;
constexpr unsigned char kDown = 0x50;
constexpr unsigned char kPgDn = 0x51;
constexpr unsigned char kIns = 0x52;
constexpr unsigned char kDel = 0x53;
}  // namespace scan

/// The PC key of an extended key: 00h, then its scan code.
inline std::string ExtendedKey(unsigned char scan_code) {
  return std::string(1, '\0') + static_cast<char>(scan_code);
}

/// Decodes the first key at the front of `input`. Returns the bytes used and
/// sets *key: the PC key, or "" for a sequence that is dropped (an unknown or
/// modified key, a glyph CP437 lacks, NUL). Returns 0 when `input` is empty
/// or only the start of a sequence and `at_end` is false; with `at_end` true
/// the start is taken as it stands (a lone ESC is the ESC key).
size_t DecodeKey(std::string_view input, bool at_end, std::string* key);
