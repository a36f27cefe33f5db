/*
 * Drives the watches against a fake clock and fake lines, and carrier loss also over a real socket
 * pair. The tests put the door's times, port or line in a given state, run a check and look at the
 * exit status, the error file, the local screen or the bytes sent. ExitStatusOf gives -1 where the
 * check returned and the door goes on. Times are seconds since midnight, so a limit may lie past
 * 86400 until a check sees the clock start again.
 */
#include "door/watch.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <string>
#include <vector>

#include "door/door_state.h"
#include "door/door_test_fixture.h"
#include "door/local_ansi.h"
#include "door/output.h"
#include "door/report.h"
#include "platform/clock.h"
#include "platform/signals.h"
#include "serial/posix_serial.h"
#include "serial/serial.h"

namespace {

class WatchTest : public DoorTest {
 protected:
  // Local mode keeps the carrier out of the time tests, and an hour is left: at the fixture's noon
  // StartTime is 43200 and EndTime 46800. A test that calls FreshDoor must set what it needs
  // again.
  void SetUp() override {
    DoorTest::SetUp();
    door.mutable_caller().CallerName = "JOHN DOE";
    door.mutable_port().LocalMode = true;
    door.times.StartTime = ClockSeconds(*door.clock);
    door.times.EndTime = door.times.StartTime + 3600;
  }
  // The field is printed at column 78 counted from 1, which is index 77 of the row's text.
  std::string Minutes() const { return ScreenRow(24).substr(77, 3); }
};

TEST_F(WatchTest, KeyboardTimeoutZeroEndsAtFirstCheck) {
  // The first check arms the deadline at now + 0 and then compares it with <=, so the call that
  // arms it also ends the door.
  door.times.KbTimeout = 0;
  EXPECT_EQ(ExitStatusOf(CheckTime), 3);
  EXPECT_EQ(ReadFile("WELCOMER.ERR"),
            "Error #3 occured within the CheckTime SUB.\r\n"
            "      * 12:00:00/12-22-2026 * JOHN DOE  Error#: 0 ran out of time.\r\n");
}

TEST_F(WatchTest, NoTimeLeftEndsAndShowsTheMessage) {
  door.times.EndTime = door.times.StartTime;
  NoteErrorNumber(door, 13);
  EXPECT_EQ(ExitStatusOf(CheckTime), 3);
  EXPECT_NE(ReadFile("WELCOMER.ERR").find("JOHN DOE  Error#: 13 ran out"), std::string::npos);
  // The report replaced the screen; the message went to the local screen
  // first, which the report's own screen follows.
  EXPECT_EQ(door.times.TimeLeft, 0);
}

TEST_F(WatchTest, InactivityEndsOnceTheDeadlinePasses) {
  door.times.KbTimeout = 120;
  CheckTime(door);
  EXPECT_EQ(door.times.KbDeadline, door.times.StartTime + 120);
  // The deadline is 43200 + 120 = 43320. At 43319 the door goes on; one second later the clock
  // equals the deadline, and that already counts as run out.
  clock.AdvanceSeconds(119);
  CheckTime(door);
  clock.AdvanceSeconds(1);
  EXPECT_EQ(ExitStatusOf(CheckTime), 3);
}

TEST_F(WatchTest, NoneModeNeverTimesOut) {
  // CheckTime returns on this flag before it computes anything, so two limits that would each end
  // the door are not looked at.
  door.times.TimeCheckOff = true;
  door.times.EndTime = 0;
  door.times.KbTimeout = 0;
  EXPECT_EQ(ExitStatusOf(CheckTime), -1);
}

TEST_F(WatchTest, StatusMinutesFollowTheTimeLeft) {
  // A cursor position and colour unlike the status line's, so the checks below show that drawing
  // the minutes put both back.
  LocalAnsiWrite(door, "\x1b[5;7H");
  door.screen.SetAttr(0x4F);
  // Whole minutes, rounded down: 90 / 60 shows 1, and the 59 seconds further down show 0 while the
  // call still goes on.
  door.times.EndTime = ClockSeconds(*door.clock) + 90;
  CheckTime(door);
  EXPECT_EQ(Minutes(), "  1");
  EXPECT_EQ(door.screen.At(24, 78).attr, 0x1E);
  EXPECT_EQ(door.screen.CursorRow(), 5);
  EXPECT_EQ(door.screen.CursorCol(), 7);
  EXPECT_EQ(door.screen.Attr(), 0x4F);  // the text colour is not the status line's

  clock.AdvanceSeconds(31);  // 59 seconds left
  CheckTime(door);
  EXPECT_EQ(Minutes(), "  0");
  EXPECT_EQ(door.times.ShownMinutes, 0);

  door.times.EndTime = ClockSeconds(*door.clock) + 70000;  // 1166 minutes
  CheckTime(door);
  EXPECT_EQ(Minutes(), "999");
}

TEST_F(WatchTest, TimeLimitHoldsAcrossMidnight) {
  clock.SetTime(23, 50, 0);
  door.times.StartTime = ClockSeconds(*door.clock);
  // 23:50:00 is 85800, so EndTime is 87000, past the end of the day.
  door.times.EndTime = door.times.StartTime + 20 * 60;  // ends at 00:10:00
  door.times.KbTimeout = 3600;
  CheckTime(door);
  clock.SetTime(23, 59, 59);
  CheckTime(door);
  // The clock falls from 86399 to 300, more than half a day, so EndTime moves back to 87000 -
  // 86400 = 600 and 300 seconds are left.
  clock.SetTime(0, 5, 0);
  CheckTime(door);
  EXPECT_EQ(door.times.TimeLeft, 300);
  clock.SetTime(0, 10, 0);
  EXPECT_EQ(ExitStatusOf(CheckTime), 3);
}

TEST_F(WatchTest, InactivityHoldsAcrossMidnight) {
  clock.SetTime(23, 58, 0);
  door.times.StartTime = ClockSeconds(*door.clock);
  door.times.EndTime = door.times.StartTime + 7200;
  door.times.KbTimeout = 300;
  CheckTime(door);  // deadline 00:03:00
  // The deadline was armed at 86280 + 300 = 86580. Now is 179, and 86580 is further ahead than 179
  // + 300, so it moves back to 180, one second away.
  clock.SetTime(0, 2, 59);
  CheckTime(door);
  clock.SetTime(0, 3, 0);
  EXPECT_EQ(ExitStatusOf(CheckTime), 3);
}

TEST_F(WatchTest, KeyJustAfterMidnightArmsTodaysDeadline) {
  clock.SetTime(23, 59, 50);
  door.times.StartTime = ClockSeconds(*door.clock);
  door.times.EndTime = door.times.StartTime + 7200;
  door.times.KbTimeout = 300;
  CheckTime(door);
  clock.SetTime(0, 0, 5);
  // This gives 5 + 300 = 305, which is not beyond now + KbTimeout, so the midnight step leaves it
  // alone. Moved back a day it would be negative and end the door at once.
  door.times.KbDeadline = ClockSeconds(*door.clock) + door.times.KbTimeout;  // as the key poll does
  CheckTime(door);
  EXPECT_EQ(door.times.KbDeadline, 305);
  clock.SetTime(0, 5, 4);
  CheckTime(door);
  clock.SetTime(0, 5, 5);
  EXPECT_EQ(ExitStatusOf(CheckTime), 3);
}

TEST_F(WatchTest, DaylightSavingStepBackIsNotMidnight) {
  clock.SetTime(2, 30, 0);
  door.times.StartTime = ClockSeconds(*door.clock);
  door.times.EndTime = door.times.StartTime + 7200;
  door.times.KbTimeout = 7200;
  CheckTime(door);
  // A step back of 3600 seconds is under half a day, so EndTime stays at 16200 and the time left
  // grows to 16200 - 5400 = 10800.
  clock.SetTime(1, 30, 0);
  CheckTime(door);
  EXPECT_EQ(door.times.TimeLeft, 10800);
}

TEST_F(WatchTest, TimeoutMessageReachesTheCaller) {
  for (bool fossil : {true, false}) {
    SCOPED_TRACE(fossil ? "fossil" : "com");
    FreshDoor();
    door.mutable_caller().CallerName = "JOHN DOE";
    FakeLine& line = fossil ? ConnectFossilCaller() : ConnectComCaller();
    door.times.EndTime = ClockSeconds(*door.clock);
    EXPECT_EQ(ExitStatusOf(CheckTime), 3);
    // One form feed from the cleared screen, 20 characters of message and CR LF make 23 bytes.
    EXPECT_EQ(line.sent().substr(0, 23), "\x0cTime limit exceeded!\r\n");
    // Nothing after the message: the report is the sysop's only.
    EXPECT_EQ(line.sent().size(), 23u);
    if (fossil) {
      // The FOSSIL route sends one byte a call.
      EXPECT_EQ(line.send_calls(), 23);
    }
  }
}

TEST_F(WatchTest, TimeoutInLocalModeIsShownOnlyLocally) {
  FakeLine& line = ConnectComCaller();
  // The line is still connected, so this flag alone keeps the message off it.
  door.mutable_port().LocalMode = true;
  door.times.EndTime = ClockSeconds(*door.clock);
  EXPECT_EQ(ExitStatusOf(CheckTime), 3);
  EXPECT_EQ(line.send_calls(), 0);
}

TEST_F(WatchTest, CarrierLossEndsWithSevenAndNothingMoreIsSent) {
  for (bool fossil : {true, false}) {
    SCOPED_TRACE(fossil ? "fossil" : "com");
    FreshDoor();
    // The log's first line is compared below, so the first pass's report must be gone before the
    // second pass.
    std::filesystem::remove("WELCOMER.ERR");
    door.mutable_caller().CallerName = "JOHN DOE";
    FakeLine& line = fossil ? ConnectFossilCaller() : ConnectComCaller();
    DoorPrint(door, -1, -1, "before");
    line.DropCarrier();
    // Counted before the second print: an unchanged count shows that the carrier was checked
    // before any byte went out.
    int calls = line.send_calls();
    EXPECT_EQ(ExitStatusOf([&] { DoorPrint(door, 7, -1, "after"); }), 7);
    EXPECT_EQ(line.send_calls(), calls);
    std::string log = ReadFile("WELCOMER.ERR");
    EXPECT_EQ(log.substr(0, log.find("\r\n")), "12:00:00/12-22-2026 JOHN DOE  Error#: 0");
    EXPECT_NE(log.find("       * has dropped carrier or no carrier detected!\r\n"), std::string::npos);
  }
}

TEST_F(WatchTest, ComCarrierIsReadAtThePortsStandardAddress) {
  ConnectComCaller(2);
  // Carrier counts as lost only when both the port's own device and the table's show none, so a
  // useless table entry alone must not end the call.
  door.serial.SetBiosComBase(2, 0x1234);  // names no device
  CarrierCheck(door);
  EXPECT_EQ(door.serial.BiosComBase(2), 0x1234);
  serial.device(2)->DropCarrier();
  EXPECT_EQ(ExitStatusOf(CarrierCheck), 7);
}

TEST_F(WatchTest, LocalModeHasNoCarrierToLose) {
  FakeLine& line = ConnectComCaller();
  line.DropCarrier();
  door.mutable_port().LocalMode = true;
  EXPECT_EQ(ExitStatusOf(CarrierCheck), -1);
}

TEST_F(WatchTest, Signals) {
  // Without the handlers the raised SIGTERM would end the test program itself.
  InstallSignalHandlers();
  EXPECT_EQ(ExitStatusOf(SignalCheck), -1);
  std::raise(SIGTERM);
  EXPECT_EQ(ExitStatusOf(SignalCheck), 128 + SIGTERM);
  // The signal is cleared before the door ends, so a later check does not act on it twice.
  EXPECT_EQ(PendingSignal(), 0);

  std::raise(SIGHUP);  // a hang-up is a carrier loss, local mode or not
  EXPECT_EQ(ExitStatusOf(SignalCheck), 7);
  EXPECT_NE(ReadFile("WELCOMER.ERR").find("has dropped carrier"), std::string::npos);
}

// The same carrier loss over a real connection: a socket pair stands for the
// caller's line the BBS hands over, and the caller hangs up by closing it.
class HandedOverLineTest : public DoorScreenTest {
 protected:
  void SetUp() override {
    DoorScreenTest::SetUp();
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds_), 0);
    // The door's end of the pair is fds_[0], handed over as a decimal number; fds_[1] plays the
    // caller.
    setenv("WELCOMER_FOSSIL", std::to_string(fds_[0]).c_str(), 1);
    unsetenv("WELCOMER_COM2");
    door = Door(clock, posix_, &console);  // the POSIX system looks the handle up
    door.mutable_identity().ErrorFile = "WELCOMER.ERR";
    door.mutable_port().SavedComTable = {0xF8, 0x03, 0xF8, 0x02};
    door.mutable_caller().CallerName = "JOHN DOE";
    door.mutable_port().LocalMode = false;
  }
  void TearDown() override {
    door.serial.SerialShutdown();
    FreshDoor();  // off the POSIX system, which goes before the door
    unsetenv("WELCOMER_FOSSIL");
    close(fds_[0]);
    // HangUp leaves -1 here, so a descriptor already closed is not closed again.
    if (fds_[1] >= 0) close(fds_[1]);
    DoorScreenTest::TearDown();
  }
  // What the caller's side has received so far.
  std::string Received() {
    std::string got;
    char buf[256];
    for (;;) {
      // MSG_DONTWAIT makes an empty line return an error, so the loop ends instead of blocking.
      ssize_t n = recv(fds_[1], buf, sizeof buf, MSG_DONTWAIT);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
    return got;
  }
  void HangUp() {
    close(fds_[1]);
    fds_[1] = -1;
  }
  // The first print must arrive whole, so that the 7 afterwards can only come from the hang-up and
  // not from a line that never worked.
  void ExpectHangUpEndsWithSeven() {
    DoorPrint(door, -1, -1, "before");
    door.serial.CallerFlush();  // what a wait does before it sleeps
    EXPECT_EQ(Received(), "before\r\n");
    HangUp();
    // The line looks at its descriptor again a few milliseconds after its
    // last look; the first check after that sees the hang-up.
    usleep(10000);
    EXPECT_EQ(ExitStatusOf([&] { DoorPrint(door, -1, -1, "after"); }), 7);
    EXPECT_NE(ReadFile("WELCOMER.ERR").find("12:00:00/12-22-2026 JOHN DOE  Error#: 0\r\n"
                                            "       * has dropped carrier"),
              std::string::npos);
  }
  PosixSerialSystem posix_;
  int fds_[2] = {-1, -1};
};

TEST_F(HandedOverLineTest, FossilHangUpEndsWithSeven) {
  door.mutable_port().Fossil = true;
  door.mutable_port().Comport = 1;
  door.mutable_port().FossPort = 0;
  door.mutable_port().CommFNum = -1;
  ASSERT_TRUE(door.serial.FossilInit(0));
  ExpectHangUpEndsWithSeven();
}

TEST_F(HandedOverLineTest, ComDeviceHangUpEndsWithSeven) {
  door.mutable_port().Comport = 2;
  // With Fossil not set, CarrierCheck takes the port from the digit in this text, so it has to
  // name the port that is opened.
  door.mutable_port().ComInit = "COM2:38400,N,8,1";
  ASSERT_TRUE(door.serial.ComOpen(door.port().ComInit, 8192));
  ExpectHangUpEndsWithSeven();
}

}  // namespace
