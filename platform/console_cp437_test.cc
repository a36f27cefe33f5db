/*
 * Checks the code page 437 table in both directions: chosen bytes against known glyphs, then a
 * round trip through the byte values, then characters that have no byte.
 */
#include "platform/cp437.h"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(Cp437Test, GlyphsOfTheControlRangeLineDrawingAndLetters) {
  const std::pair<uint8_t, char32_t> cases[] = {
      {0x00, U' '},      {0x01, U'\u263A'}, {0x03, U'\u2665'}, {0x07, U'\u2022'}, {0x0A, U'\u25D9'},
      {0x0D, U'\u266A'}, {0x1A, U'\u2192'}, {0x1B, U'\u2190'}, {0x1F, U'\u25BC'}, {0x41, U'A'},
      {0x7F, U'\u2302'}, {0x80, U'\u00C7'}, {0x84, U'\u00E4'}, {0x9E, U'\u20A7'}, {0xB0, U'\u2591'},
      {0xB3, U'\u2502'}, {0xC4, U'\u2500'}, {0xC9, U'\u2554'}, {0xCD, U'\u2550'}, {0xCE, U'\u256C'},
      {0xDA, U'\u250C'}, {0xDB, U'\u2588'}, {0xDF, U'\u2580'}, {0xE1, U'\u00DF'}, {0xE6, U'\u00B5'},
      {0xF9, U'\u2219'}, {0xFA, U'\u00B7'}, {0xFE, U'\u25A0'}, {0xFF, U'\u00A0'},
  };
  for (auto [byte, glyph] : cases) EXPECT_EQ(Cp437ToUnicode(byte), glyph) << int(byte);
}

TEST(Cp437Test, EveryByteHasItsOwnGlyphAndReadsBack) {
  std::set<char32_t> seen;
  // Starts at 1 because byte 0 shows as a space, like 0x20: it would count as a repeated glyph and
  // read back as 0x20.
  for (int b = 1; b < 256; ++b) {
    char32_t glyph = Cp437ToUnicode(static_cast<uint8_t>(b));
    EXPECT_TRUE(seen.insert(glyph).second) << "byte " << b << " repeats a glyph";
    EXPECT_EQ(UnicodeToCp437(glyph), static_cast<uint8_t>(b));
  }
  EXPECT_EQ(UnicodeToCp437(U' '), 0x20);  // never the blank-looking NUL
  // The euro sign is not in code page 437, so the lookup must report no byte instead of a
  // substitute.
  EXPECT_EQ(UnicodeToCp437(U'\u20AC'), std::nullopt);
  EXPECT_EQ(UnicodeToCp437(0), std::nullopt);
}

}  // namespace
