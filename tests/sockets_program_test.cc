// The real program on sockets: connect-back lines, raw and telnet framing
// per line, and UTF-8 callers (set, and asked of the terminal).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "platform/cp437.h"
#include "tests/fakes/tcp_pair.h"
#include "tests/program_harness.h"

using namespace harness;
using namespace std::string_literals;

namespace {

const std::vector<std::string> kCfgArg = {"welcomer.cfg"};
// The sysop screen (user 2) with the bytes that framing and character set
// change: FFh and block and shade glyphs.
const std::string kScreen = "\x1b[1;33mSYSOP-ANSI screen \xff\xdb\xb0\x84\x1b[0m\r\nA=files";

std::string WithAction(std::string rec, int16_t code) {
  rec[8] = static_cast<char>(code & 0xFF);
  rec[9] = static_cast<char>((code >> 8) & 0xFF);
  return rec;
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A node whose sysop screen is kScreen, hot key R in slot 2 (so a
// cursor-position answer typed as keys would end the menu with code 6).
void SocketNode(Node& node) {
  node.Standard();
  WriteFile(node.root / "sysop.ans", kScreen + "\r\n");
  node.cfg["KEY2"] = "R";
  node.WriteConfig();
}


// CP437 bytes as a UTF-8 caller sees them: glyphs 20h-FFh, controls as they are.
std::string AsUtf8(const std::string& cp437) {
  std::string out;
  for (char c : cp437) {
    auto b = static_cast<unsigned char>(c);
    out += b < 0x20 ? std::string(1, c) : Utf8Of(Cp437ToUnicode(b));
  }
  return out;
}

// A UTF-8 text mapped back to CP437 bytes; false when it is not valid UTF-8
// or holds a character with no CP437 form.
bool BackToCp437(const std::string& utf8, std::string* out) {
  for (size_t i = 0; i < utf8.size();) {
    auto b = static_cast<unsigned char>(utf8[i]);
    size_t n = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : 0;
    if (n == 0 || i + n > utf8.size()) return false;
    char32_t cp = n == 1 ? b : n == 2 ? (b & 0x1F) : (b & 0x0F);
    for (size_t k = 1; k < n; ++k) {
      auto c = static_cast<unsigned char>(utf8[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3F);
    }
    if (cp < 0x20) {
      out->push_back(static_cast<char>(cp));
    } else {
      auto byte = UnicodeToCp437(cp);
      if (!byte) return false;
      out->push_back(static_cast<char>(*byte));
    }
    i += n;
  }
  return true;
}

// --- Connect-back.

enum class Back { kTcp4, kTcp6, kUnix };

void PrintTo(Back kind, std::ostream* os) {
  *os << (kind == Back::kTcp4 ? "tcp_ipv4" : kind == Back::kTcp6 ? "tcp_ipv6" : "unix_socket");
}

// A listening socket for the door to connect back to; its line value in *value.
int Listen(Back kind, const fs::path& dir, std::string* value) {
  if (kind == Back::kUnix) {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::string path = (dir / "door.sock").string();
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 1) != 0) return -1;
    *value = "unix:" + path;
    return fd;
  }
  const bool v6 = kind == Back::kTcp6;
  int fd = socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
  sockaddr_storage ss{};
  socklen_t len = v6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
  if (v6) {
    auto& a = reinterpret_cast<sockaddr_in6&>(ss);
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_loopback;
  } else {
    auto& a = reinterpret_cast<sockaddr_in&>(ss);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  }
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&ss), len) != 0 || listen(fd, 1) != 0) {
    if (fd >= 0) close(fd);
    return -1;
  }
  getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len);
  int port = ntohs(v6 ? reinterpret_cast<sockaddr_in6&>(ss).sin6_port
                      : reinterpret_cast<sockaddr_in&>(ss).sin_port);
  *value = std::string(v6 ? "tcp:[::1]:" : "tcp:127.0.0.1:") + std::to_string(port);
  return fd;
}

