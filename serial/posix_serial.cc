// The POSIX serial system: ports 1..4 are the devices WELCOMER_COMn names
// (default /dev/ttyS0..3), the FOSSIL driver is the handle WELCOMER_FOSSIL
// names, and that handle is the line of every port without a device of its
// own.
#include "serial/posix_serial.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <string>

#include "serial/fd_line.h"
#include "serial/serial.h"

namespace {

// A variable set to the empty text counts as unset.
const char* EnvValue(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  return value != nullptr && *value != '\0' ? value : nullptr;
}

std::unique_ptr<FdLine> OpenFossilHandle() {
  const char* value = EnvValue("WELCOMER_FOSSIL");
  if (value == nullptr) return nullptr;
  if (strcasecmp(value, "stdio") == 0) return std::make_unique<FdLine>(0, 1, false);
  char* end = nullptr;
  errno = 0;
  long fd = std::strtol(value, &end, 10);
  if (errno != 0 || end == value || *end != '\0' || fd < 0 || fd > 65535) return nullptr;
  // A number that names no open descriptor: no driver.
  if (fcntl(static_cast<int>(fd), F_GETFD) < 0) return nullptr;
  return std::make_unique<FdLine>(static_cast<int>(fd), static_cast<int>(fd), false);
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
  size_t Queued() const override { return line_->Queued(); }
  bool Backlogged() const override { return line_->Backlogged(); }
  bool Flush() override { return line_->Flush(); }
  int SendWaitFd() const override { return line_->SendWaitFd(); }
  int ReadPauseMs() const override { return line_->ReadPauseMs(); }

 private:
  Line* line_;
};

class PosixSystem : public SerialSystem {
 public:
  Line* FossilLine() override {
    if (!looked_) {
      looked_ = true;
      fossil_ = OpenFossilHandle();
    }
    return fossil_.get();
  }

  std::unique_ptr<Line> OpenDevice(int port, const ComOpenString& settings, int* err) override {
    std::string path;
    if (Line* handle = PortHandle(port, &path)) return std::make_unique<HandleLine>(handle);
    if (path.empty()) return Fail(err, ENODEV);
    int fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return Fail(err, errno);
    if (isatty(fd) && !ApplyComSettings(fd, settings)) {
      int saved = errno;
      close(fd);
      return Fail(err, saved);
    }
    return std::make_unique<FdLine>(fd, fd, true);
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
      if (Line* handle = FossilLine()) return handle;
    }
    *path = "/dev/ttyS" + std::to_string(port - 1);
    return nullptr;
  }

  static std::unique_ptr<Line> Fail(int* err, int code) {
    if (err != nullptr) *err = code;
    return nullptr;
  }

  std::unique_ptr<FdLine> fossil_;
  bool looked_ = false;
};

PosixSystem& System() {
  static PosixSystem system;
  return system;
}

}  // namespace

SerialSystem& PosixSerialSystem() { return System(); }

void ResetPosixSerialSystem() { System().Reset(); }
