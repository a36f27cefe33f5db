// Reading a COM device open string.

#include "serial/com_open_string.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dostext.h"

namespace {

// Digits at the front of `text` as a number; `fallback` when there are none.
int32_t LeadingNumber(std::string_view text, int32_t fallback) {
  // For blank or empty text the search gives npos; min turns that into the length, so substr
  // yields an empty view instead of throwing.
  const size_t start = std::min(text.find_first_not_of(' '), text.size());
  const LeadingDigits d = ReadLeadingDigits(text.substr(start), int64_t{INT32_MAX} + 1);
  // A number past INT32_MAX also gives the fallback, which keeps the cast in range.
  return d.count == 0 || d.value > INT32_MAX ? fallback : static_cast<int32_t>(d.value);
}

std::string TrimBlanks(std::string_view text) {
  size_t b = text.find_first_not_of(" \t");
  if (b == std::string_view::npos) return {};
  size_t e = text.find_last_not_of(" \t");
  return std::string(text.substr(b, e - b + 1));
}

}  // namespace

// Works on an upper-case copy, so case does not matter: "com2:9600,e,7,1,cs0" gives port 2, speed
// 9600, parity E, 7 data bits, 1 stop bit and rts_cts off.
ComOpenString ParseComOpenString(std::string_view text) {
  ComOpenString out;
  const std::string upper = UpperCase(TrimBlanks(text));
  std::string_view rest = upper;
  if (rest.substr(0, 3) == "COM") {
    rest.remove_prefix(3);
    out.port = LeadingNumber(rest, 0);
  }
  size_t colon = rest.find(':');
  if (colon == std::string_view::npos) return out;
  rest.remove_prefix(colon + 1);

  int field = 0;
  while (true) {
    size_t comma = rest.find(',');
    const std::string word = TrimBlanks(rest.substr(0, comma));
    switch (field) {
      case 0: out.speed = LeadingNumber(word, out.speed); break;
      case 1:
        // Only the first letter counts, so EVEN reads as E; an unknown letter leaves the parity as
        // it was.
        if (!word.empty() && std::string_view("NEOMS").find(word[0]) != std::string_view::npos) {
          out.parity = word[0];
        }
        break;
      case 2: {
        int32_t bits = LeadingNumber(word, out.data_bits);
        // A size outside 5 to 8 is ignored and the default stays.
        if (bits >= 5 && bits <= 8) out.data_bits = bits;
        break;
      }
      case 3: {
        int32_t bits = LeadingNumber(word, out.stop_bits);
        if (bits == 1 || bits == 2) out.stop_bits = bits;
        break;
      }
      default: {
        // CSn / CDn: a zero timeout means "do not watch the line".
        std::string_view arg = std::string_view(word).substr(word.size() < 2 ? word.size() : 2);
        // A bare CS or CD falls back to 1 and so turns the option on; CS0 turns it off.
        bool on = LeadingNumber(arg, 1) != 0;
        if (word.rfind("CS", 0) == 0) out.rts_cts = on;
        else if (word.rfind("CD", 0) == 0) out.carrier_detect = on;
        else if (word.rfind("IR", 0) == 0) out.irq = LeadingNumber(arg, 0);
        break;
      }
    }
    ++field;
    // Tested after the switch so that the last field is handled too. Without this exit npos + 1
    // would wrap to 0 and the same field would be read forever.
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return out;
}

// Looks at one character only: "COM12:" gives 1 here, while ParseComOpenString reads 12.
int16_t PortDigitOf(std::string_view com_init) {
  if (com_init.size() < 4) return 0;
  return static_cast<int16_t>(NumericInt(com_init.substr(3, 1)));
}
