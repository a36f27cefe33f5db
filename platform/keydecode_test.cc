/*
 * Checks DecodeKey, which looks at the front of a byte buffer, returns how many bytes it used and
 * leaves the key they stand for in a string. A result of 0 asks for more input, and an empty key
 * with bytes used means they were dropped. The tables pass one whole sequence per call with the
 * input still open, while DecodeAll erases what each call used and goes on, so that sequences
 * arriving back to back are tested as well.
 */
#include "platform/keydecode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The length is given because the constructor from a C string alone would stop at the NUL;
// Ext(0x3B) is the two bytes 00 3B.
std::string Ext(unsigned char code) { return std::string("\0", 1) + static_cast<char>(code); }

// Every key in `input` as the console would read it, the input complete.
std::vector<std::string> DecodeAll(std::string input) {
  std::vector<std::string> keys;
  std::string key;
  while (!input.empty()) {
    size_t used = DecodeKey(input, true, &key);
    // Zero would repeat this loop forever, and an oversized count would be hidden by erase, which
    // stops at the end of the string.
    if (used == 0 || used > input.size()) {
      ADD_FAILURE() << "DecodeKey used " << used << " of " << input.size();
      break;
    }
    input.erase(0, used);
    if (!key.empty()) keys.push_back(key);
  }
  return keys;
}

struct Case {
  const char* terminal;
  std::string bytes;
  std::string key;
};

TEST(KeyDecodeTest, TerminalSequencesBecomePcKeys) {
  const Case cases[] = {
      // xterm (and tmux/screen, which send the same for these)
      {"xterm F1", "\x1bOP", Ext(0x3B)},
      {"xterm F2", "\x1bOQ", Ext(0x3C)},
      {"xterm F3", "\x1bOR", Ext(0x3D)},
      {"xterm F4", "\x1bOS", Ext(0x3E)},
      {"xterm F5", "\x1b[15~", Ext(0x3F)},
      {"xterm F6", "\x1b[17~", Ext(0x40)},
      {"xterm F7", "\x1b[18~", Ext(0x41)},
      {"xterm F8", "\x1b[19~", Ext(0x42)},
      {"xterm F9", "\x1b[20~", Ext(0x43)},
      {"xterm F10", "\x1b[21~", Ext(0x44)},
      {"xterm Up", "\x1b[A", Ext(0x48)},
      {"xterm Down", "\x1b[B", Ext(0x50)},
      {"xterm Right", "\x1b[C", Ext(0x4D)},
      {"xterm Left", "\x1b[D", Ext(0x4B)},
      {"xterm Home", "\x1b[H", Ext(0x47)},
      {"xterm End", "\x1b[F", Ext(0x4F)},
      {"xterm app-mode Up", "\x1bOA", Ext(0x48)},
      {"xterm app-mode Home", "\x1bOH", Ext(0x47)},
      {"xterm app-mode End", "\x1bOF", Ext(0x4F)},
      {"xterm Ins", "\x1b[2~", Ext(0x52)},
      {"xterm Del", "\x1b[3~", Ext(0x53)},
      {"xterm PgUp", "\x1b[5~", Ext(0x49)},
      {"xterm PgDn", "\x1b[6~", Ext(0x51)},
      {"xterm keypad Enter", "\x1bOM", "\r"},
      {"xterm keypad 7", "\x1bOw", "7"},
      // tmux and screen
      {"tmux Home", "\x1b[1~", Ext(0x47)},
      {"tmux End", "\x1b[4~", Ext(0x4F)},
      // Linux console
      {"linux F1", "\x1b[[A", Ext(0x3B)},
      {"linux F5", "\x1b[[E", Ext(0x3F)},
      {"linux F6", "\x1b[17~", Ext(0x40)},
      // rxvt
      {"rxvt F1", "\x1b[11~", Ext(0x3B)},
      {"rxvt F4", "\x1b[14~", Ext(0x3E)},
      {"rxvt Home", "\x1b[7~", Ext(0x47)},
      {"rxvt End", "\x1b[8~", Ext(0x4F)},
      // Plain keys
      {"Backspace DEL", "\x7f", "\x08"},
      {"Backspace BS", "\x08", "\x08"},
      {"Enter CR", "\r", "\r"},
      {"Enter LF", "\n", "\r"},
      {"Tab", "\t", "\t"},
      {"Ctrl-C", "\x03", "\x03"},
      {"letter", "a", "a"},
      {"UTF-8 a-umlaut", "\xc3\xa4", "\x84"},
      {"UTF-8 box corner", "\xe2\x95\x94", "\xc9"},
      {"UTF-8 pound", "\xc2\xa3", "\x9c"},
  };
  for (const Case& c : cases) {
    std::string key;
    // The flag is false, so the decoder must see from the bytes alone that a sequence is complete.
    EXPECT_EQ(DecodeKey(c.bytes, false, &key), c.bytes.size()) << c.terminal;
    EXPECT_EQ(key, c.key) << c.terminal;
  }
}

