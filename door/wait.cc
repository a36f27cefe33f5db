// The door's one wait. Every loop that has nothing to do sleeps here: on
// the caller's line (input, or room for queued output), the console, a
// termination signal and the next moment a watch can be due, never longer
// than a second. An idle node costs next to nothing while a key still
// wakes the loop at once.

#include "door/wait.h"

#include <algorithm>
#include <vector>

#include "door/door_state.h"
#include "door/sysop_console.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/dosfs.h"
#include "platform/signals.h"
#include "platform/sleep.h"
#include "serial/serial.h"

namespace {

// The watches count whole seconds of the clock: waking just after the next
// second starts sees a time limit, an inactivity deadline or a new minute
// as soon as it is there.
constexpr int kPastTheSecondMs = 2;
// Test doubles without descriptors cannot end a sleep: the door's clock
// sleeps in steps this long, so keys they hand out at set times are seen
// about when they land.
constexpr int kDoubleStepMs = 30;

enum WaitOn : unsigned {
  kCallerInput = 1,  // the caller's bytes (not in local mode)
  kConsoleKeys = 2,  // the sysop's keyboard
};

int MsToNextSecond(Door& door) {
  LocalTime now = door.clock->Now();
  return 1000 - now.hundredths * 10 + kPastTheSecondMs;
}

// One sleep of at most `max_ms`. Queued output is pushed first and the
// local screen brought up to date.
void SleepOnce(Door& door, int max_ms, unsigned on) {
  // Names another program changes while the door waits are seen after it.
  dosfs::ForgetFolderNames();
  door.serial.CallerFlush();
  PresentLocalScreen(door);
  if (PendingSignal() != 0) return;
  const bool caller_input = (on & kCallerInput) != 0 && !door.port().LocalMode;
  // Bytes the caller's line already holds wake no descriptor: a byte that
  // was no key (a 255) leaves the rest of the read waiting, and the next
  // poll takes it now.
  if (caller_input && door.serial.CallerInputHeld(door.port().Fossil)) return;
  int timeout = std::clamp(max_ms, 0, kMaxWaitMs);
  timeout = std::min(timeout, MsToNextSecond(door));

  std::vector<pollfd> fds;
  // In local mode nobody reads the caller's line, so its descriptor would
  // stay readable and turn the sleep into a spin; queued output still
  // counts (the exit sends what is left).
  door.serial.AddCallerPollFds(fds, caller_input, &timeout);
  if ((on & kConsoleKeys) != 0) {
    int console_fd = door.console->WaitFd();
    if (console_fd >= 0) fds.push_back(pollfd{console_fd, POLLIN, 0});
  }
  const bool nothing_to_wake = fds.empty();
  int signal_fd = SignalWakeFd();
  if (signal_fd >= 0) fds.push_back(pollfd{signal_fd, POLLIN, 0});

  if (nothing_to_wake && door.clock != &SystemClock()) {
    // Test doubles without descriptors: the door's clock sleeps, so a fake
    // clock moves on instead.
    door.clock->SleepMs(std::min(timeout, kDoubleStepMs));
    return;
  }
  if (fds.empty()) {
    SleepInterruptibleMs(timeout);
    return;
  }

  int64_t start = door.clock->MonotonicMs();
  int ready = PollDescriptors(fds, timeout);
  if (ready <= 0) return;  // timeout, or EINTR: the caller's next poll sees the signal

  bool woken = false;
  for (const pollfd& p : fds) {
    if ((p.revents & (POLLIN | POLLOUT)) != 0) woken = true;
  }
  if (!woken) {
    // Only hang-up or error conditions: they stay set, so poll would return
    // at once every time. Sleep out the rest; the carrier watch deals with
    // a hung-up caller on its next run.
    int64_t spent = door.clock->MonotonicMs() - start;
    if (spent < timeout) SleepInterruptibleMs(static_cast<int>(timeout - spent));
  }
}

}  // namespace

void WaitForInput(Door& door, int max_ms) {
  SleepOnce(door, max_ms, kCallerInput | kConsoleKeys);
  // A sleep can take up to a second: the next key poll runs the watches,
  // so time, inactivity and carrier are checked at least once a second.
  door.input.PollCounter = 25;
}

void WaitForOutputRoom(Door& door, int max_ms) { SleepOnce(door, max_ms, kConsoleKeys); }

void PauseMs(Door& door, int ms) {
  const int64_t end = door.clock->MonotonicMs() + ms;
  while (PendingSignal() == 0) {
    const int64_t left = end - door.clock->MonotonicMs();
    if (left <= 0) break;
    SleepOnce(door, static_cast<int>(std::min<int64_t>(left, kMaxWaitMs)), 0);
  }
}

void DrainCallerOutput(Door& door, int max_ms) {
  const int64_t end = door.clock->MonotonicMs() + max_ms;
  door.serial.CallerFlush();
  // A further termination signal gives up at once.
  while (door.serial.CallerQueued() > 0 && PendingSignal() == 0) {
    const int64_t left = end - door.clock->MonotonicMs();
    if (left <= 0) break;
    SleepOnce(door, static_cast<int>(std::min<int64_t>(left, kMaxWaitMs)), 0);
    door.serial.CallerFlush();
  }
}
