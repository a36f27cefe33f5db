/*
 * Builds the caller's line as a stack of layers, each owning the one below: descriptor, optional
 * speed guard, optional framing, character set on top. Output runs down the stack and input runs
 * up it, so text is converted before FFh is doubled and telnet commands are gone before characters
 * are decoded. Later changes and questions find their layer by walking down from whatever line
 * they are given, which ties them to this order.
 */
#include "serial/line_stack.h"

#include <sys/socket.h>
#include <unistd.h>

#include <string_view>

#include "serial/charset_line.h"
#include "serial/fd_line.h"
#include "serial/line_layer.h"
#include "serial/telnet.h"
#include "serial/telnet_line.h"

namespace {

// Output with FFh doubled and nothing else: for a terminal whose host
// copies it to a telnet caller without escaping FFh itself.
class DoubledFFLine : public LineLayer {
 public:
  explicit DoubledFFLine(std::unique_ptr<Line> inner) : LineLayer(std::move(inner)) {}
  // Only Send is overridden, so input comes up untouched. The bytes a, FFh go down as a, FFh, FFh,
  // and Queued() counts them after doubling because the queue lies below.
  bool Send(std::string_view bytes) override { return below().Send(TelnetEscape(bytes)); }
};

// A terminal the host handed over runs at the speed the host gave it: the
// drop file's speed is not put on it.
class HostSpeedLine : public LineLayer {
 public:
  explicit HostSpeedLine(std::unique_ptr<Line> inner) : LineLayer(std::move(inner)) {}
  // Swallows the call on its way down; Settings() is still forwarded, so the speed reported is the
  // one the host set.
  void SetSpeed(int32_t /*speed*/) override {}
};

std::unique_ptr<Line> Framed(std::unique_ptr<Line> line, int in_fd, Framing framing,
                             CallerCharset charset) {
  // No host is passed here, so kAuto is settled by the descriptor alone. A caller that knows the
  // host resolves the framing first and hands in the result.
  switch (ResolveFraming(in_fd, framing)) {
    case Framing::kTelnet: line = std::make_unique<TelnetLine>(std::move(line)); break;
    case Framing::kDoubledFF: line = std::make_unique<DoubledFFLine>(std::move(line)); break;
    default: break;
  }
  return std::make_unique<CharsetLine>(std::move(line), charset);
}

// The character-set layer of a line MakeCallerLine built, under any layer
// put on it since (a device's settings, the port's view of the handle).
CharsetLine* CharsetLayerOf(Line* line) {
  // Each turn goes one layer down; a line that is not a layer, or a null one, ends the walk with
  // nullptr.
  while (line != nullptr) {
    if (auto* charset = dynamic_cast<CharsetLine*>(line)) return charset;
    auto* layer = dynamic_cast<LineLayer*>(line);
    line = layer != nullptr ? layer->inner() : nullptr;
  }
  return nullptr;
}

}  // namespace

Framing ResolveFraming(int fd, Framing framing, const RecognisedHost& host, std::string* why) {
  std::string reason;
  Framing chosen = framing;
  if (framing != Framing::kAuto) {
    reason = std::string("as the line value says (,") +
             (framing == Framing::kTelnet ? "telnet" : framing == Framing::kRaw ? "raw" : "") + ")";
  } else if (isatty(fd)) {
    if (HostHas(host.host, HostQuirk::kPtyPassesFFh)) {
      chosen = Framing::kDoubledFF;
      reason = "a terminal under " + host.name + ", which copies it to the caller's telnet "
               "connection without doubling FFh";
    } else {
      chosen = Framing::kRaw;
      reason = "a terminal";
    }
  } else {
    int type = 0;
    socklen_t len = sizeof type;
    sockaddr_storage peer{};
    socklen_t peer_len = sizeof peer;
    // The tests run in order: SO_TYPE fails on a pipe or device, getpeername fails on a socket
    // that is not connected, and the address family rules out a Unix socket.
    const bool tcp = getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) == 0 && type == SOCK_STREAM &&
                     getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_len) == 0 &&
                     (peer.ss_family == AF_INET || peer.ss_family == AF_INET6);
    if (!tcp) {
      chosen = Framing::kRaw;
      reason = "not a TCP socket (a Unix socket, a pipe or a device)";
    } else if (HostHas(host.host, HostQuirk::kRawSocketRelay)) {
      chosen = Framing::kRaw;
      reason = "a TCP socket from " + host.name + ", which relays the caller raw";
    } else {
      chosen = Framing::kTelnet;
      reason = "a TCP socket the door is given is the caller's telnet connection";
    }
  }
  if (why != nullptr) *why = reason;
  return chosen;
}

const char* FramingName(Framing framing) {
  switch (framing) {
    case Framing::kAuto: return "decided by the line";
    case Framing::kRaw: return "raw";
    case Framing::kTelnet: return "telnet";
    case Framing::kDoubledFF: return "raw, FFh doubled on output";
  }
  return "raw";
}

std::unique_ptr<Line> MakeCallerLine(int in_fd, int out_fd, bool owned, Framing framing,
                                     CallerCharset charset, LineSpeed speed) {
  std::unique_ptr<Line> line = std::make_unique<FdLine>(in_fd, out_fd, owned);
  // Sits right on the descriptor line, so a SetSpeed forwarded by the layers above stops here.
  if (speed == LineSpeed::kKeptAsTheHostSetIt) line = std::make_unique<HostSpeedLine>(std::move(line));
  return Framed(std::move(line), in_fd, framing, charset);
}

bool SetLineCharset(Line* line, CallerCharset charset) {
  CharsetLine* top = CharsetLayerOf(line);
  if (top == nullptr) return false;
  top->SetCharset(charset);
  return true;
}

bool LineSpeaksTelnet(Line* line) {
  CharsetLine* top = CharsetLayerOf(line);
  // Looks only at the layer directly under the character set, where Framed puts the telnet layer;
  // another layer placed between them would make this false.
  return top != nullptr && dynamic_cast<TelnetLine*>(top->inner()) != nullptr;
}