TEST(KeyDecodeTest, KeysTheDoorCannotUseAreDroppedWhole) {
  const Case cases[] = {
      {"xterm Ctrl-Up", "\x1b[1;5A", ""},
      {"xterm Shift-F8", "\x1b[19;2~", ""},
      {"xterm F12", "\x1b[24~", ""},
      {"rxvt Shift-Ins", "\x1b[2$", ""},
      {"rxvt Ctrl-F1", "\x1b[11^", ""},
      {"focus report", "\x1b[I", ""},
      {"private CSI", "\x1b[?1;2c", ""},
      {"NUL (Ctrl-Space)", std::string(1, '\0'), ""},
      {"glyph outside CP437", "\xe2\x82\xac", ""},  // euro sign
      {"stray continuation byte", "\x80", ""},
  };
  for (const Case& c : cases) {
    // Filled beforehand so that a dropped sequence must clear the key, not just leave it alone.
    std::string key = "junk";
    EXPECT_EQ(DecodeKey(c.bytes, false, &key), c.bytes.size()) << c.terminal;
    EXPECT_EQ(key, "") << c.terminal;
  }
}

TEST(KeyDecodeTest, StartOfSequenceWaitsUnlessInputHasEnded) {
  // The last start is two of the three bytes of the box corner, e2 95 94.
  for (std::string start : {"\x1b", "\x1b[", "\x1b[1", "\x1b[1;", "\x1bO", "\x1b[[", "\xe2\x95"}) {
    std::string key = "junk";
    EXPECT_EQ(DecodeKey(start, false, &key), 0u) << start.size();
  }
  std::string key;
  EXPECT_EQ(DecodeKey("\x1b", true, &key), 1u);
  EXPECT_EQ(key, "\x1b");
  // A sequence cut short by the wait: ESC, then what followed as keys.
  EXPECT_EQ(DecodeAll("\x1b[1"), (std::vector<std::string>{"\x1b", "[", "1"}));
  EXPECT_EQ(DecodeKey("", true, &key), 0u);
}

TEST(KeyDecodeTest, KeysArrivingTogetherSplitCorrectly) {
  // The second ESC cannot continue the first, so the first is a key by itself. Then come F8, x and
  // F1, Ctrl-Left is dropped, and CR LF counts as two Enters.
  EXPECT_EQ(DecodeAll("\x1b\x1b[19~x\x1bOP\x1b[1;5Dq\x7f\r\n"),
            (std::vector<std::string>{"\x1b", Ext(0x42), "x", Ext(0x3B), "q", "\x08", "\r", "\r"}));
  // ESC then a letter (Alt-x) is ESC and the letter, never a lost key.
  EXPECT_EQ(DecodeAll("\x1bx"), (std::vector<std::string>{"\x1b", "x"}));
  // A control byte inside a sequence ends it; the byte counts again.
  EXPECT_EQ(DecodeAll("\x1b[1\r"), (std::vector<std::string>{"\r"}));
}

TEST(KeyDecodeTest, EndlessSequenceIsBounded) {
  std::string flood = "\x1b[" + std::string(1000, '1');
  std::string key;
  // The 1002 bytes hold no final byte. Were 0 returned, a caller would go on waiting while its
  // buffer grew; the decoder must give up within 99 bytes and drop them.
  size_t used = DecodeKey(flood, false, &key);
  EXPECT_GT(used, 0u);
  EXPECT_LT(used, 100u);
  EXPECT_EQ(key, "");
}

}  // namespace
