// The cursor-position reader: answers taken out of the caller's bytes
// wherever they are split, and the deadline on the door's clock.
#include "door/cursor_reply.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "door/door_test_fixture.h"

namespace {

// The stream mixes three answers with typed bytes. ESC[A fails at the A and is handed back whole;
// of two Escapes in a row the first is handed back and the second starts ESC[5;1R; ESC[R has no
// numbers and counts as 1;1.
TEST(CursorReplyReaderTest, AnswersAreTakenOutWhereverTheBytesAreSplit) {
  FakeDoor fake;
  const std::string stream = "a\x1b[12;40Rb\x1b[A\x1b\x1b[5;1R\x1b[R" "c\x1b[3";
  for (size_t chunk : {1u, 2u, 5u, 100u}) {
    size_t at = 0;
    std::string sent;
    CursorReplyReader reader(fake.door, {[&](std::string_view b) { sent += b; },
                              [&] {
                                // WaitFor goes on polling after the stream is used up, and substr
                                // throws for a start beyond the end.
                                std::string part = stream.substr(std::min(at, stream.size()), chunk);
                                at += chunk;
                                return part;
                              }});
    reader.Ask();
    EXPECT_EQ(sent, "\x1b[6n");
    EXPECT_TRUE(reader.WaitFor(3, 1000)) << chunk;
    EXPECT_FALSE(reader.WaitFor(4, 100)) << chunk;  // ESC[3 never ends
    EXPECT_EQ(reader.answers(),
              (std::vector<CursorPosition>{{12, 40}, {5, 1}, {1, 1}}))
        << chunk;
    // The unfinished ESC[3 is still held, so it is not among these bytes.
    EXPECT_EQ(reader.TakeOther(), "ab\x1b[A\x1b" "c") << chunk;
    EXPECT_TRUE(reader.escape_seen());
  }
}

TEST(CursorReplyReaderTest, GivesUpAtTheDeadlineOnTheDoorsClock) {
  FakeDoor fake;
  CursorReplyReader reader(fake.door, {[&](std::string_view) {}, [&] { return std::string(); }});
  EXPECT_FALSE(reader.WaitFor(1, 250));
  // The sleeps are at most 10 ms each and cut to the time left, so they add up to exactly 250.
  EXPECT_EQ(fake.clock.slept_ms(), 250);
  EXPECT_FALSE(reader.escape_seen());
}
}  // namespace
