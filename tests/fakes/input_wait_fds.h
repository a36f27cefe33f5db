// The descriptors the door's wait watches for the caller's input, for the
// tests of the serial ports.
#pragma once

#include <poll.h>

#include <vector>

#include "serial/serial.h"

inline std::vector<int> InputWaitFds(SerialPorts& ports) {
  std::vector<pollfd> fds;
  ports.AddCallerPollFds(fds, true, nullptr);
  std::vector<int> in;
  for (const pollfd& p : fds) {
    if ((p.events & POLLIN) != 0) in.push_back(p.fd);
  }
  return in;
}
