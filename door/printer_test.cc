#include "door/ansi_text.h"
#include "door/printer.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "door/door_state.h"
#include "door/input.h"
#include "door/input_test_support.h"
#include "door/output.h"
#include "door/watch.h"
#include "platform/file_reader.h"
#include "platform/screen.h"

namespace {

const std::string kPrompt = "More: (Y)es, (N)o, or (C)ontinuous: ";
const std::string kErase = "\r" + std::string(37, ' ') + "\r";

class PrintFileTest : public DoorInputTest {
 protected:
  std::string Write(const std::string& bytes) {
    WriteFile("screen.ans", bytes);
    return (dir_ / "screen.ans").string();
  }
  // "line1\r\n" ... "lineN\r\n".
  static std::string Lines(int from, int to) {
    std::string text;
    for (int i = from; i <= to; ++i) text += "line" + std::to_string(i) + "\r\n";
    return text;
  }
  static int Count(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t p = text.find(part); p != std::string::npos; p = text.find(part, p + 1)) ++n;
    return n;
  }
};

struct LineRuleCase {
  const char* name;
  std::string file;
  std::string sent;
  friend void PrintTo(const LineRuleCase& c, std::ostream* os) { *os << c.name; }
};

class PrintFileLineRules : public PrintFileTest,
                           public ::testing::WithParamInterface<LineRuleCase> {};

TEST_P(PrintFileLineRules, SendsEachLine) {
  PrintFile(door, PageMode::kNonStop, Write(GetParam().file));
  EXPECT_EQ(caller_->sent(), GetParam().sent);
}

const std::string kLong(20000, 'z');
// A CR that ends one read block with its LF at the start of the next.
const std::string kBlockEdge(8191, 'e');

INSTANTIATE_TEST_SUITE_P(
    Files, PrintFileLineRules,
    ::testing::Values(LineRuleCase{"EndsWithCrLf", "a\r\nb\r\n", "a\r\nb"},
                      LineRuleCase{"LastLineWithoutLineEnd", "a\r\nb", "a\r\nb"},
                      LineRuleCase{"LoneLfStaysInTheLine", "a\nb\r\n", "a\nb"},
                      LineRuleCase{"CrAloneEndsALine", "a\rb\r\rc", "a\r\nb\r\n\r\nc"},
                      LineRuleCase{"CtrlZEndsTheFile", "a\r\nb\x1a" "c\r\nd\r\n", "a\r\nb"},
                      LineRuleCase{"CtrlZAfterALineEnd", "a\r\n\x1a", "a"},
                      LineRuleCase{"EmptyFile", "", ""},
                      LineRuleCase{"LongLine", kLong + "\r\nx", kLong + "\r\nx"},
                      LineRuleCase{"CrLfAcrossReadBlocks", kBlockEdge + "\r\nx\r\n",
                                   kBlockEdge + "\r\nx"}),
    [&](const ::testing::TestParamInfo<LineRuleCase>& p) { return p.param.name; });

struct PagingCase {
  const char* name;
  std::string answers;  // what the caller types at the prompts
  int prompts;
  int last_line;  // the last file line sent
  friend void PrintTo(const PagingCase& c, std::ostream* os) { *os << c.name; }
};

class PrintFilePaging : public PrintFileTest, public ::testing::WithParamInterface<PagingCase> {};

