// Test support for the input, printer, status and chat tests: a door with a
// caller on a fake FOSSIL line and a sysop keyboard whose keys appear at set
// times. Output polls the keyboard on every print and holds what it finds
// for the next key poll, so a key that is already waiting is taken before the
// text around it is printed; a key that turns up while the door sleeps in
// its idle wait is read by the key poll, as a real sysop's key would be.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <utility>

#include "door/door_test_fixture.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/screen.h"

/// A keyboard whose keys become readable at given times of the door clock.
class ScheduledConsole : public Console {
 public:
  /// Keys by `clock`; `screen` is the door's local screen.
  ScheduledConsole(Clock& clock, const ScreenBuffer& screen) : clock_(clock), screen_(screen) {}
  /// Queues a key that can be read once the clock reaches `at_ms`.
  void KeyAt(int64_t at_ms, std::string key) { keys_.emplace_back(at_ms, std::move(key)); }
  /// Runs `event` at the first keyboard poll once the clock reaches `at_ms`
  /// (a caller hanging up while the door waits).
  void RunAt(int64_t at_ms, std::function<void()> event) {
    events_.emplace_back(at_ms, std::move(event));
  }
  /// The screen as it was when the last queued key was handed out.
  const ScreenBuffer& last_key_screen() const { return last_key_screen_; }

  bool Attached() const override { return false; }
  void Present(const ScreenBuffer&) override {}
  std::string ReadKey() override {
    while (!events_.empty() && events_.front().first <= clock_.MonotonicMs()) {
      auto event = std::move(events_.front().second);
      events_.pop_front();
      event();
    }
    if (keys_.empty() || keys_.front().first > clock_.MonotonicMs()) return {};
    std::string key = std::move(keys_.front().second);
    keys_.pop_front();
    if (keys_.empty()) last_key_screen_ = screen_;
    return key;
  }
  int WaitFd() const override { return -1; }
  void Restore() override {}

 private:
  Clock& clock_;
  const ScreenBuffer& screen_;
  std::deque<std::pair<int64_t, std::string>> keys_;
  std::deque<std::pair<int64_t, std::function<void()>>> events_;
  ScreenBuffer last_key_screen_;
};

/// A connected caller without ANSI on the FOSSIL line, an hour left.
class DoorInputTest : public DoorTest {
 protected:
  void SetUp() override {
    DoorTest::SetUp();
    door.console = &keyboard_;
    caller_ = &ConnectFossilCaller(1);
    door.mutable_caller().CallerName = "JOHN DOE";
    door.mutable_identity().ProgName = "Welcomer";
    door.times.EndTime = ClockSeconds(*door.clock) + 3600;
    start_ms_ = clock.MonotonicMs();
  }
  /// A sysop key that turns up `ms` after the test's start.
  void SysopKeyAt(int64_t ms, std::string key) { keyboard_.KeyAt(start_ms_ + ms, std::move(key)); }

  ScheduledConsole keyboard_{clock, door.screen};
  FakeLine* caller_ = nullptr;
  int64_t start_ms_ = 0;
};
