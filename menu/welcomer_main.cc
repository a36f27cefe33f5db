// The program: the command line, the signal handlers, then one pass of the
// logon menu on the door it builds. Every way out gives the terminals back.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "door/door_state.h"
#include "door/report.h"
#include "door/sysop_console.h"
#include "menu/error_log.h"
#include "menu/menu.h"
#include "platform/clock.h"
#include "platform/dosfs.h"
#include "platform/dostext.h"
#include "platform/environment.h"
#include "platform/signals.h"
#include "serial/posix_serial.h"
#include "startup/check.h"
#include "startup/options.h"
#include "startup/startup.h"
#include "welcomer_version.h"

int main(int argc, char** argv) {
  InstallSignalHandlers();
  // The start looks in the same folders again and again: their names are
  // read once, until the door changes them or waits.
  dosfs::FolderNamesKept kept_names;

  DoorOptions options;
  std::string error;
  if (!ParseDoorOptions(ArgumentWords(argc, argv), &options, &error)) {
    SysopMessage(error);
    // --check writes nothing, not even for a bad option.
    if (options.check) return kUsageStatus;
    // Hosts log only the status: the sysop finds the reason in the
    // working folder's error file.
    PosixSerialSystem no_line;
    Door door(SystemClock(), no_line);
    door.mutable_identity().ErrorFile = kErrorFileName;
    const LocalTime now = door.clock->Now();
    NoteInErrorFile(door, TimeText(now) + "/" + DateText(now) + "  " + error + ": status " +
                              std::to_string(kUsageStatus));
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
  // The door's folder, once the command line is read; paths from the
  // command line and the environment are taken from the start folder.
  SettleDoorFolder(&options);
  if (!options.console.empty()) SetEnvironmentValue("WELCOMER_CONSOLE", options.console);
  // Configuration check: no console, no caller, nothing written.
  if (options.check) {
    return RunConfigCheck(options.word, stdout, CallerLineCheckFor(options), options);
  }

  // The door of this run: the system clock, the POSIX serial system and
  // the sysop's console the start-up opens.
  PosixSerialSystem serial_system;
  Door door(SystemClock(), serial_system);
  int status = 0;
  try {
    status = RunLogonMenu(door, options);
  } catch (const DoorEnded& end) {
    status = end.status;
  } catch (const std::exception& e) {
    DoorTidyUpAfterFailure(door, e.what());
    SysopMessage(std::string("internal error: ") + e.what(), door.caller_fds, door.caller_devices);
    status = 70;
  }
  // Every end gave the terminals back in the door's tidy-up.
  return status;
}
