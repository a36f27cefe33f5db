#include "platform/signals.h"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

volatile sig_atomic_t g_pending = 0;
// The self-pipe: the handler writes a byte, the waits poll the read end.
int g_wake_read = -1;
volatile sig_atomic_t g_wake_write = -1;

// What a fatal-signal handler may touch: plain data only, written before
// `g_restore_armed` is set and read only while it is.
volatile sig_atomic_t g_restore_armed = 0;
int g_restore_fd = -1;
struct termios g_restore_termios;
char g_restore_sequence[256];
size_t g_restore_length = 0;
volatile sig_atomic_t g_line_armed = 0;
int g_line_fd = -1;
struct termios g_line_termios;

// Every asynchronous signal whose default would end the process ends the
// door through its exit instead (status 128 plus the signal; SIGHUP is a
// carrier loss), so its terminals are always given back.
constexpr int kTerminationSignals[] = {SIGTERM, SIGINT,    SIGHUP,  SIGQUIT, SIGUSR1, SIGUSR2,
                                       SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGPOLL};
// The synchronous faults: terminals given back, then the default action,
// so the core is kept.
constexpr int kFatalSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS};

// Room to run the fatal handler when the stack itself overflowed.
alignas(16) char g_alt_stack[64 * 1024];

void OnTermination(int sig) {
  if (g_pending == 0) g_pending = sig;
  if (g_wake_write >= 0) {
    const int saved = errno;
    const char byte = 1;
    (void)!write(g_wake_write, &byte, 1);  // a full pipe already wakes
    errno = saved;
  }
}

void DrainWakePipe() {
  if (g_wake_read < 0) return;
  char buf[64];
  while (read(g_wake_read, buf, sizeof buf) > 0) {
  }
}

void OnFatal(int sig) {
  if (g_line_armed) {
    g_line_armed = 0;
    tcsetattr(g_line_fd, TCSANOW, &g_line_termios);
  }
  if (g_restore_armed) {
    g_restore_armed = 0;
    tcsetattr(g_restore_fd, TCSANOW, &g_restore_termios);
    size_t done = 0;
    while (done < g_restore_length) {
      ssize_t n = write(g_restore_fd, g_restore_sequence + done, g_restore_length - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
  }
  signal(sig, SIG_DFL);
  raise(sig);
}

}  // namespace

void InstallSignalHandlers() {
  int wake[2];
  if (g_wake_read < 0 && pipe2(wake, O_NONBLOCK | O_CLOEXEC) == 0) {
    g_wake_read = wake[0];
    g_wake_write = wake[1];
  }
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sigemptyset(&sa.sa_mask);
  // No SA_RESTART: a poll() or sleep in a waiting loop returns early, so the
  // door notices the signal at once.
  sa.sa_handler = OnTermination;
  for (int sig : kTerminationSignals) sigaction(sig, &sa, nullptr);

  sa.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &sa, nullptr);
  // A file that reaches the size limit is a write failure (EFBIG) the door
  // reports, never a death halfway through a report.
  sigaction(SIGXFSZ, &sa, nullptr);
  // Putting a terminal back must never stop the door, whatever process
  // group the host left it in.
  sigaction(SIGTTOU, &sa, nullptr);
  // Nor does a key typed on a terminal the door shares with a shell's
  // foreground, nor a stop key the terminal's settings still turn into one.
  sigaction(SIGTTIN, &sa, nullptr);
  sigaction(SIGTSTP, &sa, nullptr);
  // Whatever the host left: children are reaped as usual and no signal the
  // door relies on is blocked.
  sa.sa_handler = SIG_DFL;
  sigaction(SIGCHLD, &sa, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);

  stack_t ss;
  std::memset(&ss, 0, sizeof ss);
  ss.ss_sp = g_alt_stack;
  ss.ss_size = sizeof g_alt_stack;
  sigaltstack(&ss, nullptr);

  sa.sa_handler = OnFatal;
  sa.sa_flags = SA_ONSTACK | SA_NODEFER;
  for (int sig : kFatalSignals) sigaction(sig, &sa, nullptr);
}

int PendingSignal() { return g_pending; }

void ClearPendingSignal() {
  g_pending = 0;
  DrainWakePipe();
}

int SignalWakeFd() { return g_wake_read; }

void RegisterCrashRestore(int fd, const struct termios& original, const char* reset_sequence) {
  g_restore_armed = 0;
  g_restore_fd = fd;
  g_restore_termios = original;
  g_restore_length = 0;
  if (reset_sequence != nullptr) {
    g_restore_length = std::min(std::strlen(reset_sequence), sizeof g_restore_sequence);
    std::memcpy(g_restore_sequence, reset_sequence, g_restore_length);
  }
  g_restore_armed = 1;
}

void UnregisterCrashRestore() { g_restore_armed = 0; }

void RegisterLineRestore(int fd, const struct termios& original) {
  g_line_armed = 0;
  g_line_fd = fd;
  g_line_termios = original;
  g_line_armed = 1;
}

void UnregisterLineRestore() { g_line_armed = 0; }
