/*
 * Finds the descriptors that carry the caller and opens them as a line. A request first becomes a
 * plan, either from a line named outright or from a search through the places a host may have left
 * the caller, and a plan that fails carries its reason and errno through to the result. Opening a
 * plan dials out if it asks for that, puts a terminal into raw mode and builds the line with the
 * framing the plan settled on. Terminals held raw are chained through one file-wide pointer, and
 * the innermost is the one registered to be restored on a fatal signal.
 */
#include "serial/caller_line.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "platform/controlling_terminal.h"
#include "platform/signals.h"
#include "serial/connect.h"
#include "serial/line_stack.h"

namespace {

// UnusableAsLine accepts or refuses a descriptor by its kind, while Words and ErrnoOf turn the
// kind into message text and an errno, so a new kind has to be considered in all three.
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
    // A terminal is a character device too, so it has to be picked out before the device tests.
    if (isatty(fd)) return Kind::kTerminal;
    // Major 1, minor 3 is the null device on Linux. Going by number recognises it under whatever
    // path it was opened.
    if (major(st.st_rdev) == 1 && minor(st.st_rdev) == 3) return Kind::kDevNull;
    return Kind::kDevice;
  }
  if (S_ISSOCK(st.st_mode)) {
    int type = 0;
    socklen_t len = sizeof type;
    if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) != 0) return Kind::kOther;
    if (type != SOCK_STREAM) return Kind::kNotStream;
    int listening = 0;
    // getsockopt writes the length back through this variable, so it is set afresh before each
    // call.
    len = sizeof listening;
    // If the query itself fails, the socket is taken as not listening and the peer test below
    // decides.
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
  // Reached only by a value outside the enum. With no default in the switch, a compiler can warn
  // about a kind that has no words.
  return "of no usable kind";
}

// The errno a use of such a descriptor as the caller's line meets.
int ErrnoOf(Kind kind) {
  switch (kind) {
    case Kind::kClosed: return EBADF;
    case Kind::kUnconnected: return ENOTCONN;
    case Kind::kListening: return EINVAL;
    // Besides files and directories this covers terminals, pipes and devices, which are refused
    // when a connected socket is required.
    default: return ENOTSOCK;
  }
}

// What a descriptor must be to carry the caller: a terminal, a character
// device, a pipe or a connected stream socket; a handle the host offers
// (`socket_only`) a connected socket alone. A file or a directory would be
// read as keys and written into. Returns "" when `kind` serves, otherwise
// what it is, with the errno a use of it meets in *err.
std::string UnusableAsLine(Kind kind, bool socket_only, int* err) {
  bool usable = kind == Kind::kConnectedStream;
  if (!socket_only) {
    usable = usable || kind == Kind::kTerminal || kind == Kind::kDevice || kind == Kind::kDevNull ||
             kind == Kind::kPipe;
  }
  // *err is left untouched on success, so it means something only when the returned text is not
  // empty.
  if (usable) return {};
  *err = ErrnoOf(kind);
  return std::string("is ") + Words(kind);
}

// The access mode is a field to be compared whole, not a set of flags: O_RDONLY is 0 on Linux and
// could never be found by testing a bit. A closed descriptor makes fcntl fail and counts as not
// readable.
bool Readable(int fd) {
  int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && ((flags & O_ACCMODE) == O_RDONLY || (flags & O_ACCMODE) == O_RDWR);
}

bool Writable(int fd) {
  int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && ((flags & O_ACCMODE) == O_WRONLY || (flags & O_ACCMODE) == O_RDWR);
}

CallerLinePlan Failure(std::string why, int error_number) {
  CallerLinePlan plan;
  plan.why = std::move(why);
  plan.error_number = error_number;
  return plan;
}

