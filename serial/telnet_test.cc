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
}

const std::string kSb = "\xff\xfa\x18";  // IAC SB TERMINAL-TYPE
const std::string kSe = "\xff\xf0";      // IAC SE

std::string Repeat(const std::string& part, size_t times) {
  std::string out;
  out.reserve(part.size() * times);
  for (size_t i = 0; i < times; ++i) out += part;
  return out;
}

// Each row: what the client sends and the data bytes the door takes from
// it, the same whether it comes in one read or a byte at a time.
struct Case {
  const char* name;
  std::string stream;
  std::string data;
  std::vector<TelnetNegotiation> negotiations;
};

TEST(TelnetTest, DecoderEdgeCases) {
  const Case cases[] = {
      {"a 1 MiB subnegotiation gives no key, the key after its end does",
       kSb + std::string(1 << 20, 'A') + kSe + "c", "c", {}},
      {"a subnegotiation of doubled IACs is payload to its end",
       kSb + Repeat("\xff\xff", 40000) + kSe + "c", "c", {}},
      {"an unended subnegotiation keeps every later byte out of the data",
       kSb + "xyz" + "abc\r\n\xff\xfd\x01" + kSe + "d", "d", {}},
      {"IAC IAC SE inside is a payload FFh and an SE byte, not the end",
       kSb + "\xff\xff\xf0" "q" + kSe + "d", "d", {}},
      {"a command inside a subnegotiation is payload",
       kSb + "\xff\xf1" "q\xff\xfb\x01" + kSe + "d", "d", {}},
      {"an empty subnegotiation", kSb + kSe + "d", "d", {}},
      {"two-byte commands are dropped", "a\xff\xf1" "b\xff\xf9" "c\xff\xf6" "d", "abcd", {}},
      {"negotiations are reported, not data",
       "\xff\xfd\x01" "a\xff\xfe\x18" "b\xff\xfb\xff" "c\xff\xfc\x00"s,
       "abc",
       {{telnet::kDo, 1}, {telnet::kDont, 0x18}, {telnet::kWill, 0xff}, {telnet::kWont, 0}}},
      {"CR NUL is Enter; CR LF, a lone NUL and CR FFh stay",
       "\r\0" "a\r\n" "\0" "b\r\xff\xff" "c\r\r\0"s, "\ra\r\n\0b\r\xff" "c\r\r"s, {}},
  };
  for (const Case& c : cases) {
    TelnetDecoder whole;
    std::vector<TelnetNegotiation> got;
    EXPECT_EQ(whole.Feed(c.stream, &got), c.data) << c.name;
    EXPECT_EQ(got, c.negotiations) << c.name;
    TelnetDecoder bytewise;
    std::string out;
    got.clear();
    for (char ch : c.stream) out += bytewise.Feed(std::string_view(&ch, 1), &got);
    EXPECT_EQ(out, c.data) << c.name << ", a byte at a time";
    EXPECT_EQ(got, c.negotiations) << c.name << ", a byte at a time";
  }
}

TEST(TelnetTest, EscapeDoublesFF) {
  EXPECT_EQ(TelnetEscape("a\xff" "b\xff\xff"), "a\xff\xff" "b\xff\xff\xff\xff");
  EXPECT_EQ(TelnetEscape(""), "");
}

}  // namespace
