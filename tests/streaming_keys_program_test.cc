// The real program with a caller who reads a long screen slowly and types
// while it streams: his keys count against the inactivity limit.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>

#include "tests/program_harness.h"

using namespace harness;

namespace {

using Steady = std::chrono::steady_clock;

int64_t MsSince(Steady::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - start).count();
}

// Inactivity limit 2 s (0.03 minutes); the screen takes about five seconds
// at the pace the caller reads it. With `typing` he presses the hot key
// every 400 ms while it streams; the first of them is acted on once the
// screen is out.
RunResult SlowReader(Node& node, bool typing, bool* screen_whole) {
  node.Standard();
  node.cfg["KBTIME"] = "0.03";
  node.WriteConfig();
  std::string screen;
  for (int i = 0; screen.size() < 800 * 1024; ++i) {
    screen += "line " + std::to_string(i) + " of a long screen read slowly\r\n";
  }
  screen += "the end";
  WriteFile(node.root / "sysop.ans", screen);
  return RunDoor(node, {"welcomer.cfg"}, LineKind::kSocket, [&](Caller& caller) {
    const auto start = Steady::now();
    int64_t last_key_ms = 0;
    char buf[8192];
    while (caller.received->find("the end") == std::string::npos && MsSince(start) < 15000) {
      pollfd p{caller.fd, POLLIN, 0};
      if (poll(&p, 1, 50) > 0) {
        ssize_t n = read(caller.fd, buf, sizeof buf);
        if (n <= 0) break;  // the door ended
        caller.received->append(buf, static_cast<size_t>(n));
      }
      usleep(50000);  // some 160 KB a second
      if (typing && MsSince(start) - last_key_ms >= 400) {
        caller.Send("A");
        last_key_ms = MsSince(start);
      }
    }
    *screen_whole = caller.received->find("the end") != std::string::npos;
  }, {}, 20000);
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

  // The same caller without a key is ended by the limit before the end.
  Node silent;
  r = SlowReader(silent, false, &whole);
  ASSERT_FALSE(r.timed_out);
  EXPECT_FALSE(whole);
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(ErrorFile(silent).find(" ran out of time."), std::string::npos);
}

}  // namespace
