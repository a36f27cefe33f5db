// The sysop's console of the run: opened once the start-up knows where the
// caller is, so a caller on standard input is never taken for the sysop.

#include "door/sysop_console.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "door/door_state.h"
#include "platform/console.h"
#include "platform/console_setup.h"

void StartSysopConsole(Door& door, const std::vector<int>& caller_fds,
                       const std::vector<std::string>& caller_devices) {
  door.caller_fds = caller_fds;
  door.caller_devices = caller_devices;
  // Once per run; a console given to the door by whoever built it (a test)
  // stays.
  if (door.console != &Door::NoConsole()) return;
  std::string error;
  // A run with a caller's line shows the console only where a sysop
  // watches; a local run (or a caller on a COM device) on its terminal.
  door.sysop_console =
      OpenSysopConsole(&error, caller_fds, !caller_fds.empty(), &door.ConsoleText, caller_devices);
  if (!error.empty()) SysopMessage(error, caller_fds, caller_devices);
  door.console = door.sysop_console.get();
  // The console is chosen once: one that shows nothing now never will.
  door.LocalScreenUnread = !door.console->Attached();
  PresentLocalScreen(door);
}

void StartNamedConsoleForReport(Door& door) {
  if (door.console != &Door::NoConsole() || !SysopConsoleNamed()) return;
  StartSysopConsole(door, door.caller_fds, door.caller_devices);
}

void StopSysopConsole(Door& door) {
  if (door.sysop_console) {
    door.sysop_console->Restore();
    door.console = &Door::NoConsole();
    door.sysop_console.reset();
  }
}

void SysopMessage(const std::string& text, const std::vector<int>& caller_fds,
                  const std::vector<std::string>& caller_devices) {
  if (StandardErrorIsCallers(caller_fds, caller_devices)) return;
  std::fprintf(stderr, "welcomer: %s\n", text.c_str());
}

void PresentLocalScreen(Door& door) {
  door.console->Present(door.screen);
  // A streaming screen's pace runs from the last picture of any kind: a
  // draw just after another one would be gone before a sysop could see it.
  if (door.console->Attached()) door.output.LastConsoleDrawMs = door.clock->MonotonicMs();
}
