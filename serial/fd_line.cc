#include "serial/fd_line.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include "platform/signals.h"

namespace {

struct SpeedPair {
  int32_t bps;
  speed_t code;
};
constexpr SpeedPair kSpeeds[] = {
    {50, B50},         {75, B75},         {110, B110},       {134, B134},
    {150, B150},       {200, B200},       {300, B300},       {600, B600},
    {1200, B1200},     {1800, B1800},     {2400, B2400},     {4800, B4800},
    {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600},
    {115200, B115200}, {230400, B230400},
#ifdef B460800
    {460800, B460800}, {921600, B921600},
#endif
};

constexpr size_t kReadChunk = 4096;
// A blocking descriptor that polls writable takes at least this much
// without blocking (a pipe buffer page, a tty's output room).
constexpr size_t kBlockingWriteChunk = 256;
constexpr int kSendPollMs = 250;

bool IsSocket(int fd, int* domain, int* type) {
  socklen_t len = sizeof(*type);
  if (getsockopt(fd, SOL_SOCKET, SO_TYPE, type, &len) != 0) return false;
  len = sizeof(*domain);
  if (getsockopt(fd, SOL_SOCKET, SO_DOMAIN, domain, &len) != 0) *domain = AF_UNSPEC;
  return true;
}

constexpr short kGone = POLLHUP | POLLERR | POLLNVAL;

}  // namespace

bool TermiosSpeed(int32_t speed, speed_t* out) {
  for (const SpeedPair& p : kSpeeds) {
    if (p.bps == speed) {
      *out = p.code;
      return true;
    }
  }
  return false;
}

int32_t SpeedOfTermios(speed_t speed) {
  for (const SpeedPair& p : kSpeeds) {
    if (p.code == speed) return p.bps;
  }
  return 0;
}

LineSettings SettingsOfTermios(const termios& t) {
  LineSettings s;
  s.speed = SpeedOfTermios(cfgetospeed(&t));
  switch (t.c_cflag & CSIZE) {
    case CS5: s.data_bits = 5; break;
    case CS6: s.data_bits = 6; break;
    case CS7: s.data_bits = 7; break;
    default: s.data_bits = 8; break;
  }
  s.parity = (t.c_cflag & PARENB) == 0 ? 0 : (t.c_cflag & PARODD) != 0 ? 1 : 2;
  s.stop_bits = (t.c_cflag & CSTOPB) != 0 ? 2 : 1;
  return s;
}

void SetComTermios(termios& t, const ComOpenString& settings) {
  cfmakeraw(&t);
  // A speed termios cannot set (14400, 28800 and other connect speeds some
  // drop files give) leaves the device at its speed; 0 would hang up.
  speed_t speed;
  if (settings.speed > 0 && TermiosSpeed(settings.speed, &speed)) {
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
  }
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS | HUPCL);
#ifdef CMSPAR
  t.c_cflag &= ~static_cast<tcflag_t>(CMSPAR);
#endif
  static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
  t.c_cflag |= kSizes[std::clamp(settings.data_bits, 5, 8) - 5];
  switch (settings.parity) {
    case 'E': t.c_cflag |= PARENB; break;
    case 'O': t.c_cflag |= PARENB | PARODD; break;
#ifdef CMSPAR
    case 'M': t.c_cflag |= PARENB | CMSPAR | PARODD; break;
    case 'S': t.c_cflag |= PARENB | CMSPAR; break;
#endif
    default: break;
  }
  if (settings.stop_bits == 2) t.c_cflag |= CSTOPB;
  if (settings.rts_cts) t.c_cflag |= CRTSCTS;
  // CD: the modem lines count (carrier loss ends reads); otherwise they are
  // ignored. HUPCL stays off either way: the caller goes back to the BBS
  // when the door closes the device, and must not be hung up.
  if (settings.carrier_detect) {
    t.c_cflag &= ~static_cast<tcflag_t>(CLOCAL);
  } else {
    t.c_cflag |= CLOCAL;
  }
  t.c_cflag |= CREAD;
}

bool ApplyComSettings(int fd, const ComOpenString& settings) {
  termios t{};
  if (tcgetattr(fd, &t) != 0) return false;
  SetComTermios(t, settings);
  return tcsetattr(fd, TCSANOW, &t) == 0;
}

void IgnoreSigpipe() { signal(SIGPIPE, SIG_IGN); }

FdLine::FdLine(int in_fd, int out_fd, bool owned) : in_fd_(in_fd), out_fd_(out_fd), owned_(owned) {
  IgnoreSigpipe();
  if (isatty(in_fd_)) {
    tty_fd_ = in_fd_;
  } else if (isatty(out_fd_)) {
    tty_fd_ = out_fd_;
  }
  int domain = AF_UNSPEC;
  int type = 0;
  if (IsSocket(in_fd_, &domain, &type)) {
    in_socket_ = true;
  }
  int out_domain = AF_UNSPEC;
  int out_type = 0;
  out_socket_ = IsSocket(out_fd_, &out_domain, &out_type);
  int flags = fcntl(out_fd_, F_GETFL);
  out_blocking_ = flags < 0 || (flags & O_NONBLOCK) == 0;
}

