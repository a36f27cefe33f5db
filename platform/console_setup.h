// Chooses where the sysop's console is shown: WELCOMER_CONSOLE names a
// terminal device or "none"; unset, the door's own terminal is used when
// standard input and output are a terminal that is not the caller's line,
// and, on a run with a caller, only where a sysop watches: the door was
// started as a job of an interactive shell on its controlling terminal.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/console.h"

/// Opens the sysop's console by the selection rule; never nullptr. A
/// headless console comes back when there is none to show, and also when
/// the chosen one cannot be opened, with *error saying why.
std::unique_ptr<Console> OpenSysopConsole(std::string* error);
/// The same with the caller's line given as its descriptors: neither
/// standard input or output nor a named device is the console while it is
/// one of them (or the same terminal).
std::unique_ptr<Console> OpenSysopConsole(std::string* error, const std::vector<int>& caller_fds);
/// Which console a run takes, decided without opening or drawing anything.
struct ConsoleChoice {
  bool named = false;     // WELCOMER_CONSOLE names a device
  bool terminal = false;  // a terminal is taken (the named device, or standard input and output)
  std::string device;     // the named device; "" for standard input and output
  std::string what;       // the choice and why, in words
};
/// The console a run with the caller's line on `caller_fds` would take;
/// `with_caller` is true for a run that has a caller's line (a local run
/// takes the terminal it was started on). `caller_devices` are the devices
/// a caller on a COM device may be on: no console is one of them either.
ConsoleChoice ChooseSysopConsole(const std::vector<int>& caller_fds, bool with_caller,
                                 const std::vector<std::string>& caller_devices = {});
/// Opens the console ChooseSysopConsole picks; *chosen (when given) says
/// which and why. Never nullptr.
std::unique_ptr<Console> OpenSysopConsole(std::string* error, const std::vector<int>& caller_fds,
                                          bool with_caller, std::string* chosen,
                                          const std::vector<std::string>& caller_devices = {});
/// True when WELCOMER_CONSOLE names a device (not "none").
bool SysopConsoleNamed();

/// True when standard error is one of the caller's descriptors or devices
/// (or the same terminal): messages meant for the sysop must not go there.
bool StandardErrorIsCallers(const std::vector<int>& caller_fds,
                            const std::vector<std::string>& caller_devices = {});
