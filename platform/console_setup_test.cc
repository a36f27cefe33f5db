#include "platform/console_setup.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

// Sets (or unsets) an environment variable for the test's lifetime.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = getenv(name)) old_ = old;
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// What the pty's master side holds now.
std::string Pending(int master) {
  std::string out;
  char buf[4096];
  struct pollfd p = {master, POLLIN, 0};
  while (poll(&p, 1, 50) > 0) {
    ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

// A pseudo-terminal standing in for the sysop's terminal device.
struct Pty {
  Pty() {
    struct winsize ws = {25, 80, 0, 0};
    EXPECT_EQ(openpty(&master, &slave, name, nullptr, &ws), 0);
  }
  ~Pty() {
    close(master);
    close(slave);
  }
  std::string ReadAll() { return Pending(master); }
  int master = -1;
  int slave = -1;
  char name[128] = {};
};

TEST(ConsoleSetupTest, NamedDeviceIsDrawnOnAndItsKeysRead) {
  Pty pty;
  ScopedEnv console("WELCOMER_CONSOLE", pty.name);
  ScopedEnv fossil("WELCOMER_FOSSIL", std::nullopt);
  ScopedEnv term("TERM", "xterm-256color");
  std::string error;
  auto c = OpenSysopConsole(&error);
  ASSERT_TRUE(c->Attached()) << error;
  EXPECT_GE(c->WaitFd(), 0);

  ScreenBuffer screen;
  screen.Put(1, 1, {0xC9, 0x1E});  // a box corner, yellow on blue
  c->Present(screen);
  std::string shown = pty.ReadAll();
  EXPECT_NE(shown.find("\xe2\x95\x94"), std::string::npos);

  // The rest of a sequence arriving a moment later completes the key; a
  // lone ESC with nothing after it is the ESC key.
  ASSERT_EQ(write(pty.master, "\x1b[1", 3), 3);
  std::thread rest([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(write(pty.master, "9~", 2), 2);
  });
  EXPECT_EQ(c->ReadKey(), std::string("\0\x42", 2));
  rest.join();
  ASSERT_EQ(write(pty.master, "\x1b", 1), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(c->ReadKey(), "\x1b");
  EXPECT_EQ(c->ReadKey(), "");

  c->Restore();
  c->Restore();
  EXPECT_FALSE(c->Attached());
  EXPECT_EQ(c->ReadKey(), "");
  EXPECT_EQ(c->WaitFd(), -1);
}

TEST(ConsoleSetupTest, NoConsoleCases) {
  Pty pty;
  ScopedEnv term("TERM", "xterm-256color");
  struct Case {
    const char* name;
    std::optional<std::string> console;
    std::optional<std::string> fossil;
    bool error;
  };
  const Case cases[] = {
      {"none asked for", "none", std::nullopt, false},
      {"missing device", "/nonexistent/tty9", std::nullopt, true},
      {"device is the caller's line", pty.name, std::to_string(pty.slave), true},
      {"not a terminal", "/dev/null", std::nullopt, true},
  };
  for (const Case& c : cases) {
    ScopedEnv console("WELCOMER_CONSOLE", c.console);
    ScopedEnv fossil("WELCOMER_FOSSIL", c.fossil);
    std::string error;
    auto opened = OpenSysopConsole(&error);
    EXPECT_FALSE(opened->Attached()) << c.name;
    EXPECT_EQ(opened->WaitFd(), -1) << c.name;
    EXPECT_EQ(!error.empty(), c.error) << c.name << ": " << error;
  }
  // Nothing was drawn on the caller's line.
  EXPECT_EQ(pty.ReadAll(), "");
}

TEST(ConsoleSetupTest, StdioThatIsTheCallersLineIsNeverTheConsole) {
  // Standard input and output are a terminal, and the BBS says they are the
  // caller's line (in any spelling of "stdio").
  Pty pty;
  ScopedEnv term("TERM", "xterm-256color");
  fflush(stdout);
  int saved_in = dup(0), saved_out = dup(1);
  dup2(pty.slave, 0);
  dup2(pty.slave, 1);
  struct Case {
    std::optional<std::string> console;
    const char* fossil;
  };
  const Case cases[] = {
      {std::nullopt, "stdio"}, {std::nullopt, "STDIO"}, {std::nullopt, "Stdio"},
      {std::nullopt, "0"},     {pty.name, "STDIO"},
  };
  std::vector<std::string> attached;
  for (const Case& c : cases) {
    ScopedEnv console("WELCOMER_CONSOLE", c.console);
    ScopedEnv fossil("WELCOMER_FOSSIL", c.fossil);
    std::string error;
    auto opened = OpenSysopConsole(&error);
    if (opened->Attached()) attached.push_back(std::string(c.fossil) + " " + c.console.value_or(""));
    opened->Restore();
  }
  dup2(saved_in, 0);
  dup2(saved_out, 1);
  close(saved_in);
  close(saved_out);
  EXPECT_TRUE(attached.empty()) << attached.front();
  EXPECT_EQ(pty.ReadAll(), "");
}

TEST(ConsoleSetupTest, UnknownTerminalTypeIsReported) {
  Pty pty;
  ScopedEnv console("WELCOMER_CONSOLE", pty.name);
  ScopedEnv fossil("WELCOMER_FOSSIL", std::nullopt);
  ScopedEnv term("TERM", "no-such-terminal-type");
  std::string error;
  auto c = OpenSysopConsole(&error);
  EXPECT_FALSE(c->Attached());
  EXPECT_NE(error.find("no-such-terminal-type"), std::string::npos) << error;
}

// Where the door stands among the terminal's sessions and process groups,
// as hosts and shells start it. The child made for the case leads a new
// session on a fresh pty (as a shell or a host's forkpty does) and then
// runs `probe` itself or in a process below it, which exits with what
// `probe` returns.
enum class Place {
  kSessionLeader,       // the door leads the pty's session (a pty made for it)
  kShellForegroundJob,  // a job of the "shell": its own group, the foreground one
  kShellBackgroundJob,  // its own group, while the shell keeps the foreground
  kInTheShellsGroup,    // started by the leader without a group of its own (a BBS's child)
};

// The pty's master side in the child AtPlace made, for a probe to look at.
int g_master = -1;


int AtPlace(Place place, int (*probe)()) {
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    signal(SIGTTOU, SIG_IGN);
    int master = -1, slave = -1;
    struct winsize ws = {25, 80, 0, 0};
    if (setsid() < 0 || openpty(&master, &slave, nullptr, nullptr, &ws) != 0 ||
        ioctl(slave, TIOCSCTTY, 0) != 0) {
      _exit(250);
    }
    dup2(slave, 0);
    dup2(slave, 1);
    g_master = master;
    if (place == Place::kSessionLeader) _exit(probe());
    int go[2];
    if (pipe(go) != 0) _exit(251);
    pid_t door = fork();
    if (door < 0) _exit(251);
    if (door == 0) {
      if (place != Place::kInTheShellsGroup) setpgid(0, 0);
      char byte;
      close(go[1]);
      if (read(go[0], &byte, 1) != 1) _exit(252);  // the "shell" has set the foreground
      _exit(probe());
    }
    if (place != Place::kInTheShellsGroup) setpgid(door, door);
    if (place == Place::kShellForegroundJob) tcsetpgrp(0, door);
    close(go[0]);
    (void)!write(go[1], "g", 1);
    int status = 0;
    waitpid(door, &status, 0);
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 253);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

int RemoteRunTakesTheTerminal() {
  unsetenv("WELCOMER_CONSOLE");
  unsetenv("WELCOMER_FOSSIL");
  return ChooseSysopConsole({1000}, true).terminal ? 1 : 0;  // the caller elsewhere
}
int LocalRunTakesTheTerminal() {
  unsetenv("WELCOMER_CONSOLE");
  unsetenv("WELCOMER_FOSSIL");
  return ChooseSysopConsole({}, false).terminal ? 1 : 0;
}

// With no console named, a run with a caller shows the console on its
// terminal only when it is a foreground job of a shell; a local run always.
TEST(ConsoleSetupTest, ARemoteRunTakesItsTerminalOnlyAsAShellsForegroundJob) {
  struct Case {
    const char* what;
    Place place;
    int remote;
    int local;
  } cases[] = {
      {"pty made for the door", Place::kSessionLeader, 0, 1},
      {"foreground job of a shell", Place::kShellForegroundJob, 1, 1},
      {"background job of a shell", Place::kShellBackgroundJob, 0, 1},
      {"child of a BBS that leads the terminal", Place::kInTheShellsGroup, 0, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AtPlace(c.place, RemoteRunTakesTheTerminal), c.remote) << c.what;
    EXPECT_EQ(AtPlace(c.place, LocalRunTakesTheTerminal), c.local) << c.what;
  }
  // A terminal that is not the door's controlling terminal at all.
  Pty pty;
  fflush(stdout);
  int saved_in = dup(0), saved_out = dup(1);
  dup2(pty.slave, 0);
  dup2(pty.slave, 1);
  ScopedEnv console("WELCOMER_CONSOLE", std::nullopt);
  ScopedEnv fossil("WELCOMER_FOSSIL", std::nullopt);
  const ConsoleChoice inherited = ChooseSysopConsole({1000}, true);
  const ConsoleChoice local = ChooseSysopConsole({}, false);
  dup2(saved_in, 0);
  dup2(saved_out, 1);
  close(saved_in);
  close(saved_out);
  EXPECT_FALSE(inherited.terminal) << inherited.what;
  EXPECT_TRUE(local.terminal) << local.what;
}

// 1 when a console on the controlling terminal drew and read nothing while
// another group had the foreground, and drew and read again once the
// door's group had it back; a higher number says which step failed.
int ConsoleKeepsOffTheTerminalInTheBackground() {
  setenv("TERM", "xterm-256color", 1);
  setenv("WELCOMER_CONSOLE", ttyname(0), 1);
  std::string error;
  auto console = OpenSysopConsole(&error, {}, true, nullptr);
  if (!console->Attached()) return 10;
  Pending(g_master);
  pid_t other = fork();
  if (other == 0) {
    pause();
    _exit(0);
  }
  setpgid(other, other);
  ScreenBuffer screen;
  screen.Put(1, 1, {'X', 0x07});
  tcsetpgrp(0, other);
  console->Present(screen);
  (void)!write(g_master, "k", 1);
  usleep(20000);
  int result = 1;
  if (!Pending(g_master).empty()) result = 11;                      // drew in the background
  if (result == 1 && !console->ReadKey().empty()) result = 12;      // read the foreground's key
  if (result == 1 && console->WaitFd() != -1) result = 13;          // would wake the waits
  tcsetpgrp(0, getpgrp());
  console->Present(screen);
  if (result == 1 && Pending(g_master).find('X') == std::string::npos) result = 14;
  if (result == 1 && console->ReadKey() != "k") result = 15;
  console->Restore();
  kill(other, SIGKILL);
  waitpid(other, nullptr, 0);
  return result;
}

TEST(ConsoleSetupTest, TheControllingTerminalIsLeftAloneWhileAnotherGroupHasIt) {
  EXPECT_EQ(AtPlace(Place::kSessionLeader, ConsoleKeepsOffTheTerminalInTheBackground), 1);
}

}  // namespace
