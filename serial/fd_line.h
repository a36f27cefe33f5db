// A line over file descriptors: a tty device, a socket or a pipe pair.
#pragma once

#include <cstdint>
#include <string>
#include <termios.h>

#include "serial/flood_gate.h"
#include "serial/line.h"
#include "serial/com_open_string.h"

/// Raw descriptor I/O with an output queue written in blocks and a bounded
/// input buffer. The line stops reading while the buffer is full, while a
/// whole block of output waits for the other side, and for the rest of a
/// flood gate's window: a caller who floods it, or never reads, is held
/// back by the transport, not by the door's memory or processor.
class FdLine final : public Line {
 public:
  /// The most the input buffer holds.
  static constexpr size_t kInputCapacity = 4096;
  /// The block for a socket or a pipe; a tty's block is about a quarter
  /// second of its speed.
  static constexpr size_t kSocketBlock = 32 * 1024;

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
  /// -1 while the line reads nothing (its output is backlogged).
  int WaitFd() const override { return Backlogged() ? -1 : in_fd_; }
  void SetSpeed(int32_t speed) override;
  void FlowControlOff() override;
  size_t Queued() const override { return out_.size() - out_pos_; }
  bool Backlogged() const override { return !hung_up_ && Queued() >= block_; }
  bool Flush() override;
  int SendWaitFd() const override { return hung_up_ || Queued() == 0 ? -1 : out_fd_; }
  int ReadPauseMs() const override;

  size_t block() const { return block_; }

 private:
  void Fill();
  bool HungUpNow();
  // One write of the queue, as much as the descriptor takes without
  // waiting. False when nothing more could be written now.
  bool WriteSome();
  void SetBlockForSpeed();

  int in_fd_;
  int out_fd_;
  bool owned_;
  int tty_fd_ = -1;         // the descriptor with termios, or -1
  bool in_socket_ = false;
  bool out_socket_ = false;
  bool out_blocking_ = true;
  bool out_fifo_ = false;
  bool hung_up_ = false;    // the other side is gone for good
  size_t block_ = kSocketBlock;
  std::string out_;         // queued output; out_pos_ bytes of it are written
  size_t out_pos_ = 0;
  // Received data bytes not yet taken: a ring of kInputCapacity bytes.
  char in_[kInputCapacity];
  size_t in_head_ = 0;
  size_t in_size_ = 0;
  FloodGate flood_;
  int64_t quiet_until_ms_ = 0;  // Waiting() polled, found nothing, asks again after this
  int64_t carrier_until_ms_ = 0;  // Carrier() looked, answers as then until this
  bool carrier_ = true;
};

/// speed_t for a speed in bits per second; false when termios has none.
bool TermiosSpeed(int32_t speed, speed_t* out);
/// Bits per second of a speed_t; 0 when unknown.
int32_t SpeedOfTermios(speed_t speed);
/// The line settings a termios describes.
LineSettings SettingsOfTermios(const termios& t);
/// Raw mode with the open string's settings, CLOCAL unless CD, no HUPCL.
void SetComTermios(termios& t, const ComOpenString& settings);
/// Ignores SIGPIPE: a write to a hung-up caller is a carrier loss.
void IgnoreSigpipe();
