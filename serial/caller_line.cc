#include "serial/caller_line.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "platform/signals.h"
#include "serial/connect.h"
#include "serial/line_stack.h"

namespace {

enum class Kind {
  kClosed,
  kDevNull,
  kRegular,
  kDirectory,
  kPipe,
  kTerminal,
  kDevice,
  kConnectedStream,
  kListening,
  kUnconnected,
  kNotStream,
  kOther,
};

Kind Classify(int fd) {
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0) return Kind::kClosed;
  if (S_ISREG(st.st_mode)) return Kind::kRegular;
  if (S_ISDIR(st.st_mode)) return Kind::kDirectory;
  if (S_ISFIFO(st.st_mode)) return Kind::kPipe;
  if (S_ISCHR(st.st_mode)) {
    if (isatty(fd)) return Kind::kTerminal;
    if (major(st.st_rdev) == 1 && minor(st.st_rdev) == 3) return Kind::kDevNull;
    return Kind::kDevice;
  }
  if (S_ISSOCK(st.st_mode)) {
    int type = 0;
    socklen_t len = sizeof type;
    if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) != 0) return Kind::kOther;
    if (type != SOCK_STREAM) return Kind::kNotStream;
    int listening = 0;
    len = sizeof listening;
    if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &len) == 0 && listening != 0) {
      return Kind::kListening;
    }
    sockaddr_storage peer{};
    len = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0) return Kind::kUnconnected;
    return Kind::kConnectedStream;
  }
  return Kind::kOther;
}

const char* Words(Kind kind) {
  switch (kind) {
    case Kind::kClosed: return "not open";
    case Kind::kDevNull: return "/dev/null";
    case Kind::kRegular: return "a regular file";
    case Kind::kDirectory: return "a directory";
    case Kind::kPipe: return "a pipe";
    case Kind::kTerminal: return "a terminal";
    case Kind::kDevice: return "a device";
    case Kind::kConnectedStream: return "a connected socket";
    case Kind::kListening: return "a listening socket";
    case Kind::kUnconnected: return "a socket with no peer";
    case Kind::kNotStream: return "a socket that is not a stream";
    case Kind::kOther: return "of no usable kind";
  }
  return "of no usable kind";
}

// The errno a use of such a descriptor as the caller's line meets.
int ErrnoOf(Kind kind) {
  switch (kind) {
    case Kind::kClosed: return EBADF;
    case Kind::kUnconnected: return ENOTCONN;
    case Kind::kListening: return EINVAL;
    default: return ENOTSOCK;
  }
}

bool Readable(int fd) {
  int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && ((flags & O_ACCMODE) == O_RDONLY || (flags & O_ACCMODE) == O_RDWR);
}

bool Writable(int fd) {
  int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && ((flags & O_ACCMODE) == O_WRONLY || (flags & O_ACCMODE) == O_RDWR);
}

CallerLine Failure(std::string why, int error_number) {
  CallerLine result;
  result.why = std::move(why);
  result.error_number = error_number;
  return result;
}

CallerLine Build(int in_fd, int out_fd, Framing framing, std::string what) {
  CallerLine result;
  result.in_fd = in_fd;
  result.out_fd = out_fd;
  result.tty = isatty(in_fd) != 0;
  result.what = std::move(what);
  if (result.tty) result.raw = std::make_unique<RawTerminal>(in_fd);
  result.line = MakeCallerLine(in_fd, out_fd, false, framing);
  return result;
}

CallerLine Stdio(Framing framing, const std::string& how) {
  Kind in = Classify(0);
  return Build(0, 1, framing, "standard input and output (" + std::string(Words(in)) + how + ")");
}

std::string Offer(const CallerLineRequest& r) {
  return "handle " + std::to_string(r.offered) + " (" + r.offered_by + ")";
}

