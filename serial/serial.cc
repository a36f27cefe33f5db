// The door-facing serial ports: the in-memory BIOS port table, the FOSSIL
// calls, the COM device and the UART queries, all over one SerialSystem.
#include "serial/serial.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>

#include "platform/dostext.h"
#include "serial/line_stack.h"

namespace {

// A PC with four serial ports leaves their standard addresses in the table;
// starting from them lets COMn reach port n unless COMPORT=H moves port 1.
constexpr uint16_t kStandardBases[4] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};

}  // namespace


SerialPorts::SerialPorts(SerialSystem& system) : system_(&system), table_{} {
  for (int port = 1; port <= 4; ++port) SetBiosComBase(port, StandardComBase(port));
}

SerialPorts::SerialPorts(SerialPorts&&) noexcept = default;
SerialPorts& SerialPorts::operator=(SerialPorts&&) noexcept = default;
SerialPorts::~SerialPorts() = default;

Line* SerialPorts::Fossil() {
  return fossil_line_ != nullptr ? fossil_line_ : system_->FossilLine();
}

// What the UART of standard port `device` reports: from the open COM device
// when it is that port's, otherwise from the device itself.
std::optional<SerialSystem::UartState> SerialPorts::DeviceState(int device) {
  if (device < 1 || device > 4) return std::nullopt;
  if (com_line_ && com_device_port_ == device) {
    return SerialSystem::UartState{com_line_->Settings(), com_line_->Carrier()};
  }
  if (fossil_device_ && fossil_device_port_ == device) {
    return SerialSystem::UartState{fossil_device_->Settings(), fossil_device_->Carrier()};
  }
  return system_->QueryDevice(device);
}

// What a UART on `port` would report: the standard port the table's base
// for it names.
std::optional<SerialSystem::UartState> SerialPorts::UartStateOf(int port) {
  return DeviceState(StandardPortOfBase(BiosComBase(port)));
}

// --- BIOS table.

uint8_t SerialPorts::BiosComTableByte(int offset) const {
  return offset >= 0 && offset < 8 ? table_[offset] : 0;
}

void SerialPorts::SetBiosComTableByte(int offset, uint8_t value) {
  if (offset >= 0 && offset < 8) table_[offset] = value;
}

uint16_t SerialPorts::BiosComBase(int port) const {
  if (port < 1 || port > 4) return 0;
  int at = 2 * (port - 1);
  return static_cast<uint16_t>(table_[at] | table_[at + 1] << 8);
}

void SerialPorts::SetBiosComBase(int port, uint16_t base) {
  if (port < 1 || port > 4) return;
  int at = 2 * (port - 1);
  table_[at] = static_cast<uint8_t>(base & 0xFF);
  table_[at + 1] = static_cast<uint8_t>(base >> 8);
}

uint16_t StandardComBase(int port) { return port >= 1 && port <= 4 ? kStandardBases[port - 1] : 0; }


int StandardPortOfBase(uint16_t base) {
  if (base == 0) return 0;
  for (int i = 0; i < 4; ++i) {
    if (kStandardBases[i] == base) return i + 1;
  }
  return 0;
}

// --- FOSSIL driver. Every port is the one caller's line; with none, a port
// with a device of its own is that device (FOSSIL=Y). So fossil_port only
// matters at FossilInit.

void SerialPorts::FossilOnDevices() { fossil_on_devices_ = true; }

bool SerialPorts::FossilInit(int fossil_port, LineTrouble* trouble) {
  const int port = fossil_port + 1;
  fossil_line_ = system_->FossilLine();
  if (fossil_line_ == nullptr && fossil_on_devices_ && system_->PortHasDevice(port)) {
    if (fossil_device_port_ != port) {
      // Raw, 8 data bits, no parity, 1 stop bit, no flow control, the modem
      // lines read for the carrier only; the speed stays until
      // FossilSetSpeed. A device that cannot be opened leaves the driver
      // as it was.
      ComOpenString raw;
      raw.port = port;
      LineTrouble opened;
      std::unique_ptr<Line> device = system_->OpenDevice(port, raw, &opened);
      if (!device) {
        fossil_line_ = fossil_device_.get();
        return Troubled(trouble, opened.error_number != 0 ? opened.error_number : ENODEV, opened.why);
      }
      fossil_device_ = std::move(device);
      fossil_device_port_ = port;
    }
    fossil_line_ = fossil_device_.get();
  } else if (fossil_line_ == nullptr) {
    return Troubled(trouble, 0, "no FOSSIL driver");  // no call failed
  }
  fossil_started_ = true;
  if (trouble != nullptr) *trouble = LineTrouble{};
  return true;
}

