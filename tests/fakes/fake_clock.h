// A clock that a test sets and advances by hand; SleepMs advances it.
#pragma once

#include "platform/clock.h"

class FakeClock : public Clock {
 public:
  /// Sets the time of day (date stays); hundredths 0.
  void SetTime(int hour, int minute, int second, int hundredths = 0);
  void SetDate(int year, int month, int day);
  /// Advances by whole milliseconds, carrying into the date.
  void Advance(int64_t ms);
  void AdvanceSeconds(int64_t s) { Advance(s * 1000); }

  LocalTime Now() override { return now_; }
  int64_t MonotonicMs() override { return mono_ms_; }
  void SleepMs(int ms) override {
    slept_ms_ += ms;
    Advance(ms);
  }
  int64_t slept_ms() const { return slept_ms_; }

 private:
  LocalTime now_{2026, 12, 22, 12, 0, 0, 0};
  int64_t mono_ms_ = 0;
  int64_t sub_ms_ = 0;  // milliseconds below a hundredth
  int64_t slept_ms_ = 0;
};
