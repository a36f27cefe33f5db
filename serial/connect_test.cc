/*
 * Tests ConnectBack against real listening sockets on the loopback and in a temporary directory.
 * Each successful case parses a line value, connects, and lets ExpectConnected accept the
 * connection and pass bytes both ways. Other cases check which tcp: values the parser refuses and
 * which errno and words a failed connect reports.
 */
#include "serial/connect.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

// A value that does not parse marks the test failed but does not stop it; the value is still
// returned.
LineValue Parse(const std::string& text) {
  LineValue value;
  std::string why;
  EXPECT_TRUE(ParseLineValue(text, &value, &why)) << why;
  return value;
}

// A listening socket of the test, closed at the end.
struct Listener {
  int fd = -1;
  int port = 0;
  std::string dir;   // holds the Unix socket
  std::string path;
  // The socket's name must go before its directory, because rmdir removes only an empty one.
  ~Listener() {
    if (fd >= 0) close(fd);
    if (!path.empty()) unlink(path.c_str());
    if (!dir.empty()) rmdir(dir.c_str());
  }
  bool Tcp(int family) {
    fd = socket(family, SOCK_STREAM, 0);
    sockaddr_storage ss{};
    socklen_t len;
    if (family == AF_INET) {
      auto& a = reinterpret_cast<sockaddr_in&>(ss);
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      len = sizeof a;
    } else {
      auto& a = reinterpret_cast<sockaddr_in6&>(ss);
      a.sin6_family = AF_INET6;
      a.sin6_addr = in6addr_loopback;
      len = sizeof a;
    }
    // The port in the zeroed address is 0, so the kernel picks a free one; getsockname reads it
    // back below.
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&ss), len) != 0 || listen(fd, 4) != 0) {
      return false;
    }
    getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len);
    port = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in&>(ss).sin_port
                                   : reinterpret_cast<sockaddr_in6&>(ss).sin6_port);
    return true;
  }
  bool Unix() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "connect_test_XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) return false;
    dir = tmpl;
    path = dir + "/s";
    fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
    return bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(fd, 4) == 0;
  }
};

// The door's end and the listener's end carry bytes both ways.
void ExpectConnected(int door_fd, Listener& l) {
  // Takes over door_fd and closes it at the end; a failed ASSERT leaves only this helper, not the
  // test that called it.
  ASSERT_GE(door_fd, 0);
  // The connection already waits in the listener's queue, so accept can follow the connect in the
  // same thread.
  int bbs = accept(l.fd, nullptr, nullptr);
  ASSERT_GE(bbs, 0);
  // FFh is the byte telnet framing would double; here it has to cross as it is.
  ASSERT_EQ(write(door_fd, "hi\xff", 3), 3);
  char buf[8] = {};
  ASSERT_EQ(read(bbs, buf, sizeof buf), 3);
  EXPECT_EQ(std::string(buf, 3), "hi\xff");
  ASSERT_EQ(write(bbs, "k", 1), 1);
  ASSERT_EQ(read(door_fd, buf, 1), 1);
  EXPECT_EQ(buf[0], 'k');
  close(bbs);
  close(door_fd);
}

TEST(ConnectBackTest, AddressesThatAreNoTcpHostAndPortAreRefused) {
  // Among these are a missing port, an empty host, ports outside 1 to 65535, trailing junk,
  // unbalanced or empty brackets, and an IPv6 address without brackets.
  for (const char* text : {"tcp:host", "tcp::23", "tcp:host:0", "tcp:host:65536", "tcp:host:2x",
                           "tcp:[::1:23", "tcp:::1:23", "tcp:[]:23", "tcp:a]:23"}) {
    LineValue value;
    std::string why;
    EXPECT_FALSE(ParseLineValue(text, &value, &why)) << text;
    EXPECT_NE(why.find("tcp:HOST:PORT"), std::string::npos) << text << ": " << why;
  }
  // The last value shows that the scheme and the framing word are accepted in mixed case.
  for (const char* text : {"tcp:h:1", "tcp:[::1]:65535", "TCP:10.0.0.1:23,Telnet"}) {
    LineValue value;
    std::string why;
    EXPECT_TRUE(ParseLineValue(text, &value, &why)) << text << ": " << why;
  }
}

TEST(ConnectBackTest, ReachesTcpByAddressAndByName) {
  Listener l;
  ASSERT_TRUE(l.Tcp(AF_INET));
  // A port alone is a port on this machine's IPv4 loopback.
  EXPECT_EQ(Parse("tcp:" + std::to_string(l.port) + ",raw").address,
            "tcp:127.0.0.1:" + std::to_string(l.port));
  // Where "localhost" resolves to ::1 first, that attempt fails, as the listener is IPv4 only, and
  // the next address is tried. The empty host leaves the port alone, as in "tcp:PORT".
  for (const std::string host : {"127.0.0.1:", "localhost:", ""}) {
    // Starts with a bogus error, so the 0 expected below proves that success overwrites it.
    LineTrouble trouble{-1, "unset"};
    int fd = ConnectBack(Parse("tcp:" + host + std::to_string(l.port)), &trouble);
    EXPECT_EQ(trouble.error_number, 0) << host;
    ExpectConnected(fd, l);
  }
}

TEST(ConnectBackTest, ReachesTcpOnIpv6InBrackets) {
  Listener l;
  if (!l.Tcp(AF_INET6)) GTEST_SKIP() << "this machine has no IPv6 loopback";
  // Passing nullptr checks that a caller may do without the trouble report.
  int fd = ConnectBack(Parse("tcp:[::1]:" + std::to_string(l.port) + ",telnet"), nullptr);
  ExpectConnected(fd, l);
}

TEST(ConnectBackTest, ReachesAUnixSocket) {
  Listener l;
  ASSERT_TRUE(l.Unix());
  int fd = ConnectBack(Parse("unix:" + l.path), nullptr);
  ExpectConnected(fd, l);
}

TEST(ConnectBackTest, FailuresGiveTheirErrno) {
  int port = 0;
  {
    // Binding and closing a listener yields a port number that was free a moment ago, so
    // connecting to it is refused.
    Listener gone;
    ASSERT_TRUE(gone.Tcp(AF_INET));
    port = gone.port;
  }  // closed: nothing listens there now
  // Each value passes the parser, so the error comes from ConnectBack: the 201-character path
  // exceeds sun_path, and "stdio" is neither tcp: nor unix:.
  const struct {
    std::string value;
    int err;
  } cases[] = {
      {"tcp:127.0.0.1:" + std::to_string(port), ECONNREFUSED},
      {"unix:/nonexistent/welcomer.sock", ENOENT},
      {"unix:/" + std::string(200, 'x'), ENAMETOOLONG},
      {"stdio", EINVAL},
  };
  for (const auto& c : cases) {
    LineTrouble trouble;
    EXPECT_EQ(ConnectBack(Parse(c.value), &trouble), -1) << c.value;
    EXPECT_EQ(trouble.error_number, c.err) << c.value;
    // Only a failed name lookup brings its own words; these cases fall back to the errno's text.
    EXPECT_EQ(trouble.why, std::strerror(c.err)) << c.value;
  }
}

}  // namespace
