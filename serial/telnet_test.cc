#include "serial/telnet.h"

#include <gtest/gtest.h>

namespace {

using namespace std::string_literals;

// Commands of every shape between data bytes, with an escaped FFh and the
// CR NUL a client sends for Enter.
const std::string kStream =
    "A\xff\xfd\x01"s                   // DO ECHO
    "B\xff\xfa\x18\x01\xff\xff\xff\xf0"  // SB TERMINAL-TYPE SEND (an escaped FFh inside) SE
    "C\xff\xf1"                        // NOP
    "D\xff\xff"                        // data FFh
    "E\r\x00"
    "F\r\n"
    "G\xff\xfb\x03"s;                  // WILL SGA
const std::string kData = "ABCD\xff" "E\rF\r\nG";

TEST(TelnetTest, CommandsLeaveTheDataWhereverTheStreamIsSplit) {
  for (size_t cut = 0; cut <= kStream.size(); ++cut) {
    TelnetDecoder decoder;
    std::string out = decoder.Feed(std::string_view(kStream).substr(0, cut));
    out += decoder.Feed(std::string_view(kStream).substr(cut));
    EXPECT_EQ(out, kData) << "split at " << cut;
  }
  TelnetDecoder bytewise;
  std::string out;
  for (char c : kStream) out += bytewise.Feed(std::string_view(&c, 1));
  EXPECT_EQ(out, kData);
}

TEST(TelnetTest, UnendedSubnegotiationGivesUpAndDataFlowsAgain) {
  TelnetDecoder decoder;
  EXPECT_EQ(decoder.Feed("\xff\xfa\x18" + std::string(2000, 'x')).size(), 2000u - 1024u);
  EXPECT_EQ(decoder.Feed("ok"), "ok");
}

TEST(TelnetTest, EscapeDoublesFF) {
  EXPECT_EQ(TelnetEscape("a\xff" "b\xff\xff"), "a\xff\xff" "b\xff\xff\xff\xff");
  EXPECT_EQ(TelnetEscape(""), "");
}

}  // namespace
