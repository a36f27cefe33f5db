#include "serial/telnet_line.h"

#include <utility>
#include <vector>

namespace {

using namespace telnet;

// Bytes the layer holds decoded before it stops reading the line below; the
// door takes keys long before this fills.
constexpr size_t kHeldInput = 4096;

// The options the door agrees to perform when the client asks: it echoes,
// sends no go-aheads and may send 8-bit data as binary.
bool DoorPerforms(unsigned char option) {
  return option == kEcho || option == kSuppressGoAhead || option == kBinary;
}

// The options the door lets the client perform: no go-aheads, and binary
// input (a client that keeps 8 bits only in binary mode). The client's
// echo would echo the door's own echo back.
bool ClientMayPerform(unsigned char option) {
  return option == kSuppressGoAhead || option == kBinary;
}

}  // namespace

TelnetLine::TelnetLine(std::unique_ptr<Line> inner) : LineLayer(std::move(inner)) {
  us_[kEcho] = Q::kWantYes;
  us_[kSuppressGoAhead] = Q::kWantYes;
  const char ask[] = {static_cast<char>(kIac), static_cast<char>(kWill), static_cast<char>(kEcho),
                      static_cast<char>(kIac), static_cast<char>(kWill),
                      static_cast<char>(kSuppressGoAhead)};
  below().Send(std::string_view(ask, sizeof ask));
}

bool TelnetLine::Send(std::string_view bytes) { return below().Send(TelnetEscape(bytes)); }

void TelnetLine::Reply(unsigned char verb, unsigned char option) {
  const char reply[] = {static_cast<char>(kIac), static_cast<char>(verb),
                        static_cast<char>(option)};
  below().Send(std::string_view(reply, sizeof reply));
}

// RFC 1143, section 7, without the queue: a request the door agrees to is
// answered once, a refusal once, and a reply to the door's own request
// (WANTYES / WANTNO) is taken silently.
void TelnetLine::Answer(const TelnetNegotiation& n) {
  const unsigned char opt = n.option;
  const bool positive = n.verb == kWill || n.verb == kDo;
  const bool about_us = n.verb == kDo || n.verb == kDont;
  Q& state = about_us ? us_[opt] : him_[opt];
  const unsigned char yes = about_us ? kWill : kDo;
  const unsigned char no = about_us ? kWont : kDont;
  if (positive) {
    switch (state) {
      case Q::kNo:
        if (about_us ? DoorPerforms(opt) : ClientMayPerform(opt)) {
          state = Q::kYes;
          Reply(yes, opt);
        } else {
          Reply(no, opt);
        }
        break;
      case Q::kYes: break;
      case Q::kWantNo: state = Q::kNo; break;  // a WONT/DONT answered by WILL/DO: an error, stays off
      case Q::kWantYes: state = Q::kYes; break;
    }
  } else {
    switch (state) {
      case Q::kNo: break;
      case Q::kYes:
        state = Q::kNo;
        Reply(no, opt);
        break;
      case Q::kWantNo:
      case Q::kWantYes: state = Q::kNo; break;
    }
  }
}

void TelnetLine::Pull() {
  if (input_.size() >= kHeldInput) return;
  std::string raw = below().Receive(kHeldInput);
  if (raw.empty()) return;
  std::vector<TelnetNegotiation> negotiations;
  input_ += decoder_.Feed(raw, &negotiations);
  for (const TelnetNegotiation& n : negotiations) Answer(n);
}

std::string TelnetLine::Receive(size_t max) {
  if (input_.size() < max) Pull();
  std::string out = input_.substr(0, max);
  input_.erase(0, out.size());
  return out;
}

size_t TelnetLine::Waiting() {
  Pull();
  return input_.size();
}
