/*
 * Checks the sysop's two status rows by setting door state, drawing them with StatusLine and
 * reading the local screen back. The parameterised cases cover the mode mark and key hints; the
 * plain tests cover field widths, minute rounding, colour, cursor and the caller's silence.
 * Expected strings rely on the fixture's caller and program names.
 */
#include "door/status.h"

#include <gtest/gtest.h>

#include <string>

#include "door/door_state.h"
#include "door/input_test_support.h"
#include "platform/clock.h"
#include "platform/screen.h"

namespace {

using StatusLineTest = DoorInputTest;

struct ModeCase {
  const char* name;
  bool local_mode;
  bool fossil;
  std::string mark;
  std::string keys;
  // GoogleTest finds this by argument lookup and names a failing case instead of dumping its
  // bytes.
  friend void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }
};

class StatusLineModes : public DoorInputTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(StatusLineModes, MarkAndSysopKeys) {
  door.mutable_port().LocalMode = GetParam().local_mode;
  door.mutable_port().Fossil = GetParam().fossil;
  // 1810 seconds divide down to 30 minutes; the odd ten seconds are dropped.
  door.times.EndTime = ClockSeconds(*door.clock) + 30 * 60 + 10;
  StatusLine(door);
  // The 3-character mark and 8-character name need 14 blanks to fill 25 columns; the program name
  // is padded to 40.
  EXPECT_EQ(ScreenRow(24), GetParam().mark + "JOHN DOE" + std::string(14, ' ') + "Welcomer" +
                         std::string(32, ' ') + "         TL: 30");
  EXPECT_EQ(ScreenRow(25), std::string(65, ' ') + GetParam().keys);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, StatusLineModes,
    ::testing::Values(ModeCase{"Local", true, false, "(L)", "F8=Dos F10=Chat"},
                      ModeCase{"Fossil", false, true, "(F)", "F8=BBS F10=Chat"},
                      ModeCase{"SerialFile", false, false, "(R)", "F8=BBS F10=Chat"}),
    [&](const ::testing::TestParamInfo<ModeCase>& p) { return p.param.name; });

TEST_F(StatusLineTest, LongNameIsCutToItsField) {
  door.mutable_caller().CallerName = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123";  // 30 characters
  StatusLine(door);
  // The mark takes 3 of the 25 columns, leaving 22 letters, A to V.
  EXPECT_EQ(ScreenRow(24).substr(0, 33), "(F)ABCDEFGHIJKLMNOPQRSTUVWelcomer");
}

TEST_F(StatusLineTest, MinutesLeftInThreePlaces) {
  door.times.EndTime = ClockSeconds(*door.clock) + 61 * 60 + 59;
  StatusLine(door);
  EXPECT_EQ(ScreenRow(24).substr(65), "         TL: 61");
  door.times.EndTime = ClockSeconds(*door.clock) + 59;
  StatusLine(door);
  EXPECT_EQ(ScreenRow(24).substr(65), "         TL:  0");
}

TEST_F(StatusLineTest, YellowOnBlueWithoutScrollingOrMovingTheCursor) {
  door.screen.Put(1, 1, Cell{'T', 7});
  door.screen.Put(23, 80, Cell{'B', 7});
  // Column 9 is left of the cursor, so its 0x4F must come back.
  door.screen.Put(5, 9, Cell{'c', 0x4F});
  door.screen.Locate(5, 10);
  StatusLine(door);
  for (int row = 24; row <= 25; ++row) {
    for (int col = 1; col <= 80; ++col) ASSERT_EQ(door.screen.At(row, col).attr, 0x1E);
  }
  EXPECT_EQ(door.screen.At(1, 1).ch, 'T');
  EXPECT_EQ(door.screen.At(23, 80).ch, 'B');
  EXPECT_EQ(door.screen.CursorRow(), 5);
  EXPECT_EQ(door.screen.CursorCol(), 10);
  // The colour of the text left of the cursor is put back.
  EXPECT_EQ(door.screen.Attr(), 0x4F);
}

// Column 1 has no left neighbour.
TEST_F(StatusLineTest, CursorInColumnOneNotesItsOwnCell) {
  door.screen.Put(3, 1, Cell{' ', 0x2A});
  door.screen.Locate(3, 1);
  StatusLine(door);
  EXPECT_EQ(door.screen.Attr(), 0x2A);
}

TEST_F(StatusLineTest, CursorOnTheStatusRowsKeepsYellowOnBlue) {
  door.screen.Locate(24, 5);
  StatusLine(door);
  // On row 24 no colour is noted, so the drawing colour remains.
  EXPECT_EQ(door.screen.Attr(), 0x1E);
  EXPECT_EQ(door.screen.CursorRow(), 24);
}

TEST_F(StatusLineTest, NothingReachesTheCaller) {
  StatusLine(door);
  EXPECT_EQ(caller_->sent(), "");
}

}  // namespace