// Fifty lines from row 1: a prompt after line 22, and after a "Y" again
// after 23 more lines.
TEST_P(PrintFilePaging, PromptsAndAnswers) {
  const PagingCase& c = GetParam();
  caller_->Deliver(c.answers);
  PrintFile(door, PageMode::kClearThenPaged, Write(Lines(1, 50)));
  const std::string& sent = caller_->sent();
  EXPECT_EQ(Count(sent, kPrompt), c.prompts);
  EXPECT_EQ(sent.find(kPrompt), sent.find("line22\r\n") + 8);
  EXPECT_NE(sent.find("line" + std::to_string(c.last_line)), std::string::npos);
  EXPECT_EQ(sent.find("line" + std::to_string(c.last_line + 1)), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, PrintFilePaging,
    ::testing::Values(PagingCase{"EnterContinues", "\r\r", 2, 50},
                      PagingCase{"YContinues", "y\rY\r", 2, 50},
                      PagingCase{"CIsNonStop", "c\r", 1, 50},
                      PagingCase{"NStops", "n\r", 1, 22},
                      PagingCase{"OtherLettersIgnored", "xqn\r", 1, 22},
                      PagingCase{"BackspaceTakesTheLetterBack", "n\bC\r", 1, 50}),
    [&](const ::testing::TestParamInfo<PagingCase>& p) { return p.param.name; });

TEST_F(PrintFileTest, MorePromptShowsAnswersAndErasesItself) {
  caller_->Deliver("\r");
  EXPECT_EQ(MorePrompt(door), MoreAnswer::kYes);
  EXPECT_EQ(caller_->sent(), kPrompt + "Y\b" + "Y" + kErase);
  caller_->clear_sent();
  caller_->Deliver("n\r");
  EXPECT_EQ(MorePrompt(door), MoreAnswer::kNo);
  EXPECT_EQ(caller_->sent(), kPrompt + "Y\b" + "n\r" + kErase);
  caller_->Deliver("\x1b");
  EXPECT_EQ(MorePrompt(door), MoreAnswer::kContinuous);
}

TEST_F(PrintFileTest, PromptStillShownWhenTheLastLineIsTheCountedOne) {
  caller_->Deliver("n\r");
  PrintFile(door, PageMode::kClearThenPaged, Write(Lines(1, 22)));
  EXPECT_EQ(Count(caller_->sent(), kPrompt), 1);
}

TEST_F(PrintFileTest, NoPromptWhenPrintingStartsOnRow24) {
  door.screen.Locate(24, 1);
  PrintFile(door, PageMode::kPaged, Write(Lines(1, 60)));
  EXPECT_EQ(Count(caller_->sent(), kPrompt), 0);
  EXPECT_NE(caller_->sent().find("line60"), std::string::npos);
}

TEST_F(PrintFileTest, CounterStartsAtTheCursorRow) {
  door.screen.Locate(10, 1);
  caller_->Deliver("n\r");
  PrintFile(door, PageMode::kPaged, Write(Lines(1, 30)));
  const std::string& sent = caller_->sent();
  EXPECT_EQ(sent.find(kPrompt), sent.find("line13\r\n") + 8);
}

TEST_F(PrintFileTest, AnsiLineSwitchesPagingOff) {
  door.mutable_caller().Ansi = true;
  caller_->Deliver("\r");
  PrintFile(door, PageMode::kClearThenPaged, Write(Lines(1, 25) + "\x1b[1;33mcolour\r\n" + Lines(26, 80)));
  const std::string& sent = caller_->sent();
  EXPECT_EQ(Count(sent, kPrompt), 1);  // the one before the ANSI line
  EXPECT_NE(sent.find("line80"), std::string::npos);
}

TEST_F(PrintFileTest, AnsiLinesReachAPlainCallerWithoutColour) {
  PrintFile(door, PageMode::kNonStop, Write("\x1b[1;31mRed\x1b[0m\r\n\x1b[2J\x1b[1;1HTop"));
  EXPECT_EQ(caller_->sent(), "Red\r\n\x1b[2J\x1b[1;1HTop");
}

TEST_F(PrintFileTest, ModeTwoClearsLocallyOnlyAndNeverPauses) {
  door.screen.Put(5, 5, Cell{'X', 7});
  PrintFile(door, PageMode::kClearThenNonStop, Write("hi"));
  EXPECT_EQ(door.screen.At(5, 5).ch, ' ');
  EXPECT_EQ(door.screen.At(1, 1).ch, 'h');
  EXPECT_EQ(caller_->sent(), "hi");  // no form feed for the clear
  PrintFile(door, PageMode::kClearThenNonStop, Write(Lines(1, 40)));
  EXPECT_EQ(Count(caller_->sent(), kPrompt), 0);
}

TEST_F(PrintFileTest, ModeMinusTwoNeitherClearsNorPauses) {
  door.screen.Locate(1, 1);
  door.screen.Put(20, 70, Cell{'X', 7});
  PrintFile(door, PageMode::kNonStop, Write("short\r\n"));
  EXPECT_EQ(door.screen.At(20, 70).ch, 'X');
}

// What a whole-line printer sends in non-stop mode: each line as it stands
// (without ANSI its sequences stripped), lines joined by CR LF.
std::string SentWhole(const std::vector<std::string>& lines, bool ansi) {
  std::string sent;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) sent += "\r\n";
    sent += ansi ? lines[i] : StripAnsi(lines[i]);
  }
  return sent;
}

