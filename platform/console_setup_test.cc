#include "platform/console_setup.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdlib.h>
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
  std::string ReadAll() {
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

}  // namespace