class ConnectBack : public ::testing::TestWithParam<Back> {};

TEST_P(ConnectBack, TheDoorConnectsAndTheLineIsRaw) {
  Node node;
  SocketNode(node);
  std::string value;
  int listener = Listen(GetParam(), node.root, &value);
  if (listener < 0 && GetParam() == Back::kTcp6) GTEST_SKIP() << "no IPv6 loopback on this machine";
  ASSERT_GE(listener, 0);
  const std::string before = ReadFile(node.doors_tmp());
  RunResult r = RunDoorOnLine(node, kCfgArg, OwnLine{-1, -1, listener}, [](Caller& c) {
    EXPECT_TRUE(c.WaitFor("A=files")) << *c.received;
    c.Send("a");
  }, {{"WELCOMER_FOSSIL", value}});
  close(listener);
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 57);
  EXPECT_NE(r.received.find(kScreen), std::string::npos) << r.received;
  EXPECT_EQ(r.received.find("\xff\xff"), std::string::npos);
  EXPECT_EQ(r.received.find("\xff\xfb"), std::string::npos);  // nothing negotiated
  EXPECT_EQ(ReadFile(node.doors_tmp()), WithAction(before, 4));
  EXPECT_EQ(ErrorFile(node), "");
}

INSTANTIATE_TEST_SUITE_P(Sockets, ConnectBack,
                         ::testing::Values(Back::kTcp4, Back::kTcp6, Back::kUnix),
                         ::testing::PrintToStringParamName());

TEST(SocketsProgram, ARefusedConnectBackIsTheCarrierReport) {
  // With the FOSSIL driver asked for by the configuration, and without.
  for (bool fossil_key : {false, true}) {
    Node node;
    SocketNode(node);
    if (fossil_key) {
      node.cfg["FOSSIL"] = "Y";
      node.WriteConfig();
    }
    std::string value;
    int listener = Listen(Back::kTcp4, node.root, &value);
    ASSERT_GE(listener, 0);
    close(listener);  // nothing listens there now
    const std::string before = ReadFile(node.doors_tmp());
    RunResult r = RunDoorOnLine(node, kCfgArg, OwnLine{}, [](Caller&) {},
                                {{"WELCOMER_FOSSIL", value}});
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 7);
    const std::string log = ErrorFile(node);
    EXPECT_EQ(Count(log, "has dropped carrier or no carrier detected!"), 1u) << log;
    EXPECT_NE(log.find("Error#: " + std::to_string(ECONNREFUSED)), std::string::npos) << log;
    EXPECT_EQ(ReadFile(node.doors_tmp()), before);
  }
}

TEST(SocketsProgram, TheEndOfAConnectBackIsACarrierLoss) {
  Node node;
  SocketNode(node);
  std::string value;
  int listener = Listen(Back::kTcp4, node.root, &value);
  ASSERT_GE(listener, 0);
  const std::string before = ReadFile(node.doors_tmp());
  RunResult r = RunDoorOnLine(node, kCfgArg, OwnLine{-1, -1, listener}, [](Caller& c) {
    EXPECT_TRUE(c.WaitFor("A=files"));
    c.Close();
  }, {{"WELCOMER_FOSSIL", value}});
  close(listener);
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 7);
  const std::string log = ErrorFile(node);
  EXPECT_NE(log.find("has dropped carrier"), std::string::npos);
  // The report says which line, framing and console the run chose, and why.
  EXPECT_NE(log.find(" CallerLine: a connection to " + value + " (named by WELCOMER_FOSSIL)\r\n"
                     "    Framing: raw: a connect-back line is the host's own relay\r\n"
                     "       Host: none recognised\r\n"
                     "    Console: none (named none)\r\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(ReadFile(node.doors_tmp()), before);
}

TEST(SocketsProgram, TheReportNamesTheHostThatSetTheFraming) {
  Node node;
  SocketNode(node);
  int door = -1;
  int caller = LoopbackTcpPair(&door);
  ASSERT_GE(door, 0);
  RunResult r = RunDoorOnLine(node, kCfgArg, OwnLine{door, caller}, [](Caller& c) {
    EXPECT_TRUE(c.WaitFor("A=files"));
    c.Close();
  }, {{"WELCOMER_FOSSIL", "3"}, {"SBBSNODE", "2"}});
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 7);
  const std::string log = ErrorFile(node);
  EXPECT_NE(log.find("    Framing: raw: a TCP socket from Synchronet, which relays the caller raw\r\n"
                     "       Host: Synchronet (SBBSNODE is set)\r\n"),
            std::string::npos)
      << log;
}

