// Arbitrary caller bytes through the local interpreter: whatever arrives,
// the status rows stay the sysop's and the state stays bounded, and the
// screen is cell for cell what a plain byte-at-a-time interpreter draws.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <string_view>

#include "door/door_state.h"
#include "door/door_test_fixture.h"
#include "door/local_ansi.h"
#include "platform/console.h"
#include "platform/dostext.h"
#include "platform/screen.h"

namespace {

// The interpreter's rules written the plainest way, one byte and one
// WriteChar at a time, as the yardstick for the door's own.
class ReferenceInterpreter {
 public:
  // Compared cell for cell with door.screen, so it must receive the same text in the same order as
  // the door does.
  ScreenBuffer screen;
  // The door's own state type, so the test can compare the two field by field. The resume fields
  // stay unused here: nothing else moves this cursor between calls.
  LocalAnsiMemory m;

  // A two-state machine: outside a sequence a byte is drawn or acted on at once, inside one it is
  // collected until a letter or an abandoning byte comes. The state lives in m, so a sequence cut
  // by the end of one call goes on in the next.
  void Render(std::string_view text) {
    ScreenBuffer& s = screen;
    s.SetWindow(1, 23);
    for (char ch : text) {
      const auto c = static_cast<uint8_t>(ch);
      if (!m.in_sequence) {
        if (c == 0x1B) {
          m.in_sequence = true;
          m.sequence.clear();
        } else {
          Plain(c);
        }
      } else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
        // Letters are tested before the length, so a letter still completes a sequence that is
        // already full.
        Execute(c);
        m.sequence.clear();
        m.in_sequence = false;
      } else if (c <= 0x20 || m.sequence.size() > 60) {
        // The byte that abandons a sequence is itself dropped. An ESC is below 0x20, so inside a
        // sequence it abandons the old one and does not start a new one.
        Text(m.sequence);
        m.sequence.clear();
        m.in_sequence = false;
      } else {
        // The length is tested before the byte is added, so 61 bytes fit, the "[" included; the
        // 62nd abandons the sequence unless it is a letter.
        m.sequence.push_back(ch);
      }
    }
    s.SetWindow(1, ScreenBuffer::kRows);
  }

 private:
  static int Number(std::string_view text) { return static_cast<int>(ReadLeadingDigits(text, 9999).value); }
  void Text(std::string_view text) {
    for (char c : text) screen.WriteChar(static_cast<uint8_t>(c));
  }
  void Plain(uint8_t c) {
    ScreenBuffer& s = screen;
    if (c == 0x0D) {
      s.CarriageReturn();
    } else if (c == 0x0A) {
      s.LineFeed();
    } else if (c == 0x08) {
      s.Backspace();
    } else if (c == 0x09) {
      // From column 1 the stop is (0 / 8 + 1) * 8 + 1 = 9; from column 73 it would be 81 and is
      // cut to 80. The loop tests afterwards because at column 80 the stop equals the cursor and
      // one blank must still be written.
      const int stop = std::min(((s.CursorCol() - 1) / 8 + 1) * 8 + 1, 80);
      do {
        s.WriteChar(' ');
      } while (s.CursorCol() < stop && s.CursorCol() < 80);
    } else if (c != 0x07) {
      s.WriteChar(c);
    }
  }
  void Execute(uint8_t letter) {
    ScreenBuffer& s = screen;
    std::string_view p(m.sequence);
    // The "[" is taken off this view and not off m.sequence, so an unknown sequence such as ESC[5n
    // can still be drawn as "[5".
    if (!p.empty() && p[0] == '[') p.remove_prefix(1);
    // A missing count and a count of 0 both move by one.
    const int n = std::max(Number(p), 1);
    const int row = s.CursorRow();
    const int col = s.CursorCol();
    switch (letter) {
      case 'A': s.Locate(std::max(row - n, 1), col); break;
      case 'B': s.Locate(std::min(row + n, 23), col); break;
      case 'C': s.Locate(row, std::min(col + n, 80)); break;
      case 'D': s.Locate(row, std::max(col - n, 1)); break;
      case 'H':
      case 'f': {
        int r = std::clamp(Number(p), 1, 25);
        const size_t semi = p.find(';');
        const int c = std::clamp(semi == p.npos ? 1 : Number(p.substr(semi + 1)), 1, 80);
        // The clamp leaves 24 or 25 as the largest row, and either scrolls the window by one line:
        // ESC[24;5H and ESC[99;5H both end at row 23, column 5.
        if (r > 23) {
          s.ScrollWindowUp();
          r = 23;
        }
        s.Locate(r, c);
        break;
      }
      case 's':
        m.saved_row = static_cast<int16_t>(row);
        m.saved_col = static_cast<int16_t>(col);
        break;
      case 'u':
        // Rows count from 1, so a saved row of 0 is no position and the cursor stays put.
        if (m.saved_row > 0) s.Locate(m.saved_row, m.saved_col);
        break;
      // The parameter is ignored: ESC[J and ESC[2J do the same, within the window Render has set.
      case 'J': s.ClearWindow(); break;
      case 'K':
        // The erasing ends at column 79 and leaves column 80 as it is; the door's interpreter has
        // the same bound.
        for (int c = col; c < 80; ++c) s.Put(row, c, Cell{' ', s.Attr()});
        break;
      case 'm': Colours(p); break;
      default: Text(m.sequence); break;
    }
  }
  // Items apply from left to right, and the foreground holds the colour in its low three bits,
  // bright as 8 and blinking as 16. From grey on black, "1;33" gives 7 | 8 = 15, then (15 & 24) |
  // 6 = 14.
  void Colours(std::string_view p) {
    if (p.empty()) return;
    int f = m.foreground;
    int b = m.background;
    for (size_t start = 0;;) {
      const size_t semi = p.find(';', start);
      const int n = Number(p.substr(start, semi == p.npos ? p.npos : semi - start));
      if (n == 0) {
        f = 7;
        b = 0;
      } else if (n == 1) {
        f |= 8;
      } else if (n == 2) {
        f &= 23;
      } else if (n == 5) {
        f |= 16;
      } else if (n == 7) {
        f = 0;
        b = 7;
      } else if (n == 8) {
        f = 0;
        b = 0;
      } else if (n >= 30 && n <= 37) {
        f = (f & 24) | "\0\4\2\6\1\5\3\7"[n - 30];
      } else if (n >= 40 && n <= 47) {
        b = "\0\4\2\6\1\5\3\7"[n - 40];
      }
      if (semi == p.npos) break;
      // After a trailing semicolon the next item is empty and counts as 0, so ESC[1;m ends as grey
      // on black, unlike ESC[m, which changes nothing.
      start = semi + 1;
    }
    m.foreground = static_cast<int16_t>(f);
    m.background = static_cast<int16_t>(b);
    screen.SetColor(f, b);
  }
};

