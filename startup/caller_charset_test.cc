// The caller's character set: the probe of "auto" against test terminals
// that keep a cursor and answer ESC[6n as a UTF-8 or a CP437 terminal
// would, or not at all; and the setting's words.

#include "startup/caller_charset.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "door/door_state.h"
#include "door/door_test_fixture.h"
#include "serial/charset_line.h"

namespace {

// A terminal with a cursor on one row: glyphs move it one column each,
// counted as a UTF-8 or as a CP437 terminal counts them.
class TestTerminal : public Line {
 public:
  enum class Kind { kUtf8, kCp437, kSilent, kFirstOnly };
  explicit TestTerminal(Kind kind) : kind_(kind) {}
  std::string typed;  // what the caller types during the probe, sent with the first answer
  std::string received;

  bool Send(std::string_view bytes) override {
    for (char c : bytes) Take(static_cast<unsigned char>(c));
    received += bytes;
    return true;
  }
  std::string Receive(size_t max) override {
    std::string out = input_.substr(0, max);
    input_.erase(0, out.size());
    return out;
  }
  size_t Waiting() override { return input_.size(); }
  bool Carrier() override { return true; }
  LineSettings Settings() override { return {}; }
  int WaitFd() const override { return -1; }

 private:
  void Take(unsigned char c) {
    if (!sequence_.empty()) {
      sequence_.push_back(static_cast<char>(c));
      if (sequence_.size() == 2 || c < 0x40) return;  // ESC [ then parameters
      if (sequence_ == "\x1b[6n") Answer();
      sequence_.clear();
      return;
    }
    if (c == 0x1b) {
      sequence_ = "\x1b";
    } else if (c >= 0x20 && (kind_ != Kind::kUtf8 || (c & 0xC0) != 0x80)) {
      ++col_;
    }
  }
  void Answer() {
    ++asked_;
    if (kind_ == Kind::kSilent || (kind_ == Kind::kFirstOnly && asked_ > 1)) return;
    input_ += "\x1b[7;" + std::to_string(col_) + "R";
    if (asked_ == 1) input_ += typed;
  }

  Kind kind_;
  int col_ = 10;
  int asked_ = 0;
  std::string sequence_;
  std::string input_;
};

class TerminalSystem : public SerialSystem {
 public:
  explicit TerminalSystem(TestTerminal::Kind kind) {
    auto terminal = std::make_unique<TestTerminal>(kind);
    terminal_ = terminal.get();
    line_ = std::make_unique<CharsetLine>(std::move(terminal), CallerCharset::kCp437);
  }
  TestTerminal& terminal() { return *terminal_; }
  Line* FossilLine() override { return line_.get(); }
  std::unique_ptr<Line> OpenDevice(int, const ComOpenString&, LineTrouble*) override { return nullptr; }
  std::optional<UartState> QueryDevice(int) override { return std::nullopt; }

 private:
  TestTerminal* terminal_;
  std::unique_ptr<CharsetLine> line_;
};

class CallerCharsetTest : public DoorScreenTest {
 protected:
  // A caller on a test terminal of `kind` through the FOSSIL driver. The
  // terminal lives as long as the test; TearDown moves the door off it.
  TerminalSystem& Use(TestTerminal::Kind kind) {
    systems_.push_back(std::make_unique<TerminalSystem>(kind));
    TerminalSystem& system = *systems_.back();
    door = Door(clock, system, &console);
    door.mutable_identity().ErrorFile = "WELCOMER.ERR";
    door.mutable_port().LocalMode = false;
    door.mutable_port().Fossil = true;
    door.mutable_port().Comport = 1;
    door.mutable_port().FossPort = 0;
    EXPECT_TRUE(door.serial.FossilInit(0));
    return system;
  }
  void TearDown() override {
    FreshDoor();  // off the test's terminals
    DoorScreenTest::TearDown();
  }

 private:
  std::vector<std::unique_ptr<TerminalSystem>> systems_;
};

TEST_F(CallerCharsetTest, ProbeTellsTheTerminalsApart) {
  using Kind = TestTerminal::Kind;
  const struct {
    const char* name;
    Kind kind;
    CallerCharset want;
    int64_t slept_ms;
  } cases[] = {
      {"UTF-8 terminal", Kind::kUtf8, CallerCharset::kUtf8, 0},
      {"CP437 terminal", Kind::kCp437, CallerCharset::kCp437, 0},
      {"no answer", Kind::kSilent, CallerCharset::kCp437, 1000},
      {"one answer only", Kind::kFirstOnly, CallerCharset::kCp437, 1000},
  };
  for (const auto& c : cases) {
    FreshDoor();
    const int64_t slept_before = clock.slept_ms();
    TerminalSystem& system = Use(c.kind);
    system.terminal().typed = "x";
    EXPECT_EQ(ProbeCallerCharset(door), c.want) << c.name;
    EXPECT_EQ(clock.slept_ms() - slept_before, c.slept_ms) << c.name;
    const std::string asked = "\x1b[6n\xc3\xa4\x1b[6n";
    const std::string& got = system.terminal().received;
    EXPECT_EQ(got.substr(0, asked.size()), asked) << c.name;
    // What the probe wrote is erased from where the first answer put the cursor.
    EXPECT_EQ(got.substr(asked.size()), c.kind == Kind::kSilent ? "" : "\x1b[7;10H\x1b[K") << c.name;
    // The key typed meanwhile stays a key; no answer byte is one.
    EXPECT_EQ(door.input.CallerPending, c.kind == Kind::kSilent ? "" : "x") << c.name;
    door.serial.SerialShutdown();
  }
}

TEST_F(CallerCharsetTest, TheSettingSwitchesTheLine) {
  for (const char* value : {"UTF-8", "utf8", "auto"}) {
    FreshDoor();
    TerminalSystem& system = Use(TestTerminal::Kind::kUtf8);
    ApplyCallerCharset(door, value);
    system.terminal().received.clear();
    door.serial.FossilSend(0, 0xDB);
    EXPECT_EQ(system.terminal().received, "\u2588") << value;
    door.serial.SerialShutdown();
  }
  for (const char* value : {"", "cp437", "CP437"}) {
    FreshDoor();
    TerminalSystem& system = Use(TestTerminal::Kind::kUtf8);
    ApplyCallerCharset(door, value);
    EXPECT_EQ(system.terminal().received, "") << value;  // nothing asked
    door.serial.FossilSend(0, 0xDB);
    EXPECT_EQ(system.terminal().received, "\xdb") << value;
    door.serial.SerialShutdown();
  }
}

TEST_F(CallerCharsetTest, AnUnknownSettingEndsTheRunWithAReport) {
  Use(TestTerminal::Kind::kUtf8);
  EXPECT_EQ(ExitStatusOf([&] { ApplyCallerCharset(door, "koi8-r"); }), 64);
  EXPECT_NE(ReadFile("WELCOMER.ERR").find("'koi8-r' is not cp437, utf-8 or auto"),
            std::string::npos);
}

TEST_F(CallerCharsetTest, TheReportQuotesOnlyTheStartOfALongSetting) {
  Use(TestTerminal::Kind::kUtf8);
  const std::string value = std::string(40, 'x') + "root:$6$secret";
  EXPECT_EQ(ExitStatusOf([&] { ApplyCallerCharset(door, value); }), 64);
  const std::string log = ReadFile("WELCOMER.ERR");
  EXPECT_NE(log.find("'" + std::string(40, 'x') + "...' is not cp437"), std::string::npos) << log;
  EXPECT_EQ(log.find("secret"), std::string::npos) << log;
}

}  // namespace