// --- Framing of an inherited loopback socket.

// A socket the door is given speaks telnet whatever its peer (a caller may
// come through a gateway on this machine); raw only when named so or when
// the host is one known to relay raw.
TEST(SocketsProgram, AnInheritedLoopbackSocketIsTelnetUnlessRawIsNamedOrKnown) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> env;
    bool telnet;
  };
  const Case cases[] = {
      {"by default", {{"WELCOMER_FOSSIL", "3"}}, true},
      {"named raw", {{"WELCOMER_FOSSIL", "3,raw"}}, false},
      {"under Synchronet", {{"WELCOMER_FOSSIL", "3"}, {"SBBSNODE", "1"}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Node node;
    SocketNode(node);
    int door = -1;
    int caller = LoopbackTcpPair(&door);
    ASSERT_GE(door, 0);
    RunResult r = RunDoorOnLine(node, kCfgArg, OwnLine{door, caller}, [](Caller& cl) {
      EXPECT_TRUE(cl.WaitFor("A=files"));
      // Raw: FFh and FDh are keys that match nothing. Telnet: the client's
      // agreement to the door's echo.
      cl.Send("\xff\xfd\x01" "a");
    }, c.env);
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 57);
    if (c.telnet) {
      EXPECT_EQ(r.received.substr(0, 6), "\xff\xfb\x01\xff\xfb\x03");  // asked once, first
      std::string doubled = kScreen;
      doubled.replace(doubled.find('\xff'), 1, "\xff\xff");
      EXPECT_NE(r.received.find(doubled), std::string::npos) << ::testing::PrintToString(r.received);
    } else {
      EXPECT_NE(r.received.find(kScreen), std::string::npos) << ::testing::PrintToString(r.received);
      EXPECT_EQ(Count(r.received, "\xff"), 1u);
      EXPECT_EQ(r.received.find("\xff\xfb"), std::string::npos);
    }
  }
}

TEST(SocketsProgram, AnInheritedLoopbackSocketNamedTelnetSpeaksTelnet) {
  Node node;
  SocketNode(node);
  const std::string before = ReadFile(node.doors_tmp());
  int door = -1;
  int caller = LoopbackTcpPair(&door);
  ASSERT_GE(door, 0);
  RunResult r = RunDoorOnLine(node, kCfgArg, OwnLine{door, caller}, [](Caller& c) {
    EXPECT_TRUE(c.WaitFor("A=files"));
    // The client agrees, offers window sizes, sends a subnegotiation and
    // an escaped FFh, all between keys; R inside a command is no key.
    c.Send("\xff\xfd\x01" "\xff\xfd\x03" "\xff\xfb\x1f" "\xff\xff"
           "\xff\xfa\x1f\x00\x52\x00\x18\xff\xf0" "\xff\xf1" "a"s);
  }, {{"WELCOMER_FOSSIL", "3,telnet"}});
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 57);
  EXPECT_EQ(r.received.substr(0, 6), "\xff\xfb\x01\xff\xfb\x03");  // asked once, first
  EXPECT_EQ(Count(r.received, "\xff\xfb"), 2u);
  std::string doubled = kScreen;
  doubled.replace(doubled.find('\xff'), 1, "\xff\xff");
  EXPECT_NE(r.received.find(doubled), std::string::npos) << r.received;
  EXPECT_EQ(Count(r.received, "\xff\xfe\x1f"), 1u);  // window sizes refused, once
  EXPECT_EQ(ReadFile(node.doors_tmp()), WithAction(before, 4));
}