// Checks nothing and always reports ok, so callers must have accepted the descriptors first. The
// host is filled in before the framing because ResolveFraming takes it as an argument.
CallerLinePlan OnDescriptors(const CallerLineRequest& r, int in_fd, int out_fd, Framing framing,
                             std::string what) {
  CallerLinePlan plan;
  plan.ok = true;
  plan.in_fd = in_fd;
  plan.out_fd = out_fd;
  plan.what = std::move(what);
  plan.host = RecogniseHost(r.door32_bbs);
  plan.framing = ResolveFraming(in_fd, framing, plan.host, &plan.framing_why);
  return plan;
}

// Only descriptor 0 is described, and `how` is appended inside the brackets, so a terminal found
// by the search reads "standard input and output (a terminal made for the door, found there)".
CallerLinePlan Stdio(const CallerLineRequest& r, Framing framing, const std::string& how) {
  Kind in = Classify(0);
  return OnDescriptors(r, 0, 1, framing,
                       "standard input and output (" + std::string(Words(in)) + how + ")");
}

std::string Offer(const CallerLineRequest& r) {
  return "handle " + std::to_string(r.offered) + " (" + r.offered_by + ")";
}

// A named line is either used or refused with its reason; it never falls back to the search.
CallerLinePlan PlanNamed(const CallerLineRequest& r) {
  LineValue value;
  std::string why;
  const std::string where = "line '" + r.named + "' (" + r.named_by + ")";
  if (!ParseLineValue(r.named, &value, &why)) return Failure(why + " (" + r.named_by + ")", EINVAL);
  switch (value.kind) {
    case LineValue::Kind::kStdio: {
      if (!Readable(0)) return Failure(where + ": standard input is not open for reading", EBADF);
      if (!Writable(1)) return Failure(where + ": standard output is not open for writing", EBADF);
      int err = 0;
      // Both ends must serve: a terminal as input with a regular file as output is refused, and
      // the message says which end was at fault.
      for (int fd : {0, 1}) {
        const std::string unusable = UnusableAsLine(Classify(fd), false, &err);
        if (!unusable.empty()) {
          return Failure(where + ": standard " + (fd == 0 ? "input " : "output ") + unusable, err);
        }
      }
      return Stdio(r, value.framing, ", named by " + r.named_by);
    }
    case LineValue::Kind::kDescriptor: {
      Kind kind = Classify(value.fd);
      if (kind == Kind::kClosed) return Failure(where + ": descriptor is not open", EBADF);
      int err = 0;
      const std::string unusable = UnusableAsLine(kind, false, &err);
      if (!unusable.empty()) {
        return Failure(where + ": descriptor " + std::to_string(value.fd) + " " + unusable, err);
      }
      // One descriptor carries both directions here, so a pipe end opened only for reading passes
      // the test of its kind and is refused at this point.
      if (!Readable(value.fd) || !Writable(value.fd)) {
        return Failure(where + ": descriptor is not open for reading and writing", EBADF);
      }
      return OnDescriptors(r, value.fd, value.fd, value.framing,
                           "descriptor " + std::to_string(value.fd) + " (" + Words(kind) +
                               ", named by " + r.named_by + ")");
    }
    case LineValue::Kind::kOffered: {
      if (r.offered < 0) return Failure(where + ": no handle is offered", EBADF);
      int err = 0;
      // Nothing but a connected stream socket will do here, even where the search would accept a
      // serial terminal.
      const std::string unusable = UnusableAsLine(Classify(r.offered), true, &err);
      if (!unusable.empty()) return Failure(where + ": " + Offer(r) + " " + unusable, err);
      return OnDescriptors(r, r.offered, r.offered, value.framing,
                           "descriptor " + std::to_string(r.offered) +
                               " (a connected socket, offered by " + r.offered_by + ")");
    }
    case LineValue::Kind::kTcp:
    case LineValue::Kind::kUnix: {
      CallerLinePlan plan;
      plan.ok = true;
      // No descriptor exists yet: Open makes the connection, and uses named_where to begin the
      // message if that fails.
      plan.connect_back = true;
      plan.value = value;
      plan.named_where = where;
      plan.what = "a connection to " + value.address + " (named by " + r.named_by + ")";
      plan.host = RecogniseHost(r.door32_bbs);
      // The BBS's own socket: raw unless the value says telnet.
      plan.framing = value.framing == Framing::kAuto ? Framing::kRaw : value.framing;
      plan.framing_why = value.framing == Framing::kAuto
                             ? "a connect-back line is the host's own relay"
                             : std::string("as the line value says (,") + FramingName(value.framing) + ")";
      return plan;
    }
  }
  return Failure(where + ": not usable", EINVAL);
}

