// The sysop's console: chosen and opened once per run, shown the local
// screen, given back on every way out; messages for the sysop.
#pragma once

#include <string>
#include <vector>

struct Door;

/// Opens the sysop's console by the selection rule, the caller being on
/// `caller_fds` (none for a local run or a caller on a COM device) or on
/// one of `caller_devices` (the COM devices named for a caller on one);
/// once per run.
void StartSysopConsole(Door& door, const std::vector<int>& caller_fds,
                       const std::vector<std::string>& caller_devices = {});
/// A report made before the console started: a console the sysop named
/// is started for it (a console of the door's own choosing waits for the
/// caller's line to be known).
void StartNamedConsoleForReport(Door& door);
/// Gives the console's terminal back (every way out).
void StopSysopConsole(Door& door);
/// A one-line message for the sysop on standard error, never sent when
/// standard error is one of the caller's descriptors or devices
/// (`caller_fds`, `caller_devices`: the door's once its line is known).
void SysopMessage(const std::string& text, const std::vector<int>& caller_fds = {},
                  const std::vector<std::string>& caller_devices = {});
/// Shows the local screen on the door's console now.
void PresentLocalScreen(Door& door);
