/*
 * Settles which terminal, if any, shows the sysop's screen, and opens it. ChooseSysopConsole
 * decides from the environment, the caller's descriptors and devices, and the process's place in
 * its session, without opening a console. The longest OpenSysopConsole acts on that choice; the
 * shorter overloads feed into it. The caller's line is kept out by one comparison, IsCallersLine,
 * used on standard input and output, on a named device once it is open, and on standard error.
 * Whatever goes wrong, the opener hands back a headless console, so its result can be used without
 * a null test.
 */
#include "platform/console_setup.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/controlling_terminal.h"
#include "platform/environment.h"
#include "platform/same_file.h"
#include "platform/terminal_console.h"

namespace {

// The descriptor of the caller's line when WELCOMER_FOSSIL hands it over as
// one, -1 otherwise; "stdio" stands for both 0 and 1 (reported as 0).
int FossilDescriptor(bool* is_stdio) {
  *is_stdio = false;
  const char* fossil = EnvironmentSetting("WELCOMER_FOSSIL");
  if (fossil == nullptr) return -1;
  // Not case-sensitive, as the serial layer reads it.
  if (strcasecmp(fossil, "stdio") == 0) {
    *is_stdio = true;
    return 0;
  }
  char* end = nullptr;
  long fd = std::strtol(fossil, &end, 10);
  // The whole value must be a number: "3" gives 3, while "3x" and "COM1" give -1. The upper bound
  // also turns away strtol's overflow result and keeps the cast to int exact.
  if (end == fossil || *end != '\0' || fd < 0 || fd > 1 << 20) return -1;
  if (fd <= 2) *is_stdio = true;
  return static_cast<int>(fd);
}

// The caller's descriptors as WELCOMER_FOSSIL names them ("stdio" is 0 and 1).
std::vector<int> FossilDescriptors() {
  bool stdio = false;
  int fd = FossilDescriptor(&stdio);
  if (fd < 0) return {};
  // "stdio" and "0" both give {0, 1}; "1" sets the flag too but gives just {1}.
  if (stdio && fd == 0) return {0, 1};
  return {fd};
}

// True when `fd` is one of the caller's descriptors, or the same terminal
// under another number (a BBS that passes its tty as descriptor 3 while
// stdio is that tty too), or a device named for the caller (his COM device).
bool IsCallersLine(int fd, const std::vector<int>& caller_fds,
                   const std::vector<std::string>& caller_devices) {
  for (int c : caller_fds) {
    if (c == fd || SameFileOrDevice(fd, c)) return true;
  }
  for (const std::string& device : caller_devices) {
    if (SameFileOrDevice(fd, device)) return true;
  }
  return false;
}

std::unique_ptr<Console> Headless() { return std::make_unique<HeadlessConsole>(); }

}  // namespace

std::unique_ptr<Console> OpenSysopConsole(std::string* error) {
  return OpenSysopConsole(error, FossilDescriptors());
}

std::unique_ptr<Console> OpenSysopConsole(std::string* error, const std::vector<int>& caller_fds) {
  // With with_caller false, the session and process group tests are skipped, even when caller_fds
  // is not empty.
  return OpenSysopConsole(error, caller_fds, false, nullptr);
}

bool SysopConsoleNamed() {
  const char* named = EnvironmentSetting("WELCOMER_CONSOLE");
  return named != nullptr && std::strcmp(named, "none") != 0;
}