CallerLinePlan PlanSearch(const CallerLineRequest& r) {
  // (a) A host relaying through a pseudo-terminal it made for the door:
  // whatever handle the drop file names, the caller is on the terminal.
  const bool stdin_tty = isatty(0) != 0;
  if (stdin_tty && StdinTerminalMadeForDoor()) {
    return Stdio(r, Framing::kAuto, " made for the door, found there");
  }
  // (b) The handle the host offers.
  if (r.offered >= 0) {
    Kind kind = Classify(r.offered);
    int err = 0;
    std::string unusable = UnusableAsLine(kind, true, &err);
    // A serial caller's handle is a terminal, which the socket-only rule has just refused, so that
    // refusal is withdrawn for this one pairing.
    if (r.door32_type == kDoor32Serial && kind == Kind::kTerminal) unusable.clear();
    if (unusable.empty()) {
      return OnDescriptors(r, r.offered, r.offered, Framing::kAuto,
                           "descriptor " + std::to_string(r.offered) + " (" + Words(kind) +
                               ", offered by " + r.offered_by + ")");
    }
    // A local file's handle is only a hint; any other offer must be good.
    if (r.door32_type != kDoor32Local) return Failure(Offer(r) + " " + unusable, err);
  }
  // (c) A socket or pipe on standard input and output.
  Kind in = Classify(0);
  // Both ends have to be a socket or pipe; a pipe as input with a terminal as output does not
  // match and the search goes on.
  Kind out = Classify(1);
  auto stream = [](Kind k) { return k == Kind::kConnectedStream || k == Kind::kPipe; };
  if (stream(in) && stream(out)) return Stdio(r, Framing::kAuto, ", found there");
  // (d) A terminal the host did not make for the door, with nothing else
  // offered: a shell account that starts the door.
  if (stdin_tty) {
    return Stdio(r, Framing::kAuto, " not made for the door; nothing else is offered");
  }
  // (e) Nobody there.
  std::string found = "no caller found: standard input is " + std::string(Words(in));
  // Output is mentioned only when it adds something: /dev/null on both ends is reported once, as
  // standard input.
  if (!stream(out) && out != in) found += ", standard output is " + std::string(Words(out));
  // An offer still standing here came with the local type, since any other unusable offer has
  // already ended the search.
  if (r.offered >= 0) found += ", " + Offer(r) + " is " + Words(Classify(r.offered));
  return Failure(found, in == Kind::kClosed ? EBADF : ENOTCONN);
}

CallerLine Open(const CallerLinePlan& plan) {
  CallerLine result;
  if (!plan.ok) {
    result.why = plan.why;
    result.error_number = plan.error_number;
    return result;
  }
  int in_fd = plan.in_fd;
  int out_fd = plan.out_fd;
  if (plan.connect_back) {
    LineTrouble failed;
    in_fd = out_fd = ConnectBack(plan.value, &failed);
    if (in_fd < 0) {
      result.why = plan.named_where + ": cannot connect: " + failed.why;
      result.error_number = failed.error_number;
      return result;
    }
  }
  result.in_fd = in_fd;
  result.out_fd = out_fd;
  result.tty = isatty(in_fd) != 0;
  result.what = plan.what;
  result.framing = std::string(FramingName(plan.framing)) + ": " + plan.framing_why;
  if (!plan.host.name.empty()) result.host = plan.host.name + " (" + plan.host.how + ")";
  // The chain of held terminals points at the object itself, so it lives on the heap, where moving
  // the result does not change its address.
  if (result.tty) result.raw = std::make_unique<RawTerminal>(in_fd);
  result.line = MakeCallerLine(in_fd, out_fd, false, plan.framing, CallerCharset::kCp437,
                               LineSpeed::kKeptAsTheHostSetIt);
  return result;
}

}  // namespace

