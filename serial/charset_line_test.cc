/*
 * Checks the two conversion functions on their own first, then CharsetLine stacked on a fake line
 * that records what is sent and delivers what the test supplies. The conversion tests compare
 * against the platform's code page table and a separate decoder, so the code under test does not
 * vouch for itself. The line tests follow counts, split characters and a change of charset in
 * mid-run.
 */
#include "serial/charset_line.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/cp437.h"
#include "tests/fakes/fake_serial.h"

namespace {

using namespace std::string_literals;

std::string AllBytesFrom(int first) {
  std::string out;
  for (int b = first; b < 256; ++b) out.push_back(static_cast<char>(b));
  return out;
}

// The code points of a UTF-8 text (the test's own decoder, strict).
std::u32string CodePoints(const std::string& utf8) {
  std::u32string out;
  for (size_t i = 0; i < utf8.size();) {
    auto b = static_cast<unsigned char>(utf8[i]);
    // The length comes from the lead byte alone; the loop below checks the continuation bytes.
    size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t cp = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
    for (size_t k = 1; k < n; ++k) {
      // at() throws on a text that ends inside a sequence, where plain indexing would read past
      // the data.
      auto c = static_cast<unsigned char>(utf8.at(i + k));
      EXPECT_EQ(c & 0xC0, 0x80) << "at " << i;
      cp = (cp << 6) | (c & 0x3F);
    }
    out.push_back(cp);
    i += n;
  }
  return out;
}

TEST(CharsetTest, GlyphBytesBecomeTheirUtf8AndControlBytesStay) {
  const std::string controls = AllBytesFrom(0).substr(0, 0x20);
  EXPECT_EQ(Cp437ToUtf8(controls), controls);
  const std::string glyphs = AllBytesFrom(0x20);
  std::u32string cps = CodePoints(Cp437ToUtf8(glyphs));
  // Equal sizes show that each byte became exactly one code point, which lets the loop compare by
  // index.
  ASSERT_EQ(cps.size(), glyphs.size());
  for (size_t i = 0; i < glyphs.size(); ++i) {
    EXPECT_EQ(cps[i], Cp437ToUnicode(static_cast<uint8_t>(glyphs[i]))) << "byte " << i + 0x20;
  }
  EXPECT_EQ(Cp437ToUtf8("\x1b[1;31m\xdb\r\n"), "\x1b[1;31m\u2588\r\n");
}

TEST(CharsetTest, TypedUtf8ComesBackAsTheCp437BytesWhereverItIsSplit) {
  // CR, ESC and backspace are added to show that control bytes also survive the round trip.
  const std::string glyphs = AllBytesFrom(0x20) + "\r\x1b\x08";
  const std::string utf8 = Cp437ToUtf8(glyphs);
  // Both ends are included, so one half is empty at the first and last cut. Cuts inside a
  // character leave its first bytes in partial for the second call.
  for (size_t cut = 0; cut <= utf8.size(); cut += 1) {
    std::string partial;
    std::string out = Utf8ToCp437(utf8.substr(0, cut), &partial);
    out += Utf8ToCp437(utf8.substr(cut), &partial);
    ASSERT_EQ(out, glyphs) << "split at " << cut;
    EXPECT_TRUE(partial.empty());
  }
}

TEST(CharsetTest, CharactersWithoutACp437FormAndBrokenBytesAreDropped) {
  const struct {
    std::string typed;
    std::string kept;
  } cases[] = {
      {"a\u20acb", "ab"},                 // euro sign: no CP437 glyph
      {"a\u263a\u2302b", "a\x7f" "b"},    // a glyph of a control byte is no control key
      {"a\x80\xbf" "b", "ab"},            // stray continuation bytes
      {"a\xc0\xaf\xe0\x80\xaf" "b", "ab"},  // overlong forms of '/'
      {"a\xed\xa0\x80" "b", "ab"},        // a surrogate
      {"a\xc3" "b\xc3\xa4", "ab\x84"},    // a sequence cut short by a plain byte
      {"\xf0\x9f\x98\x80!", "!"},         // outside the code page's plane
  };
  for (const auto& c : cases) {
    // Fresh for each case, so an unfinished sequence cannot swallow the start of the next one.
    std::string partial;
    EXPECT_EQ(Utf8ToCp437(c.typed, &partial), c.kept) << c.typed;
  }
}

struct Stack {
  // Not owned: the fake belongs to line, so this pointer is good only while line lives.
  FakeLine* below;
  std::unique_ptr<CharsetLine> line;
  explicit Stack(CallerCharset charset) {
    auto fake = std::make_unique<FakeLine>();
    below = fake.get();
    line = std::make_unique<CharsetLine>(std::move(fake), charset);
  }
};

TEST(CharsetLineTest, CountsAreInCp437Bytes) {
  Stack s(CallerCharset::kUtf8);
  // C3 A4 becomes 84h and x stays, which makes two bytes. E2 94 is only the start of a character
  // and is not counted.
  s.below->Deliver("\xc3\xa4x\xe2\x94");
  EXPECT_EQ(s.line->Waiting(), 2u);
  EXPECT_EQ(s.line->Receive(1), "\x84");
  // Completes E2 94 80, U+2500, which is C4h. With the x still held the count is two again.
  s.below->Deliver("\x80");
  EXPECT_EQ(s.line->Waiting(), 2u);
  EXPECT_EQ(s.line->Receive(10), "x\xc4");
  EXPECT_TRUE(s.line->Send("\xb0\x1b[0m"));
  EXPECT_EQ(s.below->sent(), "\u2591\x1b[0m");
}

TEST(CharsetLineTest, Cp437PassesEveryByteAndTheSetCanBeSwitched) {
  Stack s(CallerCharset::kCp437);
  const std::string all = AllBytesFrom(0);
  s.below->Deliver(all);
  EXPECT_EQ(s.line->Waiting(), 256u);
  EXPECT_EQ(s.line->Receive(1000), all);
  s.line->Send(all);
  EXPECT_EQ(s.below->sent(), all);

  // Forgets the 256 bytes sent above, so that sent() shows only what went out after the switch.
  s.below->clear_sent();
  s.line->SetCharset(CallerCharset::kUtf8);
  s.line->Send("\x84");
  s.below->Deliver("\xc3\xa4");
  EXPECT_EQ(s.below->sent(), "\xc3\xa4");
  EXPECT_EQ(s.line->Receive(10), "\x84");
}

}  // namespace
