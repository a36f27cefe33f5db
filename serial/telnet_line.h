// Telnet framing on the caller's line: commands are taken out of what the
// caller sends, byte FFh is doubled on the way out, and the option
// negotiations are answered with the state rules of RFC 1143, so neither
// side can talk the other into a loop.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "serial/line_layer.h"
#include "serial/telnet.h"

class TelnetLine : public LineLayer {
 public:
  /// Asks the client at once for character-at-a-time mode: the door echoes
  /// (WILL ECHO) and neither side sends go-aheads (WILL SUPPRESS-GO-AHEAD).
  explicit TelnetLine(std::unique_ptr<Line> inner);

  bool Send(std::string_view bytes) override;
  std::string Receive(size_t max) override;
  size_t Waiting() override;

 private:
  // One side of one option (RFC 1143: NO, YES, WANTNO, WANTYES; the
  // door never queues a change of mind, so the queue bit is not kept).
  enum class Q : unsigned char { kNo, kYes, kWantNo, kWantYes };

  void Pull();
  void Answer(const TelnetNegotiation& n);
  void Reply(unsigned char verb, unsigned char option);

  TelnetDecoder decoder_;
  std::string input_;             // data bytes not yet taken
  std::array<Q, 256> us_{};       // options the door performs (DO / DONT from the client)
  std::array<Q, 256> him_{};      // options the client performs (WILL / WONT from it)
};
