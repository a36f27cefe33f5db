// Arbitrary caller bytes through the local interpreter: whatever arrives,
// the status rows stay the sysop's and the state stays bounded.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "door/door_state.h"
#include "door/door_test_fixture.h"
#include "door/local_ansi.h"
#include "platform/console.h"

namespace {

// Bytes weighted towards what makes sequences: ESC, '[', digits, ';' and
// final letters, with the rest of the byte range mixed in.
std::string RandomText(std::mt19937& rng, size_t length) {
  static const std::string kPieces = "\x1b[[;0123456789ABCDHJKfhlmnsuJ?\r\n\x08 ";
  std::uniform_int_distribution<int> pick(0, 3);
  std::uniform_int_distribution<size_t> piece(0, kPieces.size() - 1);
  std::uniform_int_distribution<int> any(0, 255);
  std::string text;
  for (size_t i = 0; i < length; ++i) {
    text += pick(rng) == 0 ? static_cast<char>(any(rng)) : kPieces[piece(rng)];
  }
  return text;
}

}  // namespace

TEST_F(DoorScreenTest, ArbitraryCallerBytesNeverReachTheStatusRows) {
  std::mt19937 rng(20261222);
  for (int round = 0; round < 300; ++round) {
    FreshDoor();
    for (int col = 1; col <= ScreenBuffer::kCols; ++col) {
      door.screen.Put(24, col, Cell{'S', 0x1E});
      door.screen.Put(25, col, Cell{'T', 0x1E});
    }
    std::uniform_int_distribution<size_t> length(1, 400);
    for (int call = 0; call < 8; ++call) {
      LocalAnsiWrite(door, RandomText(rng, length(rng)));
      const ScreenBuffer& screen = door.screen;
      ASSERT_GE(screen.CursorRow(), 1);
      ASSERT_LE(screen.CursorRow(), 23) << "round " << round;
      ASSERT_LE(door.local_ansi.sequence.size(), 62u);
      ASSERT_EQ(screen.WindowTop(), 1);
      ASSERT_EQ(screen.WindowBottom(), ScreenBuffer::kRows);
    }
    for (int col = 1; col <= ScreenBuffer::kCols; ++col) {
      ASSERT_EQ(door.screen.At(24, col), (Cell{'S', 0x1E})) << "round " << round << " col " << col;
      ASSERT_EQ(door.screen.At(25, col), (Cell{'T', 0x1E})) << "round " << round << " col " << col;
    }
  }
}
