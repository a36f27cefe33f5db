// The real program with a caller who reads a long screen slowly and types
// while it streams: his keys count against the inactivity limit.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <map>
#include <string>

#include "tests/program_harness.h"

using namespace harness;

namespace {

using Steady = std::chrono::steady_clock;

int64_t MsSince(Steady::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - start).count();
}

// Inactivity limit 2 s (0.03 minutes); the screen takes over three seconds
// at the pace the caller reads it, on a socket whose buffers are small, so
// the door's place in the screen follows what he has read. With `typing` he
// presses the hot key every 400 ms while it streams; the first of them is
// acted on once the screen is out.
RunResult SlowReader(Node& node, bool typing, bool* screen_whole) {
  node.Standard();
  node.cfg["KBTIME"] = "0.03";
  node.WriteConfig();
  std::string screen;
  for (int i = 0; screen.size() < 1024 * 1024; ++i) {
    screen += "line " + std::to_string(i) + " of a long screen read slowly\r\n";
  }
  screen += "the end";
  WriteFile(node.root / "sysop.ans", screen);
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) return {};
  const int small = 16 * 1024;
  for (int fd : pair) {
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  }
  OwnLine line;
  line.caller_fd = pair[0];
  line.door_fd = pair[1];
  return RunDoorOnLine(node, {"welcomer.cfg"}, line, [&](Caller& caller) {
    const auto start = Steady::now();
    int64_t last_key_ms = 0;
    char buf[16384];
    while (caller.received->find("the end") == std::string::npos && MsSince(start) < 15000) {
      pollfd p{caller.fd, POLLIN, 0};
      if (poll(&p, 1, 50) > 0) {
        ssize_t n = read(caller.fd, buf, sizeof buf);
        if (n <= 0) break;  // the door ended
        caller.received->append(buf, static_cast<size_t>(n));
      }
      usleep(50000);  // some 300 KB a second
      if (typing && MsSince(start) - last_key_ms >= 400) {
        caller.Send("A");
        last_key_ms = MsSince(start);
      }
    }
    *screen_whole = caller.received->find("the end") != std::string::npos;
  }, {{"WELCOMER_FOSSIL", "3"}}, 20000);
}

TEST(KeysWhileAScreenStreams, RenewTheInactivityLimit) {
  signal(SIGPIPE, SIG_IGN);  // a key written after the door ended fails, no more
  Node typing;
  bool whole = false;
  RunResult r = SlowReader(typing, true, &whole);
  ASSERT_FALSE(r.timed_out);
  EXPECT_TRUE(whole) << r.received.size();
  EXPECT_EQ(r.status, 57) << ErrorFile(typing);
  EXPECT_EQ(ErrorFile(typing).find(" ran out of time."), std::string::npos);
}

// The same caller without a key is ended by the limit before the end.
TEST(KeysWhileAScreenStreams, WithoutThemTheLimitEndsTheCall) {
  signal(SIGPIPE, SIG_IGN);
  Node silent;
  bool whole = false;
  RunResult r = SlowReader(silent, false, &whole);
  ASSERT_FALSE(r.timed_out);
  EXPECT_FALSE(whole);
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(ErrorFile(silent).find(" ran out of time."), std::string::npos);
}

}  // namespace

namespace {

// Byte FFh before a hot key, on each kind of FOSSIL line: a 255 is no key,
// yet the key after it is acted on at once and every byte the caller sends
// renews his inactivity limit.
struct FfCase {
  const char* name;
  LineKind kind;
  std::map<std::string, std::string> env;
  std::map<std::string, std::string> cfg;
  std::string ff;      // how one FFh travels on this line
  int count;           // FFh before the M, all in one write with it
  int spread_ms;       // > 0: one FFh every spread_ms instead, then the M alone
};

const FfCase kFfCases[] = {
    {"socket_1", LineKind::kSocket, {}, {}, "\xff", 1, 0},
    {"socket_3", LineKind::kSocket, {}, {}, "\xff", 3, 0},
    {"socket_5", LineKind::kSocket, {}, {}, "\xff", 5, 0},
    {"telnet_iac_iac_5", LineKind::kSocket, {{"WELCOMER_FOSSIL", "3,telnet"}}, {}, "\xff\xff", 5, 0},
    {"pty_com_device_fossil_5", LineKind::kPty, {}, {{"FOSSIL", "Y"}}, "\xff", 5, 0},
    // A minute's inactivity limit: 90 of them must not use it up.
    {"socket_90_one_minute_limit", LineKind::kSocket, {}, {{"KBTIME", "1"}}, "\xff", 90, 0},
    // A limit of about two seconds, FFh arriving for longer than that.
    {"socket_ff_renews_the_limit", LineKind::kSocket, {}, {{"KBTIME", "0.03"}}, "\xff", 12, 300},
};

void PrintTo(const FfCase& c, std::ostream* os) { *os << c.name; }

class FfBeforeTheKey : public ::testing::TestWithParam<FfCase> {};

TEST_P(FfBeforeTheKey, TheKeyIsActedOnAtOnce) {
  signal(SIGPIPE, SIG_IGN);  // a byte written after the door ended fails, no more
  const FfCase& c = GetParam();
  Node node;
  node.Standard();
  node.cfg["KEY1"] = "M";
  for (const auto& [k, v] : c.cfg) node.cfg[k] = v;
  node.WriteConfig();
  Steady::time_point sent;
  RunResult r = RunDoor(node, {"welcomer.cfg"}, c.kind, [&](Caller& caller) {
    ASSERT_TRUE(caller.WaitFor("A=files"));
    std::string bytes;
    for (int i = 0; i < c.count; ++i) {
      if (c.spread_ms > 0) {
        caller.Send(c.ff);
        usleep(static_cast<useconds_t>(c.spread_ms) * 1000);
      } else {
        bytes += c.ff;
      }
    }
    sent = Steady::now();
    caller.Send(bytes + "M");
  }, c.env, 20000);
  const int64_t ms = MsSince(sent);
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 57) << ErrorFile(node);
  EXPECT_EQ(ReadFile(node.doors_tmp()).substr(8, 2), std::string("\x04\x00", 2));  // KEY1's action
  // A sleep to the next second for each 255 would take well over a second.
  EXPECT_LT(ms, 1500);
}

INSTANTIATE_TEST_SUITE_P(Program, FfBeforeTheKey, ::testing::ValuesIn(kFfCases),
                         [](const ::testing::TestParamInfo<FfCase>& p) { return p.param.name; });

}  // namespace