// True when standard input is the controlling terminal and the session leader is this process or
// its direct parent. With leader 500, parent 500 and door 512 it holds; with leader 400 and the
// same parent it does not. The 0 given to getsid means the calling process, not descriptor 0.
bool StdinTerminalMadeForDoor() {
  if (!IsControllingTerminal(0)) return false;
  const pid_t session = getsid(0);
  return session == getpid() || session == getppid();
}

CallerLinePlan PlanCallerLine(const CallerLineRequest& request) {
  if (!request.named.empty()) return PlanNamed(request);
  if (request.search) return PlanSearch(request);
  // Error number 0 sets this apart from the planned lines that fail, which carry an errno.
  return Failure("no line is named", 0);
}

CallerLine OpenCallerLine(const CallerLineRequest& request) {
  return Open(PlanCallerLine(request));
}

namespace {
// The innermost terminal held: a fatal signal restores it.
RawTerminal* g_innermost = nullptr;
}  // namespace

RawTerminal::RawTerminal(int fd) : fd_(fd) {
  termios t{};
  if (tcgetattr(fd, &t) != 0) return;
  // Bytes must arrive unchanged: without ICRNL a carriage return stays one, without IXON Ctrl-S
  // and Ctrl-Q are data, and without ISTRIP the upper half of CP437 keeps its eighth bit.
  t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                      IXON | IXOFF | IXANY | IMAXBEL);
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  // With ISIG off Ctrl-C is read as byte 3 instead of raising SIGINT, and with ICANON off keys
  // come without waiting for Enter.
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN);
  // CSIZE masks the whole character-size field, which is cleared before CS8 is set in it.
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  t.c_cflag |= CS8 | CREAD;
  // A blocking read returns as soon as one byte is there, with no timer.
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  Take(t);
}

RawTerminal::RawTerminal(int fd, const termios& wanted) : fd_(fd) { Take(wanted); }

// The order matters: the settings found are saved and registered before the new ones are applied,
// so a fatal signal in between still has the right ones to restore. If applying fails the terminal
// stays in the chain, and the destructor takes it out.
void RawTerminal::Take(const termios& wanted) {
  if (tcgetattr(fd_, &settings_) != 0) {
    error_number_ = errno;
    return;
  }
  saved_ = true;
  outer_ = g_innermost;
  g_innermost = this;
  RegisterLineRestore(fd_, settings_);
  applied_ = tcsetattr(fd_, TCSANOW, &wanted) == 0;
  if (!applied_) error_number_ = errno;
}

RawTerminal::~RawTerminal() {
  if (!saved_) return;
  // tcsetattr may change errno, and code that is unwinding after a failure may still want to read
  // it.
  const int saved_errno = errno;
  tcsetattr(fd_, TCSANOW, &settings_);
  errno = saved_errno;
  // Walks the links rather than assuming this is the head, so terminals can be let go in any
  // order: with C, B, A from the innermost out, removing B leaves C pointing at A.
  RawTerminal** link = &g_innermost;
  while (*link != nullptr && *link != this) link = &(*link)->outer_;
  if (*link == this) *link = outer_;
  if (g_innermost != nullptr) {
    // The signal handling keeps following the head of the chain, so it is given the settings saved
    // by whichever terminal is now innermost.
    RegisterLineRestore(g_innermost->fd_, g_innermost->settings_);
  } else {
    UnregisterLineRestore();
  }
}

std::string DescribeDescriptor(int fd) { return Words(Classify(fd)); }
