// The program: the command line, the signal handlers, then one pass of the
// logon menu on the door it builds. Every way out gives the terminals back.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "door/door.h"
#include "door/options.h"
#include "menu/check.h"
#include "menu/menu.h"
#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/signals.h"
#include "serial/posix_serial.h"
#include "welcomer_version.h"

int main(int argc, char** argv) {
  InstallSignalHandlers();

  DoorOptions options;
  std::string error;
  if (!ParseDoorOptions(ArgumentWords(argc, argv), &options, &error)) {
    SysopMessage(error);
    return kUsageStatus;
  }
  if (options.help) {
    std::fputs(DoorUsage().c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::printf("welcomer %s\n", WELCOMER_VERSION_TEXT);
    return 0;
  }
  // --node sets NODE for the expansions in file names and paths; it wins
  // over the environment's.
  if (!options.node.empty()) SetEnvironmentValue("NODE", options.node);
  if (!options.console.empty()) SetEnvironmentValue("WELCOMER_CONSOLE", options.console);
  // Configuration check: no console, no caller, nothing written.
  if (options.check) {
    return RunConfigCheck(options.word, stdout, CallerLineCheckFor(options));
  }

  // The door of this run: the system clock, the POSIX serial system and
  // the sysop's console the start-up opens.
  PosixSerialSystem serial_system;
  Door door(SystemClock(), serial_system);
  int status = 0;
  try {
    RunLogonMenu(door, options);
  } catch (const DoorEnded& end) {
    status = end.status;
  } catch (const std::exception& e) {
    DoorTidyUpAfterFailure(door, e.what());
    SysopMessage(std::string("internal error: ") + e.what(), door.caller_fds);
    status = 70;
  }
  // Every end gave the terminals back in the door's tidy-up.
  return status;
}