ConsoleChoice ChooseSysopConsole(const std::vector<int>& caller_fds, bool with_caller,
                                 const std::vector<std::string>& caller_devices) {
  ConsoleChoice choice;
  if (const char* named = EnvironmentSetting("WELCOMER_CONSOLE")) {
    if (std::strcmp(named, "none") == 0) {
      choice.what = "none (named none)";
      return choice;
    }
    choice.named = true;
    choice.terminal = true;
    choice.device = named;
    choice.what = std::string(named) + " (named)";
    bool callers = false;
    for (int fd : caller_fds) callers = callers || SameFileOrDevice(fd, choice.device);
    for (const std::string& d : caller_devices) callers = callers || SameFileOrDevice(d, choice.device);
    // terminal stays true here: this only words the report. The refusal comes in OpenSysopConsole,
    // which compares the opened descriptor and sets the error.
    if (callers) choice.what += ", the caller's line: not used";
    return choice;
  }
  auto none = [&choice](const std::string& why) {
    choice.what = "none: " + why;
    return choice;
  };
  if (!isatty(0) || !isatty(1)) return none("standard input and output are not a terminal");
  if (IsCallersLine(0, caller_fds, caller_devices) || IsCallersLine(1, caller_fds, caller_devices)) {
    return none("the terminal on standard input is the caller's line");
  }
  if (!with_caller) {
    choice.terminal = true;
    choice.what = "the terminal on standard input and output (a local run)";
    return choice;
  }
  // A run with a caller shows the console only where a sysop watches: the
  // door is a job of an interactive shell on its controlling terminal.
  if (!IsControllingTerminal(0)) {
    return none("the terminal on standard input is not the door's controlling terminal");
  }
  // A process started on a fresh pty with forkpty leads its session: with pid 500, getsid(0) is
  // 500 as well. A shell's job has the shell's session id instead.
  if (getsid(0) == getpid()) return none("the door leads the terminal's session (a terminal made for it)");
  if (getpgrp() != getpid()) {
    return none("the door does not lead its process group (started by a program, not as a shell's job)");
  }
  // A failed tcgetpgrp returns -1, which matches no group, so that also ends without a console.
  if (tcgetpgrp(0) != getpgrp()) return none("the door is not in the terminal's foreground (a background job)");
  choice.terminal = true;
  choice.what = "the terminal on standard input and output (the door is a foreground job of a shell)";
  return choice;
}

std::unique_ptr<Console> OpenSysopConsole(std::string* error, const std::vector<int>& caller_fds,
                                          bool with_caller, std::string* chosen,
                                          const std::vector<std::string>& caller_devices) {
  // Cleared first, so text in it afterwards means a chosen console could not be opened; a run that
  // simply has none leaves it empty.
  error->clear();
  const ConsoleChoice choice = ChooseSysopConsole(caller_fds, with_caller, caller_devices);
  if (chosen != nullptr) *chosen = choice.what;
  // Replaces the choice already reported in *chosen, so the report names the console really in
  // use.
  auto failed = [&](const std::string& why) {
    *error = why;
    if (chosen != nullptr) *chosen = "none: " + why;
    return Headless();
  };
  if (!choice.terminal) return Headless();
  if (choice.named) {
    const char* named = choice.device.c_str();
    // Without O_NOCTTY, a session leader that has no controlling terminal could acquire this
    // device as one.
    int fd = open(named, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return failed(std::string("console ") + named + ": " + std::strerror(errno));
    if (IsCallersLine(fd, caller_fds, caller_devices)) {
      close(fd);
      return failed(std::string("console ") + named + " is the caller's line; not used");
    }
    std::string why;
    auto console = TerminalConsole::Open(fd, fd, nullptr, &why);
    if (!console) return failed(std::string("console ") + named + ": " + why);
    return console;
  }
  // The console gets its own copies, numbered 3 or higher and closed on exec, leaving descriptors
  // 0 and 1 as they are.
  int in = fcntl(0, F_DUPFD_CLOEXEC, 3);
  // If the first copy failed the second is not tried, so out is -1 when either fails.
  int out = in < 0 ? -1 : fcntl(1, F_DUPFD_CLOEXEC, 3);
  if (out < 0) {
    if (in >= 0) close(in);
    return failed(std::string("console: ") + std::strerror(errno));
  }
  std::string why;
  auto console = TerminalConsole::Open(in, out, nullptr, &why);
  if (!console) return failed("console: " + why);
  return console;
}

bool StandardErrorIsCallers(const std::vector<int>& caller_fds,
                            const std::vector<std::string>& caller_devices) {
  return IsCallersLine(2, caller_fds, caller_devices);
}
