// The program: the sysop's console, the signal handlers, then one pass of
// the logon menu. Every way out gives the console terminal back.
#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "door/door.h"
#include "menu/menu.h"
#include "platform/console.h"
#include "platform/console_setup.h"
#include "platform/signals.h"

int main(int argc, char** argv) {
  InstallSignalHandlers();

  std::string console_error;
  std::unique_ptr<Console> console = OpenSysopConsole(&console_error);
  if (!console_error.empty()) std::fprintf(stderr, "welcomer: %s\n", console_error.c_str());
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
    std::fprintf(stderr, "welcomer: internal error: %s\n", e.what());
    status = 70;
  }
  LocalConsole().Restore();
  SetLocalConsole(nullptr);
  return status;
}