uint8_t FossilSpeedCode(int32_t speed) {
  switch (speed) {
    case 300: return 0x43;
    case 1200: return 0x83;
    case 2400: return 0xA3;
    case 9600: return 0xE3;
    case 19200: return 0x03;
    case 38400: return 0x23;
    default: return 0xA3;
  }
}

void SerialPorts::FossilSetSpeed(int /*fossil_port*/, int32_t speed) {
  Line* line = Fossil();
  if (line == nullptr) return;
  // A speed the code table cannot say would become 2400 baud; on a port the
  // BBS locked at 57600 or more that garbles the call, so the line keeps
  // the speed it has.
  if (speed != 2400 && FossilSpeedCode(speed) == 0xA3) return;
  line->SetSpeed(speed);
}

void SerialPorts::FossilFlow(int /*fossil_port*/) {
  if (Line* line = Fossil()) line->FlowControlOff();
}

void SerialPorts::FossilSend(int /*fossil_port*/, uint8_t byte) {
  const char c = static_cast<char>(byte);
  if (Line* line = Fossil()) line->Send(std::string_view(&c, 1));
}

void SerialPorts::FossilWriteBlock(int /*fossil_port*/, std::string_view bytes) {
  if (bytes.empty()) return;
  if (Line* line = Fossil()) line->Send(bytes);
}

int SerialPorts::FossilReceive(int /*fossil_port*/, bool* took) {
  if (took != nullptr) *took = false;
  Line* line = Fossil();
  if (line == nullptr) return -1;
  std::string byte = line->Receive(1);
  if (byte.empty()) return -1;
  if (took != nullptr) *took = true;
  uint8_t value = static_cast<uint8_t>(byte[0]);
  return value == 255 ? -1 : value;
}

uint16_t SerialPorts::FossilStatus(int /*fossil_port*/) {
  Line* line = Fossil();
  if (line == nullptr) return 0;
  // AH: bit 0 input waiting, bits 5 and 6 output room and output empty (the
  // handle takes bytes as they come). AL: bit 3 always set, bit 7 carrier.
  uint16_t status = 0x6008;
  if (line->Waiting() > 0) status |= 0x0100;
  if (line->Carrier()) status |= 0x0080;
  return status;
}

bool SerialPorts::FossilCarrier(int fossil_port) { return (FossilStatus(fossil_port) & 0x80) != 0; }

// --- COM device.

bool SerialPorts::ComOpen(std::string_view open_string, int /*buffer_size*/, LineTrouble* trouble) {
  ComClose();
  const ComOpenString settings = ParseComOpenString(open_string);
  int device = StandardPortOfBase(BiosComBase(settings.port));
  if (device == 0) return Troubled(trouble, ENODEV, "the port names no device");
  LineTrouble opened;
  std::unique_ptr<Line> line = system_->OpenDevice(device, settings, &opened);
  if (!line) return Troubled(trouble, opened.error_number != 0 ? opened.error_number : ENODEV, opened.why);
  com_line_ = std::move(line);
  com_device_port_ = device;
  if (trouble != nullptr) *trouble = LineTrouble{};
  return true;
}

bool SerialPorts::ComIsOpen() const { return com_line_ != nullptr; }

void SerialPorts::ComWrite(std::string_view bytes) {
  if (!com_line_ || bytes.empty()) return;
  // A COM write is already a whole string: it goes out as far as the
  // device takes it now (a query written before a pause must be on its way).
  if (com_line_->Send(bytes)) com_line_->Flush();
}


size_t SerialPorts::ComCount() { return com_line_ ? com_line_->Waiting() : 0; }

std::string SerialPorts::ComRead(size_t n) {
  return com_line_ && n > 0 ? com_line_->Receive(n) : std::string();
}

void SerialPorts::ComClose() {
  com_line_.reset();
  com_device_port_ = 0;
}

// --- UART queries.

bool SerialPorts::UartCarrier(int port) {
  auto state = UartStateOf(port);
  return state && state->carrier;
}

bool SerialPorts::DeviceCarrier(int port) {
  auto state = DeviceState(port);
  return state && state->carrier;
}

