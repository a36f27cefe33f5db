// A byte line to the caller: a tty device, a socket or a pipe the BBS handed
// over, or a test double.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

/// Line settings as a UART reports them. parity: 0 none, 1 odd, 2 even.
struct LineSettings {
  int32_t speed = 0;
  int data_bits = 8;
  int parity = 0;
  int stop_bits = 1;
};

class Line {
 public:
  virtual ~Line() = default;
  /// Takes every byte, in order; false when the other side is gone (nothing
  /// more can be sent). A line with an output queue keeps the bytes and
  /// writes them in blocks; it never waits: while Backlogged() the sender
  /// waits for SendWaitFd() to have room and calls Flush().
  virtual bool Send(std::string_view bytes) = 0;
  /// At most `max` bytes that are waiting now; "" when none. Never waits.
  virtual std::string Receive(size_t max) = 0;
  /// Number of bytes waiting now.
  virtual size_t Waiting() = 0;
  /// Carrier: the CD line where the device has modem lines, otherwise
  /// "the other side has not hung up".
  virtual bool Carrier() = 0;
  /// The line's settings (speed 0 when the line has none, as a socket).
  virtual LineSettings Settings() = 0;
  /// A descriptor to wait on for input, or -1 (none, or the line reads
  /// nothing now: while its output is Backlogged() the caller's input
  /// waits in his own connection).
  virtual int WaitFd() const = 0;
  /// Sets the speed with 8 data bits, no parity, 1 stop bit where the line
  /// has settings (a tty); nothing otherwise.
  virtual void SetSpeed(int32_t /*speed*/) {}
  /// Turns hardware and software flow control off where the line has it.
  virtual void FlowControlOff() {}

  // The output queue. A line that writes at once has none: the defaults.
  /// Bytes taken by Send and not yet handed to the other side.
  virtual size_t Queued() const { return 0; }
  /// True while a whole block waits: the sender must wait for room before
  /// it sends more, so it never runs further ahead of the other side.
  virtual bool Backlogged() const { return false; }
  /// Writes as much of the queue as the other side takes now; never waits.
  /// False when the other side is gone.
  virtual bool Flush() { return true; }
  /// A descriptor that polls writable when queued bytes can move on, or -1.
  virtual int SendWaitFd() const { return -1; }
  /// Milliseconds before the line reads its descriptor again (a flood
  /// filled its flood gate's window); 0 while it reads. A waiter leaves
  /// WaitFd() out of its sleep for that long.
  virtual int ReadPauseMs() const { return 0; }
};
