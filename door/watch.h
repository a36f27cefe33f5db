// The watches every waiting loop and key poll runs: the time limit and
// inactivity, the carrier, the termination signals, the sysop's F8 and F10;
// and the wait for room on the caller's line, which runs them all.
#pragma once

struct Door;

/// Ends the door when the caller's time or his inactivity limit ran out
/// (the caller is told; the report of code -3); shows the minutes left on
/// the status line when they change.
void CheckTime(Door& door);
/// Arms the inactivity limit again from now: a key of the caller's arrived.
void RenewInactivityLimit(Door& door);
void CarrierCheck(Door& door);
/// Ends the door when a termination signal has arrived: SIGTERM, SIGINT and
/// every other recorded signal (platform/signals.h) through DoorExit with
/// 128 + the signal number, SIGHUP as a carrier loss
/// (the report of code -7, exit status 7). Returns at once otherwise. Every
/// waiting loop and every key poll calls it.
void SignalCheck(Door& door);
/// The sysop's keys while the door sends: F8 ends the door, F10 starts a
/// chat (Door::StartChat, unless one is under way), any other key is held
/// for the next key poll. Checks for a termination signal first.
void SysopKeyCheck(Door& door);
/// SysopKeyCheck for a print: the signal every time, the console's keys at
/// most every few milliseconds (a sysop's F8 or F10 is still acted on well
/// within 20 ms while the door sends, and every wait reads them at once).
void SysopKeyCheckWhileSending(Door& door);
/// While the door sends: takes the caller's keys waiting on the line into
/// the door's hold (CallerPending, bounded), where the next key polls find
/// them in order; keys that arrived renew the inactivity limit. Takes
/// nothing while the caller's line holds a whole block he has not taken.
void HoldCallerKeys(Door& door);
/// Waits while the caller's line holds a whole block he has not taken,
/// checking signals, time, inactivity, carrier and the sysop's F8 and F10
/// at least once a second. Returns at once while the door is exiting.
void WaitForCallerRoom(Door& door);
