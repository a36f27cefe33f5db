// The POSIX serial system: ports 1..4 are the devices WELCOMER_COMn names
// (default /dev/ttyS0..3), the FOSSIL driver is the handle WELCOMER_FOSSIL
// names, and that handle is the line of every port without a device of its
// own.
#include "serial/posix_serial.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "serial/connect.h"
#include "serial/fd_line.h"
#include "serial/line_stack.h"
#include "serial/line_value.h"
#include "serial/serial.h"

namespace {

// A variable set to the empty text counts as unset.
const char* EnvValue(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  return value != nullptr && *value != '\0' ? value : nullptr;
}

// The caller's line WELCOMER_FOSSIL names, or nullptr with the errno of
// the failure in *err (a value that is no line value, a descriptor that is
// not open, a connect-back that failed).
std::unique_ptr<Line> OpenFossilHandle(int* err) {
  const char* text = EnvValue("WELCOMER_FOSSIL");
  if (text == nullptr) return nullptr;
  LineValue value;
  std::string why;
  if (!ParseLineValue(text, &value, &why)) {
    *err = EINVAL;
    return nullptr;
  }
  switch (value.kind) {
    case LineValue::Kind::kStdio: return MakeCallerLine(0, 1, false, value.framing);
    case LineValue::Kind::kDescriptor:
      if (fcntl(value.fd, F_GETFD) < 0) {
        *err = errno;
        return nullptr;
      }
      return MakeCallerLine(value.fd, value.fd, false, value.framing);
    case LineValue::Kind::kTcp:
    case LineValue::Kind::kUnix: {
      int fd = ConnectBack(value, err);
      if (fd < 0) return nullptr;
      // A connect-back line comes from the BBS's own relay: raw unless named.
      Framing framing = value.framing == Framing::kAuto ? Framing::kRaw : value.framing;
      return MakeCallerLine(fd, fd, true, framing);
    }
    case LineValue::Kind::kOffered: break;
  }
  *err = EBADF;
  return nullptr;
}

// The COM device of a port that is the FOSSIL handle: the same line, so
// input is never read twice and telnet state is shared. Closing it leaves
// the handle alone.
class HandleLine : public Line {
 public:
  explicit HandleLine(Line* line) : line_(line) {}
  bool Send(std::string_view bytes) override { return line_->Send(bytes); }
  std::string Receive(size_t max) override { return line_->Receive(max); }
  size_t Waiting() override { return line_->Waiting(); }
  bool Carrier() override { return line_->Carrier(); }
  LineSettings Settings() override { return line_->Settings(); }
  int WaitFd() const override { return line_->WaitFd(); }

 private:
  Line* line_;
};

class PosixSystem : public SerialSystem {
 public:
  Line* FossilLine() override {
    if (!looked_) {
      looked_ = true;
      fossil_error_ = 0;
      fossil_ = OpenFossilHandle(&fossil_error_);
    }
    // Why a named line is missing, for the carrier report.
    if (!fossil_ && fossil_error_ != 0) errno = fossil_error_;
    return fossil_.get();
  }

  std::unique_ptr<Line> OpenDevice(int port, const ComOpenString& settings, int* err) override {
    std::string path;
    if (Line* handle = PortHandle(port, &path)) return std::make_unique<HandleLine>(handle);
    if (path.empty()) return Fail(err, fossil_error_ != 0 ? fossil_error_ : ENODEV);
    int fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return Fail(err, errno);
    if (isatty(fd) && !ApplyComSettings(fd, settings)) {
      int saved = errno;
      close(fd);
      return Fail(err, saved);
    }
    return MakeCallerLine(fd, fd, true, Framing::kAuto);
  }

  std::optional<UartState> QueryDevice(int port) override {
    std::string path;
    if (Line* handle = PortHandle(port, &path)) {
      return UartState{handle->Settings(), handle->Carrier()};
    }
    if (path.empty()) return std::nullopt;
    int fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    FdLine device(fd, fd, true);
    return UartState{device.Settings(), device.Carrier()};
  }

  void Reset() {
    fossil_.reset();
    fossil_error_ = 0;
    looked_ = false;
  }

 private:
  // The FOSSIL handle when it is the port's line; otherwise nullptr and
  // the port's device path in *path ("" for no such port).
  Line* PortHandle(int port, std::string* path) {
    path->clear();
    if (port < 1 || port > 4) return nullptr;
    if (const char* device = EnvValue("WELCOMER_COM" + std::to_string(port))) {
      *path = device;
      return nullptr;
    }
    if (EnvValue("WELCOMER_FOSSIL") != nullptr) {
      // A named line that cannot be used is no line: never a device instead.
      return FossilLine();
    }
    *path = "/dev/ttyS" + std::to_string(port - 1);
    return nullptr;
  }

  static std::unique_ptr<Line> Fail(int* err, int code) {
    if (err != nullptr) *err = code;
    return nullptr;
  }

  std::unique_ptr<Line> fossil_;
  int fossil_error_ = 0;
  bool looked_ = false;
};

PosixSystem& System() {
  static PosixSystem system;
  return system;
}

}  // namespace

SerialSystem& PosixSerialSystem() { return System(); }

void ResetPosixSerialSystem() { System().Reset(); }
