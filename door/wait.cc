// Waiting for a key without burning a processor. The door's loops poll;
// between empty polls they sleep here on the caller's and the console's
// descriptors, so an idle node costs next to nothing while a key still
// wakes the loop at once.
#include <poll.h>

#include <cerrno>
#include <ctime>
#include <vector>

#include "door/door.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "serial/serial.h"

namespace {

void SleepRealMs(int ms) {
  timespec ts{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
  nanosleep(&ts, nullptr);  // EINTR ends it early, which is what we want
}

}  // namespace

void WaitForInput(int max_ms) {
  if (max_ms < 0) max_ms = 0;
  PresentLocalScreen();

  std::vector<pollfd> fds;
  // In local mode nobody reads the caller's line, so its descriptor would
  // stay readable and turn the sleep into a spin.
  if (door.LocalMode == kFalse) {
    for (int fd : CallerWaitFds()) {
      if (fd >= 0) fds.push_back(pollfd{fd, POLLIN, 0});
    }
  }
  int console_fd = LocalConsole().WaitFd();
  if (console_fd >= 0) fds.push_back(pollfd{console_fd, POLLIN, 0});

  if (fds.empty()) {
    // Nothing to wait on (local run without a console, or test doubles):
    // the door's clock sleeps, so a fake clock moves on instead.
    DoorClock().SleepMs(max_ms);
    return;
  }

  int64_t start = DoorClock().MonotonicMs();
  int ready = poll(fds.data(), fds.size(), max_ms);
  if (ready <= 0) return;  // timeout, or EINTR: the caller's next poll sees the signal

  bool readable = false;
  for (const pollfd& p : fds) {
    if (p.revents & POLLIN) readable = true;
  }
  if (!readable) {
    // Only hang-up or error conditions: they stay set, so poll would return
    // at once every time. Sleep out the rest; the carrier watch deals with
    // a hung-up caller on its next run.
    int64_t spent = DoorClock().MonotonicMs() - start;
    if (spent < max_ms) SleepRealMs(static_cast<int>(max_ms - spent));
  }
}

std::string WaitKey() {
  for (;;) {
    std::string key = GetKey();
    if (!key.empty()) return key;
    WaitForInput(kIdleWaitMs);
  }
}