CallerLine OpenNamed(const CallerLineRequest& r) {
  LineValue value;
  std::string why;
  const std::string where = "line '" + r.named + "' (" + r.named_by + ")";
  if (!ParseLineValue(r.named, &value, &why)) return Failure(why + " (" + r.named_by + ")", EINVAL);
  switch (value.kind) {
    case LineValue::Kind::kStdio: {
      if (!Readable(0)) return Failure(where + ": standard input is not open for reading", EBADF);
      if (!Writable(1)) return Failure(where + ": standard output is not open for writing", EBADF);
      return Stdio(value.framing, ", named by " + r.named_by);
    }
    case LineValue::Kind::kDescriptor: {
      Kind kind = Classify(value.fd);
      if (kind == Kind::kClosed) return Failure(where + ": descriptor is not open", EBADF);
      if (!Readable(value.fd) || !Writable(value.fd)) {
        return Failure(where + ": descriptor is not open for reading and writing", EBADF);
      }
      return Build(value.fd, value.fd, value.framing,
                   "descriptor " + std::to_string(value.fd) + " (" + Words(kind) + ", named by " +
                       r.named_by + ")");
    }
    case LineValue::Kind::kOffered: {
      if (r.offered < 0) return Failure(where + ": no handle is offered", EBADF);
      Kind kind = Classify(r.offered);
      if (kind != Kind::kConnectedStream) {
        return Failure(where + ": " + Offer(r) + " is " + Words(kind), ErrnoOf(kind));
      }
      return Build(r.offered, r.offered, value.framing,
                   "descriptor " + std::to_string(r.offered) + " (a connected socket, offered by " +
                       r.offered_by + ")");
    }
    case LineValue::Kind::kTcp:
    case LineValue::Kind::kUnix: {
      int err = 0;
      std::string failed;
      int fd = ConnectBack(value, &err, &failed);
      if (fd < 0) return Failure(where + ": cannot connect: " + failed, err);
      // The BBS's own socket: raw unless the value says telnet.
      Framing framing = value.framing == Framing::kAuto ? Framing::kRaw : value.framing;
      return Build(fd, fd, framing, "a connection to " + value.address + " (named by " +
                                        r.named_by + ")");
    }
  }
  return Failure(where + ": not usable", EINVAL);
}

CallerLine Search(const CallerLineRequest& r) {
  // (a) A host relaying through a pseudo-terminal: whatever handle the drop
  // file names, the caller is on the terminal.
  if (isatty(0)) return Stdio(Framing::kAuto, ", found there");
  // (b) The handle the host offers.
  if (r.offered >= 0) {
    Kind kind = Classify(r.offered);
    bool usable = kind == Kind::kConnectedStream || (r.door32_type == 1 && kind == Kind::kTerminal);
    if (usable) {
      return Build(r.offered, r.offered, Framing::kAuto,
                   "descriptor " + std::to_string(r.offered) + " (" + Words(kind) + ", offered by " +
                       r.offered_by + ")");
    }
    // A type 0 file's handle is only a hint; any other offer must be good.
    if (r.door32_type != 0) return Failure(Offer(r) + " is " + Words(kind), ErrnoOf(kind));
  }
  // (c) A socket or pipe on standard input and output.
  Kind in = Classify(0);
  Kind out = Classify(1);
  auto stream = [](Kind k) { return k == Kind::kConnectedStream || k == Kind::kPipe; };
  if (stream(in) && stream(out)) return Stdio(Framing::kAuto, ", found there");
  // (d) Nobody there.
  std::string found = "no caller found: standard input is " + std::string(Words(in));
  if (!stream(out) && out != in) found += ", standard output is " + std::string(Words(out));
  if (r.offered >= 0) found += ", " + Offer(r) + " is " + Words(Classify(r.offered));
  return Failure(found, in == Kind::kClosed ? EBADF : ENOTCONN);
}

}  // namespace

CallerLine OpenCallerLine(const CallerLineRequest& request) {
  if (!request.named.empty()) return OpenNamed(request);
  if (request.search) return Search(request);
  return Failure("no line is named", 0);
}

namespace {
// The innermost terminal held: a fatal signal restores it.
RawTerminal* g_innermost = nullptr;
}  // namespace

RawTerminal::RawTerminal(int fd) : fd_(fd) {
  termios t{};
  if (tcgetattr(fd, &t) != 0) return;
  t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                      IXON | IXOFF | IXANY | IMAXBEL);
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  t.c_cflag |= CS8 | CREAD;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  Take(t);
}

RawTerminal::RawTerminal(int fd, const termios& wanted) : fd_(fd) { Take(wanted); }

void RawTerminal::Take(const termios& wanted) {
  if (tcgetattr(fd_, &settings_) != 0) return;
  saved_ = true;
  outer_ = g_innermost;
  g_innermost = this;
  RegisterLineRestore(fd_, settings_);
  applied_ = tcsetattr(fd_, TCSANOW, &wanted) == 0;
}

RawTerminal::~RawTerminal() {
  if (!saved_) return;
  const int saved_errno = errno;
  tcsetattr(fd_, TCSANOW, &settings_);
  errno = saved_errno;
  RawTerminal** link = &g_innermost;
  while (*link != nullptr && *link != this) link = &(*link)->outer_;
  if (*link == this) *link = outer_;
  if (g_innermost != nullptr) {
    RegisterLineRestore(g_innermost->fd_, g_innermost->settings_);
  } else {
    UnregisterLineRestore();
  }
}

std::string DescribeDescriptor(int fd) { return Words(Classify(fd)); }
