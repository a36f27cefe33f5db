// A line over file descriptors: a tty device, a socket or a pipe pair.
#pragma once

#include <cstdint>
#include <string>
#include <termios.h>

#include "serial/line.h"
#include "serial/serial.h"

class FdLine : public Line {
 public:
  /// Reads `in_fd`, writes `out_fd` (the same for a device). `owned` closes
  /// them when the line goes.
  FdLine(int in_fd, int out_fd, bool owned);
  ~FdLine() override;
  FdLine(const FdLine&) = delete;
  FdLine& operator=(const FdLine&) = delete;

  bool Send(std::string_view bytes) override;
  std::string Receive(size_t max) override;
  size_t Waiting() override;
  bool Carrier() override;
  LineSettings Settings() override;
  int WaitFd() const override { return in_fd_; }
  void SetSpeed(int32_t speed) override;
  void FlowControlOff() override;

 private:
  void Fill();
  bool HungUpNow();

  int in_fd_;
  int out_fd_;
  bool owned_;
  int tty_fd_ = -1;         // the descriptor with termios, or -1
  bool in_socket_ = false;
  bool out_socket_ = false;
  bool out_blocking_ = true;
  bool hung_up_ = false;    // the other side is gone for good
  std::string input_;       // received data bytes not yet taken
};

/// speed_t for a speed in bits per second; false when termios has none.
bool TermiosSpeed(int32_t speed, speed_t* out);
/// Bits per second of a speed_t; 0 when unknown.
int32_t SpeedOfTermios(speed_t speed);
/// The line settings a termios describes.
LineSettings SettingsOfTermios(const termios& t);
/// Raw mode with the open string's settings, CLOCAL unless CD, no HUPCL.
void SetComTermios(termios& t, const ComOpenString& settings);
/// Puts the tty `fd` in raw mode with the open string's settings. false and
/// errno on failure.
bool ApplyComSettings(int fd, const ComOpenString& settings);
/// Ignores SIGPIPE: a write to a hung-up caller is a carrier loss.
void IgnoreSigpipe();
