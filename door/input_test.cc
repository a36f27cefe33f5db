/*
 * Checks the key poll, the wait for a key and the line editor against a fake caller, keyboard and
 * clock. A test queues the caller's bytes or schedules a sysop key, calls GetKey, WaitKey or
 * InputLine, and compares the result, the bytes sent back and the time slept. Type-ahead, the poll
 * counter and the key source live in the door, so successive calls within one test depend on each
 * other and their order matters. The end of a door is an exception that ExitStatusOf turns into a
 * status, with -1 for a normal return.
 */
#include "door/input.h"

#include <gtest/gtest.h>

#include <string>

#include "door/door_state.h"
#include "door/input_test_support.h"
#include "platform/clock.h"

namespace {

using GetKeyTest = DoorInputTest;

TEST_F(GetKeyTest, NothingTypedReturnsEmptyAtOnce) {
  EXPECT_EQ(GetKey(door), "");
  EXPECT_EQ(door.input.KeySource, KeyOrigin::kNone);
  // GetKey itself does not wait; the sleeping between empty polls belongs to WaitKey and the
  // editor.
  EXPECT_EQ(clock.slept_ms(), 0);
}

TEST_F(GetKeyTest, FossilGivesOneByteAndRenewsTheDeadline) {
  door.times.KbTimeout = 300;
  caller_->Deliver("ab");
  // Moving the clock before the poll shows that the deadline is counted from the moment the key is
  // taken.
  clock.AdvanceSeconds(10);
  EXPECT_EQ(GetKey(door), "a");
  EXPECT_EQ(door.input.KeySource, KeyOrigin::kCaller);
  EXPECT_EQ(door.times.KbDeadline, ClockSeconds(*door.clock) + 300);
  EXPECT_EQ(GetKey(door), "b");
}

// A 255 is no key, but the caller sent it: it renews his deadline, and the
// key wait goes on to the bytes behind it without sleeping.
TEST_F(GetKeyTest, A255IsNoKeyButRenewsTheDeadlineAndTheWaitGoesOn) {
  door.times.KbTimeout = 60;
  caller_->Deliver("\xff");
  clock.AdvanceSeconds(10);
  EXPECT_EQ(GetKey(door), "");
  EXPECT_EQ(door.input.KeySource, KeyOrigin::kNone);
  EXPECT_EQ(door.times.KbDeadline, ClockSeconds(*door.clock) + 60);

  // Each 255 makes GetKey return empty, so WaitKey goes through its wait 90 times before it sees
  // the M; a wait that slept while bytes are queued would show up in slept_ms.
  caller_->Deliver(std::string(90, '\xff') + "M");
  EXPECT_EQ(WaitKey(door), "M");
  EXPECT_EQ(clock.slept_ms(), 0);
}

// Bytes that arrive together are keys one at a time on the COM device as
// on the FOSSIL line, and so are the caller's bytes a terminal query left.
TEST_F(GetKeyTest, BytesArrivingTogetherAreOneKeyAtATime) {
  struct Case {
    const char* what;
    bool pending;  // left by a query instead of waiting on the device
    std::string bytes;
  } cases[] = {{"com_device", false, "zA"},
               {"com_device_cr_lf", false, "\r\nA"},
               {"com_device_arrow_key", false, "\x1b[AA"},
               {"left_by_a_query", true, "zA"}};
  // Turns the door from the FOSSIL line to the COM device, so GetKey now reads through ComRead.
  FakeLine& com = ConnectComCaller(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.pending) {
      door.input.CallerPending = c.bytes;
    } else {
      com.Deliver(c.bytes);
    }
    for (char byte : c.bytes) {
      EXPECT_EQ(GetKey(door), std::string(1, byte));
      EXPECT_EQ(door.input.KeySource, KeyOrigin::kCaller);
    }
    // One more poll proves the case left nothing behind that the next case would read as its own.
    EXPECT_EQ(GetKey(door), "");
  }
}

TEST_F(GetKeyTest, LocalKeyWinsAndTheCallersKeyWaitsForTheNextPoll) {
  SysopKeyAt(0, "s");
  caller_->Deliver("c");
  door.times.KbDeadline = 1;  // only the caller's key renews it
  EXPECT_EQ(GetKey(door), "s");
  EXPECT_EQ(door.input.KeySource, KeyOrigin::kLocal);
  // The local key returns before the caller's line is read, so his deadline keeps its marker
  // value.
  EXPECT_EQ(door.times.KbDeadline, 1);
  EXPECT_EQ(GetKey(door), "c");
  EXPECT_EQ(door.input.KeySource, KeyOrigin::kCaller);
}