// Bytes weighted towards what makes sequences: ESC, '[', digits, ';' and
// final letters, with the rest of the byte range mixed in.
std::string RandomText(std::mt19937& rng, size_t length) {
  static const std::string kPieces = "\x1b[[;0123456789ABCDHJKfhlmnsuJ?\r\n\x08 ";
  std::uniform_int_distribution<int> pick(0, 3);
  std::uniform_int_distribution<size_t> piece(0, kPieces.size() - 1);
  std::uniform_int_distribution<int> any(0, 255);
  std::string text;
  for (size_t i = 0; i < length; ++i) {
    // About one byte in four comes from the whole byte range; "[" and "J" stand twice in the list
    // and so turn up more often.
    text += pick(rng) == 0 ? static_cast<char>(any(rng)) : kPieces[piece(rng)];
  }
  return text;
}

// Mostly art-like text (runs of glyphs, colour sequences, line ends), with
// colour items of every length, long parameter runs that reach the most a
// sequence holds and stray bytes.
std::string RandomArt(std::mt19937& rng, size_t length) {
  // Half of the rolls, 5 to 9, fall to the default case and give a run of one glyph.
  std::uniform_int_distribution<int> kind(0, 9);
  std::uniform_int_distribution<int> glyph(0x20, 0xFF);
  std::uniform_int_distribution<int> digits(0, 70);
  std::string text;
  while (text.size() < length) {
    switch (kind(rng)) {
      case 0: text += "\r\n"; break;
      case 1: text += "\x1b[0;1;3" + std::to_string(kind(rng) % 8) + ";4" + std::to_string(kind(rng) % 8) + "m"; break;
      // With up to 60 digits after the "[" the sequence still fits; with more it is abandoned.
      // Ending in ";" leaves it open, so the next piece of art runs into it.
      case 2: text += "\x1b[" + std::string(static_cast<size_t>(digits(rng)), static_cast<char>('0' + kind(rng))) + (kind(rng) < 5 ? "m" : ";"); break;
      case 3: text += RandomText(rng, 6); break;
      case 4: {
        // Colour items of none to three digits, leading zeros included.
        text += "\x1b[";
        for (int item = kind(rng) % 6; item > 0; --item) {
          for (int digit = kind(rng) % 4; digit > 0; --digit) text += static_cast<char>('0' + kind(rng) % 5);
          if (item > 1) text += ';';
        }
        text += kind(rng) < 8 ? 'm' : 'H';
        break;
      }
      // Runs reach 81 glyphs, longer than a row and than the 64-byte block the door reads at a
      // time.
      default: text.append(static_cast<size_t>(kind(rng) * 9), static_cast<char>(glyph(rng))); break;
    }
  }
  return text;
}

}  // namespace

