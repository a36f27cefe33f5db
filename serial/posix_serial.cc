#include "serial/posix_serial.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <strings.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "platform/environment.h"
#include "serial/caller_line.h"
#include "serial/fd_line.h"
#include "serial/line_layer.h"
#include "serial/line_stack.h"
#include "serial/serial.h"

namespace {

// The line WELCOMER_FOSSIL names, for a run that has not chosen its line
// through the door's start-up (the serial layer used on its own).
std::unique_ptr<Line> OpenFossilHandle() {
  const char* value = EnvironmentSetting("WELCOMER_FOSSIL");
  if (value == nullptr) return nullptr;
  CallerLineRequest request;
  request.named = value;
  request.named_by = "WELCOMER_FOSSIL";
  return OpenCallerLine(request).line;
}

// The COM device of a port that is the FOSSIL handle: the same line, so
// input is never read twice and telnet state is shared. Closing it leaves
// the handle alone.
class HandleLine : public LineLayer {
 public:
  explicit HandleLine(Line* line) : LineLayer(line) {}
};

// A COM device the door opened: the settings it had come back when it
// closes (and on a fatal signal meanwhile), after what is queued for it
// went out as far as it takes.
class DeviceLine : public LineLayer {
 public:
  DeviceLine(std::unique_ptr<Line> line, std::unique_ptr<RawTerminal> settings)
      : LineLayer(std::move(line)), settings_(std::move(settings)) {}
  ~DeviceLine() override { Flush(); }

 private:
  std::unique_ptr<RawTerminal> settings_;  // given back before the line closes
};

std::unique_ptr<Line> Fail(LineTrouble* trouble, int error_number) {
  Troubled(trouble, error_number);
  return nullptr;
}

}  // namespace

PosixSerialSystem::PosixSerialSystem() = default;
PosixSerialSystem::~PosixSerialSystem() = default;

Line* PosixSerialSystem::FossilLine() {
  if (!looked_) {
    looked_ = true;
    fossil_ = OpenFossilHandle();
  }
  return fossil_.get();
}

std::unique_ptr<Line> PosixSerialSystem::OpenDevice(int port, const ComOpenString& settings,
                                                    LineTrouble* trouble) {
  std::string path;
  if (Line* handle = PortHandle(port, &path)) return std::make_unique<HandleLine>(handle);
  if (path.empty()) return Fail(trouble, ENODEV);
  int fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return Fail(trouble, errno);
  std::unique_ptr<RawTerminal> held;
  if (isatty(fd)) {
    termios t{};
    int refused = 0;
    if (tcgetattr(fd, &t) == 0) {
      SetComTermios(t, settings);
      held = std::make_unique<RawTerminal>(fd, t);
      if (!held->applied()) refused = held->error_number();
    } else {
      refused = errno;
    }
    if (refused != 0 || !held->applied()) {
      held.reset();
      close(fd);
      return Fail(trouble, refused);
    }
  }
  return std::make_unique<DeviceLine>(MakeCallerLine(fd, fd, true, Framing::kAuto), std::move(held));
}

std::optional<SerialSystem::UartState> PosixSerialSystem::QueryDevice(int port) {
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

CallerChoice PosixSerialSystem::ChooseCallerLine(const CallerLineRequest& request) {
  CallerLine chosen = OpenCallerLine(request);
  CallerChoice choice;
  choice.ok = chosen.line != nullptr;
  choice.what = chosen.what;
  choice.framing = chosen.framing;
  choice.host = chosen.host;
  choice.why = chosen.why;
  choice.error_number = chosen.error_number;
  if (choice.ok) {
    choice.fds.push_back(chosen.in_fd);
    if (chosen.out_fd != chosen.in_fd) choice.fds.push_back(chosen.out_fd);
  }
  Install(std::move(chosen.line), std::move(chosen.raw));
  return choice;
}

bool PosixSerialSystem::PortHasDevice(int port) {
  return port >= 1 && port <= 4 &&
         EnvironmentSetting(("WELCOMER_COM" + std::to_string(port)).c_str()) != nullptr;
}

void PosixSerialSystem::Install(std::unique_ptr<Line> line, std::unique_ptr<RawTerminal> raw) {
  fossil_ = std::move(line);
  raw_ = std::move(raw);
  looked_ = true;
}

void PosixSerialSystem::Reset() {
  fossil_.reset();
  raw_.reset();
  looked_ = false;
}

Line* PosixSerialSystem::PortHandle(int port, std::string* path) {
  path->clear();
  if (port < 1 || port > 4) return nullptr;
  if (const char* device = EnvironmentSetting(("WELCOMER_COM" + std::to_string(port)).c_str())) {
    *path = device;
    return nullptr;
  }
  // A port with no device named is the caller's line; the door never
  // opens a serial device of its own accord.
  return FossilLine();
}

