// The serial port interface the door layer drives: the BIOS serial-port
// table, the FOSSIL driver, the COM device ("serial file") and UART queries.
// On POSIX the lines come from a SerialSystem: the real one maps ports to
// devices and the FOSSIL driver to the handle the BBS hands over; tests
// hand the ports a fake. Failure is reported as serial/error.h says.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "serial/caller_line.h"
#include "serial/com_open_string.h"
#include "serial/error.h"
#include "serial/line.h"
#include "serial/line_kinds.h"

struct pollfd;

/// The outcome of choosing the caller's line.
struct CallerChoice {
  bool ok = false;
  std::string what;        // what the line is, for the log
  std::string framing;     // its framing and why, for the log
  std::string host;        // the host recognised and how; "" for none
  std::vector<int> fds;    // its descriptors (none for a test double)
  std::string why;         // not ok: what was found instead
  int error_number = 0;
};

/// Where lines come from.
class SerialSystem {
 public:
  virtual ~SerialSystem() = default;
  /// Chooses the caller's line of the run as `request` says and makes it
  /// the FOSSIL driver's line.
  virtual CallerChoice ChooseCallerLine(const CallerLineRequest& request) {
    (void)request;
    CallerChoice choice;
    choice.why = "no caller's line";
    return choice;
  }
  /// The run has no caller's line (a local run, or a caller on a device).
  virtual void NoCallerLine() {}
  /// Forgets the caller's line (and gives a tty caller's terminal back), so
  /// the next run chooses afresh.
  virtual void Reset() {}
  /// True when the sysop named a device for standard port `port` (1..4).
  virtual bool PortHasDevice(int port) {
    (void)port;
    return false;
  }
  /// The FOSSIL driver's line, or nullptr when no driver is installed.
  /// The same object for the whole run.
  virtual Line* FossilLine() = 0;
  /// Opens the device that stands for the standard port `port` (1..4) with
  /// the open string's settings; nullptr on failure.
  virtual std::unique_ptr<Line> OpenDevice(int port, const ComOpenString& settings, LineTrouble* trouble) = 0;
  /// Settings and carrier of the device behind standard port `port`, read
  /// without keeping it open; nothing when there is no such device.
  struct UartState {
    LineSettings settings;
    bool carrier = false;
  };
  virtual std::optional<UartState> QueryDevice(int port) = 0;
};

/// The base address port 1..4 has on a standard PC (3F8h, 2F8h, 3E8h,
/// 2E8h), else 0.
uint16_t StandardComBase(int port);
/// The standard port 1..4 whose base address is `base` (3F8h, 2F8h, 3E8h,
/// 2E8h), or 0.
int StandardPortOfBase(uint16_t base);
/// The speed code FossilSetSpeed passes for a speed.
uint8_t FossilSpeedCode(int32_t speed);
/// Speed for a divisor latch value (417h -> 110 ... 3 -> 38400), 0 otherwise.
int32_t SpeedOfDivisor(uint16_t divisor);

/// The serial ports of one run, over the lines of a SerialSystem (not
/// owned): the BIOS port table, the FOSSIL driver, the COM device and the
/// UART queries, and the caller's lines as a whole for the waits.
class SerialPorts {
 public:
  explicit SerialPorts(SerialSystem& system);
  SerialPorts(SerialPorts&&) noexcept;
  SerialPorts& operator=(SerialPorts&&) noexcept;
  ~SerialPorts();

  /// The system's choice of the caller's line (see SerialSystem).
  CallerChoice ChooseCallerLine(const CallerLineRequest& request);
  /// The last choice ChooseCallerLine made (not ok with no `why` before
  /// any), for the diagnostics.
  const CallerChoice& LastCallerChoice() const { return last_choice_; }
  void NoCallerLine();
  bool PortHasDevice(int port);

  // --- BIOS serial-port table (segment 40h): 8 bytes, 4 little-endian words,
  // starting with the four standard addresses.
  uint8_t BiosComTableByte(int offset) const;                  // offset 0..7
  void SetBiosComTableByte(int offset, uint8_t value);
  uint16_t BiosComBase(int port) const;                        // port 1..4, else 0
  void SetBiosComBase(int port, uint16_t base);