TEST_F(DoorScreenTest, InterpreterDrawsWhatAByteAtATimeInterpreterDraws) {
  // The seed is fixed so that a failing round can be run again with the same bytes.
  std::mt19937 rng(20261225);
  std::uniform_int_distribution<size_t> length(0, 300);
  for (int round = 0; round < 400; ++round) {
    // Door and reference must begin a round in the same state, or the first comparison would
    // already differ.
    FreshDoor();
    ReferenceInterpreter ref;
    const std::string text = round % 2 == 0 ? RandomText(rng, 2000) : RandomArt(rng, 4000);
    // The same text in pieces split anywhere, a sequence's middle included.
    for (size_t at = 0; at < text.size();) {
      // Pieces of 64 bytes or more go through the door's block path, shorter ones through its byte
      // loop, so both are held to the reference. A length of 0 renders an empty text and leaves
      // `at` where it was.
      const std::string piece = text.substr(at, length(rng));
      at += piece.size();
      LocalAnsiRender(door, piece);
      ref.Render(piece);
      const ScreenBuffer& got = door.screen;
      ASSERT_EQ(got.CursorRow(), ref.screen.CursorRow()) << "round " << round << " at " << at;
      ASSERT_EQ(got.CursorCol(), ref.screen.CursorCol()) << "round " << round << " at " << at;
      ASSERT_EQ(got.Attr(), ref.screen.Attr()) << "round " << round << " at " << at;
      ASSERT_EQ(door.output.local_ansi.in_sequence, ref.m.in_sequence) << "round " << round << " at " << at;
      ASSERT_EQ(door.output.local_ansi.sequence, ref.m.sequence) << "round " << round << " at " << at;
      ASSERT_EQ(door.output.local_ansi.foreground, ref.m.foreground) << "round " << round << " at " << at;
      ASSERT_EQ(door.output.local_ansi.background, ref.m.background) << "round " << round << " at " << at;
      ASSERT_EQ(door.output.local_ansi.saved_row, ref.m.saved_row) << "round " << round << " at " << at;
      ASSERT_EQ(door.output.local_ansi.saved_col, ref.m.saved_col) << "round " << round << " at " << at;
      ASSERT_EQ(door.output.local_ansi.resume_row, ref.screen.CursorRow()) << "round " << round << " at " << at;
      ASSERT_EQ(door.output.local_ansi.resume_col, ref.screen.CursorCol()) << "round " << round << " at " << at;
      for (int row = 1; row <= ScreenBuffer::kRows; ++row) {
        for (int col = 1; col <= ScreenBuffer::kCols; ++col) {
          ASSERT_EQ(got.At(row, col), ref.screen.At(row, col))
              << "round " << round << " at " << at << " row " << row << " col " << col;
        }
      }
    }
    // A pending wrap at column 80 shows in where the next glyph lands.
    LocalAnsiRender(door, "#");
    // The cursor reads column 80 both before that cell is written and after, so the comparisons
    // above cannot tell the two apart.
    ref.Render("#");
    ASSERT_EQ(door.screen.CursorRow(), ref.screen.CursorRow()) << "round " << round;
    ASSERT_EQ(door.screen.CursorCol(), ref.screen.CursorCol()) << "round " << round;
  }
}

TEST_F(DoorScreenTest, ArbitraryCallerBytesNeverReachTheStatusRows) {
  std::mt19937 rng(20261222);
  for (int round = 0; round < 300; ++round) {
    FreshDoor();
    for (int col = 1; col <= ScreenBuffer::kCols; ++col) {
      // The two rows get different letters, so a scroll that moved row 25 into row 24 would show
      // as well as an overwrite.
      door.screen.Put(24, col, Cell{'S', 0x1E});
      door.screen.Put(25, col, Cell{'T', 0x1E});
    }
    std::uniform_int_distribution<size_t> length(1, 400);
    for (int call = 0; call < 8; ++call) {
      // The calls of a round share one door, so a sequence left open by one text is continued by
      // the next.
      LocalAnsiWrite(door, RandomText(rng, length(rng)));
      const ScreenBuffer& screen = door.screen;
      ASSERT_GE(screen.CursorRow(), 1);
      ASSERT_LE(screen.CursorRow(), 23) << "round " << round;
      // Collecting stops at 61 bytes, even when a sequence is spread over several calls.
      ASSERT_LE(door.output.local_ansi.sequence.size(), 62u);
      ASSERT_EQ(screen.WindowTop(), 1);
      // Rendering narrows the window to row 23 and must open it again before it returns.
      ASSERT_EQ(screen.WindowBottom(), ScreenBuffer::kRows);
    }
    for (int col = 1; col <= ScreenBuffer::kCols; ++col) {
      ASSERT_EQ(door.screen.At(24, col), (Cell{'S', 0x1E})) << "round " << round << " col " << col;
      ASSERT_EQ(door.screen.At(25, col), (Cell{'T', 0x1E})) << "round " << round << " col " << col;
    }
  }
}