int SerialPorts::UartDataBits(int port) {
  auto state = UartStateOf(port);
  return state ? state->settings.data_bits : 0;
}

int SerialPorts::UartStopBits(int port) {
  auto state = UartStateOf(port);
  return state ? state->settings.stop_bits : 0;
}

int SerialPorts::UartParity(int port) {
  auto state = UartStateOf(port);
  return state ? state->settings.parity : 0;
}

int32_t SerialPorts::UartSpeed(int port) {
  auto state = UartStateOf(port);
  if (!state || state->settings.speed <= 0) return 0;
  // The divisor latch of a 1.8432 MHz UART: only the speeds of the divisor
  // table are reported; 57600, 600 and the rest answer 0.
  const int32_t speed = state->settings.speed;
  return SpeedOfDivisor(static_cast<uint16_t>(std::min<int32_t>(115200 / speed, 0xFFFF))) == speed
             ? speed
             : 0;
}

int32_t SpeedOfDivisor(uint16_t divisor) {
  switch (divisor) {
    case 0x417: return 110;
    case 0x180: return 300;
    case 0x60: return 1200;
    case 0x30: return 2400;
    case 0x18: return 4800;
    case 0x0C: return 9600;
    case 6: return 19200;
    case 3: return 38400;
    default: return 0;
  }
}

// --- Lines as a whole.

CallerChoice SerialPorts::ChooseCallerLine(const CallerLineRequest& request) {
  last_choice_ = system_->ChooseCallerLine(request);
  return last_choice_;
}

void SerialPorts::NoCallerLine() { system_->NoCallerLine(); }

bool SerialPorts::PortHasDevice(int port) { return system_->PortHasDevice(port); }

bool SerialPorts::SetCallerCharset(CallerCharset charset) {
  bool fossil = SetLineCharset(Fossil(), charset);
  bool com = SetLineCharset(com_line_.get(), charset);
  return fossil || com;
}

// The caller's open lines: the FOSSIL handle once the driver started, and
// the COM device.
template <typename F>
void SerialPorts::ForEachCallerLine(F&& f) {
  Line* fossil = fossil_started_ ? Fossil() : nullptr;
  if (fossil != nullptr) f(*fossil);
  if (com_line_ && com_line_.get() != fossil) f(*com_line_);
}

bool SerialPorts::CallerInputHeld(bool fossil) {
  Line* line = fossil ? Fossil() : com_line_.get();
  return line != nullptr && line->Waiting() > 0;
}

size_t SerialPorts::CallerQueued() {
  size_t queued = 0;
  ForEachCallerLine([&](Line& line) { queued += line.Queued(); });
  return queued;
}

bool SerialPorts::CallerBacklogged() {
  bool backlogged = false;
  ForEachCallerLine([&](Line& line) { backlogged = backlogged || line.Backlogged(); });
  return backlogged;
}

void SerialPorts::CallerFlush() {
  ForEachCallerLine([](Line& line) {
    if (line.Queued() > 0) line.Flush();
  });
}

void SerialPorts::AddCallerPollFds(std::vector<pollfd>& fds, bool input, int* timeout_ms) {
  auto add = [&fds](int fd, short events) {
    for (pollfd& have : fds) {
      if (have.fd == fd) {
        have.events = static_cast<short>(have.events | events);
        return;
      }
    }
    fds.push_back(pollfd{fd, events, 0});
  };
  ForEachCallerLine([&](Line& line) {
    int out = line.SendWaitFd();
    if (out >= 0) add(out, POLLOUT);
    if (!input) return;
    int pause = line.ReadPauseMs();
    if (pause > 0) {
      // A flood paused the reading: the descriptor stays readable, so the
      // sleep ends when the pause does.
      if (timeout_ms != nullptr) *timeout_ms = std::min(*timeout_ms, pause);
      return;
    }
    // A hung-up descriptor is always readable; waiting on it would spin
    // until the carrier check ends the door.
    if (!line.Carrier()) return;
    int in = line.WaitFd();
    if (in >= 0) add(in, POLLIN);
  });
}

void SerialPorts::SerialShutdown() {
  ComClose();
  fossil_started_ = false;
  fossil_line_ = nullptr;
  fossil_device_.reset();
  fossil_device_port_ = 0;
  fossil_on_devices_ = false;
  system_->Reset();
}
