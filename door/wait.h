// The door's one wait, and the waits built on it: a pause, the last output
// at the exit. The wait for a key (door/input.h) and for room on the
// caller's line (door/watch.h) sleep in it too.
#pragma once

struct Door;

/// The door's one wait: sleeps until the caller's line or the console has
/// input, a termination signal arrives, the next watch can be due (the next
/// second of the clock) or `max_ms` passed, never longer than kMaxWaitMs.
/// Queued output to the caller is pushed on while it sleeps. The next key
/// poll then runs the watches.
void WaitForInput(Door& door, int max_ms);
/// The door's one wait on all but the caller's input: room on his line
/// for queued output, the console's keys, a termination signal, the next
/// second or `max_ms`. The wait for room on the caller's line sleeps here.
void WaitForOutputRoom(Door& door, int max_ms);
/// The longest sleep of any wait: time, inactivity, carrier and signals
/// are checked at least this often.
constexpr int kMaxWaitMs = 1000;
/// A pause of `ms` on the clock, in the door's one wait; neither the
/// caller nor the console ends it. A termination signal ends it early and
/// stays pending for the caller of PauseMs to act on.
void PauseMs(Door& door, int ms);
/// Sends what is still queued for the caller for at most `max_ms` (the
/// exit), then gives the rest up; a termination signal ends it at once.
void DrainCallerOutput(Door& door, int max_ms);
