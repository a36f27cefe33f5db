#include "serial/line_stack.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "tests/fakes/fake_serial.h"
#include "tests/fakes/tcp_pair.h"

namespace {

// An address of this machine that is not loopback, if it has one.
bool OwnOutsideAddress(in_addr* out) {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return false;
  bool found = false;
  for (ifaddrs* i = list; i != nullptr && !found; i = i->ifa_next) {
    if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET) continue;
    in_addr a = reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr;
    if ((ntohl(a.s_addr) >> 24) == 127) continue;
    *out = a;
    found = true;
  }
  freeifaddrs(list);
  return found;
}

std::string Drain(int fd) {
  std::string out;
  char buf[256];
  pollfd p{fd, POLLIN, 0};
  while (poll(&p, 1, 50) > 0) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

TEST(LineStackTest, AutoFramingIsRawForEverythingButAnOutsideTcpPeer) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  EXPECT_EQ(ResolveFraming(sv[0], Framing::kAuto), Framing::kRaw);
  EXPECT_EQ(ResolveFraming(sv[0], Framing::kTelnet), Framing::kTelnet);
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  EXPECT_EQ(ResolveFraming(pipe_fds[0], Framing::kAuto), Framing::kRaw);

  int door = -1;
  int client = LoopbackTcpPair(&door);
  ASSERT_GE(door, 0);
  EXPECT_EQ(ResolveFraming(door, Framing::kAuto), Framing::kRaw);
  EXPECT_EQ(ResolveFraming(door, Framing::kRaw), Framing::kRaw);
  int listening = socket(AF_INET, SOCK_STREAM, 0);
  EXPECT_EQ(ResolveFraming(listening, Framing::kAuto), Framing::kRaw);  // no peer
  for (int fd : {sv[0], sv[1], pipe_fds[0], pipe_fds[1], door, client, listening}) close(fd);

  in_addr outside{};
  if (!OwnOutsideAddress(&outside)) GTEST_SKIP() << "no address off loopback on this machine";
  client = TcpPair(outside, &door);
  ASSERT_GE(door, 0);
  EXPECT_EQ(ResolveFraming(door, Framing::kAuto), Framing::kTelnet);
  EXPECT_EQ(ResolveFraming(door, Framing::kRaw), Framing::kRaw);
  close(door);
  close(client);
}

TEST(LineStackTest, TheBuiltStackFramesAndConvertsAsAsked) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  {
    auto raw = MakeCallerLine(sv[0], sv[0], false, Framing::kAuto);
    EXPECT_FALSE(LineSpeaksTelnet(raw.get()));
    raw->Send("\xff\xdb");
    raw->Flush();
    EXPECT_EQ(Drain(sv[1]), "\xff\xdb");
    ASSERT_TRUE(SetLineCharset(raw.get(), CallerCharset::kUtf8));
    raw->Send("\xff\xdb");
    raw->Flush();
    EXPECT_EQ(Drain(sv[1]), "\u00a0\u2588");
  }
  {
    auto telnet = MakeCallerLine(sv[0], sv[0], false, Framing::kTelnet, CallerCharset::kUtf8);
    EXPECT_TRUE(LineSpeaksTelnet(telnet.get()));
    telnet->Send("\xdb");
    telnet->Flush();
    EXPECT_EQ(Drain(sv[1]), "\xff\xfb\x01\xff\xfb\x03\u2588");
    // An ä typed as UTF-8 between negotiations: one CP437 key.
    ASSERT_EQ(write(sv[1], "\xff\xfb\x1f\xc3\xff\xf1\xa4", 7), 7);
    std::string got;
    for (int i = 0; i < 100 && got.empty(); ++i) {
      got = telnet->Receive(10);
      if (got.empty()) usleep(1000);
    }
    EXPECT_EQ(got, "\x84");
    telnet->Flush();
    EXPECT_EQ(Drain(sv[1]), "\xff\xfe\x1f");  // the offer refused
  }
  FakeLine other;
  EXPECT_FALSE(SetLineCharset(&other, CallerCharset::kUtf8));
  close(sv[0]);
  close(sv[1]);
}

}  // namespace