  // --- FOSSIL driver. fossil_port is the door's FossPort (port - 1).
  /// From now on, in a run without a caller's line, the driver drives the
  /// ports that have a device of their own (FOSSIL=Y): FossilInit on such a
  /// port opens its device.
  void FossilOnDevices();
  /// True when the driver answers its signature (1954h): on every port when
  /// there is a caller's line; else on a port with a device once
  /// FossilOnDevices was called and the device opened (*trouble says why
  /// not: error number 0 when no call failed).
  bool FossilInit(int fossil_port, LineTrouble* trouble = nullptr);
  void FossilSetSpeed(int fossil_port, int32_t speed);
  void FossilFlow(int fossil_port);
  /// Sends one byte; returns once the driver has taken it (or the line is gone).
  void FossilSend(int fossil_port, uint8_t byte);
  /// The driver's block write (function 19h): the bytes in order, as that
  /// many FossilSend calls would send them, handed to the line at once.
  void FossilWriteBlock(int fossil_port, std::string_view bytes);
  /// One received byte, or -1 when none is waiting; a byte 255 counts as
  /// none. *took (when given) says whether a byte came off the line, 255
  /// included: the caller was there even when it is no key.
  int FossilReceive(int fossil_port, bool* took = nullptr);
  uint16_t FossilStatus(int fossil_port);
  /// Carrier present: bit 7 of the status's low byte.
  bool FossilCarrier(int fossil_port);

  // --- COM device ("serial file"): one open at a time.
  /// Opens the device of the open string's port (error ENODEV for a port
  /// that names no device).
  bool ComOpen(std::string_view open_string, int buffer_size, LineTrouble* trouble = nullptr);
  bool ComIsOpen() const;
  /// Writes the whole string in order.
  void ComWrite(std::string_view bytes);
  size_t ComCount();
  /// Reads up to n waiting bytes as one string; never waits.
  std::string ComRead(size_t n);
  void ComClose();

  // --- UART queries on port 1..4 through the BIOS table. False or 0 for
  // port 0, a port above 4, a zero base, or a base that names no device.
  bool UartCarrier(int port);
  /// The carrier of the device of standard port `port` (1..4) itself,
  /// whatever the BIOS table holds for the port now: false without one or
  /// without a device.
  bool DeviceCarrier(int port);
  int UartDataBits(int port);
  int UartStopBits(int port);
  int UartParity(int port);        // 0 none, 1 odd, 2 even
  int32_t UartSpeed(int port);

  /// Switches the character set of the caller's line (the FOSSIL handle and
  /// the open COM device) wherever the line has that layer; false when none
  /// has it.
  bool SetCallerCharset(CallerCharset charset);
  /// True while the line the door takes the caller's keys from, the FOSSIL
  /// driver's (`fossil`) or the COM device, holds received bytes it has
  /// not taken: a wait for his input must not sleep then.
  bool CallerInputHeld(bool fossil);
  /// Bytes queued on the caller's lines that the caller has not taken yet.
  size_t CallerQueued();
  /// True while a caller's line holds a whole block the caller has not
  /// taken: the door waits for room before it sends more.
  bool CallerBacklogged();
  /// Writes what the caller's lines take now of their queues; never waits.
  void CallerFlush();
  /// Adds what a sleep waits on for the caller's lines to `fds`: room to
  /// send (POLLOUT) while bytes are queued, and with `input` their input
  /// (POLLIN) while they read; a line that paused reading shortens
  /// `*timeout_ms`.
  void AddCallerPollFds(std::vector<pollfd>& fds, bool input, int* timeout_ms);
  /// Closes the COM device and forgets the lines (door exit).
  void SerialShutdown();

 private:
  Line* Fossil();
  std::optional<SerialSystem::UartState> DeviceState(int device);
  std::optional<SerialSystem::UartState> UartStateOf(int port);
  template <typename F>
  void ForEachCallerLine(F&& f);

  SerialSystem* system_;
  CallerChoice last_choice_;
  uint8_t table_[8];
  std::unique_ptr<Line> com_line_;
  int com_device_port_ = 0;      // standard port of the open COM device
  bool fossil_on_devices_ = false;
  std::unique_ptr<Line> fossil_device_;  // the device the driver drives, if any
  int fossil_device_port_ = 0;           // its standard port
  bool fossil_started_ = false;  // FossilInit answered: the door drives the handle
  // The driver's line once FossilInit found it: the door sends every byte
  // of a screen through FossilSend, so the byte calls skip the lookup.
  Line* fossil_line_ = nullptr;
};
