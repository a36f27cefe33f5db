// The real program against callers who do not play along: one who never
// reads while a long screen goes out, and one who floods the line.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <map>
#include <string>

#include "tests/host_launcher.h"
#include "tests/program_harness.h"

using namespace harness;

namespace {

using Steady = std::chrono::steady_clock;

const std::vector<std::string> kCfgArg = {"welcomer.cfg"};

int64_t MsSince(Steady::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - start).count();
}

// True once the process has ended (left for RunDoor to collect), polled
// for up to `ms`.
bool EndsWithin(int pid, int ms) {
  auto start = Steady::now();
  while (MsSince(start) < ms) {
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == pid) {
      return true;
    }
    usleep(10000);
  }
  return false;
}

// True once the node's error file holds `text`, polled for up to `ms`.
bool LoggedWithin(const Node& node, const std::string& text, int ms) {
  auto start = Steady::now();
  while (MsSince(start) < ms) {
    if (ErrorFile(node).find(text) != std::string::npos) return true;
    usleep(10000);
  }
  return false;
}

// Returns once what waits for the caller on his unread connection has stayed
// the same for 200 ms (at most 5 s): the door cannot send more.
void WaitUntilTheLineIsFull(int fd) {
  int queued = -1;
  int64_t same_ms = 0;
  auto start = Steady::now();
  while (same_ms < 200 && MsSince(start) < 5000) {
    usleep(20000);
    int now = 0;
    if (ioctl(fd, FIONREAD, &now) != 0) return;
    same_ms = now == queued ? same_ms + 20 : 0;
    queued = now;
  }
}

// A screen far larger than what the line and the socket hold together.
void WriteLongScreen(Node& node) {
  std::string big;
  for (int i = 0; big.size() < 400 * 1024; ++i) {
    big += "line " + std::to_string(i) + " of a long screen that nobody reads\r\n";
  }
  WriteFile(node.root / "sysop.ans", big);
}

struct StallCase {
  const char* what;
  const char* key;    // the configuration key that sets the limit
  const char* value;  // in minutes (0.034 is two seconds)
  LineKind kind;
  friend void PrintTo(const StallCase& c, std::ostream* os) { *os << c.what; }
};

class StalledCaller : public ::testing::TestWithParam<StallCase> {};

