/*
 * Passes the caller's waits straight to nanosleep, poll and sched_yield, without resuming one that
 * a signal cut short.
 */
#include "platform/sleep.h"

#include <sched.h>
#include <time.h>

void SleepInterruptibleMs(int ms) {
  if (ms <= 0) return;
  timespec ts{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
  nanosleep(&ts, nullptr);
}

int PollDescriptors(std::vector<pollfd>& fds, int timeout_ms) {
  return poll(fds.data(), fds.size(), timeout_ms);
}

void YieldProcessor() { sched_yield(); }
