// The sysop's console of the run: opened once the start-up knows where the
// caller is, so a caller on standard input is never taken for the sysop.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "door/door.h"
#include "platform/console.h"
#include "platform/console_setup.h"

namespace {

std::unique_ptr<Console> g_console;
std::vector<int> g_caller_fds;

}  // namespace

void StartSysopConsole(const std::vector<int>& caller_fds) {
  g_caller_fds = caller_fds;
  // Once per run; a console installed by whoever runs the door (a test)
  // stays.
  if (LocalConsoleInstalled()) return;
  std::string error;
  g_console = OpenSysopConsole(&error, caller_fds);
  if (!error.empty()) SysopMessage(error);
  SetLocalConsole(g_console.get());
  PresentLocalScreen();
}

void StopSysopConsole() {
  if (g_console) {
    g_console->Restore();
    SetLocalConsole(nullptr);
    g_console.reset();
  }
}

void SysopMessage(const std::string& text) {
  if (StandardErrorIsCallers(g_caller_fds)) return;
  std::fprintf(stderr, "welcomer: %s\n", text.c_str());
}
