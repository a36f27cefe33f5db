#include "serial/fd_line.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <climits>

#include "platform/taken_front.h"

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

// A blocking descriptor that polls writable takes at least this much
// without blocking: a pipe a page (PIPE_BUF), a tty its output room.
constexpr size_t kBlockingTtyChunk = 256;
constexpr size_t kBlockingPipeChunk = PIPE_BUF;
// The carrier checks and the "bytes waiting" count of the status run on
// every line the door prints; asking the descriptor at most this often
// keeps a long screen from turning into system calls, and a hang-up is
// still seen within a few milliseconds.
constexpr int kRecheckMs = 2;
// A tty's block: about a quarter second of its speed, within these bounds.
constexpr size_t kSmallestTtyBlock = 64;
constexpr size_t kTtyBlockAtNoSpeed = 256;

int64_t MonotonicMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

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
  in_socket_ = IsSocket(in_fd_, &domain, &type);
  int out_domain = AF_UNSPEC;
  int out_type = 0;
  out_socket_ = IsSocket(out_fd_, &out_domain, &out_type);
  int flags = fcntl(out_fd_, F_GETFL);
  out_blocking_ = flags < 0 || (flags & O_NONBLOCK) == 0;
  struct stat st {};
  out_fifo_ = fstat(out_fd_, &st) == 0 && S_ISFIFO(st.st_mode);
  SetBlockForSpeed();
}

FdLine::~FdLine() {
  // What the door still queued goes out as far as the other side takes it
  // now; the door's exit already waited for it as long as it would.
  Flush();
  if (!owned_) return;
  close(in_fd_);
  if (out_fd_ != in_fd_) close(out_fd_);
}

void FdLine::SetBlockForSpeed() {
  block_ = kSocketBlock;
  if (out_socket_ || out_fd_ != tty_fd_) return;
  termios t{};
  int32_t speed = tcgetattr(tty_fd_, &t) == 0 ? SpeedOfTermios(cfgetospeed(&t)) : 0;
  // bits per second / 10 bits a byte / 4: a quarter second of output.
  block_ = speed > 0 ? std::clamp(static_cast<size_t>(speed) / 40, kSmallestTtyBlock, kSocketBlock)
                     : kTtyBlockAtNoSpeed;
}

bool FdLine::Send(std::string_view bytes) {
  if (hung_up_) return false;
  const size_t before = Queued();
  if (bytes.size() == 1) {
    out_.push_back(bytes[0]);  // the FOSSIL byte call: the common case
  } else {
    out_.append(bytes);
  }
  // A block goes out when it is complete; a line that could not take it
  // is tried again when the sender waits for room, not on every byte.
  if (before < block_ && Queued() >= block_) WriteSome();
  return !hung_up_;
}

bool FdLine::WriteSome() {
  const size_t left = Queued();
  if (hung_up_ || left == 0) return false;
  const char* from = out_.data() + out_pos_;
  ssize_t n;
  if (out_socket_) {
    n = send(out_fd_, from, left, MSG_NOSIGNAL | MSG_DONTWAIT);
  } else if (!out_blocking_) {
    n = write(out_fd_, from, left);
  } else {
    // A descriptor the BBS left blocking is only written what it takes
    // at once, so the door never sleeps inside write().
    pollfd p{out_fd_, POLLOUT, 0};
    if (poll(&p, 1, 0) <= 0) return false;
    if ((p.revents & kGone) != 0) {
      hung_up_ = true;
      return false;
    }
    n = write(out_fd_, from, std::min(left, out_fifo_ ? kBlockingPipeChunk : kBlockingTtyChunk));
  }
  if (n > 0) {
    out_pos_ += static_cast<size_t>(n);
    DropTakenFront(out_, out_pos_);
    return true;
  }
  if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
    hung_up_ = true;  // EPIPE, EIO, ECONNRESET: the caller is gone
    out_.clear();
    out_pos_ = 0;
  }
  return false;
}

bool FdLine::Flush() {
  while (Queued() > 0 && WriteSome()) {
  }
  return !hung_up_;
}

void FdLine::Fill() {
  // Output the caller has not taken holds his input back too: a telnet
  // client that keeps offering options makes the door answer, and those
  // answers wait under the output's bound like everything else.
  if (hung_up_ || in_size_ == kInputCapacity || Backlogged()) return;
  const int64_t now = MonotonicMs();
  if (flood_.PauseMs(now) > 0) return;
  pollfd p{in_fd_, POLLIN, 0};
  if (poll(&p, 1, 0) <= 0 || (p.revents & (POLLIN | kGone)) == 0) return;
  char buf[kInputCapacity];
  size_t want = kInputCapacity - in_size_;
  int avail = 0;
  // A blocking tty with VMIN above 1 and a VTIME would hold a read for
  // more than it has until the timer runs out; asking for no more than is
  // waiting returns at once.
  if (!in_socket_ && ioctl(in_fd_, FIONREAD, &avail) == 0 && avail > 0) {
    want = std::min(want, static_cast<size_t>(avail));
  }
  ssize_t n = in_socket_ ? recv(in_fd_, buf, want, MSG_DONTWAIT) : read(in_fd_, buf, want);
  if (n <= 0) {
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
      hung_up_ = true;  // end of file, EIO from a hung-up tty, a reset
    }
    return;
  }
  std::string_view raw(buf, static_cast<size_t>(n));
  for (char c : raw) {
    in_[(in_head_ + in_size_) % kInputCapacity] = c;
    ++in_size_;
  }
  flood_.Count(raw.size(), now);
}

int FdLine::ReadPauseMs() const { return hung_up_ ? 0 : flood_.PauseMs(MonotonicMs()); }

std::string FdLine::Receive(size_t max) {
  if (in_size_ < max) Fill();
  const size_t n = std::min(max, in_size_);
  std::string out(n, '\0');
  for (size_t i = 0; i < n; ++i) out[i] = in_[(in_head_ + i) % kInputCapacity];
  in_head_ = (in_head_ + n) % kInputCapacity;
  in_size_ -= n;
  return out;
}

size_t FdLine::Waiting() {
  if (in_size_ > 0) return in_size_;
  const int64_t now = MonotonicMs();
  if (now < quiet_until_ms_) return 0;
  Fill();
  if (in_size_ == 0) quiet_until_ms_ = now + kRecheckMs;
  return in_size_;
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
  const int64_t now = MonotonicMs();
  if (now < carrier_until_ms_) return carrier_;
  carrier_until_ms_ = now + kRecheckMs;
  int lines = 0;
  if (tty_fd_ >= 0 && ioctl(tty_fd_, TIOCMGET, &lines) == 0) {
    carrier_ = (lines & TIOCM_CAR) != 0;
    return carrier_;
  }
  if (HungUpNow()) hung_up_ = true;
  carrier_ = !hung_up_;
  return carrier_;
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
  SetBlockForSpeed();
}

void FdLine::FlowControlOff() {
  termios t{};
  if (tty_fd_ < 0 || tcgetattr(tty_fd_, &t) != 0) return;
  t.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
  t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  tcsetattr(tty_fd_, TCSANOW, &t);
}