FdLine::~FdLine() {
  if (!owned_) return;
  close(in_fd_);
  if (out_fd_ != in_fd_) close(out_fd_);
}

bool FdLine::Send(std::string_view bytes) {
  if (hung_up_) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    pollfd p{out_fd_, POLLOUT, 0};
    int ready = poll(&p, 1, kSendPollMs);
    if (ready < 0 && errno != EINTR) {
      hung_up_ = true;
      return false;
    }
    if (ready <= 0) {
      // A signal that ends the door must not wait on a caller who stopped
      // taking bytes.
      if (PendingSignal() != 0 || !Carrier()) return false;
      continue;
    }
    if ((p.revents & kGone) != 0) {
      hung_up_ = true;
      return false;
    }
    const char* from = bytes.data() + done;
    size_t left = bytes.size() - done;
    ssize_t n;
    if (out_socket_) {
      n = send(out_fd_, from, left, MSG_NOSIGNAL | MSG_DONTWAIT);
    } else {
      n = write(out_fd_, from, out_blocking_ ? std::min(left, kBlockingWriteChunk) : left);
    }
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
      hung_up_ = true;  // EPIPE, EIO, ECONNRESET: the caller is gone
      return false;
    }
  }
  return true;
}

void FdLine::Fill() {
  if (hung_up_) return;
  char buf[kReadChunk];
  // Bounded, so a caller who floods the line cannot hold the door here.
  for (int round = 0; round < 16; ++round) {
    pollfd p{in_fd_, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0 || (p.revents & (POLLIN | kGone)) == 0) return;
    size_t want = sizeof buf;
    int avail = 0;
    // A blocking tty with VMIN above 1 and a VTIME would hold a read for
    // more than it has until the timer runs out; asking for no more than is
    // waiting returns at once.
    if (!in_socket_ && ioctl(in_fd_, FIONREAD, &avail) == 0 && avail > 0) {
      want = std::min(want, static_cast<size_t>(avail));
    }
    ssize_t n = in_socket_ ? recv(in_fd_, buf, want, MSG_DONTWAIT) : read(in_fd_, buf, want);
    if (n > 0) {
      input_.append(buf, static_cast<size_t>(n));
      continue;
    }
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
      hung_up_ = true;  // end of file, EIO from a hung-up tty, a reset
    }
    return;
  }
}

std::string FdLine::Receive(size_t max) {
  if (input_.size() < max) Fill();
  std::string out = input_.substr(0, max);
  input_.erase(0, out.size());
  return out;
}

size_t FdLine::Waiting() {
  Fill();
  return input_.size();
}

bool FdLine::HungUpNow() {
  short in_events = POLLIN;
#ifdef POLLRDHUP
  // A caller's socket that was shut down for sending is a hang-up even
  // while unread bytes are waiting.
  if (in_socket_) in_events |= POLLRDHUP;
#endif
  pollfd p[2] = {{in_fd_, in_events, 0}, {out_fd_, 0, 0}};
  nfds_t count = out_fd_ == in_fd_ ? 1 : 2;
  if (poll(p, count, 0) <= 0) return false;
  short gone = kGone;
#ifdef POLLRDHUP
  gone |= POLLRDHUP;
#endif
  if ((p[0].revents & gone) != 0) return true;
  if (count == 2 && (p[1].revents & kGone) != 0) return true;
  return false;
}

bool FdLine::Carrier() {
  if (hung_up_) return false;
  int lines = 0;
  if (tty_fd_ >= 0 && ioctl(tty_fd_, TIOCMGET, &lines) == 0) return (lines & TIOCM_CAR) != 0;
  if (HungUpNow()) hung_up_ = true;
  return !hung_up_;
}

LineSettings FdLine::Settings() {
  termios t{};
  if (tty_fd_ >= 0 && tcgetattr(tty_fd_, &t) == 0) return SettingsOfTermios(t);
  return LineSettings{0, 8, 0, 1};
}

void FdLine::SetSpeed(int32_t speed) {
  termios t{};
  speed_t code;
  if (tty_fd_ < 0 || !TermiosSpeed(speed, &code) || tcgetattr(tty_fd_, &t) != 0) return;
  cfsetispeed(&t, code);
  cfsetospeed(&t, code);
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB);
  t.c_cflag |= CS8;
  tcsetattr(tty_fd_, TCSANOW, &t);
}

void FdLine::FlowControlOff() {
  termios t{};
  if (tty_fd_ < 0 || tcgetattr(tty_fd_, &t) != 0) return;
  t.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
  t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  tcsetattr(tty_fd_, TCSANOW, &t);
}
