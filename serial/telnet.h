// Telnet on the caller's connection: commands are taken out of the input,
// byte FFh is doubled on output, and the door sees and sends plain bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

class TelnetDecoder {
 public:
  /// The data bytes of `raw`; a command split across calls is held over.
  std::string Feed(std::string_view raw);

 private:
  enum class State { kData, kAfterCr, kIac, kOption, kSub, kSubIac };
  State state_ = State::kData;
  size_t sub_length_ = 0;
};

/// `bytes` with every FFh doubled, as telnet sends data.
std::string TelnetEscape(std::string_view bytes);
