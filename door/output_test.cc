#include "door/output.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "door/door_state.h"
#include "door/door_test_fixture.h"
#include "door/input.h"
#include "door/local_ansi.h"
#include "door/local_screen.h"
#include "door/sysop_console.h"

namespace {

const std::string E = "\x1b";

class DoorPrintTest : public DoorTest {};

TEST_F(DoorPrintTest, PlainCallerGetsStrippedTextAndNoColour) {
  FakeLine& line = ConnectComCaller();
  DoorPrint(door, 7, -1, "Hi" + E + "[1;31m!");
  EXPECT_EQ(line.sent(), "Hi!\r\n");
  EXPECT_EQ(door.output.LastColorSequence, "");
  EXPECT_EQ(ScreenText(1), "Hi!");
}

TEST_F(DoorPrintTest, ColourSentOnceAndRemembered) {
  FakeLine& line = ConnectComCaller();
  door.mutable_caller().Ansi = true;
  DoorPrint(door, 7, 0, "A");
  EXPECT_EQ(line.sent(), E + "[0;37mA");
  DoorPrint(door, 7, 0, "A");
  EXPECT_EQ(line.sent(), E + "[0;37mAA");

  // The repeat left nothing to remember: an empty sequence differs from it.
  EXPECT_EQ(door.output.LastColorSequence, "");

  line.clear_sent();
  DoorPrint(door, 14, 0, "y");
  DoorPrint(door, -2, 0, "b");  // keeps the remembered sequence, sends nothing new
  EXPECT_EQ(door.output.LastColorSequence, E + "[0;1;33m");
  DoorPrint(door, -1, 0, "c");  // forgets it
  EXPECT_EQ(door.output.LastColorSequence, "");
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
  door.mutable_caller().Ansi = true;
  DoorPrint(door, -1, 0, "ab" + E + "[DX");
  EXPECT_EQ(line.sent(), "ab" + E + "[DX");
  EXPECT_EQ(ScreenText(1), "aX");

  // Found wherever it stands, after other D's too: after a stray ESC the
  // backspace abandons it (as a cursor-left it would show "[D").
  FreshDoor();
  ConnectComCaller();
  door.mutable_caller().Ansi = true;
  DoorPrint(door, -1, 0, "abD" + E + E + "[DY");
  EXPECT_EQ(ScreenText(1), "abDY");
}

// A run whose console shows nothing sends the caller the same bytes and
// leaves his text off the local screen; a console the door was given keeps
// it drawn.
TEST_F(DoorPrintTest, CallersTextIsDrawnOnlyWhereAConsoleCanShowIt) {
  const char* had = getenv("WELCOMER_CONSOLE");
  const std::string before = had != nullptr ? had : "";
  setenv("WELCOMER_CONSOLE", "none", 1);
  door = Door(clock, serial);  // the start-up chooses the console
  FakeLine& line = ConnectComCaller();
  door.mutable_caller().Ansi = true;
  StartSysopConsole(door, {});
  EXPECT_TRUE(door.LocalScreenUnread);
  DoorPrint(door, 7, -1, "ab" + E + "[DX");
  EXPECT_EQ(line.sent(), E + "[0;37mab" + E + "[DX\r\n");
  EXPECT_EQ(ScreenText(1), "");
  StopSysopConsole(door);
  if (had != nullptr) {
    setenv("WELCOMER_CONSOLE", before.c_str(), 1);
  } else {
    unsetenv("WELCOMER_CONSOLE");
  }

  FreshDoor();
  ConnectComCaller();
  door.mutable_caller().Ansi = true;
  StartSysopConsole(door, {});
  EXPECT_FALSE(door.LocalScreenUnread);
  DoorPrint(door, 7, -1, "ab" + E + "[DX");
  EXPECT_EQ(ScreenText(1), "aX");
}

TEST_F(DoorPrintTest, F8EndsBeforeTheTextIsSent) {
  FakeLine& line = ConnectComCaller();
  console.PushExtended(0x42);
  EXPECT_EQ(ExitStatusOf([&] { DoorPrint(door, 7, -1, "secret"); }), 0);
  EXPECT_EQ(line.sent().find("secret"), std::string::npos);
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(ScreenText(row).find("secret"), std::string::npos);
}

// While a screen streams out, one print after another, an F8 that arrives
// between two of them ends the door within 20 ms; what went out meanwhile
// is the caller's text only.
TEST_F(DoorPrintTest, F8WhileTheDoorSendsEndsItWithinTwentyMilliseconds) {
  for (int64_t step_ms : {1, 3, 7}) {
    FreshDoor();
    FakeLine& line = ConnectComCaller();
    DoorPrint(door, -1, 0, "a");
    console.PushExtended(0x42);
    int64_t waited_ms = 0;
    int prints = 0;
    const int status = ExitStatusOf([&] {
      while (waited_ms <= 20) {
        clock.Advance(step_ms);
        waited_ms += step_ms;
        DoorPrint(door, -1, 0, "b");
        ++prints;
      }
    });
    EXPECT_EQ(status, 0) << step_ms << " ms a print";
    EXPECT_LE(waited_ms, 20) << step_ms << " ms a print";
    const std::string sent = line.sent();
    EXPECT_EQ(sent.substr(0, sent.find('\r')), "a" + std::string(static_cast<size_t>(prints), 'b')) << step_ms;
  }
}

// While text streams out the console is drawn at most every 20 ms, counted
// from its last picture of any kind (the local status line's included).
TEST_F(DoorPrintTest, StreamingTextIsDrawnAtMostEveryTwentyMillisecondsAfterAnyPicture) {
  console.set_attached(true);
  ConnectComCaller();
  LocalPrintAt(door, 24, 1, "status", 0);
  const int after_status = console.presents();
  DoorPrint(door, -1, 0, "a");
  EXPECT_EQ(console.presents(), after_status) << "drawn again at once";
  clock.Advance(19);
  DoorPrint(door, -1, 0, "b");
  EXPECT_EQ(console.presents(), after_status) << "drawn again after 19 ms";
  clock.Advance(1);
  DoorPrint(door, -1, 0, "c");
  EXPECT_EQ(console.presents(), after_status + 1) << "not drawn after 20 ms";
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
  EXPECT_EQ(door.input.KeySource, KeyOrigin::kLocal);
  EXPECT_EQ(GetKey(door), std::string("\0\x3b", 2));
  EXPECT_EQ(GetKey(door), "c");
}

TEST_F(DoorPrintTest, LocalModeWritesNothingToThePort) {
  FakeLine& line = ConnectComCaller();
  door.mutable_port().LocalMode = true;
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
