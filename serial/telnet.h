// Telnet on the caller's connection: commands are taken out of the input,
// byte FFh is doubled on output, and the door sees and sends plain bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

/// The telnet bytes the door uses.
namespace telnet {
constexpr unsigned char kIac = 255;
constexpr unsigned char kDont = 254;
constexpr unsigned char kDo = 253;
constexpr unsigned char kWont = 252;
constexpr unsigned char kWill = 251;
constexpr unsigned char kSb = 250;
constexpr unsigned char kSe = 240;
constexpr unsigned char kBinary = 0;
constexpr unsigned char kEcho = 1;
constexpr unsigned char kSuppressGoAhead = 3;
}  // namespace telnet

/// One option negotiation the other side sent: WILL, WONT, DO or DONT.
struct TelnetNegotiation {
  unsigned char verb;
  unsigned char option;
  bool operator==(const TelnetNegotiation&) const = default;
};

class TelnetDecoder {
 public:
  /// The data bytes of `raw`; a command split across calls is held over.
  /// Negotiations are appended to `*negotiations` when it is given. A
  /// subnegotiation gives no data, whatever its length, until its IAC SE.
  std::string Feed(std::string_view raw, std::vector<TelnetNegotiation>* negotiations = nullptr);

 private:
  enum class State { kData, kAfterCr, kIac, kOption, kSub, kSubIac };
  State state_ = State::kData;
  unsigned char verb_ = 0;
};

/// `bytes` with every FFh doubled, as telnet sends data.
std::string TelnetEscape(std::string_view bytes);
