#include "door/ansi_text.h"
#include "door/local_screen.h"
#include "door/output.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "door/door_state.h"
#include "door/door_test_fixture.h"
#include "door/input.h"
#include "door/local_ansi.h"

namespace {

const std::string E = "\x1b";

// Colour builders and the filter need no port.
class ColourTest : public DoorScreenTest {
 protected:
  void SetUp() override {
    DoorScreenTest::SetUp();
    door.Ansi = kTrue;
  }
};

struct ColourRun {
  const char* name;
  std::vector<std::pair<int16_t, std::string>> steps;  // attribute, returned
};

TEST_F(ColourTest, AnsiColorSequences) {
  const std::vector<ColourRun> runs = {
      {"worked example",
       {{0x07, E + "[0;37m"},
        {0x0F, E + "[0;1;37m"},
        {0x1E, E + "[33;44m"},
        {0x07, E + "[0;37;40m"},
        {0x07, ""}}},
      {"zero resets, next starts with a reset", {{0x0E, E + "[0;1;33m"}, {0, ""}, {0x0E, E + "[0;1;33m"}}},
      {"blink", {{0x87, E + "[0;5;37m"}}},
      {"reset keeps a coloured background", {{0x1E, E + "[0;1;33;44m"}, {0x17, E + "[0;37;44m"}}},
      {"reset before a background alone is dropped", {{0, ""}, {0x10, E + "[44m"}}},
      {"grey on black without bold is a plain reset", {{0x14, E + "[0;31;44m"}, {0x07, E + "[0m"}}},
      {"dark after bright resets", {{0x0F, E + "[0;1;37m"}, {0x04, E + "[0;31m"}}},
  };
  for (const ColourRun& run : runs) {
    SCOPED_TRACE(run.name);
    door.ansi_color = AnsiColorMemory{};
    for (const auto& [attribute, expected] : run.steps) {
      EXPECT_EQ(AnsiColor(door, attribute), expected) << "attribute " << attribute;
    }
  }
}

TEST_F(ColourTest, AnsiColorForPlainCallerIsEmptyAndKeepsState) {
  EXPECT_EQ(AnsiColor(door, 0x0F), E + "[0;1;37m");
  door.Ansi = kFalse;
  EXPECT_EQ(AnsiColor(door, 0x1E), "");
  EXPECT_EQ(AnsiColor(door, 0), "");
  door.Ansi = kTrue;
  EXPECT_EQ(door.ansi_color.last_foreground, 15);  // neither call touched it
  EXPECT_EQ(AnsiColor(door, 0x0F), "");
}

TEST_F(ColourTest, ColorAttributeAndLocate) {
  EXPECT_EQ(ColorAttribute(14, 1), 0x1E);
  EXPECT_EQ(ColorAttribute(20, 1), 0x94);  // blinking red on blue
  EXPECT_EQ(AnsiLocate(0, 5), E + "[H");
  EXPECT_EQ(AnsiLocate(24, 1), E + "[24;1H");
  EXPECT_EQ(AnsiLocate(3, 0), E + "[H");
}

TEST_F(ColourTest, StripAnsi) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {E + "[1;31mRed" + E + "[0m", "Red"},
      {E + "[2J" + E + "[1;1HTop", E + "[2J" + E + "[1;1HTop"},
      {"x" + E + "[6n world", "xd"},
      {"open" + E + "[1;3", "open"},
      {"plain text", "plain text"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(StripAnsi(in), out);
}

TEST_F(ColourTest, LocalPrintAtLastCellDoesNotScroll) {
  LocalAnsiWrite(door, "top");
  LocalPrintAt(door, 25, 1, std::string(80, 'x'), 0x1E);
  EXPECT_EQ(ScreenText(1), "top");
  EXPECT_EQ(ScreenText(24), "");
  EXPECT_EQ(door.screen.At(25, 80).attr, 0x1E);
  // No interpretation: an escape shows as its glyph.
  LocalPrintAt(door, 24, 1, E + "[2J", 7);
  EXPECT_EQ(ScreenText(24), E + "[2J");
  EXPECT_EQ(ScreenText(1), "top");
}

class DoorPrintTest : public DoorTest {};

TEST_F(DoorPrintTest, PlainCallerGetsStrippedTextAndNoColour) {
  FakeLine& line = ConnectComCaller();
  DoorPrint(door, 7, -1, "Hi" + E + "[1;31m!");
  EXPECT_EQ(line.sent(), "Hi!\r\n");
  EXPECT_EQ(door.LastColorSequence, "");
  EXPECT_EQ(ScreenText(1), "Hi!");
}

TEST_F(DoorPrintTest, ColourSentOnceAndRemembered) {
  FakeLine& line = ConnectComCaller();
  door.Ansi = kTrue;
  DoorPrint(door, 7, 0, "A");
  EXPECT_EQ(line.sent(), E + "[0;37mA");
  DoorPrint(door, 7, 0, "A");
  EXPECT_EQ(line.sent(), E + "[0;37mAA");

  // The repeat left nothing to remember: an empty sequence differs from it.
  EXPECT_EQ(door.LastColorSequence, "");

  line.clear_sent();
  DoorPrint(door, 14, 0, "y");
  DoorPrint(door, -2, 0, "b");  // keeps the remembered sequence, sends nothing new
  EXPECT_EQ(door.LastColorSequence, E + "[0;1;33m");
  DoorPrint(door, -1, 0, "c");  // forgets it
  EXPECT_EQ(door.LastColorSequence, "");
  EXPECT_EQ(line.sent(), E + "[0;1;33mybc");
}

TEST_F(DoorPrintTest, FossilAndComEachTakeTheTextInOneWrite) {
  FakeLine& fossil = ConnectFossilCaller();
  DoorPrint(door, -1, -1, "abc");
  EXPECT_EQ(fossil.sent(), "abc\r\n");
  EXPECT_EQ(fossil.send_calls(), 1);  // the driver's block write

  FreshDoor();
  FakeLine& com = ConnectComCaller(3);
  DoorPrint(door, -1, -1, "abc");
  EXPECT_EQ(com.sent(), "abc\r\n");
  EXPECT_EQ(com.send_calls(), 1);
}

TEST_F(DoorPrintTest, CursorLeftIsBackspaceLocallyOnly) {
  FakeLine& line = ConnectComCaller();
  door.Ansi = kTrue;
  DoorPrint(door, -1, 0, "ab" + E + "[DX");
  EXPECT_EQ(line.sent(), "ab" + E + "[DX");
  EXPECT_EQ(ScreenText(1), "aX");

  // Found wherever it stands, after other D's too: after a stray ESC the
  // backspace abandons it (as a cursor-left it would show "[D").
  FreshDoor();
  ConnectComCaller();
  door.Ansi = kTrue;
  DoorPrint(door, -1, 0, "abD" + E + E + "[DY");
  EXPECT_EQ(ScreenText(1), "abDY");
}

TEST_F(DoorPrintTest, F8EndsBeforeTheTextIsSent) {
  FakeLine& line = ConnectComCaller();
  console.PushExtended(0x42);
  EXPECT_EQ(ExitStatusOf([&] { DoorPrint(door, 7, -1, "secret"); }), 0);
  EXPECT_EQ(line.sent().find("secret"), std::string::npos);
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(ScreenText(row).find("secret"), std::string::npos);
}

TEST_F(DoorPrintTest, CarrierIsCheckedBeforeTheKeyboardIsPolled) {
  FakeLine& line = ConnectComCaller();
  line.DropCarrier();
  console.PushExtended(0x42);  // F8 waiting as well: the lost carrier comes first
  EXPECT_EQ(ExitStatusOf([&] { DoorPrint(door, 7, -1, "text"); }), 7);
  EXPECT_EQ(console.pending(), 1u);
}

TEST_F(DoorPrintTest, OtherKeysAreKeptForTheNextKeyPoll) {
  FakeLine& line = ConnectComCaller();
  console.PushKey("x");
  console.PushExtended(0x3b);  // F1: no meaning to output
  DoorPrint(door, -1, 0, "go on");
  DoorPrint(door, -1, 0, " and on");
  EXPECT_EQ(console.pending(), 0u);
  EXPECT_EQ(ScreenText(1), "go on and on");
  line.Deliver("c");  // the sysop's keys come first, in order
  EXPECT_EQ(GetKey(door), "x");
  EXPECT_EQ(door.KeySource, -1);
  EXPECT_EQ(GetKey(door), std::string("\0\x3b", 2));
  EXPECT_EQ(GetKey(door), "c");
}

TEST_F(DoorPrintTest, LocalModeWritesNothingToThePort) {
  FakeLine& line = ConnectComCaller();
  door.LocalMode = kTrue;
  line.DropCarrier();  // no carrier check fires in local mode either
  DoorPrint(door, 7, -1, "local only");
  EXPECT_EQ(line.send_calls(), 0);
  EXPECT_EQ(ScreenText(1), "local only");
}

TEST_F(DoorPrintTest, ClearScreenSendsOneFormFeed) {
  FakeLine& fossil = ConnectFossilCaller();
  LocalAnsiWrite(door, "old text");
  ClearScreen(door);
  EXPECT_EQ(fossil.sent(), "\x0c");
  EXPECT_EQ(ScreenText(1), "");
  EXPECT_NE(ScreenText(24), "");  // the status line is drawn again

  FreshDoor();
  FakeLine& com = ConnectComCaller();
  ClearScreen(door);
  EXPECT_EQ(com.sent(), "\x0c");
}

}  // namespace