// Lines longer than a read block reach the caller in pieces, byte for byte
// as if each had been read whole: line ends, escape sequences and a Ctrl-Z
// right at a piece's edge included.
TEST_F(PrintFileTest, LongLinesArriveInPiecesExactlyAsWholeLines) {
  const size_t piece = file_reader::kBlockSize;
  const std::string a(piece, 'a');
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    std::string tail;  // after the last line, instead of nothing
  } cases[] = {
      {"exactly one piece", {a, "x"}, ""},
      {"one byte more", {a + "b", "x"}, ""},
      {"three pieces and a bit", {std::string(3 * piece + 17, 'q'), "x"}, ""},
      {"sequence split at the edge", {std::string(piece - 2, 'c') + "\x1b[1;31mred\x1b[0m", "x"}, ""},
      {"ESC ends a piece", {std::string(piece - 1, 'd') + "\x1b[2Jafter"}, ""},
      {"sequence after two pieces", {std::string(2 * piece + 5, 'e') + "\x1b[33mlate\x1b[1;1Hhome"}, ""},
      {"unended sequence", {std::string(piece - 3, 'f') + "\x1b[12;" + std::string(piece, '4'), "next"}, ""},
      {"CtrlZ after a full piece", {a}, "\x1a" "gone\r\n"},
      {"LF after a full piece", {a + "\nz"}, ""},
  };
  for (bool ansi : {true, false}) {
    for (const Case& c : cases) {
      caller_->clear_sent();
      door.mutable_caller().Ansi = ansi;
      std::string file;
      for (size_t i = 0; i < c.lines.size(); ++i) file += c.lines[i] + (i + 1 < c.lines.size() ? "\r\n" : "");
      PrintFile(door, PageMode::kNonStop, Write(file + c.tail));
      EXPECT_TRUE(caller_->sent() == SentWhole(c.lines, ansi)) << c.name << (ansi ? " ansi" : " plain");
    }
  }
}

TEST_F(PrintFileTest, ALongLineCountsAsOneLineForTheMorePrompt) {
  caller_->Deliver("n\r");
  const std::string long_line(5 * file_reader::kBlockSize, 'L');
  PrintFile(door, PageMode::kClearThenPaged, Write(Lines(1, 21) + long_line + "\r\n" + Lines(23, 30)));
  const std::string& sent = caller_->sent();
  EXPECT_EQ(Count(sent, kPrompt), 1);
  EXPECT_EQ(sent.find(kPrompt), sent.find(long_line + "\r\n") + long_line.size() + 2);
  EXPECT_EQ(sent.find("line23"), std::string::npos);
}

