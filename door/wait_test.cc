#include "door/wait.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <string>
#include <thread>

#include "door/door_state.h"
#include "door/door_test_fixture.h"
#include "platform/dosfs.h"
#include "platform/signals.h"

namespace {

/// A console whose key descriptor is a pipe the test controls.
class PipeConsole : public HeadlessConsole {
 public:
  PipeConsole() { EXPECT_EQ(pipe(fds_), 0); }
  ~PipeConsole() override {
    close(fds_[0]);
    if (fds_[1] >= 0) close(fds_[1]);
  }
  int WaitFd() const override { return fds_[0]; }
  void Press() { EXPECT_EQ(write(fds_[1], "k", 1), 1); }
  void Unplug() {
    close(fds_[1]);
    fds_[1] = -1;
  }

 private:
  int fds_[2] = {-1, -1};
};

int64_t RealMsOf(const std::function<void()>& body) {
  auto start = std::chrono::steady_clock::now();
  body();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
      .count();
}

// A local run: only the console's descriptor counts.
class WaitForInputTest : public DoorTest {
 protected:
  void SetUp() override {
    DoorTest::SetUp();
    door.mutable_port().LocalMode = true;
  }
};

TEST_F(WaitForInputTest, WithoutDescriptorsTheDoorClockSleeps) {
  WaitForInput(door, 30);
  EXPECT_EQ(clock.slept_ms(), 30);
  EXPECT_GT(console.presents(), 0);  // the screen is brought up to date first
}

// Folder names the start kept are read again after a wait: a file another
// program put there meanwhile is found.
TEST_F(WaitForInputTest, AWaitLetsKeptFolderNamesGo) {
  dosfs::FolderNamesKept kept;
  EXPECT_FALSE(dosfs::FindEntry("LATER.TXT", 0).has_value());
  WriteFile("later.txt", "x");
  EXPECT_FALSE(dosfs::FindEntry("LATER.TXT", 0).has_value());
  WaitForInput(door, 30);
  EXPECT_TRUE(dosfs::FindEntry("LATER.TXT", 0).has_value());
}

TEST_F(WaitForInputTest, SleepsToJustAfterTheNextSecondOfTheClock) {
  PipeConsole keys;  // nobody presses a key
  door.console = &keys;
  clock.SetTime(12, 0, 0, 40);  // 400 ms into the second
  int64_t ms = RealMsOf([&] { WaitForInput(door, 5000); });
  EXPECT_GE(ms, 590);
  EXPECT_LT(ms, 950);  // not a whole second: the watches are due at the tick
  EXPECT_EQ(door.input.PollCounter, 25);  // the next key poll runs the watches
  door.console = &console;
}

TEST_F(WaitForInputTest, ATerminationSignalWakesTheSleepAtOnce) {
  InstallSignalHandlers();
  PipeConsole keys;  // something real to sleep on
  door.console = &keys;
  // Raised on another thread: only the wake-up descriptor can end this
  // thread's sleep early.
  std::thread signaller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    raise(SIGTERM);
  });
  int64_t ms = RealMsOf([&] { WaitForInput(door, kMaxWaitMs); });
  signaller.join();
  EXPECT_EQ(PendingSignal(), SIGTERM);
  EXPECT_LT(ms, 500);
  ClearPendingSignal();
  // Once taken, the signal no longer cuts sleeps short.
  EXPECT_GE(RealMsOf([&] { WaitForInput(door, 100); }), 90);
  door.console = &console;
}

TEST_F(WaitForInputTest, APauseSleepsOnTheClockAndATerminationSignalEndsIt) {
  PipeConsole keys;
  door.console = &keys;
  keys.Press();  // a key does not end a pause
  PauseMs(door, 2500);
  EXPECT_EQ(clock.slept_ms(), 2500);

  InstallSignalHandlers();
  door.clock = &SystemClock();
  std::thread signaller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    raise(SIGTERM);
  });
  int64_t ms = RealMsOf([&] { PauseMs(door, 5000); });
  signaller.join();
  door.clock = &clock;
  EXPECT_LT(ms, 1000);
  EXPECT_EQ(PendingSignal(), SIGTERM);  // left for ordinary code to act on
  ClearPendingSignal();
  door.console = &console;
}

TEST_F(WaitForInputTest, WakesWhenAKeyIsWaiting) {
  PipeConsole keys;
  door.console = &keys;
  keys.Press();
  EXPECT_LT(RealMsOf([&] { WaitForInput(door, 5000); }), 1000);
  door.console = &console;
}

TEST_F(WaitForInputTest, HungUpDescriptorDoesNotTurnIntoASpin) {
  PipeConsole keys;
  door.console = &keys;
  keys.Unplug();  // poll now reports a hang-up at once, every time
  EXPECT_GE(RealMsOf([&] { WaitForInput(door, 50); }), 40);
  door.console = &console;
}

}  // namespace