// --- Telnet callers who abuse the protocol.

using Steady = std::chrono::steady_clock;

int64_t MsSince(Steady::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - start).count();
}

bool StillRunning(int pid) {
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == 0;
}

// A loopback telnet connection with small socket buffers on both ends, so
// that what a flood leaves waiting is held by the connection, not hidden in
// megabytes of kernel buffers.
int SmallTelnetPair(int* door) {
  int caller = LoopbackTcpPair(door);
  const int small = 64 * 1024;
  for (int fd : {caller, *door}) {
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  }
  return caller;
}

// Every option offered and asked for, each of which the door refuses.
std::string OptionOffers() {
  std::string offers;
  for (int option = 5; option < 250; ++option) {
    offers += "\xff\xfd"s + static_cast<char>(option);  // DO
    offers += "\xff\xfb"s + static_cast<char>(option);  // WILL
  }
  return offers;
}

// A caller who never reads and keeps offering options, for six seconds or
// until the door, a flood taken, has taken nothing more for a second: the
// door's answers wait under its output's bound and the rest of his flood in
// his own connection, so the door's memory stays flat and it keeps running;
// once he reads again, his hot key is acted on. (A door that queued every
// answer would go on taking the flood, and run the six seconds.)
TEST(TelnetAbuse, ACallerWhoNeverReadsAndKeepsOfferingOptionsLeavesTheDoorFlat) {
  Node node;
  SocketNode(node);
  const std::string before = ReadFile(node.doors_tmp());
  int door = -1;
  int caller = SmallTelnetPair(&door);
  ASSERT_GE(door, 0);
  const std::string offers = OptionOffers();
  long before_kb = -1;
  long peak_kb = -1;
  size_t flooded = 0;
  bool held_back = false;  // a send found no room for 50 ms
  bool running = false;
  RunResult r = RunDoorOnLine(node, kCfgArg, OwnLine{door, caller}, [&](Caller& c) {
    ASSERT_TRUE(c.WaitFor("A=files"));
    usleep(100000);
    before_kb = ResidentKb(c.pid);
    size_t at = 0;  // where in `offers` the next send starts
    auto start = Steady::now();
    auto last_taken = start;
    // Settled: held back, a flood taken, and nothing more for a second.
    auto settled = [&] { return held_back && flooded > 256u * 1024 && MsSince(last_taken) >= 1000; };
    while (MsSince(start) < 6000 && !settled()) {
      pollfd p{c.fd, POLLOUT, 0};
      if (poll(&p, 1, 50) == 0) held_back = true;
      if ((p.revents & POLLOUT) != 0) {
        ssize_t n = send(c.fd, offers.data() + at, offers.size() - at, MSG_DONTWAIT);
        if (n > 0) {
          flooded += static_cast<size_t>(n);
          at = (at + static_cast<size_t>(n)) % offers.size();
          last_taken = Steady::now();
        }
      }
      peak_kb = std::max(peak_kb, ResidentKb(c.pid));
    }
    running = StillRunning(c.pid);
    // He reads again, ends the offer he was in the middle of and presses a
    // hot key.
    std::string rest = offers.substr(at) + "a";
    std::string answers;
    start = Steady::now();
    while (!rest.empty() && MsSince(start) < 20000) {
      pollfd p{c.fd, POLLIN | POLLOUT, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      char buf[65536];
      if ((p.revents & POLLIN) != 0 && read(c.fd, buf, sizeof buf) <= 0) break;
      if ((p.revents & POLLOUT) != 0) {
        ssize_t n = send(c.fd, rest.data(), rest.size(), MSG_DONTWAIT);
        if (n > 0) rest.erase(0, static_cast<size_t>(n));
      }
    }
    EXPECT_TRUE(rest.empty()) << "the door never read the rest of the flood";
  }, {{"WELCOMER_FOSSIL", "3,telnet"}, {"WELCOMER_TEST_FLOOD_WINDOW_MS", "1"}}, 60000);
  ASSERT_FALSE(r.timed_out);
  EXPECT_TRUE(running) << "the door ended during the flood";
  EXPECT_EQ(r.status, 57);
  EXPECT_EQ(ReadFile(node.doors_tmp()), WithAction(before, 4));
  EXPECT_GT(flooded, 256u * 1024) << "the flood was not a flood";
  EXPECT_TRUE(held_back) << "the door read all " << flooded << " bytes of the flood";
  ASSERT_GT(before_kb, 0);
  if (!kAddressSanitizer) {
    // The door holds a block of answers and a buffer of input: far less
    // than this bound, which a door that queued every answer passes within
    // three seconds of such a flood.
    EXPECT_LT(peak_kb - before_kb, 1024) << before_kb << " KiB before, " << peak_kb << " KiB at most";
  }
}

struct SubnegotiationCase {
  const char* what;
  std::string stream;
  friend void PrintTo(const SubnegotiationCase& c, std::ostream* os) { *os << c.what; }
};

class TelnetSubnegotiations : public ::testing::TestWithParam<SubnegotiationCase> {};

std::string DoubledIacs() {
  std::string doubled;
  for (int i = 0; i < 64 * 1024; ++i) doubled += "\xff\xff";
  return doubled;
}

// A subnegotiation's payload is never keys, however long and whatever it
// holds; the key after its IAC SE is the one acted on (C writes action 5,
// a payload taken as keys would write A's 4).
TEST_P(TelnetSubnegotiations, TheKeyAfterASubnegotiationIsTheOneActedOn) {
  const SubnegotiationCase& c = GetParam();
  Node node;
  SocketNode(node);
  const std::string before = ReadFile(node.doors_tmp());
  int door = -1;
  int caller = LoopbackTcpPair(&door);
  ASSERT_GE(door, 0);
  RunResult r = RunDoorOnLine(node, kCfgArg, OwnLine{door, caller}, [&](Caller& cl) {
    EXPECT_TRUE(cl.WaitFor("A=files"));
    cl.Send(c.stream + "c");
  }, {{"WELCOMER_FOSSIL", "3,telnet"}, {"WELCOMER_TEST_FLOOD_WINDOW_MS", "1"}}, 30000);
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 57);
  EXPECT_EQ(ReadFile(node.doors_tmp()), WithAction(before, 5));
}

