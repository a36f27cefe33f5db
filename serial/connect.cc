/*
 * Turns a tcp: or unix: line value into a connected stream socket. ConnectBack fixes one deadline
 * and hands it down through ConnectTcp or ConnectUnix to ConnectOne, so the addresses a name
 * resolves to share a single time budget. Failures travel back up as -1 with an errno, plus words
 * when name lookup failed, and ConnectBack turns them into the caller's LineTrouble.
 */
#include "serial/connect.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

namespace {

using SteadyClock = std::chrono::steady_clock;

// Clamped at 0 because poll takes a negative timeout as "wait forever".
int MsLeft(SteadyClock::time_point until) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - SteadyClock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// One non-blocking connect, waited for until `until`. The descriptor, or -1
// with the error number in *err.
int ConnectOne(int family, const sockaddr* addr, socklen_t len, SteadyClock::time_point until, int* err) {
  int fd = socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *err = errno;
    return -1;
  }
  int rc = connect(fd, addr, len);
  int refused = rc == 0 ? 0 : errno;
  if (refused == EINPROGRESS) {
    pollfd p{fd, POLLOUT, 0};
    for (;;) {
      int ready = poll(&p, 1, MsLeft(until));
      // A signal restarts the wait with only the time still left, since MsLeft is worked out again
      // each round.
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) {
        *err = ready == 0 ? ETIMEDOUT : errno;
        close(fd);
        return -1;
      }
      break;
    }
    socklen_t so_len = sizeof refused;
    // The socket also turns writable when the connect fails, so SO_ERROR decides: 0 means
    // connected, anything else is the errno.
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &refused, &so_len) != 0) refused = errno;
  }
  if (refused != 0) {
    *err = refused;
    close(fd);
    return -1;
  }
  int flags = fcntl(fd, F_GETFL);
  // Non-blocking mode served only to bound the wait; the other flags are kept.
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

int ConnectTcp(std::string_view rest, SteadyClock::time_point until, int* err, std::string* why) {
  // The last colon splits off the port, so "[::1]:23" gives "[::1]" and "23"; the brackets then
  // go, as getaddrinfo wants "::1".
  size_t colon = rest.rfind(':');
  if (colon == std::string_view::npos) {
    *err = EINVAL;
    return -1;
  }
  std::string host(rest.substr(0, colon));
  const std::string port(rest.substr(colon + 1));
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  int gai = getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
  if (gai != 0) {
    *err = gai == EAI_SYSTEM ? errno : EHOSTUNREACH;
    *why = "'" + host + "': " + gai_strerror(gai);
    return -1;
  }
  int fd = -1;
  *err = ECONNREFUSED;
  for (addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next) {
    fd = ConnectOne(a->ai_family, a->ai_addr, a->ai_addrlen, until, err);
    // Once the deadline has passed, further addresses would get no time to answer.
    if (MsLeft(until) == 0) break;
  }
  freeaddrinfo(found);
  // An earlier address may have left its errno here.
  if (fd >= 0) *err = 0;
  return fd;
}

int ConnectUnix(std::string_view path, SteadyClock::time_point until, int* err) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // A path that fills sun_path is refused too, leaving room for the closing NUL that the zeroed
  // struct supplies.
  if (path.empty() || path.size() >= sizeof addr.sun_path) {
    *err = path.empty() ? EINVAL : ENAMETOOLONG;
    return -1;
  }
  std::memcpy(addr.sun_path, path.data(), path.size());
  return ConnectOne(AF_UNIX, reinterpret_cast<const sockaddr*>(&addr), sizeof addr, until, err);
}

}  // namespace

int ConnectBack(const LineValue& value, LineTrouble* trouble) {
  std::string reason;
  int fd = -1;
  const auto until = SteadyClock::now() + std::chrono::milliseconds(kConnectBackMs);
  const std::string_view address = value.address;
  int err = 0;
  if (value.kind == LineValue::Kind::kTcp && address.size() > 4) {
    fd = ConnectTcp(address.substr(4), until, &err, &reason);
  } else if (value.kind == LineValue::Kind::kUnix && address.size() > 5) {
    fd = ConnectUnix(address.substr(5), until, &err);
  } else {
    err = EINVAL;
  }
  if (fd < 0) {
    Troubled(trouble, err, reason.empty() ? std::strerror(err) : reason);
  } else if (trouble != nullptr) {
    *trouble = LineTrouble{};
  }
  return fd;
}