TEST_F(GetKeyTest, FunctionKeysAreOrdinaryKeysToABarePoll) {
  // The explicit length 2 is needed because the key starts with a NUL, which would otherwise end
  // the string at once.
  SysopKeyAt(0, std::string("\0\x42", 2));
  EXPECT_EQ(GetKey(door), std::string("\0\x42", 2));
}

TEST_F(GetKeyTest, LocalModeNeverReadsTheCaller) {
  door.mutable_port().LocalMode = true;
  caller_->Deliver("c");
  EXPECT_EQ(GetKey(door), "");
  // The byte is still on the line: local mode returns before any read, rather than reading and
  // dropping it.
  EXPECT_EQ(caller_->Waiting(), 1u);
}

TEST_F(GetKeyTest, TimeIsCheckedOnEvery26thPoll) {
  door.times.EndTime = ClockSeconds(*door.clock) - 1;
  // The first 25 polls only raise PollCounter from 0 to 25, so the expired time goes unnoticed;
  // the 26th finds 25 and runs CheckTime, which ends the door.
  for (int i = 0; i < 25; ++i) ASSERT_EQ(ExitStatusOf([&] { GetKey(door); }), -1) << "poll " << i + 1;
  EXPECT_EQ(ExitStatusOf([&] { GetKey(door); }), 3);
}

// --- The line editor, with a caller without ANSI so that what is sent is
// exactly the echo.

struct LineCase {
  const char* name;
  int16_t max_length;
  int16_t field_mode;
  // The default answer, or for a negative max_length the text whose first character is the mask.
  const char* default_text;
  const char* allowed;
  std::string typed;
  std::string answer;
  // What InputLine leaves in its in/out default: the code of the last key it took.
  std::string last_key;
  std::string echo;  // everything sent after the prompt
  friend void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }
};

class InputLineCases : public DoorInputTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(InputLineCases, AnswerLastKeyAndEcho) {
  const LineCase& c = GetParam();
  caller_->Deliver(c.typed);
  // Goes in as the default and comes back as the last key, hence a copy of the case's text.
  std::string last = c.default_text;
  EXPECT_EQ(InputLine(door, 7, c.max_length, c.field_mode, last, 7, c.allowed, "Q? "), c.answer);
  EXPECT_EQ(last, c.last_key);
  EXPECT_EQ(caller_->sent(), "Q? " + c.echo);
}

// A default is shown and backed over, so "Y" starts as "Y\b"; Enter on the empty field prints it
// again. Otherwise Enter echoes its own CR and then the line end, which gives "\r\r\n" in mode 0
// and a lone "\r" in modes 9876 and -1. In AutoEndWhenFull the "c" fills the 3 characters and ends
// the answer, leaving "d" unread. The literal before "b\r" is split because "\xe9b" would be read
// as one longer hex escape.
INSTANTIATE_TEST_SUITE_P(
    Fields, InputLineCases,
    ::testing::Values(
        LineCase{"YesNoEnterTakesDefault", 1, 9876, "Y", "YNCync", "\r", "Y", "\r", "Y\bY"},
        LineCase{"YesNoIgnoresOthers", 1, 9876, "Y", "YNCync", "xn\r", "n", "\r", "Y\bn\r"},
        LineCase{"YesNoSecondLetterIgnored", 1, 9876, "Y", "YNCync", "ny\r", "n", "\r",
                 "Y\bn\r"},
        LineCase{"YesNoBackspace", 1, 9876, "Y", "YNCync", "n\bc\r", "c", "\r",
                 "Y\bn\b \bc\r"},
        LineCase{"AutoEndWhenFull", 3, 1, "", "", "abcd", "abc", "c", "abc\r\n"},
        LineCase{"EnterRequiredDropsExtra", 2, 0, "", "", "abc\r", "ab", "\r", "ab\r\r\n"},
        LineCase{"NegativeModeNoLineFeed", 5, -1, "", "", "ab\r", "ab", "\r", "ab\r"},
        LineCase{"ControlAndHighBytesIgnored", 9, 0, "", "", "a\x01\x7f\xe9" "b\r", "ab", "\r",
                 "ab\r\r\n"},
        LineCase{"BackspaceOnEmptyFieldDoesNothing", 9, 0, "", "", "\ba\r", "a", "\r",
                 "a\r\r\n"},
        LineCase{"MaskedShowsMask", -8, 0, "*", "", "pw\r", "pw", "\r", "**\r\r\n"},
        LineCase{"MaskedHasNoDefault", -8, 0, "*", "", "\r", "", "\r", "\r\r\n"},
        LineCase{"MaskedAutoEnd", -2, 1, "#", "", "pw", "pw", "w", "##\r\n"},
        LineCase{"MaskedKeepsSemicolons", -8, 0, "*", "", "a;b\r", "a;b", "\r", "***\r\r\n"},
        LineCase{"EscapeOnEmptyField", 9, 0, "", "", "\x1b", "", "\x1b", ""},
        LineCase{"EscapeKeepsWhatWasTyped", 9, 0, "", "", "ab\x1b", "ab", "\x1b", "ab"},
        LineCase{"DefaultInFieldModeZeroEndsTheLine", 5, 0, "abc", "", "\r", "abc", "\r",
                 "abc\b\b\babc\r\n"}),
    [&](const ::testing::TestParamInfo<LineCase>& p) { return p.param.name; });

