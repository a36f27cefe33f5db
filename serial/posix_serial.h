// The POSIX serial system: ports 1..4 are the devices WELCOMER_COMn names,
// the FOSSIL driver is the caller's line the start-up chose (or, used on its
// own, the one WELCOMER_FOSSIL names), and that line is the line of every
// port without a device of its own.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "serial/caller_line.h"
#include "serial/line.h"
#include "serial/serial.h"

class PosixSerialSystem : public SerialSystem {
 public:
  PosixSerialSystem();
  ~PosixSerialSystem() override;

  Line* FossilLine() override;
  std::unique_ptr<Line> OpenDevice(int port, const ComOpenString& settings, LineTrouble* trouble) override;
  std::optional<UartState> QueryDevice(int port) override;
  CallerChoice ChooseCallerLine(const CallerLineRequest& request) override;
  void NoCallerLine() override { Install(nullptr); }
  bool PortHasDevice(int port) override;
  void Reset() override;

  /// Makes `line` the caller's line of this run (nullptr: no line, a local
  /// run); WELCOMER_FOSSIL is then not read. `raw` (a tty line's raw mode)
  /// is kept as long as the line.
  void Install(std::unique_ptr<Line> line, std::unique_ptr<RawTerminal> raw = nullptr);

 private:
  // The FOSSIL handle when it is the port's line; otherwise nullptr and
  // the port's device path in *path ("" for no such port).
  Line* PortHandle(int port, std::string* path);

  std::unique_ptr<RawTerminal> raw_;
  std::unique_ptr<Line> fossil_;
  bool looked_ = false;
};
