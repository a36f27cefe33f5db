// The telnet decoder on the caller's line. Whatever the bytes and however
// they are cut up, the data is what the decoder gives for them at once; the
// same holds for the telnet line the door reads, fed over a socket pair;
// and data escaped for sending comes back unchanged.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "serial/line_stack.h"
#include "serial/telnet.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// A telnet line of the door on one end of a socket pair, and the other
// end, made once for the whole run (the decoder's state carries over from
// one input to the next, and so does the reference's). A socket pair hands
// every byte over as it is sent, however busy the machine; the framing is
// named, as a host's relay would be.
struct Connection {
  std::unique_ptr<Line> line;
  int peer = -1;
  TelnetDecoder reference;
};

Connection& TheConnection() {
  static Connection* c = [] {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) std::abort();
    auto* conn = new Connection;
    conn->peer = sv[1];
    conn->line = MakeCallerLine(sv[0], sv[0], true, Framing::kTelnet);
    return conn;
  }();
  return *c;
}

// Reads whatever the door's side sent back (its own negotiation answers),
// so that the connection never fills up.
void DrainPeer(int peer) {
  char buf[4096];
  while (recv(peer, buf, sizeof buf, MSG_DONTWAIT) > 0) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint8_t split = fuzz::TakeByte(data, size);
  const std::string_view raw(reinterpret_cast<const char*>(data), size);
  TelnetDecoder whole;
  const std::string at_once = whole.Feed(raw);
  FUZZ_CHECK(at_once.size() <= raw.size());

  TelnetDecoder pieces;
  std::string joined;
  const size_t piece = 1 + split % 17;
  for (size_t at = 0; at < raw.size(); at += piece) joined += pieces.Feed(raw.substr(at, piece));
  FUZZ_CHECK(joined == at_once);

  const std::string plain(raw);
  TelnetDecoder echo;
  // CR NUL is a line end on the wire and reads as CR alone.
  if (plain.find(std::string("\r\0", 2)) == std::string::npos) FUZZ_CHECK(echo.Feed(TelnetEscape(plain)) == plain);

  // The same bytes through the door's telnet line, a part at a time, each
  // read back before the next goes (the line holds back reading for a few
  // milliseconds once a window of reads is full, and while its answers
  // wait a whole block; the loop waits the pause out, and the answers are
  // drained after each part).
  Connection& c = TheConnection();
  for (size_t at = 0; at < raw.size(); at += 1024) {
    const std::string_view part = raw.substr(at, 1024);
    const std::string expected = c.reference.Feed(part);
    if (send(c.peer, part.data(), part.size(), 0) != static_cast<ssize_t>(part.size())) std::abort();
    std::string got;
    for (int waits = 0; got.size() < expected.size() && waits < 50000;) {
      std::string more = c.line->Receive(4096);
      if (more.empty()) {
        usleep(100);
        ++waits;
        continue;
      }
      got += more;
    }
    // The door's answers to negotiations go out as its wait loop would send them.
    c.line->Flush();
    DrainPeer(c.peer);
    if (got != expected) {
      std::fprintf(stderr, "telnet line gave %zu bytes where the decoder gave %zu\n", got.size(), expected.size());
    }
    FUZZ_CHECK(got == expected);
  }
  FUZZ_CHECK(c.line->Carrier());
  return 0;
}
