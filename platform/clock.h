// The door's clock: local date and time, sleeping, and a monotonic count for
// the waiting loops. The door reaches time only through the Clock it was
// given, so tests move a fake clock instead of sleeping.
#pragma once

#include <cstdint>

struct LocalTime {
  int year = 1980;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int hundredths = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  /// Local date and time now (TZ honoured by the system clock).
  virtual LocalTime Now() = 0;
  /// Milliseconds from an arbitrary start, never going back.
  virtual int64_t MonotonicMs() = 0;
  /// Sleeps; a fake clock advances itself instead.
  virtual void SleepMs(int ms) = 0;
};

/// The system clock.
Clock& SystemClock();

/// Time of day in whole seconds since midnight, by `clock`.
int32_t ClockSeconds(Clock& clock);