const std::string kSb = "\xff\xfa\x18";  // IAC SB TERMINAL-TYPE
const std::string kSe = "\xff\xf0";
INSTANTIATE_TEST_SUITE_P(
    Telnet, TelnetSubnegotiations,
    ::testing::Values(SubnegotiationCase{"mib_of_a", kSb + std::string(1 << 20, 'A') + kSe},
                      SubnegotiationCase{"doubled_iacs", kSb + DoubledIacs() + kSe},
                      SubnegotiationCase{"command_and_a_inside",
                                         kSb + "\xff\xfd\x01" "A\xff\xf1" "A" + kSe}),
    [](const auto& p) { return std::string(p.param.what); });

// The negotiations (verb, option) in what the door sent from `from` on;
// FFh escaped as data is skipped. *from moves past the last whole command.
std::vector<std::pair<unsigned char, unsigned char>> NegotiationsIn(const std::string& bytes,
                                                                   size_t* from) {
  std::vector<std::pair<unsigned char, unsigned char>> out;
  size_t i = *from;
  for (; i < bytes.size(); ++i) {
    if (static_cast<unsigned char>(bytes[i]) != 0xff) continue;
    if (i + 1 >= bytes.size()) break;
    auto verb = static_cast<unsigned char>(bytes[i + 1]);
    if (verb == 0xff) {
      ++i;
      continue;
    }
    if (verb < 0xfb) continue;
    if (i + 2 >= bytes.size()) break;
    out.emplace_back(verb, static_cast<unsigned char>(bytes[i + 2]));
    i += 2;
  }
  *from = i;
  return out;
}