TEST_F(PrintFileTest, AFifoOrDeviceIsAFailedOpenAtOnce) {
  ASSERT_EQ(mkfifo((dir_ / "fifo.ans").c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/zero", dir_ / "zero.ans");
  for (const char* name : {"fifo.ans", "zero.ans"}) {
    std::filesystem::remove(dir_ / "WELCOMER.ERR");
    EXPECT_EQ(ExitStatusOf([&] { PrintFile(door, PageMode::kNonStop, (dir_ / name).string()); }), 1) << name;
    EXPECT_NE(ReadFile("WELCOMER.ERR").find("PrintFile SUB.  Error#: 22\r\n      * File sharing timeout error."),
              std::string::npos)
        << ReadFile("WELCOMER.ERR");
  }
  EXPECT_EQ(caller_->sent(), "");
}

TEST_F(PrintFileTest, MissingFileEndsTheDoorWithCode8) {
  std::string name = (dir_ / "nothere.ans").string();
  EXPECT_EQ(ExitStatusOf([&] { PrintFile(door, PageMode::kNonStop, name); }), 8);
  EXPECT_EQ(caller_->sent(), "");
  std::string log = ReadFile("WELCOMER.ERR");
  EXPECT_NE(log.find("PrintFile SUB.\r\n      * " + name + " was not found."), std::string::npos);
}

TEST_F(PrintFileTest, DirectoryFailsEveryOpenAndEndsWithCode1) {
  std::filesystem::create_directory(dir_ / "adir");
  EXPECT_EQ(ExitStatusOf([&] { PrintFile(door, PageMode::kNonStop, (dir_ / "adir").string()); }), 1);
}

// A caller on a slow line (100 bytes a second) watching a screen of about
// 100 seconds with an inactivity limit of 60: the keys he types while it
// streams renew the limit when they arrive, and are then read in order.
struct StreamingKeysCase {
  const char* name;
  bool fossil;                                    // else a COM device
  std::vector<std::pair<int64_t, char>> keys;     // ms after the start, key
  int64_t ends_ms;                                // -1: the screen is shown whole
  friend void PrintTo(const StreamingKeysCase& c, std::ostream* os) { *os << c.name; }
};

class PrintFileStreamingKeys : public PrintFileTest,
                               public ::testing::WithParamInterface<StreamingKeysCase> {};

TEST_P(PrintFileStreamingKeys, RenewTheInactivityLimit) {
  const StreamingKeysCase& c = GetParam();
  FakeLine* caller = c.fossil ? caller_ : &ConnectComCaller(2);
  // As the start-up does: the driver answered, so the door drives its line.
  if (c.fossil) {
    ASSERT_TRUE(door.serial.FossilInit(door.port().FossPort));
  }
  door.times.KbTimeout = 60;
  caller->TakeOutputSlowly(clock, 100, 64);
  for (const auto& [at, key] : c.keys) {
    const char typed = key;
    keyboard_.RunAt(start_ms_ + at, [caller, typed] { caller->Deliver(std::string(1, typed)); });
  }
  std::string screen;
  for (int i = 0; i < 100; ++i) screen += std::string(98, 'x') + "\r\n";

  const int status = ExitStatusOf([&] { PrintFile(door, PageMode::kNonStop, Write(screen)); });
  const int64_t ended = clock.MonotonicMs() - start_ms_;
  if (c.ends_ms < 0) {
    EXPECT_EQ(status, -1);
    EXPECT_GT(ended, 95000);
    std::string typed;
    for (std::string key = GetKey(door); !key.empty(); key = GetKey(door)) typed += key;
    std::string expected;
    for (auto [at, key] : c.keys) expected += key;
    EXPECT_EQ(typed, expected);
  } else {
    EXPECT_EQ(status, 3);  // out of time
    // When it ran out, by the report's clock time (the exit then gives the
    // caller a few seconds to take what is queued); the test starts at noon.
    const std::string log = ReadFile("WELCOMER.ERR");
    auto at = [](int64_t ms) {
      char text[16];
      std::snprintf(text, sizeof text, "12:%02d:%02d/", static_cast<int>(ms / 60000), static_cast<int>(ms / 1000 % 60));
      return std::string(text);
    };
    EXPECT_TRUE(log.find(at(c.ends_ms)) != std::string::npos || log.find(at(c.ends_ms + 1000)) != std::string::npos)
        << log;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Keys, PrintFileStreamingKeys,
    ::testing::Values(
        StreamingKeysCase{"NoKeyEndsAtTheLimit", true, {}, 60000},
        StreamingKeysCase{"AnEarlyKeyMovesTheLimit", true, {{2000, 'q'}}, 62000},
        StreamingKeysCase{"KeysEveryHalfMinuteOutlastTheScreen", true,
                          {{2000, 'a'}, {30000, 'b'}, {58000, 'c'}, {86000, 'd'}}, -1},
        StreamingKeysCase{"OnAComDeviceAnEarlyKeyMovesTheLimit", false, {{2000, 'q'}}, 62000},
        StreamingKeysCase{"OnAComDeviceKeysOutlastTheScreen", false,
                          {{2000, 'a'}, {30000, 'b'}, {58000, 'c'}, {86000, 'd'}}, -1}),
    [&](const ::testing::TestParamInfo<StreamingKeysCase>& p) { return p.param.name; });

// While the caller has a whole block he has not taken, the door reads
// nothing of his: a key waits on the line, and counts once he makes room.
TEST_F(PrintFileTest, KeysAreTakenOnlyOnceTheCallerMadeRoom) {
  ASSERT_TRUE(door.serial.FossilInit(door.port().FossPort));
  door.times.KbTimeout = 60;
  caller_->TakeOutputSlowly(clock, 100, 64);
  caller_->Send(std::string(100, 'o'));  // a block and more queued
  caller_->Deliver("k");
  door.times.KbDeadline = ClockSeconds(clock) + 10;
  HoldCallerKeys(door);
  EXPECT_EQ(door.input.CallerPending, "");
  EXPECT_EQ(door.times.KbDeadline, ClockSeconds(clock) + 10);
  clock.Advance(400);  // 40 bytes taken: under a block
  HoldCallerKeys(door);
  EXPECT_EQ(door.input.CallerPending, "k");
  EXPECT_EQ(door.times.KbDeadline, ClockSeconds(clock) + 60);
}

TEST_F(PrintFileTest, LostCarrierDuringTheFileEndsTheDoor) {
  caller_->DropCarrier();
  EXPECT_EQ(ExitStatusOf([&] { PrintFile(door, PageMode::kNonStop, Write(Lines(1, 5))); }), 7);
}

}  // namespace
