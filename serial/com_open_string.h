// The COM device's open string: its port, speed, parity, data and stop
// bits, and the option words after them.
#pragma once

#include <cstdint>
#include <string_view>

/// A COM device open string: COMn:speed,parity,data,stop[,option words].
struct ComOpenString {
  int port = 0;           // n of COMn; 0 when missing
  int32_t speed = 0;
  char parity = 'N';      // N, E, O, M, S
  int data_bits = 8;
  int stop_bits = 1;
  bool rts_cts = false;   // CS
  bool carrier_detect = false;  // CD
  int irq = 0;            // IRn, 0 when not given
};
/// Parses an open string; missing fields keep their defaults.
ComOpenString ParseComOpenString(std::string_view text);
/// The port an open string names by its fourth character (the n of
/// COMn:...): 0 to 9, 0 when that is not a digit or the text is shorter.
int16_t PortDigitOf(std::string_view com_init);