// A client that acknowledges every negotiation it receives, as a naive
// telnet does (DO for WILL, WILL for DO, and so on), and asks for changes
// of its own: the door answers each request once and no acknowledgement,
// so the talk dies out at once and the hot key still works.
TEST(TelnetAbuse, AClientThatAcknowledgesEverythingStartsNoPingPong) {
  Node node;
  SocketNode(node);
  const std::string before = ReadFile(node.doors_tmp());
  int door = -1;
  int caller = LoopbackTcpPair(&door);
  ASSERT_GE(door, 0);
  size_t door_negotiations = 0;
  bool quiet = false;
  RunResult r = RunDoorOnLine(node, kCfgArg, OwnLine{door, caller}, [&](Caller& c) {
    ASSERT_TRUE(c.WaitFor("A=files"));
    // DO TERMINAL-TYPE, WILL NAWS, DONT ECHO, DO ECHO: four requests.
    c.Send("\xff\xfd\x18" "\xff\xfb\x1f" "\xff\xfe\x01" "\xff\xfd\x01");
    size_t from = 0;
    auto start = Steady::now();
    auto last_heard = Steady::now();
    while (MsSince(start) < 5000) {
      for (auto [verb, option] : NegotiationsIn(*c.received, &from)) {
        ++door_negotiations;
        last_heard = Steady::now();
        const unsigned char ack = verb == 0xfb ? 0xfd : verb == 0xfc ? 0xfe : verb == 0xfd ? 0xfb : 0xfc;
        c.Send(std::string{'\xff', static_cast<char>(ack), static_cast<char>(option)});
      }
      if (MsSince(last_heard) > 500) {
        quiet = true;
        break;
      }
      c.WaitFor("\x01\x02 never sent", 20);
    }
    c.Send("a");
  }, {{"WELCOMER_FOSSIL", "3,telnet"}});
  ASSERT_FALSE(r.timed_out);
  EXPECT_TRUE(quiet) << door_negotiations << " negotiations from the door and still talking";
  // Its two requests and at most one answer to each of the client's four.
  EXPECT_LE(door_negotiations, 6u);
  EXPECT_EQ(r.status, 57);
  EXPECT_EQ(ReadFile(node.doors_tmp()), WithAction(before, 4));
}

// --- The caller's character set.

struct AutoCase {
  const char* what;
  std::string answers;  // to the probe's two requests; "" for silence
  bool utf8;
  friend void PrintTo(const AutoCase& c, std::ostream* os) { *os << c.what; }
};

class AutoCharset : public ::testing::TestWithParam<AutoCase> {};

TEST_P(AutoCharset, TheTerminalIsAskedBeforeTheFirstScreen) {
  const AutoCase& c = GetParam();
  Node node;
  SocketNode(node);
  const std::string before = ReadFile(node.doors_tmp());
  const std::string probe = "\x1b[6n\xc3\xa4\x1b[6n";
  RunResult r = RunDoor(node, kCfgArg, LineKind::kSocket, [&](Caller& c2) {
    EXPECT_TRUE(c2.WaitFor(probe));
    EXPECT_EQ(c2.received->find("SYSOP"), std::string::npos);  // asked before the screen
    c2.Send(c.answers);
    EXPECT_TRUE(c2.WaitFor("A=files"));
    c2.Send("a");
  }, {{"WELCOMER_CALLER_CHARSET", "Auto"}});
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 57);
  EXPECT_NE(r.received.find(c.utf8 ? AsUtf8(kScreen) : kScreen), std::string::npos) << r.received;
  // The answers were never keys (R is hot key 2, code 6).
  EXPECT_EQ(ReadFile(node.doors_tmp()), WithAction(before, 4));
}

