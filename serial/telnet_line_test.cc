#include "serial/telnet_line.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "serial/fd_line.h"
#include "tests/fakes/fake_serial.h"

namespace {

using namespace std::string_literals;

const std::string kAsk = "\xff\xfb\x01\xff\xfb\x03";  // WILL ECHO, WILL SUPPRESS-GO-AHEAD

struct Telnet {
  FakeLine* below;
  std::unique_ptr<TelnetLine> line;
  Telnet() {
    auto fake = std::make_unique<FakeLine>();
    below = fake.get();
    line = std::make_unique<TelnetLine>(std::move(fake));
  }
  // What the door says back once the client sent `bytes`.
  std::string AnswerTo(const std::string& bytes) {
    below->clear_sent();
    below->Deliver(bytes);
    line->Waiting();
    return below->sent();
  }
};

TEST(TelnetLineTest, AsksOnceForCharacterAtATimeAndEscapesFF) {
  Telnet t;
  EXPECT_EQ(t.below->sent(), kAsk);
  t.below->clear_sent();
  EXPECT_TRUE(t.line->Send("a\xff" "b"));
  EXPECT_EQ(t.below->sent(), "a\xff\xff" "b");
}

TEST(TelnetLineTest, CommandsAndEscapedFFAmongKeysLeaveTheKeys) {
  Telnet t;
  t.below->Deliver("1\xff\xfd\x01" "2\xff\xff" "3\xff\xfa\x1f\x00\x50\x00\x18\xff\xf0" "4\r\0"s
                   "5\xff");
  EXPECT_EQ(t.line->Waiting(), 7u);
  EXPECT_EQ(t.line->Receive(3), "1\x32\xff");
  t.below->Deliver("\xf1" "6");  // NOP, completing the command split across reads
  EXPECT_EQ(t.line->Receive(100), "34\r56");
}

// Each row: what the client sends in turn, and what the door answers to
// each (RFC 1143: agree to what it offered, refuse the rest, silence for a
// reply to its own request and for a repeat).
struct Case {
  const char* name;
  std::vector<std::string> client;
  std::vector<std::string> door;
};

TEST(TelnetLineTest, AnswersEachNegotiationAtMostOnce) {
  const Case cases[] = {
      {"DO for the door's own requests: taken silently",
       {"\xff\xfd\x01", "\xff\xfd\x03", "\xff\xfd\x01"}, {"", "", ""}},
      {"refused echo, then asked again",
       {"\xff\xfe\x01", "\xff\xfd\x01", "\xff\xfe\x01", "\xff\xfe\x01"},
       {"", "\xff\xfb\x01", "\xff\xfc\x01", ""}},
      {"options the door does not do",
       {"\xff\xfd\x18", "\xff\xfd\x1f", "\xff\xfd\x18"},
       {"\xff\xfc\x18", "\xff\xfc\x1f", "\xff\xfc\x18"}},
      {"the client's offers: SGA and BINARY taken, echo and the rest refused",
       {"\xff\xfb\x03", "\xff\xfb\x03", "\xff\xfb\x00"s, "\xff\xfb\x01", "\xff\xfb\x1f",
        "\xff\xfc\x03", "\xff\xfc\x03", "\xff\xfc\x1f"},
       {"\xff\xfd\x03", "", "\xff\xfd\x00"s, "\xff\xfe\x01", "\xff\xfe\x1f", "\xff\xfe\x03", "",
        ""}},
      {"binary output on request", {"\xff\xfd\x00"s, "\xff\xfe\x00"s}, {"\xff\xfb\x00"s, "\xff\xfc\x00"s}},
  };
  for (const Case& c : cases) {
    Telnet t;
    for (size_t i = 0; i < c.client.size(); ++i) {
      EXPECT_EQ(t.AnswerTo(c.client[i]), c.door[i]) << c.name << ", message " << i;
    }
  }
}

// Two telnet ends that each ask for what the other refuses settle at once.
TEST(TelnetLineTest, TwoEndsTalkingToEachOtherNeverLoop) {
  Telnet a;
  Telnet b;
  std::string a_to_b = a.below->sent();
  std::string b_to_a = b.below->sent();
  int rounds = 0;
  size_t traffic = 0;
  while ((!a_to_b.empty() || !b_to_a.empty()) && rounds < 100) {
    traffic += a_to_b.size() + b_to_a.size();
    std::string next_b_to_a = b.AnswerTo(a_to_b);
    std::string next_a_to_b = a.AnswerTo(b_to_a);
    a_to_b = next_a_to_b;
    b_to_a = next_b_to_a;
    ++rounds;
  }
  EXPECT_LE(rounds, 3);
  EXPECT_LE(traffic, 4 * kAsk.size());
  EXPECT_EQ(a.line->Waiting(), 0u);
  EXPECT_EQ(b.line->Waiting(), 0u);
}

// A client that never reads and keeps offering options: the answers wait
// under the output's bound, then the door stops reading him, so the rest
// of his flood waits in his own connection.
TEST(TelnetLineTest, AFloodOfOffersFromAClientWhoNeverReadsStaysUnderTheOutputBound) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, sv), 0);
  const int small = 4096;
  setsockopt(sv[1], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  TelnetLine line(std::make_unique<FdLine>(sv[1], sv[1], false));
  std::string offers;
  for (int option = 5; option < 250; ++option) {
    offers += "\xff\xfd" + std::string(1, static_cast<char>(option));  // DO: refused
    offers += "\xff\xfb" + std::string(1, static_cast<char>(option));  // WILL: refused
  }
  const size_t bound = FdLine::kSocketBlock + FdLine::kInputCapacity;
  size_t most_queued = 0;
  int blocked_turns = 0;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (blocked_turns < 50 && std::chrono::steady_clock::now() < until) {
    ssize_t n = send(sv[0], offers.data(), offers.size(), MSG_DONTWAIT);
    blocked_turns = n < 0 && errno == EAGAIN && line.Backlogged() ? blocked_turns + 1 : 0;
    EXPECT_EQ(line.Waiting(), 0u);
    most_queued = std::max(most_queued, line.Queued());
    if (most_queued > bound) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(line.ReadPauseMs()));
  }
  EXPECT_EQ(blocked_turns, 50) << "the flood never waited in the client's connection";
  EXPECT_LE(most_queued, bound);
  close(sv[0]);
  close(sv[1]);
}

}  // namespace
