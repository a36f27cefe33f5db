// A caller on a COM device (WELCOMER_COM1 naming a pseudo-terminal that
// stands for the serial port, no modem lines), with and without FOSSIL=Y:
// the run reaches the menu and takes the key, and every end gives the
// device back with the settings it had before the door opened it.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <string>
#include <thread>

#include "tests/fakes/cooked_terminal.h"
#include "tests/program_harness.h"

using namespace harness;

namespace {

// A pseudo-terminal standing in for the COM device: the door opens the
// slave by `name`, the test is the caller on the raw master.
bool OpenDevicePty(int* master, int* slave, char* name) {
  if (openpty(master, slave, name, nullptr, nullptr) != 0) return false;
  termios raw{};
  tcgetattr(*master, &raw);
  cfmakeraw(&raw);
  tcsetattr(*master, TCSANOW, &raw);
  return true;
}

// True once the door has ended, polled without reaping it (the harness
// does that) for up to five seconds.
bool Ended(pid_t pid) {
  for (int i = 0; i < 500; ++i) {
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == pid) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

struct EndCase {
  const char* what;
  bool fossil;      // FOSSIL=Y
  int signal;       // sent once the screen is there; 0: the caller presses A
  int status;
  friend void PrintTo(const EndCase& c, std::ostream* os) { *os << c.what; }
};

class ComDeviceEnds : public ::testing::TestWithParam<EndCase> {};

TEST_P(ComDeviceEnds, GiveTheDeviceBackAsItWas) {
  const EndCase& c = GetParam();
  Node node;
  node.Standard();
  if (c.fossil) node.cfg["FOSSIL"] = "Y";
  node.WriteConfig();
  const std::string before_record = ReadFile(node.doors_tmp());

  int master = -1;
  int slave = -1;
  char name[256];
  ASSERT_TRUE(OpenDevicePty(&master, &slave, name));
  const termios before = CookedAt9600(slave);  // the drop file says 2400
  termios after{};
  bool ended = false;

  OwnLine line;
  line.caller_fd = master;  // the harness closes it
  RunResult r = RunDoorOnLine(node, {"welcomer.cfg"}, line, [&](Caller& caller) {
    EXPECT_TRUE(caller.WaitFor("A=files")) << *caller.received;
    if (c.signal == 0) {
      caller.Send("a");
    } else {
      kill(caller.pid, c.signal);
    }
    // Read while the pty still stands: the harness hangs it up afterwards.
    ended = Ended(caller.pid);
    EXPECT_EQ(tcgetattr(slave, &after), 0) << strerror(errno);
  }, {{"WELCOMER_COM1", name}});
  close(slave);

  ASSERT_FALSE(r.timed_out);
  ASSERT_TRUE(ended);
  EXPECT_EQ(r.status, c.status);
  if (c.signal == 0) {
    std::string chosen = before_record;  // slot 1's action code, 4, written
    chosen[8] = 4;
    chosen[9] = 0;
    EXPECT_EQ(ReadFile(node.doors_tmp()), chosen);
  }
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(after.c_cflag, before.c_cflag);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(cfgetispeed(&after), cfgetispeed(&before));
  EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(after.c_cc), sizeof after.c_cc),
            std::string(reinterpret_cast<const char*>(before.c_cc), sizeof before.c_cc));
}

INSTANTIATE_TEST_SUITE_P(
    Program, ComDeviceEnds,
    ::testing::Values(EndCase{"hot_key", false, 0, 57},
                      EndCase{"sigterm", false, SIGTERM, 128 + SIGTERM},
                      EndCase{"sighup_carrier_loss", false, SIGHUP, 7},
                      EndCase{"sigsegv_fatal", false, SIGSEGV, 128 + SIGSEGV},
                      EndCase{"fossil_hot_key", true, 0, 57},
                      EndCase{"fossil_sigterm", true, SIGTERM, 128 + SIGTERM},
                      EndCase{"fossil_sighup_carrier_loss", true, SIGHUP, 7}),
    [](const auto& p) { return std::string(p.param.what); });

class ComDeviceFlood : public ::testing::TestWithParam<bool> {};

