#include "serial/line_stack.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

#include "serial/charset_line.h"
#include "serial/fd_line.h"
#include "serial/telnet_line.h"

namespace {

bool LoopbackPeer(const sockaddr_storage& peer) {
  if (peer.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(peer);
    return (ntohl(v4.sin_addr.s_addr) >> 24) == 127;
  }
  const auto& v6 = reinterpret_cast<const sockaddr_in6&>(peer);
  if (IN6_IS_ADDR_LOOPBACK(&v6.sin6_addr)) return true;
  // An IPv4 loopback peer on a dual-stack socket: ::ffff:127.x.y.z.
  return IN6_IS_ADDR_V4MAPPED(&v6.sin6_addr) && v6.sin6_addr.s6_addr[12] == 127;
}

// The character-set layer of a line MakeCallerLine built, under any layer
// put on it since (a device's settings, the port's view of the handle).
CharsetLine* CharsetLayerOf(Line* line) {
  while (line != nullptr) {
    if (auto* charset = dynamic_cast<CharsetLine*>(line)) return charset;
    auto* layer = dynamic_cast<LineLayer*>(line);
    line = layer != nullptr ? layer->inner() : nullptr;
  }
  return nullptr;
}

}  // namespace

Framing ResolveFraming(int fd, Framing framing) {
  if (framing != Framing::kAuto) return framing;
  int type = 0;
  socklen_t len = sizeof type;
  if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) != 0 || type != SOCK_STREAM) {
    return Framing::kRaw;
  }
  sockaddr_storage peer{};
  len = sizeof peer;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0) return Framing::kRaw;
  if (peer.ss_family != AF_INET && peer.ss_family != AF_INET6) return Framing::kRaw;
  return LoopbackPeer(peer) ? Framing::kRaw : Framing::kTelnet;
}

std::unique_ptr<Line> MakeCallerLine(int in_fd, int out_fd, bool owned, Framing framing,
                                     CallerCharset charset) {
  std::unique_ptr<Line> line = std::make_unique<FdLine>(in_fd, out_fd, owned);
  if (ResolveFraming(in_fd, framing) == Framing::kTelnet) {
    line = std::make_unique<TelnetLine>(std::move(line));
  }
  return std::make_unique<CharsetLine>(std::move(line), charset);
}

bool SetLineCharset(Line* line, CallerCharset charset) {
  CharsetLine* top = CharsetLayerOf(line);
  if (top == nullptr) return false;
  top->SetCharset(charset);
  return true;
}

bool LineSpeaksTelnet(Line* line) {
  CharsetLine* top = CharsetLayerOf(line);
  return top != nullptr && dynamic_cast<TelnetLine*>(top->inner()) != nullptr;
}
