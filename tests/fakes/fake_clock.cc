/*
 * Keeps a wall-clock time and a monotonic count that move together in Advance, while SetTime and
 * SetDate change only the wall clock.
 */
#include "tests/fakes/fake_clock.h"

namespace {
bool Leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
int MonthDays(int y, int m) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && Leap(y) ? 29 : kDays[m - 1];
}
}  // namespace

void FakeClock::SetTime(int hour, int minute, int second, int hundredths) {
  now_.hour = hour;
  now_.minute = minute;
  now_.second = second;
  now_.hundredths = hundredths;
  // Drops the carried milliseconds too.
  sub_ms_ = 0;
}

void FakeClock::SetDate(int year, int month, int day) {
  now_.year = year;
  now_.month = month;
  now_.day = day;
}

void FakeClock::Advance(int64_t ms) {
  if (ms <= 0) return;
  mono_ms_ += ms;
  int64_t total = sub_ms_ + ms;
  // A rest under 10 ms waits for the next call: two advances of 5 ms add one hundredth.
  sub_ms_ = total % 10;
  int64_t hs = now_.hundredths + total / 10;
  now_.hundredths = static_cast<int>(hs % 100);
  int64_t secs = now_.second + hs / 100;
  now_.second = static_cast<int>(secs % 60);
  int64_t mins = now_.minute + secs / 60;
  now_.minute = static_cast<int>(mins % 60);
  int64_t hours = now_.hour + mins / 60;
  now_.hour = static_cast<int>(hours % 24);
  // Steps one day per midnight crossed, so 31 December plus 24 hours carries through month and
  // year to 1 January.
  for (int64_t d = hours / 24; d > 0; --d) {
    if (++now_.day > MonthDays(now_.year, now_.month)) {
      now_.day = 1;
      if (++now_.month > 12) {
        now_.month = 1;
        ++now_.year;
      }
    }
  }
}