using InputLineTest = DoorInputTest;

TEST_F(InputLineTest, StackedAnswersFeedTheNextCallsWithoutWaiting) {
  caller_->Deliver("yes;no;x\r");
  std::string last;
  EXPECT_EQ(InputLine(door, 7, 20, 0, last, 7, "", ""), "yes");
  // The typed line is "yes;no;x"; the part after the first ";" gets a closing ";" and each ";"
  // becomes a CR. The CR left in `last` is then the next call's default, but does not matter
  // because no stacked answer is empty.
  EXPECT_EQ(door.input.TypeAhead, "no\rx\r");
  EXPECT_EQ(InputLine(door, 7, 20, 0, last, 7, "", ""), "no");
  EXPECT_EQ(last, "\r");
  EXPECT_EQ(InputLine(door, 7, 20, 0, last, 7, "", ""), "x");
  EXPECT_EQ(clock.slept_ms(), 0);
}

TEST_F(InputLineTest, StackedKeysOutsideTheAllowedListAreNeverTaken) {
  caller_->Deliver("a;zq\r");
  std::string last;
  EXPECT_EQ(InputLine(door, 7, 20, 0, last, 7, "", ""), "a");
  // The first call left a CR here, so the default must be set again.
  last = "Y";
  // "zq\r" is stacked; the filter drops z and q but keeps the CR, which takes the default.
  EXPECT_EQ(InputLine(door, 7, 1, 9876, last, 7, "YNCync", ""), "Y");
  EXPECT_EQ(door.input.TypeAhead, "");
}

TEST_F(InputLineTest, WordWrapMovesThePartialWordToTheNextLine) {
  const std::string prompt = "0123456789";  // leaves 67 characters
  const std::string first(60, 'x');
  // 60 characters, a blank and "abcdef" make exactly 67, so the "f" fills the field and "gh\r"
  // stays on the line for the next call.
  caller_->Deliver(first + " abcdef" + "gh\r");
  std::string last;
  EXPECT_EQ(InputLine(door, 7, 0, 0, last, 7, "", prompt), first);
  EXPECT_EQ(door.input.TypeAhead, "abcdef");
  std::string erase;
  // The "f" was never shown, so six erasures remove "abcde" and the blank before it.
  for (int i = 0; i < 6; ++i) erase += "\b \b";
  EXPECT_EQ(caller_->sent(), prompt + first + " abcde" + erase + "\r\n");

  caller_->clear_sent();
  // Otherwise the "f" that ended the first line would be shown as the default and spoil the
  // expected echo.
  last.clear();
  EXPECT_EQ(InputLine(door, 7, 0, 0, last, 7, "", ""), "abcdefgh");
  EXPECT_EQ(caller_->sent(), "abcdefgh\r\r\n");
}

TEST_F(InputLineTest, WordWrapWithoutABlankKeepsTheWholeLine) {
  const std::string word(77, 'w');
  caller_->Deliver(word);
  std::string last;
  EXPECT_EQ(InputLine(door, 7, 0, 0, last, 7, "", ""), word);
  // The 77th character, held back when it filled the field, is sent together with the CR LF.
  EXPECT_EQ(caller_->sent(), word + "\r\n");
  EXPECT_EQ(door.input.TypeAhead, "");
}

