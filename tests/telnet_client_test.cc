// A real telnet client as the caller: Debian's telnet, in a tmux pane,
// connected straight to the door on a loopback port.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "tests/program_harness.h"
#include "tests/tmux_driver.h"

using namespace harness;

namespace {

bool PaneShows(TmuxPane& pane, const std::string& text) {
  for (const std::string& row : pane.Rows()) {
    if (row.find(text) != std::string::npos) return true;
  }
  return false;
}

TEST(TelnetClient, TypesKeysOneAtATimeWithoutEcho) {
  if (!TmuxPane::Available()) GTEST_SKIP() << "tmux is not installed";
  if (std::system("command -v telnet >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "the telnet client is not installed (scripts/install-deps.sh installs it)";
  }
  Node node;
  node.Standard();
  node.cfg.erase("DOORFILE");
  node.WriteConfig();
  // A socket-mode host's DOOR32.SYS: telnet on handle 3, ANSI.
  WriteFile(node.root / "door32.sys", "2\r\n3\r\n0\r\nTest BBS\r\n2\r\nJohn Caller\r\nJohn\r\n"
                                      "10\r\n60\r\n1\r\n1\r\n");
  const std::string before = ReadFile(node.doors_tmp());

  // The launcher: one connection accepted on a loopback port.
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len), 0);
  TmuxPane pane("telnet 127.0.0.1 " + std::to_string(ntohs(a.sin_port)));
  pollfd p{listener, POLLIN, 0};
  ASSERT_GT(poll(&p, 1, 5000), 0) << "telnet never connected";
  int door = accept(listener, nullptr, nullptr);
  close(listener);
  ASSERT_GE(door, 0);

  bool echoed = true;
  const std::vector<std::string> args = {"--dropfile", "door32.sys", "--caller", "3,telnet",
                                         "welcomer.cfg"};
  RunResult r = RunDoorOnLine(node, args, OwnLine{door, -1}, [&](Caller&) {
    ASSERT_TRUE(pane.WaitFor("SYSOP-ANSI screen")) << "the screen never showed";
    // A key that is no hot key: in character mode it goes at once and the
    // door does not echo it; the client must not echo it either.
    pane.SendText("z");
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    echoed = PaneShows(pane, "z");
    pane.SendText("a");  // no Enter
  });
  ASSERT_FALSE(r.timed_out) << "the hot key never reached the door";
  EXPECT_EQ(r.status, 57);
  EXPECT_FALSE(echoed);
  std::string rec = before;
  rec[8] = 4;
  rec[9] = 0;
  EXPECT_EQ(ReadFile(node.doors_tmp()), rec);
}

}  // namespace
