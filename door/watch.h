// The watches every waiting loop and key poll runs: the time limit and
// inactivity, the carrier, the termination signals; and the head of a
// report on the caller's call.
#pragma once

#include <string>

struct Door;

void CheckTime(Door& door);
void CarrierCheck(Door& door);
/// Ends the door when a termination signal has arrived: SIGTERM, SIGINT and
/// every other recorded signal (platform/signals.h) through DoorExit with
/// 128 + the signal number, SIGHUP as a carrier loss
/// (the report of code -7, exit status 7). Returns at once otherwise. Every
/// waiting loop and every key poll calls it.
void SignalCheck(Door& door);
/// The first line of a report on the caller's call: time/date, `separator`,
/// the caller and the last error number.
std::string ReportHead(Door& door, const std::string& separator);