// The caller takes the first bytes, then reads nothing until the door has
// logged the end of his time: the door waits to send, and the limit still
// ends the call as it would at a key wait. (He then hangs up, so the end
// does not wait out its bound on the closing send.)
TEST_P(StalledCaller, IsEndedByTheLimitWithStatusThree) {
  const StallCase& c = GetParam();
  Node node;
  node.Standard();
  node.cfg[c.key] = c.value;
  node.WriteConfig();
  WriteLongScreen(node);
  int64_t ended_ms = -1;
  RunResult r = RunDoor(node, kCfgArg, c.kind, [&](Caller& caller) {
    EXPECT_TRUE(caller.WaitFor("line 10 "));
    auto start = Steady::now();
    if (LoggedWithin(node, " ran out of time.", 12000)) ended_ms = MsSince(start);
    caller.Close();
  }, {}, 20000);
  ASSERT_FALSE(r.timed_out);
  EXPECT_GE(ended_ms, 0) << "the door was still waiting on the caller";
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(ErrorFile(node).find(" ran out of time."), std::string::npos) << ErrorFile(node);
  // Nothing of the screen was lost or reordered on the way out: what the
  // caller got is the start of the screen.
  const std::string screen = ReadFile(node.root / "sysop.ans");
  const size_t start = r.received.find("line 0 ");
  ASSERT_NE(start, std::string::npos);
  const std::string got = r.received.substr(start, 64 * 1024);
  EXPECT_EQ(got, screen.substr(0, got.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Line, StalledCaller,
    ::testing::Values(StallCase{"time_limit_socket", "MAXTIME", "0.034", LineKind::kSocket},
                      StallCase{"time_limit_pty", "MAXTIME", "0.034", LineKind::kPty},
                      StallCase{"inactivity_socket", "KBTIME", "0.034", LineKind::kSocket}),
    [](const auto& p) { return std::string(p.param.what); });

class StalledCallerSignals : public ::testing::TestWithParam<int> {};

// SIGTERM or SIGINT while the door waits for room on a line nobody reads:
// the door ends, its closing send given up within its bound. The run's
// bound is shortened to a fifth of a second (the full three seconds are the
// door's unit tests'), so what is timed is the door leaving the wait and
// giving up, not the bound itself.
TEST_P(StalledCallerSignals, EndTheDoorWithinFiveSeconds) {
  const int sig = GetParam();
  Node node;
  node.Standard();
  WriteLongScreen(node);
  int64_t ended_ms = -1;
  RunResult r = RunDoor(node, kCfgArg, LineKind::kSocket, [&](Caller& caller) {
    EXPECT_TRUE(caller.WaitFor("line 10 "));
    WaitUntilTheLineIsFull(caller.fd);  // the door is now waiting for room on the line
    auto start = Steady::now();
    kill(caller.pid, sig);
    if (EndsWithin(caller.pid, 8000)) ended_ms = MsSince(start);
  }, {{"WELCOMER_TEST_EXIT_SEND_MS", "200"}}, 20000);
  ASSERT_FALSE(r.timed_out) << sig;
  EXPECT_GE(ended_ms, 0) << sig;
  EXPECT_LT(ended_ms, 5000) << sig;
  EXPECT_EQ(r.status, 128 + sig);
  EXPECT_EQ(ErrorFile(node), "") << sig;
}

INSTANTIATE_TEST_SUITE_P(TermAndInt, StalledCallerSignals, ::testing::Values(SIGTERM, SIGINT),
                         [](const auto& p) { return std::string(p.param == SIGTERM ? "term" : "int"); });

// A long screen goes out in blocks: the caller gets every byte of it, in
// order, the high half of the character set included, exactly as the
// file holds it (the last line's end is not sent).
TEST(LineOutput, ALongScreenArrivesByteForByte) {
  for (LineKind kind : {LineKind::kSocket, LineKind::kPty}) {
    Node node;
    node.Standard();
    std::string screen;
    for (int i = 0; screen.size() < 300 * 1024; ++i) {
      std::string line = "row " + std::to_string(i) + " ";
      for (int c = 0x20; c < 0x100; ++c) {
        if (c != 0x7F && (c + i) % 3 != 0) line.push_back(static_cast<char>(c));
      }
      screen += line + "\r\n";
    }
    screen += "LAST-ROW\r\n";
    WriteFile(node.root / "sysop.ans", screen);
    RunResult r = RunDoor(node, kCfgArg, kind, [](Caller& caller) {
      EXPECT_TRUE(caller.WaitFor("LAST-ROW", 10000));
      caller.Send("a");
    });
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 57);
    const std::string expected = screen.substr(0, screen.size() - 2);
    const size_t start = r.received.find("row 0 ");
    ASSERT_NE(start, std::string::npos);
    EXPECT_TRUE(r.received.compare(start, expected.size(), expected) == 0)
        << (kind == LineKind::kSocket ? "socket" : "pty");
  }
}

// A run whose flood gate's windows last a millisecond instead of ten: the
// door takes a flood ten times as fast, so the floods below reach the size
// that shows a door holding what it read in a fraction of the time. (The
// gate's own rule is its unit tests'.)
const std::map<std::string, std::string> kQuickFloodGate = {{"WELCOMER_TEST_FLOOD_WINDOW_MS", "1"}};
// What four seconds of the normal gate let through a socket, and three a pty.
constexpr size_t kSocketFlood = 1600u * 1024;
constexpr size_t kPtyFlood = 2400u * 1024;

// A flood of bytes that are no hot key, as fast as the line takes them,
// then a hot key: it is acted on, and the door's memory stayed flat.
TEST(FloodingCaller, HotKeyAfterTheFloodIsActedOnAndMemoryStaysFlat) {
  Node node;
  node.Standard();
  long before_kb = -1;
  long peak_kb = -1;
  size_t flooded = 0;
  RunResult r = RunDoor(node, kCfgArg, LineKind::kSocket, [&](Caller& caller) {
    ASSERT_TRUE(caller.WaitFor("screen"));
    usleep(100000);
    before_kb = ResidentKb(caller.pid);
    const std::string chunk(4096, 'z');
    auto start = Steady::now();
    while (flooded < kSocketFlood && MsSince(start) < 4000) {
      pollfd p{caller.fd, POLLOUT, 0};
      if (poll(&p, 1, 50) > 0) {
        ssize_t n = send(caller.fd, chunk.data(), chunk.size(), MSG_DONTWAIT);
        if (n > 0) flooded += static_cast<size_t>(n);
      }
      peak_kb = std::max(peak_kb, ResidentKb(caller.pid));
    }
    caller.Send("a");
  }, kQuickFloodGate, 30000);
  ASSERT_FALSE(r.timed_out) << "the hot key after the flood was not acted on";
  EXPECT_EQ(r.status, 57);
  EXPECT_GT(flooded, 1u << 20) << "the flood was not a flood";
  ASSERT_GT(before_kb, 0);
  if (!kAddressSanitizer) {
    EXPECT_LT(peak_kb - before_kb, 1024) << before_kb << " KiB before, " << peak_kb << " KiB at most";
  }
}

// The same on a pty the host made for the door, the caller on its standard
// input and output: a terminal hands a flood over a few bytes a read, and
// the flood rule holds there too; the hot key after it is acted on.
TEST(FloodingCaller, OnAPtyMadeForTheDoorTheHotKeyAfterTheFloodIsActedOn) {
  Node node;
  node.Standard();
  host::Launch l;
  l.cwd = node.root;
  l.program = "welcomer";
  l.args = kCfgArg;
  l.env = {{"TERM", "xterm"}, {"WELCOMER_CONSOLE", "none"}};
  l.env.insert(kQuickFloodGate.begin(), kQuickFloodGate.end());
  l.stdio = host::Stdio::kPty;
  l.timeout_ms = 30000;
  long before_kb = -1;
  long peak_kb = -1;
  size_t flooded = 0;
  host::Outcome o = host::Run(l, [&](host::Running& r) {
    ASSERT_TRUE(r.stdio.WaitFor("screen"));
    usleep(100000);
    before_kb = ResidentKb(r.pid);
    const std::string chunk(1024, 'z');
    auto start = Steady::now();
    while (flooded < kPtyFlood && MsSince(start) < 3000) {
      pollfd p{r.stdio.write_fd, POLLOUT, 0};
      if (poll(&p, 1, 50) > 0) {
        ssize_t n = write(r.stdio.write_fd, chunk.data(), chunk.size());
        if (n > 0) flooded += static_cast<size_t>(n);
      }
      peak_kb = std::max(peak_kb, ResidentKb(r.pid));
    }
    r.stdio.Send("a");
  });
  ASSERT_FALSE(o.timed_out) << "the hot key after the flood was not acted on";
  EXPECT_EQ(o.status, 57);
  EXPECT_EQ(ReadFile(node.doors_tmp()).substr(8, 2), std::string("\x04\x00", 2));  // A's action
  EXPECT_GT(flooded, 256u * 1024) << "the flood was not a flood";
  ASSERT_GT(before_kb, 0);
  if (!kAddressSanitizer) {
    EXPECT_LT(peak_kb - before_kb, 1024) << before_kb << " KiB before, " << peak_kb << " KiB at most";
  }
}

}  // namespace

