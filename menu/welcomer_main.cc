// The program: the sysop's console, the signal handlers, then one pass of
// the logon menu. Every way out gives the console terminal back.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

#include "door/door.h"
#include "menu/check.h"
#include "menu/menu.h"
#include "platform/console.h"
#include "platform/console_setup.h"
#include "platform/signals.h"

namespace {

// A BBS that hands the caller over on stdio may have stderr on the same
// connection: messages meant for the sysop must not reach the caller.
void SysopMessage(const char* what, const char* detail) {
  const char* fossil = std::getenv("WELCOMER_FOSSIL");
  if (fossil && (std::strcmp(fossil, "stdio") == 0 || std::strcmp(fossil, "2") == 0)) return;
  std::fprintf(stderr, "welcomer: %s%s\n", what, detail);
}

}  // namespace

int main(int argc, char** argv) {
  // Configuration check: no console, no caller, nothing written.
  if (argc >= 2 && std::strcmp(argv[1], "--check") == 0) {
    return RunConfigCheck(argc >= 3 ? argv[2] : "", stdout);
  }
  InstallSignalHandlers();

  std::string console_error;
  std::unique_ptr<Console> console = OpenSysopConsole(&console_error);
  if (!console_error.empty()) SysopMessage(console_error.c_str(), "");
  if (console) SetLocalConsole(console.get());

  std::string tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail += ' ';
    tail += argv[i];
  }

  int status = 0;
  try {
    RunLogonMenu(tail);
  } catch (const DoorEnded& end) {
    status = end.status;
  } catch (const std::exception& e) {
    LocalConsole().Restore();
    SysopMessage("internal error: ", e.what());
    status = 70;
  }
  LocalConsole().Restore();
  SetLocalConsole(nullptr);
  return status;
}
