#include "serial/telnet.h"

namespace {

using telnet::kIac;
using telnet::kSb;
using telnet::kSe;
using telnet::kWill;  // WILL, WONT, DO, DONT: 251..254

// A subnegotiation that never ends would swallow the caller's keys for
// good; past this length it is taken as broken and data flows again.
constexpr size_t kMaxSubLength = 1024;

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
          sub_length_ = 0;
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
      case State::kSub:
        if (c == kIac) {
          state_ = State::kSubIac;
        } else if (++sub_length_ > kMaxSubLength) {
          state_ = State::kData;
        }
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