namespace {

// A descriptor named as the caller's line that is open on a regular file:
// refused before anything is read from it or written into it, whichever
// way it was named, as a handle the host offers is.
struct NamedFileCase {
  const char* what;
  std::vector<std::string> args;
  std::map<std::string, std::string> env;
  std::string caller_key;  // CALLER= in the configuration
  const char* named_by;
  friend void PrintTo(const NamedFileCase& c, std::ostream* os) { *os << c.what; }
};

class NamedRegularFile : public ::testing::TestWithParam<NamedFileCase> {};

TEST_P(NamedRegularFile, IsRefusedAndLeftAsItWas) {
  const NamedFileCase& c = GetParam();
  Node node;
  node.Standard();
  if (!c.caller_key.empty()) node.cfg["CALLER"] = c.caller_key;
  node.WriteConfig();
  const std::string before = ReadFile(node.doors_tmp());
  // Its words hold a hot key (the s of KEY6) for a door that reads it.
  const std::string text = "some words in a file\r\n";
  WriteFile(node.root / "file.txt", text);
  OwnLine line;
  line.door_fd = open((node.root / "file.txt").c_str(), O_RDWR);
  ASSERT_GE(line.door_fd, 0);
  std::vector<std::string> args = c.args;
  args.push_back("welcomer.cfg");
  RunResult r = RunDoorOnLine(node, args, line, [](Caller&) {}, c.env);
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 7);
  const std::string log = ErrorFile(node);
  EXPECT_NE(log.find(std::string("line '3' (") + c.named_by + "): descriptor 3 is a regular file"),
            std::string::npos) << log;
  EXPECT_EQ(ReadFile(node.root / "file.txt"), text);
  EXPECT_EQ(ReadFile(node.doors_tmp()), before);
}

INSTANTIATE_TEST_SUITE_P(
    Line, NamedRegularFile,
    ::testing::Values(NamedFileCase{"option", {"--caller", "3"}, {}, "", "--caller"},
                      NamedFileCase{"environment", {}, {{"WELCOMER_FOSSIL", "3"}}, "", "WELCOMER_FOSSIL"},
                      NamedFileCase{"configuration", {}, {}, "3", "CALLER="}),
    [](const ::testing::TestParamInfo<NamedFileCase>& p) { return p.param.what; });

}  // namespace
