#include "platform/clock.h"

#include <gtest/gtest.h>
#include <sys/time.h>

#include <chrono>
#include <ctime>

namespace {

// The system clock's local time is the operating system's for the second
// it reads, on every call (the conversion is kept for one second only).
TEST(SystemClockTest, LocalTimeIsTheSecondItReads) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  for (int tries = 0; std::chrono::steady_clock::now() < give_up; ++tries) {
    timeval before{};
    gettimeofday(&before, nullptr);
    const LocalTime t = SystemClock().Now();
    timeval after{};
    gettimeofday(&after, nullptr);
    if (before.tv_sec != after.tv_sec) continue;  // the second turned meanwhile
    std::tm tm{};
    const time_t secs = before.tv_sec;
    localtime_r(&secs, &tm);
    EXPECT_EQ(t.year, tm.tm_year + 1900);
    EXPECT_EQ(t.month, tm.tm_mon + 1);
    EXPECT_EQ(t.day, tm.tm_mday);
    EXPECT_EQ(t.hour, tm.tm_hour);
    EXPECT_EQ(t.minute, tm.tm_min);
    ASSERT_EQ(t.second, tm.tm_sec) << "after " << tries << " reads";
    if (tries >= 3 && after.tv_usec < 1000) return;  // a read just after a new second
    // After the first reads, sleep to just before the next second turns,
    // then read across the turn.
    const long pause_us = tries >= 3 && after.tv_usec < 999000 ? 999000 - after.tv_usec : 100;
    struct timespec pause = {0, pause_us * 1000};
    nanosleep(&pause, nullptr);
  }
}

}  // namespace
