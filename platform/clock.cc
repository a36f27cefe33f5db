#include "platform/clock.h"

#include <ctime>
#include <sys/time.h>
#include <time.h>

namespace {

class PosixClock : public Clock {
 public:
  LocalTime Now() override {
    timeval tv{};
    gettimeofday(&tv, nullptr);
    // The watches ask many times a second (a long screen every few lines):
    // the local time of a second is worked out once.
    if (tv.tv_sec != converted_secs_) {
      time_t secs = tv.tv_sec;
      localtime_r(&secs, &converted_);
      converted_secs_ = tv.tv_sec;
    }
    const std::tm& tm = converted_;
    LocalTime t;
    t.year = tm.tm_year + 1900;
    t.month = tm.tm_mon + 1;
    t.day = tm.tm_mday;
    t.hour = tm.tm_hour;
    t.minute = tm.tm_min;
    t.second = tm.tm_sec;
    t.hundredths = static_cast<int>(tv.tv_usec / 10000);
    return t;
  }
  int64_t MonotonicMs() override {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
  }
  void SleepMs(int ms) override {
    if (ms <= 0) return;
    timespec ts{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0) {
    }
  }

 private:
  time_t converted_secs_ = -1;  // the second converted_ holds
  std::tm converted_{};
};

PosixClock g_system_clock;

}  // namespace

Clock& SystemClock() { return g_system_clock; }
int32_t ClockSeconds(Clock& clock) {
  LocalTime t = clock.Now();
  // Drops back to 0 at midnight, so a later reading can be smaller.
  return 3600 * t.hour + 60 * t.minute + t.second;
}
