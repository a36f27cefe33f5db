// The descriptor line's input rules on real descriptors: a flood of small
// terminal reads is held back as a flood of full ones is, and a line whose
// output the other side does not take reads nothing of his.
#include "serial/fd_line.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

namespace {

bool Readable(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, ms) > 0;
}

struct Fds {
  int a = -1;
  int b = -1;
  ~Fds() {
    if (a >= 0) close(a);
    if (b >= 0) close(b);
  }
};

// Small writes, each read by the door before the next lands: a terminal's
// flood. Within one window the line reads only so often, then pauses with
// input waiting; afterwards every byte comes, in order.
TEST(FdLineTest, AFloodOfSmallTerminalReadsPausesTheLine) {
  Fds pty;
  ASSERT_EQ(openpty(&pty.a, &pty.b, nullptr, nullptr, nullptr), 0);
  termios t{};
  ASSERT_EQ(tcgetattr(pty.b, &t), 0);
  cfmakeraw(&t);
  ASSERT_EQ(tcsetattr(pty.b, TCSANOW, &t), 0);
  FdLine line(pty.b, pty.b, false);
  std::string sent;
  std::string got;
  int reads = 0;
  bool paused = false;
  for (int i = 0; i < 4 * FloodGate::kReadsPerWindow && !paused; ++i) {
    std::string chunk = "k";
    chunk.append(std::to_string(i)).push_back(';');
    ASSERT_EQ(write(pty.a, chunk.data(), chunk.size()), static_cast<ssize_t>(chunk.size()));
    sent += chunk;
    ASSERT_TRUE(Readable(pty.b, 1000));
    std::string part = line.Receive(FdLine::kInputCapacity);
    if (part.empty()) {
      paused = true;
    } else {
      got += part;
      ++reads;
    }
  }
  EXPECT_TRUE(paused) << reads << " reads and no pause";
  EXPECT_LE(reads, FloodGate::kReadsPerWindow);
  EXPECT_GT(line.ReadPauseMs(), 0);
  EXPECT_LE(line.ReadPauseMs(), FloodGate::kWindowMs);
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (got.size() < sent.size() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(line.ReadPauseMs() + 1));
    got += line.Receive(FdLine::kInputCapacity);
  }
  EXPECT_EQ(got, sent);
}

// A caller who takes nothing of a whole block: his keys wait in his own
// connection, and the line offers no input to wait on, until he reads.
TEST(FdLineTest, BackloggedOutputStopsTheReading) {
  Fds sv;
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  sv.a = pair[0];
  sv.b = pair[1];
  FdLine line(sv.b, sv.b, false);
  const std::string block(FdLine::kSocketBlock, 'x');
  while (!line.Backlogged()) ASSERT_TRUE(line.Send(block));
  ASSERT_EQ(write(sv.a, "k", 1), 1);
  ASSERT_TRUE(Readable(sv.b, 1000));
  EXPECT_EQ(line.Receive(10), "");
  EXPECT_EQ(line.Waiting(), 0u);
  EXPECT_EQ(line.WaitFd(), -1);
  EXPECT_EQ(line.SendWaitFd(), sv.b);
  // He reads everything: the line reads him again.
  char buf[65536];
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (line.Queued() > 0 && std::chrono::steady_clock::now() < until) {
    while (Readable(sv.a, 0) && read(sv.a, buf, sizeof buf) > 0) {
    }
    line.Flush();
  }
  EXPECT_FALSE(line.Backlogged());
  EXPECT_EQ(line.WaitFd(), sv.b);
  EXPECT_EQ(line.Receive(10), "k");
}

}  // namespace