INSTANTIATE_TEST_SUITE_P(
    Sockets, AutoCharset,
    ::testing::Values(AutoCase{"utf8_terminal", "\x1b[3;1R\x1b[3;2R", true},
                      AutoCase{"cp437_terminal", "\x1b[3;1R\x1b[3;3R", false},
                      AutoCase{"silent_terminal", "", false}),
    [](const auto& p) { return std::string(p.param.what); });

TEST(SocketsProgram, AUtf8CallerGetsTheDemoScreenAsUtf8) {
  Node node;
  node.Standard();
  const fs::path demo = fs::path(SOURCE_DIR) / "examples" / "demo";
  const std::string screen = ReadFile(demo / "sysop.ans");
  ASSERT_FALSE(screen.empty());
  WriteFile(node.root / "sysop.ans", screen);
  RunResult r = RunDoor(node, {"--charset", "utf-8", "welcomer.cfg"}, LineKind::kSocket,
                        [](Caller& c) {
                          EXPECT_TRUE(c.WaitFor("choice:"));
                          c.Send("a");
                        });
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 57);
  std::string back;
  ASSERT_TRUE(BackToCp437(r.received, &back)) << "not valid UTF-8 of CP437 glyphs";
  // The printer sends the file without its last line end.
  EXPECT_NE(back.find(screen.substr(0, screen.size() - 2)), std::string::npos);
  EXPECT_NE(r.received, back);  // the art really was converted
}

TEST(SocketsProgram, TheCharsetOptionWinsOverTheVariableAndTheVariableOverTheKey) {
  const struct {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    bool utf8;
  } cases[] = {
      {{"--charset", "cp437", "welcomer.cfg"}, {{"WELCOMER_CALLER_CHARSET", "utf-8"}}, false},
      {{"welcomer.cfg"}, {{"WELCOMER_CALLER_CHARSET", "cp437"}}, false},
      {{"welcomer.cfg"}, {}, true},
  };
  for (const auto& c : cases) {
    Node node;
    SocketNode(node);
    node.cfg["CHARSET"] = "utf-8";
    node.WriteConfig();
    RunResult r = RunDoor(node, c.args, LineKind::kSocket, [](Caller& caller) {
      EXPECT_TRUE(caller.WaitFor("A=files"));
      caller.Send("a");
    }, c.env);
    EXPECT_EQ(r.status, 57);
    EXPECT_NE(r.received.find(c.utf8 ? AsUtf8(kScreen) : kScreen), std::string::npos)
        << ::testing::PrintToString(r.received);
  }
}

TEST(SocketsProgram, AnUnknownCharsetIsReported) {
  Node node;
  SocketNode(node);
  RunResult r = RunDoor(node, kCfgArg, LineKind::kSocket, [](Caller&) {},
                        {{"WELCOMER_CALLER_CHARSET", "latin1"}});
  EXPECT_EQ(r.status, 64);
  EXPECT_NE(ErrorFile(node).find("'latin1' is not cp437, utf-8 or auto"), std::string::npos);
  EXPECT_EQ(r.received.find("SYSOP"), std::string::npos);
}

TEST(SocketsProgram, AHotKeyTypedAsUtf8MatchesItsCp437Key) {
  Node node;
  node.Standard();
  node.cfg["KEY3"] = "\x84";  // ä
  node.cfg["CHARSET"] = "UTF-8";
  node.WriteConfig();
  const std::string before = ReadFile(node.doors_tmp());
  RunResult r = RunDoor(node, kCfgArg, LineKind::kSocket, [](Caller& c) {
    EXPECT_TRUE(c.WaitFor("screen"));
    c.Send("\xc3");
    usleep(50000);  // the character split across two reads
    c.Send("\xa4");
  });
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 57);
  EXPECT_EQ(ReadFile(node.doors_tmp()), WithAction(before, 5));
}

}  // namespace