// A flood of bytes that are no hot key on the device, as fast as it takes
// them, the last of them in one write with the hot key: the key is acted
// on, and the door's memory stayed flat. On the COM device, and with
// FOSSIL=Y. The run's flood gate has windows of a millisecond instead of
// ten, so the flood reaches what two seconds of the normal gate let
// through (kComFlood) in a fraction of the time.
constexpr size_t kComFlood = 1600u * 1024;
TEST_P(ComDeviceFlood, HotKeyAfterTheFloodIsActedOnAndMemoryStaysFlat) {
  const bool fossil = GetParam();
  Node node;
  node.Standard();
  if (fossil) node.cfg["FOSSIL"] = "Y";
  node.WriteConfig();
  int master = -1;
  int slave = -1;
  char name[256];
  ASSERT_TRUE(OpenDevicePty(&master, &slave, name));
  long before_kb = -1;
  long peak_kb = -1;
  size_t flooded = 0;
  OwnLine line;
  line.caller_fd = master;
  RunResult r = RunDoorOnLine(node, {"welcomer.cfg"}, line, [&](Caller& caller) {
    ASSERT_TRUE(caller.WaitFor("A=files"));
    before_kb = ResidentKb(caller.pid);
    const std::string chunk(4096, 'z');
    const auto start = std::chrono::steady_clock::now();
    while (flooded < kComFlood && std::chrono::steady_clock::now() - start < std::chrono::seconds(2)) {
      pollfd p[2] = {{master, POLLOUT, 0}, {master, POLLIN, 0}};
      if (poll(p, 2, 50) <= 0) continue;
      char sink[4096];
      if ((p[1].revents & POLLIN) != 0 && read(master, sink, sizeof sink) < 0) break;
      if (p[0].revents & POLLOUT) {
        ssize_t n = write(master, chunk.data(), chunk.size());
        if (n > 0) flooded += static_cast<size_t>(n);
      }
      peak_kb = std::max(peak_kb, ResidentKb(caller.pid));
    }
    caller.Send(std::string(100, 'z') + "a");
  }, {{"WELCOMER_COM1", name}, {"WELCOMER_TEST_FLOOD_WINDOW_MS", "1"}}, 30000);
  close(slave);
  ASSERT_FALSE(r.timed_out) << "the hot key after the flood was not acted on";
  EXPECT_EQ(r.status, 57);
  EXPECT_GT(flooded, 256u * 1024) << "the flood was not a flood";
  ASSERT_GT(before_kb, 0);
  if (!kAddressSanitizer) {
    EXPECT_LT(peak_kb - before_kb, 1024) << before_kb << " KiB before, " << peak_kb << " KiB at most";
  }
}

INSTANTIATE_TEST_SUITE_P(Device, ComDeviceFlood, ::testing::Bool(),
                         [](const auto& p) { return std::string(p.param ? "fossil" : "com_device"); });

}  // namespace

namespace {

// The sysop's console named on the device the caller is on, however the
// caller's line is reached: never taken as the console (nothing of the
// console is drawn to the caller, and his F8 sequence is his own keys).
struct SameDeviceCase {
  const char* what;
  enum class Line { kComDevice, kComDeviceFossil, kComDeviceByLink, kDescriptor } line;
  friend void PrintTo(const SameDeviceCase& c, std::ostream* os) { *os << c.what; }
};

class ConsoleOnTheCallersDevice : public ::testing::TestWithParam<SameDeviceCase> {};

TEST_P(ConsoleOnTheCallersDevice, IsRefusedAndTheCallersKeysStayHis) {
  using L = SameDeviceCase::Line;
  const SameDeviceCase& c = GetParam();
  Node node;
  node.Standard();
  if (c.line == L::kComDeviceFossil) {
    node.cfg["FOSSIL"] = "Y";
    node.WriteConfig();
  }
  int master = -1;
  int slave = -1;
  char name[256];
  ASSERT_TRUE(OpenDevicePty(&master, &slave, name));
  const std::string link = (node.root / "com1-link").string();
  ASSERT_EQ(symlink(name, link.c_str()), 0);
  OwnLine line;
  line.caller_fd = master;
  std::map<std::string, std::string> env = {{"TERM", "xterm"}};
  if (c.line == L::kDescriptor) {
    line.door_fd = dup(slave);
    env["WELCOMER_FOSSIL"] = "3";
  } else {
    env["WELCOMER_COM1"] = c.line == L::kComDeviceByLink ? link : name;
  }
  if (c.line != L::kDescriptor) {
    // --check says so before a run.
    std::map<std::string, std::string> check_env = env;
    check_env["WELCOMER_CONSOLE"] = name;
    CheckResult check = RunCheck(node, {"--check", "welcomer.cfg"}, check_env);
    EXPECT_NE(check.output.find(std::string("console: ") + name + " (named), the caller's line: not used"),
              std::string::npos) << check.output;
  }
  const std::string before = ReadFile(node.doors_tmp());
  RunResult r = RunDoorOnLine(node, {"--console", name, "welcomer.cfg"}, line, [](Caller& caller) {
    ASSERT_TRUE(caller.WaitFor("A=files"));
    caller.Send("\x1b[19~");  // F8 on a terminal: the caller's keys, no hot key
    caller.Send("a");
  }, env);
  close(slave);
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 57);
  EXPECT_EQ(ReadFile(node.doors_tmp()).substr(8, 2), std::string("\x04\x00", 2));  // A's action
  // The console's terminal set-up (the alternate screen) never reached him.
  EXPECT_EQ(r.received.find("\x1b[?1049h"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Program, ConsoleOnTheCallersDevice,
    ::testing::Values(SameDeviceCase{"com_device", SameDeviceCase::Line::kComDevice},
                      SameDeviceCase{"com_device_fossil", SameDeviceCase::Line::kComDeviceFossil},
                      SameDeviceCase{"com_device_named_by_a_link", SameDeviceCase::Line::kComDeviceByLink},
                      SameDeviceCase{"descriptor", SameDeviceCase::Line::kDescriptor}),
    [](const ::testing::TestParamInfo<SameDeviceCase>& p) { return p.param.what; });

}  // namespace
