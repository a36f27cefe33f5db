// Sleeping on the operating system's own clock and descriptors, for the
// door's one wait. Both end early when a signal arrives: the caller looks at
// PendingSignal() in ordinary code.
#pragma once

#include <poll.h>

#include <vector>

/// Sleeps up to `ms` milliseconds; a signal ends the sleep early.
void SleepInterruptibleMs(int ms);
/// Waits up to `timeout_ms` for an event on `fds` (their revents filled
/// in). The number of descriptors with an event; 0 on time-out; -1 when a
/// signal ended the wait or the poll failed.
int PollDescriptors(std::vector<pollfd>& fds, int timeout_ms);
/// Gives the processor to another runnable process before a long step.
void YieldProcessor();
