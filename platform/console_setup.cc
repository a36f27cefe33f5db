#include "platform/console_setup.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/environment.h"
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
  if (end == fossil || *end != '\0' || fd < 0 || fd > 1 << 20) return -1;
  if (fd <= 2) *is_stdio = true;
  return static_cast<int>(fd);
}

bool SameTerminal(int a, int b) {
  struct stat sa, sb;
  if (fstat(a, &sa) != 0 || fstat(b, &sb) != 0) return false;
  return S_ISCHR(sa.st_mode) && S_ISCHR(sb.st_mode) && sa.st_rdev == sb.st_rdev;
}

// The caller's descriptors as WELCOMER_FOSSIL names them ("stdio" is 0 and 1).
std::vector<int> FossilDescriptors() {
  bool stdio = false;
  int fd = FossilDescriptor(&stdio);
  if (fd < 0) return {};
  if (stdio && fd == 0) return {0, 1};
  return {fd};
}

// True when `fd` is one of the caller's descriptors, or the same terminal
// under another number (a BBS that passes its tty as descriptor 3 while
// stdio is that tty too).
bool IsCallersLine(int fd, const std::vector<int>& caller_fds) {
  for (int c : caller_fds) {
    if (c == fd || SameTerminal(fd, c)) return true;
  }
  return false;
}

std::unique_ptr<Console> Headless() { return std::make_unique<HeadlessConsole>(); }

}  // namespace

std::unique_ptr<Console> OpenSysopConsole(std::string* error) {
  return OpenSysopConsole(error, FossilDescriptors());
}

std::unique_ptr<Console> OpenSysopConsole(std::string* error, const std::vector<int>& caller_fds) {
  error->clear();
  const char* named = EnvironmentSetting("WELCOMER_CONSOLE");
  if (named != nullptr) {
    if (std::strcmp(named, "none") == 0) return Headless();
    int fd = open(named, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
      *error = std::string("console ") + named + ": " + std::strerror(errno);
      return Headless();
    }
    if (IsCallersLine(fd, caller_fds)) {
      close(fd);
      *error = std::string("console ") + named + " is the caller's line; not used";
      return Headless();
    }
    std::string why;
    auto console = TerminalConsole::Open(fd, fd, nullptr, &why);
    if (!console) {
      *error = std::string("console ") + named + ": " + why;
      return Headless();
    }
    return console;
  }

  if (!isatty(0) || !isatty(1) || IsCallersLine(0, caller_fds) || IsCallersLine(1, caller_fds)) {
    return Headless();
  }
  int in = fcntl(0, F_DUPFD_CLOEXEC, 3);
  int out = in < 0 ? -1 : fcntl(1, F_DUPFD_CLOEXEC, 3);
  if (out < 0) {
    if (in >= 0) close(in);
    *error = std::string("console: ") + std::strerror(errno);
    return Headless();
  }
  std::string why;
  auto console = TerminalConsole::Open(in, out, nullptr, &why);
  if (!console) {
    *error = "console: " + why;
    return Headless();
  }
  return console;
}

bool StandardErrorIsCallers(const std::vector<int>& caller_fds) {
  return IsCallersLine(2, caller_fds);
}
