/*
 * Checks the text rules against fixed inputs, and where a table drives the test a mismatch is
 * reported with the entry that caused it. The number tests go for the edges: halves, lone signs,
 * missing digits and values beyond the result type. The case-folding test walks all 256 byte
 * values. The tests share no state and can run in any order.
 */
#include "platform/dostext.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "platform/clock.h"

// Reading ends at the first character that does not fit: "-3.5e2x" stops at the x with -350, and
// "10 000" stops at the blank with 10.
TEST(NumericValue, ReadsTheLeadingNumberTheWayTheDoorDoes) {
  struct Case {
    const char* text;
    double value;
  } cases[] = {
      {"", 0},           {"abc", 0},        {"  \t\n12abc", 12},  {"-3.5e2x", -350},
      {"+7", 7},         {".5", 0.5},       {"2D3", 2000},        {"1e", 1},
      {"&H1F", 31},      {"&hff", 255},     {"&B101", 5},         {"&O17", 15},
      {"&Q17", 15},      {"&17", 15},       {"&", 0},             {"10 000", 10},
      {"9999", 9999},    {"- 5", 0},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(NumericValue(c.text), c.value) << c.text;
}

TEST(NumericValue, TooLargeStaysTooLargeInsteadOfReadingAsZero) {
  EXPECT_EQ(NumericValue("1E400"), std::numeric_limits<double>::max());
  // strtod gives minus infinity here; the sign is carried over to the largest finite double.
  EXPECT_EQ(NumericValue("-1E400"), -std::numeric_limits<double>::max());
  // Passes two clamps: the largest double is cut to 9.2e18 by RoundToInteger, then to the 32-bit
  // limit.
  EXPECT_EQ(NumericInt("1E400"), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(NumericInt("2.5"), 2);  // a half goes to the even number
  EXPECT_EQ(NumericInt("3.5"), 4);
  EXPECT_EQ(NumericInt("-0.6"), -1);
}

// The value just below a half catches rounding done by adding 0.5 and truncating, since that sum
// comes out as exactly 1.0. 9007199254740993 is 2^53 + 1, which a double cannot hold, so the
// literal is already ...992 before the call.
TEST(RoundToInteger, NearestHalvesToEvenAndClamped) {
  struct Case {
    double value;
    long long rounded;
  } cases[] = {
      {0.5, 0},
      {1.5, 2},
      {2.5, 2},
      {-0.5, 0},
      {-1.5, -2},
      {-2.5, -2},
      {-0.0, 0},
      {0.49999999999999994, 0},   // just below a half
      {-0.49999999999999994, 0},
      {2.4999999999999996, 2},
      {4503599627370495.5, 4503599627370496},  // the last doubles with a fraction
      {-4503599627370494.5, -4503599627370494},
      {4503599627370497.0, 4503599627370497},  // no fraction left to round
      {9007199254740993.0, 9007199254740992},
      {1e300, 9200000000000000000LL},
      {-1e300, -9200000000000000000LL},
      {std::numeric_limits<double>::infinity(), 0},
      {std::numeric_limits<double>::quiet_NaN(), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(RoundToInteger(c.value), c.rounded) << c.value;
}

TEST(UpperCase, FoldsAsciiAndTheSevenCodePageLetters) {
  EXPECT_EQ(UpperCase("abz AZ 09"), "ABZ AZ 09");
  // The two strings pair up by position: 84h goes to 8Eh, 94h to 99h, and so on. A new letter has
  // to be added to both at the same place.
  const std::string lower = "\x84\x94\x81\x82\xa4\x86\x87";
  const std::string upper = "\x8e\x99\x9a\x90\xa5\x8f\x80";
  EXPECT_EQ(UpperCase(lower), upper);
  EXPECT_EQ(UpperCase("\xa0\xe1\xff"), "\xa0\xe1\xff");  // no capital in the code page rule
  // Every other byte stays as it is, alone and inside a text.
  std::string others;
  for (int c = 0; c < 256; ++c) {
    if ((c >= 'a' && c <= 'z') || lower.find(static_cast<char>(c)) != std::string::npos) continue;
    others += static_cast<char>(c);
    EXPECT_EQ(UpperChar(static_cast<uint8_t>(c)), c) << c;
  }
  // This text has 223 bytes, 256 less the 26 ASCII and 7 accented letters. It starts with a NUL,
  // so it also shows that the conversion goes by length and not by a terminator.
  EXPECT_EQ(UpperCase(others), others);
}

TEST(FixedText, WritesCutNulSpacesAndReadsBack) {
  uint8_t field[6];
  WriteFixedText(field, sizeof field, "ABCDEFGH");
  // The explicit length 6 keeps the final NUL in the comparison; from the literal alone the string
  // would end before it.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(field), 6), std::string("ABCDE\0", 6));
  WriteFixedText(field, sizeof field, "AB");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(field), 6), std::string("AB\0   ", 6));
  EXPECT_EQ(ReadFixedText(field, sizeof field), "AB");
  // Only the ends are stripped, so the NUL between X and Y must survive.
  const uint8_t padded[6] = {' ', ' ', 'X', 0, 'Y', ' '};
  EXPECT_EQ(ReadFixedText(padded, sizeof padded), std::string("X\0Y", 3));
}

TEST(Texts, NumbersDatesAndTimes) {
  EXPECT_EQ(NumberText(0), " 0");
  EXPECT_EQ(NumberText(2), " 2");
  EXPECT_EQ(NumberText(-1), "-1");
  LocalTime t;
  t.year = 1995;
  t.month = 12;
  t.day = 1;
  t.hour = 4;
  t.minute = 3;
  t.second = 7;
  EXPECT_EQ(DateText(t), "12-01-1995");
  EXPECT_EQ(TimeText(t), "04:03:07");
  // The matches at 0 and 4 do not overlap, and the "a" at 3 is copied between them.
  EXPECT_EQ(ReplaceAll(" = a = ", " = ", "="), "=a=");
  EXPECT_EQ(Trim("  a b  "), "a b");
}

// Texts holding a NUL need their length given, or they would be cut there. A "^" already present
// is not doubled, so the shown form cannot always be turned back into the original bytes.
TEST(CaretText, ControlBytesBecomeVisibleAndNothingElseChanges) {
  struct Case {
    std::string text;
    std::string shown;
  } cases[] = {
      {"plain ^ text", "plain ^ text"},
      {std::string("\x1b]0;owned\x07", 10), "^[]0;owned^G"},
      {"A\r\nB", "A^M^JB"},
      {std::string("\0\x1f\x7f", 3), "^@^_^?"},
      {"\x80\x8e\xe1\xff", "\x80\x8e\xe1\xff"},  // letters and signs of the code page
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(CaretText(c.text), c.shown) << c.shown;
}