TEST_F(InputLineTest, BytesArrivingTogetherAreAllTyped) {
  FakeLine& com = ConnectComCaller(1);
  com.Deliver("yes\r\n");
  std::string last;
  // The CR ends the answer and the LF stays on the device; a later InputLine would skip it as
  // unprintable.
  EXPECT_EQ(InputLine(door, 7, 10, 0, last, 7, "", ""), "yes");
  EXPECT_EQ(com.sent(), "yes\r\r\n");
}

TEST_F(InputLineTest, ACallersArrowKeyIsAnEscapeAndTheRestWaits) {
  FakeLine& com = ConnectComCaller(1);
  com.Deliver("a");
  std::string last;
  // The arrow key arrives in a read of its own, after the "a".
  com.AnswerOn("a", "\x1b[A");
  EXPECT_EQ(InputLine(door, 7, 10, 0, last, 7, "", ""), "a");
  EXPECT_EQ(last, "\x1b");
  // The caller's sequence comes byte by byte, so its Escape alone ends the input, while a sysop's
  // cursor key arrives as one two-byte string.
  EXPECT_EQ(GetKey(door), "[");
}

TEST_F(InputLineTest, SysopExtendedKeyEndsTheInputWithCodeZero) {
  SysopKeyAt(100, std::string("\0\x48", 2));  // Up
  std::string last;
  EXPECT_EQ(InputLine(door, 7, 10, 0, last, 7, "", ""), std::string("\0\x48", 2));
  // An extended key does not set the last code, which is still 0 because nothing was typed before
  // it.
  EXPECT_EQ(last, std::string(1, '\0'));
}

TEST_F(InputLineTest, F8EndsTheDoorWithStatusZero) {
  SysopKeyAt(100, std::string("\0\x42", 2));
  std::string last;
  EXPECT_EQ(ExitStatusOf([&] { InputLine(door, 7, 10, 0, last, 7, "", "Name: "); }), 0);
}

TEST_F(InputLineTest, F10InLocalModeStartsNoChatAndEndsTheInput) {
  door.mutable_port().LocalMode = true;
  SysopKeyAt(100, std::string("\0\x44", 2));
  std::string last;
  // Once StartChat returns, the editor goes on to treat F10 as any extended key, so it becomes the
  // answer.
  EXPECT_EQ(InputLine(door, 7, 10, 0, last, 7, "", ""), std::string("\0\x44", 2));
  EXPECT_EQ(door.input.ChatFlag, false);
}

TEST_F(InputLineTest, WaitingIdlesInShortSleepsAndTimesOut) {
  door.times.KbTimeout = 5;
  std::string last;
  EXPECT_EQ(ExitStatusOf([&] { InputLine(door, 7, 10, 0, last, 7, "", ""); }), 3);
  // Inactivity is noticed within a second of the deadline.
  EXPECT_GE(clock.slept_ms(), 5000);
  EXPECT_LT(clock.slept_ms(), 6000);
}

TEST_F(InputLineTest, LostCarrierWhileWaitingEndsTheDoor) {
  // The editor checks the carrier before each poll, not just on GetKey's every 26th.
  keyboard_.RunAt(start_ms_ + 200, [this] { caller_->DropCarrier(); });
  std::string last;
  EXPECT_EQ(ExitStatusOf([&] { InputLine(door, 7, 10, 0, last, 7, "", ""); }), 7);
}

using WaitKeyTest = DoorInputTest;

TEST_F(WaitKeyTest, ReturnsTheKeyWithinOneStepOfItsArrival) {
  SysopKeyAt(500, "k");
  EXPECT_EQ(WaitKey(door), "k");
  EXPECT_GE(clock.slept_ms(), 500);
  // The 30 ms margin limits how long one wait between polls may overshoot the key's arrival.
  EXPECT_LE(clock.slept_ms(), 530);
}

TEST_F(WaitKeyTest, IdleCallerTimesOutWithinASecondOfTheDeadline) {
  door.times.KbTimeout = 3;
  // WaitKey's own loop ends only on a key, so the timeout must come from the calls it makes.
  EXPECT_EQ(ExitStatusOf([&] { WaitKey(door); }), 3);
  EXPECT_GE(clock.slept_ms(), 3000);
  EXPECT_LT(clock.slept_ms(), 4000);
}

TEST_F(WaitKeyTest, FunctionKeysComeBackAsKeys) {
  SysopKeyAt(100, std::string("\0\x44", 2));
  EXPECT_EQ(WaitKey(door), std::string("\0\x44", 2));
  // Only InputLine acts on F10; WaitKey hands it back without calling StartChat.
  EXPECT_EQ(door.input.ChatFlag, false);
}

}  // namespace
