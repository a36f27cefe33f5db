#include "serial/telnet.h"

namespace {

using telnet::kIac;
using telnet::kSb;
using telnet::kSe;
using telnet::kWill;  // WILL, WONT, DO, DONT: 251..254

}  // namespace

std::string TelnetDecoder::Feed(std::string_view raw,
                                std::vector<TelnetNegotiation>* negotiations) {
  std::string out;
  out.reserve(raw.size());
  for (char ch : raw) {
    const auto c = static_cast<unsigned char>(ch);
    switch (state_) {
      case State::kAfterCr:
        state_ = State::kData;
        // A client sends Enter as CR NUL (or CR LF); the NUL is padding.
        if (c == 0) break;
        [[fallthrough]];
      case State::kData:
        if (c == kIac) {
          state_ = State::kIac;
        } else {
          out.push_back(ch);
          if (c == '\r') state_ = State::kAfterCr;
        }
        break;
      case State::kIac:
        if (c == kIac) {
          out.push_back(ch);
          state_ = State::kData;
        } else if (c == kSb) {
          state_ = State::kSub;
        } else if (c >= kWill && c < kIac) {
          verb_ = c;
          state_ = State::kOption;
        } else {
          state_ = State::kData;  // NOP, GA, AYT, BRK and the rest
        }
        break;
      case State::kOption:
        if (negotiations != nullptr) negotiations->push_back({verb_, c});
        state_ = State::kData;
        break;
      // The door asks for no subnegotiation, so it keeps no payload: every
      // byte up to IAC SE is dropped, however long it runs. IAC IAC is a
      // payload byte (FFh), never the start of a command.
      case State::kSub:
        if (c == kIac) state_ = State::kSubIac;
        break;
      case State::kSubIac:
        state_ = c == kSe ? State::kData : State::kSub;
        break;
    }
  }
  return out;
}

std::string TelnetEscape(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char ch : bytes) {
    out.push_back(ch);
    if (static_cast<unsigned char>(ch) == kIac) out.push_back(ch);
  }
  return out;
}
