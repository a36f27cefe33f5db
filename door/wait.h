// The door's one wait, and the waits built on it: for a key, a pause, room
// on the caller's line, the last output at the exit.
#pragma once

#include <string>

struct Door;

/// Waits for the next key without burning a processor: GetKey polled, and
/// between empty polls the door's one wait.
std::string WaitKey(Door& door);
/// The door's one wait: sleeps until the caller's line or the console has
/// input, a termination signal arrives, the next watch can be due (the next
/// second of the clock) or `max_ms` passed, never longer than kMaxWaitMs.
/// Queued output to the caller is pushed on while it sleeps. The next key
/// poll then runs the watches.
void WaitForInput(Door& door, int max_ms);
/// The longest sleep of any wait: time, inactivity, carrier and signals
/// are checked at least this often.
constexpr int kMaxWaitMs = 1000;
/// A pause of `ms` on the clock, in the door's one wait; neither the
/// caller nor the console ends it. A termination signal ends it early and
/// stays pending for the caller of PauseMs to act on.
void PauseMs(Door& door, int ms);
/// Waits while the caller's line holds a whole block he has not taken,
/// checking signals, time, inactivity, carrier and the sysop's F8 and F10
/// at least once a second. Returns at once while the door is exiting.
void WaitForCallerRoom(Door& door);
/// Sends what is still queued for the caller for at most `max_ms` (the
/// exit), then gives the rest up; a termination signal ends it at once.
void DrainCallerOutput(Door& door, int max_ms);
