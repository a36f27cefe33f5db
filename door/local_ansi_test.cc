/*
 * Feeds LocalAnsiWrite text and escape sequences, then reads back the cursor, cells and attributes
 * left in door.screen. Two tables hold the short cases, one for cursor and text and one for
 * colours. Each entry starts on a fresh door and may split its input over several calls, because
 * an unfinished sequence or a pending wrap has to survive from one call to the next. Other tests
 * mix in LocalPrintAt, to show that rows 24 and 25 keep their text while the ANSI writer erases
 * and scrolls above them.
 */
#include "door/local_ansi.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/door_state.h"
#include "door/door_test_fixture.h"
#include "door/local_screen.h"
#include "door/output.h"

namespace {

class LocalAnsiTest : public DoorScreenTest {};

struct CursorCase {
  const char* name;
  std::vector<std::string> chunks;  // one LocalAnsiWrite call each
  int row, col;                     // cursor afterwards
  int check_row;                    // a row whose text is checked (0: none)
  std::string text;                 // that row, trailing blanks removed
};

// A std::string rather than a literal, so that + can join it to the literals around it.
const std::string E = "\x1b";

TEST_F(LocalAnsiTest, CursorAndTextCases) {
  // An abandoned sequence shows as text without its ESC, and the cursor counts what was shown: ESC
  // [ 1 2 blank x leaves "[12x" and column 5. In the overlong case the 61st digit is the one
  // dropped, so "[", 60 digits and "m" fill 62 columns and the cursor stands at 63. Asking for row
  // 24 or 25 scrolls once and lands on row 23, which is why "b" moves up to row 1.
  const std::vector<CursorCase> cases = {
      {"plain text", {"ABC"}, 1, 4, 1, "ABC"},
      {"H row and column", {E + "[5;10Hx"}, 5, 11, 5, "         x"},
      {"H alone homes", {E + "[5;5H" + E + "[H"}, 1, 1, 0, ""},
      {"H empty row", {E + "[;5H"}, 1, 5, 0, ""},
      {"f like H", {E + "[3;2f"}, 3, 2, 0, ""},
      {"H clamps", {E + "[20;99H"}, 20, 80, 0, ""},
      {"row 25 scrolls", {"a\r\nb" + E + "[25;1H"}, 23, 1, 1, "b"},
      {"row 24 scrolls", {"a\r\nb" + E + "[24;7H"}, 23, 7, 1, "b"},
      {"up", {E + "[10;10H" + E + "[3A"}, 7, 10, 0, ""},
      {"up without a number is one", {E + "[10;10H" + E + "[A"}, 9, 10, 0, ""},
      {"up stops at row 1", {E + "[10;10H" + E + "[99A"}, 1, 10, 0, ""},
      {"down", {E + "[10;10H" + E + "[2B"}, 12, 10, 0, ""},
      {"down stops above the status line", {E + "[10;10H" + E + "[99B"}, 23, 10, 0, ""},
      {"right stops at 80", {E + "[10;10H" + E + "[99C"}, 10, 80, 0, ""},
      {"left stops at 1", {E + "[10;10H" + E + "[0D" + E + "[99D"}, 10, 1, 0, ""},
      {"save and restore", {E + "[3;4H" + E + "[s" + E + "[10;10H" + E + "[u"}, 3, 4, 0, ""},
      {"restore before any save", {E + "[5;5H" + E + "[u"}, 5, 5, 0, ""},
      {"erase homes", {"abc" + E + "[5;5H" + E + "[2J"}, 1, 1, 1, ""},
      {"erase to end of line", {"abcdef\r" + E + "[3C" + E + "[K"}, 1, 4, 1, "abc"},
      {"unknown final shows its text", {E + "[?7h"}, 1, 4, 1, "[?7"},
      {"M is unknown too", {E + "[Mtext"}, 1, 6, 1, "[text"},
      {"blank abandons and is dropped", {E + "[12 x"}, 1, 5, 1, "[12x"},
      {"ESC abandons", {E + "[1" + E + "[2Jz"}, 1, 7, 1, "[1[2Jz"},
      {"overlong sequence abandoned", {E + "[" + std::string(61, '1') + "m"}, 1, 63, 1,
       "[" + std::string(60, '1') + "m"},
      {"line feed keeps column", {"ab\ncd"}, 2, 5, 2, "  cd"},
      {"backspace", {"abc\b\bX"}, 1, 3, 1, "aXc"},
      {"wrap at column 80", {std::string(81, 'a')}, 2, 2, 2, "a"},
      {"pending wrap kept between calls", {std::string(80, 'a'), "X"}, 2, 2, 2, "X"},
      {"tab to next stop", {"ab\tc"}, 1, 10, 1, "ab      c"},
  };
  for (const CursorCase& c : cases) {
    SCOPED_TRACE(c.name);
    FreshDoor();
    for (const std::string& chunk : c.chunks) LocalAnsiWrite(door, chunk);
    EXPECT_EQ(door.screen.CursorRow(), c.row);
    EXPECT_EQ(door.screen.CursorCol(), c.col);
    // Row 0 stands for no text check, as screen rows count from 1.
    if (c.check_row > 0) {
      EXPECT_EQ(ScreenText(c.check_row), c.text);
    }
  }
}

TEST_F(LocalAnsiTest, EraseAndScrollKeepStatusRows) {
  LocalAnsiWrite(door, "top\r\n");
  LocalPrintAt(door, 24, 1, "status one", 0x1E);
  LocalPrintAt(door, 25, 1, "status two", 0x1E);
  LocalAnsiWrite(door, E + "[2J");
  EXPECT_EQ(ScreenText(1), "");
  // The erase homed the cursor, so 22 line feeds reach row 23 and the other 8 scroll.
  for (int i = 0; i < 30; ++i) LocalAnsiWrite(door, "line\r\n");
  LocalAnsiWrite(door, E + "[25;1H");
  EXPECT_EQ(ScreenText(24), "status one");
  EXPECT_EQ(ScreenText(25), "status two");
  // The text alone would not show a status row that kept its letters but lost its colour.
  EXPECT_EQ(door.screen.At(24, 1).attr, 0x1E);
  // The window is given back: other writers may reach rows 24 and 25.
  EXPECT_EQ(door.screen.WindowBottom(), 25);
}

TEST_F(LocalAnsiTest, EraseLineLeavesColumn80) {
  door.screen.Put(1, 80, Cell{'z', 7});
  LocalAnsiWrite(door, std::string(10, 'x') + "\r" + E + "[K");
  // The whole row is compared, blanks included: the erase starts at column 1 after the CR and must
  // stop at column 79.
  EXPECT_EQ(ScreenRow(1), std::string(79, ' ') + "z");
}

// LocalPrintAt moves the screen's cursor to row 24, yet the "d" must follow "abc" on row 1. Going
// on from the shared cursor would put it at row 24, column 7, after "TL".
TEST_F(LocalAnsiTest, ResumesWhereItLeftOffAfterAnotherWriter) {
  LocalAnsiWrite(door, "abc");
  LocalPrintAt(door, 24, 5, "TL", 0x1E);
  LocalAnsiWrite(door, "d");
  EXPECT_EQ(ScreenText(1), "abcd");
}

TEST_F(LocalAnsiTest, LocalPrintAtLastCellDoesNotScroll) {
  LocalAnsiWrite(door, "top");
  LocalPrintAt(door, 25, 1, std::string(80, 'x'), 0x1E);
  // A scroll would push "top" off row 1 and lift the x's into row 24, so both rows are checked.
  EXPECT_EQ(ScreenText(1), "top");
  EXPECT_EQ(ScreenText(24), "");
  EXPECT_EQ(door.screen.At(25, 80).attr, 0x1E);
  // No interpretation: an escape shows as its glyph.
  LocalPrintAt(door, 24, 1, E + "[2J", 7);
  EXPECT_EQ(ScreenText(24), E + "[2J");
  EXPECT_EQ(ScreenText(1), "top");
}

struct ColourCase {
  const char* name;
  std::vector<std::string> chunks;  // followed by an X whose attribute is checked
  uint8_t attr;
};

TEST_F(LocalAnsiTest, ColourCases) {
  // The low four bits are the foreground, with 8 for bright, and the background starts at bit 4:
  // 1;33;44 gives 8 + 6 and 1 shifted by four, 0x1E. On a fresh door a lone 1 gives 0x08, but
  // after an empty item has reset the colour to 7 it gives 0x0F.
  const std::vector<ColourCase> cases = {
      {"bright first gives dark grey", {E + "[1m"}, 0x08},
      {"bright yellow on blue", {E + "[0;1;33;44m"}, 0x1E},
      {"blink keeps colour bits", {E + "[31;5m"}, 0x84},
      {"bright off", {E + "[1;32;2m"}, 0x02},
      {"reverse", {E + "[7m"}, 0x70},
      {"hidden", {E + "[31;44;8m"}, 0x00},
      {"empty item resets", {E + "[;1m"}, 0x0F},
      {"bare m changes nothing", {E + "[31m" + E + "[m"}, 0x04},
      {"unknown items ignored", {E + "[32;99;4m"}, 0x02},
      {"split sequence", {E + "[1;3", "1m"}, 0x0C},
  };
  for (const ColourCase& c : cases) {
    SCOPED_TRACE(c.name);
    FreshDoor();
    for (const std::string& chunk : c.chunks) LocalAnsiWrite(door, chunk);
    LocalAnsiWrite(door, "X");
    // A sequence taken for text would be drawn here and push the X to the right.
    EXPECT_EQ(door.screen.At(1, 1).ch, 'X');
    EXPECT_EQ(door.screen.At(1, 1).attr, c.attr);
  }
}

TEST_F(LocalAnsiTest, PresentsEveryCall) {
  // Only the difference counts, whatever was presented before the test began.
  int before = console.presents();
  LocalAnsiWrite(door, "a");
  LocalAnsiWrite(door, E + "[1");  // even one that ends inside a sequence
  EXPECT_EQ(console.presents(), before + 2);
}

}  // namespace
