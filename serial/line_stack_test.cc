/*
 * Tests framing choice and the built line stack on real descriptors: socket pairs, a pipe, a
 * loopback TCP pair and a pseudo-terminal. One end of a socket pair goes to MakeCallerLine and the
 * test plays the caller on the other, comparing raw bytes in both directions. Lines are built
 * without ownership, so the tests close the descriptors themselves and can build a second line on
 * the same one.
 */
#include "serial/line_stack.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "tests/fakes/fake_serial.h"
#include "tests/fakes/tcp_pair.h"

namespace {

// Reads until 50 ms pass with nothing to read, so an empty result means silence for that long. End
// of file must break the loop, because a closed descriptor keeps polling as ready.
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

RecognisedHost Host(BbsHost host, const char* name) { return RecognisedHost{host, name, "test"}; }

// A TCP socket the door is given is telnet whatever its peer, unless the
// host relays raw; a terminal doubles FFh only under a host whose pty
// passes it unescaped; everything else is raw; an asked framing stays.
TEST(LineStackTest, AutoFramingFollowsTheDescriptorAndTheHost) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  int door = -1;
  int client = LoopbackTcpPair(&door);
  ASSERT_GE(door, 0);
  // Never connected, so getpeername fails on it and the framing falls back to raw although it is a
  // TCP socket.
  int listening = socket(AF_INET, SOCK_STREAM, 0);
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  const RecognisedHost none;
  const RecognisedHost sbbs = Host(BbsHost::kSynchronet, "Synchronet");
  const RecognisedHost wwiv = Host(BbsHost::kWwiv, "WWIV");
  struct Case {
    const char* what;
    int fd;
    Framing asked;
    RecognisedHost host;
    Framing framing;
  } cases[] = {
      {"unix socket", sv[0], Framing::kAuto, none, Framing::kRaw},
      {"unix socket named telnet", sv[0], Framing::kTelnet, none, Framing::kTelnet},
      {"pipe", pipe_fds[0], Framing::kAuto, none, Framing::kRaw},
      {"loopback tcp peer", door, Framing::kAuto, none, Framing::kTelnet},
      {"loopback tcp named raw", door, Framing::kRaw, none, Framing::kRaw},
      {"tcp under a raw relay", door, Framing::kAuto, sbbs, Framing::kRaw},
      {"tcp under a raw relay named telnet", door, Framing::kTelnet, sbbs, Framing::kTelnet},
      {"tcp under a pty host", door, Framing::kAuto, wwiv, Framing::kTelnet},
      {"socket with no peer", listening, Framing::kAuto, none, Framing::kRaw},
      {"terminal", slave, Framing::kAuto, none, Framing::kRaw},
      {"terminal under a raw relay", slave, Framing::kAuto, sbbs, Framing::kRaw},
      {"terminal under a pty host", slave, Framing::kAuto, wwiv, Framing::kDoubledFF},
      {"terminal under a pty host named raw", slave, Framing::kRaw, wwiv, Framing::kRaw},
  };
  for (const Case& c : cases) {
    std::string why;
    EXPECT_EQ(ResolveFraming(c.fd, c.asked, c.host, &why), c.framing) << c.what;
    EXPECT_FALSE(why.empty()) << c.what;
  }
  // ResolveFraming only inspects a descriptor, so all nine are still open here.
  for (int fd : {sv[0], sv[1], pipe_fds[0], pipe_fds[1], door, client, listening, master, slave}) {
    close(fd);
  }
}

// Under a host whose pty passes FFh as it is, the door doubles FFh on its
// way out and does nothing else: no negotiation, the caller's bytes as sent.
TEST(LineStackTest, DoubledFFLineDoublesOutputOnly) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  auto line = MakeCallerLine(sv[0], sv[0], false, Framing::kDoubledFF);
  EXPECT_FALSE(LineSpeaksTelnet(line.get()));
  line->Send("a\xff\xffz");
  line->Flush();
  // Each FFh is doubled on its own, so the two in a row become four and the 4 bytes sent arrive as
  // 6.
  EXPECT_EQ(Drain(sv[1]), "a\xff\xff\xff\xffz");
  // FFh FDh 01h is telnet's DO ECHO, which a telnet layer would take out of the input; here it
  // must arrive along with the k.
  ASSERT_EQ(write(sv[1], "\xff\xfd\x01k", 4), 4);
  std::string got;
  // Receive never waits and may return part of the bytes, so the pieces are gathered over up to
  // 100 tries, 1 ms apart.
  for (int i = 0; i < 100 && got.size() < 4; ++i) {
    got += line->Receive(10);
    if (got.size() < 4) usleep(1000);
  }
  EXPECT_EQ(got, "\xff\xfd\x01k");
  line->Flush();
  EXPECT_EQ(Drain(sv[1]), "");  // nothing answered
  close(sv[0]);
  close(sv[1]);
}

TEST(LineStackTest, TheBuiltStackFramesAndConvertsAsAsked) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  {
    // A Unix socket under kAuto resolves to raw, so no framing layer is put on.
    auto raw = MakeCallerLine(sv[0], sv[0], false, Framing::kAuto);
    EXPECT_FALSE(LineSpeaksTelnet(raw.get()));
    raw->Send("\xff\xdb");
    raw->Flush();
    EXPECT_EQ(Drain(sv[1]), "\xff\xdb");
    ASSERT_TRUE(SetLineCharset(raw.get(), CallerCharset::kUtf8));
    raw->Send("\xff\xdb");
    raw->Flush();
    // The same two bytes after the switch: CP437 FFh is a no-break space and DBh a full block,
    // both now sent as UTF-8. No FFh is left in the output.
    EXPECT_EQ(Drain(sv[1]), "\u00a0\u2588");
  }
  {
    auto telnet = MakeCallerLine(sv[0], sv[0], false, Framing::kTelnet, CallerCharset::kUtf8);
    EXPECT_TRUE(LineSpeaksTelnet(telnet.get()));
    telnet->Send("\xdb");
    telnet->Flush();
    // The telnet layer's opening offers, WILL ECHO and WILL SUPPRESS-GO-AHEAD, were queued as the
    // line was built, so they come before the text.
    EXPECT_EQ(Drain(sv[1]), "\xff\xfb\x01\xff\xfb\x03\u2588");
    // An ä typed as UTF-8 between negotiations: one CP437 key.
    ASSERT_EQ(write(sv[1], "\xff\xfb\x1f\xc3\xff\xf1\xa4", 7), 7);
    // The bytes written are WILL 31, C3h, a telnet NOP, then A4h. The NOP splits the two-byte
    // character, so C3h has to be kept until A4h follows, and 84h comes out.
    std::string got;
    for (int i = 0; i < 100 && got.empty(); ++i) {
      got = telnet->Receive(10);
      if (got.empty()) usleep(1000);
    }
    EXPECT_EQ(got, "\x84");
    telnet->Flush();
    EXPECT_EQ(Drain(sv[1]), "\xff\xfe\x1f");  // the offer refused
  }
  // A line with no character-set layer has nothing to switch, so the call reports false.
  FakeLine other;
  EXPECT_FALSE(SetLineCharset(&other, CallerCharset::kUtf8));
  close(sv[0]);
  close(sv[1]);
}

}  // namespace
