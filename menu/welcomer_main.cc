// The program: the command line, the signal handlers, then one pass of the
// logon menu. Every way out gives the terminals back.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "door/door.h"
#include "door/options.h"
#include "menu/check.h"
#include "menu/menu.h"
#include "platform/environment.h"
#include "platform/signals.h"
#include "serial/caller_line.h"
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
    CheckCallerLineFor(options);
    return RunConfigCheck(options.word, stdout);
  }

  int status = 0;
  try {
    RunLogonMenu(options);
  } catch (const DoorEnded& end) {
    status = end.status;
  } catch (const std::exception& e) {
    DoorTidyUpAfterFailure();
    StopSysopConsole();
    RestoreCallerTerminal();
    SysopMessage(std::string("internal error: ") + e.what());
    status = 70;
  }
  StopSysopConsole();
  RestoreCallerTerminal();
  return status;
}
