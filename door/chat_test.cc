#include "door/chat.h"

#include <gtest/gtest.h>

#include <string>

#include "door/door_state.h"
#include "door/input.h"
#include "door/input_test_support.h"
#include "door/local_ansi.h"
#include "door/output.h"
#include "platform/screen.h"

namespace {

const std::string kEsc = "\x1b";

std::string RowText(const ScreenBuffer& screen, int row, int from, int to) {
  std::string text;
  for (int col = from; col <= to; ++col) text += static_cast<char>(screen.At(row, col).ch);
  return text;
}

using SysopChatTest = DoorInputTest;

TEST_F(SysopChatTest, LocalModeDoesNothing) {
  door.mutable_port().LocalMode = true;
  door.screen.Put(1, 1, Cell{'K', 7});
  SysopChat(door);
  EXPECT_EQ(door.screen.At(1, 1).ch, 'K');
  EXPECT_EQ(door.input.ChatFlag, false);
}

TEST_F(SysopChatTest, BothSidesTypeAndTheScreenComesBack) {
  door.mutable_caller().Ansi = true;
  DoorPrint(door, 0x1E, true, "Menu line one");
  DoorPrint(door, 0x0C, false, "Choice: ");
  ScreenBuffer before = door.screen;
  caller_->clear_sent();

  // The caller types first (an ESC of the caller's is ignored), then the
  // sysop answers, ends the line and leaves with ESC.
  caller_->Deliver("yo" + kEsc);
  SysopKeyAt(100, "h");
  SysopKeyAt(200, "i");
  SysopKeyAt(300, "\r");
  SysopKeyAt(400, kEsc);
  SysopChat(door);

  const ScreenBuffer& during = keyboard_.last_key_screen();
  EXPECT_EQ(RowText(during, 1, 1, 30), "Press ESC to return to program");
  EXPECT_EQ(RowText(during, 3, 1, 4), "yohi");
  EXPECT_EQ(during.At(3, 1).attr, 0x0E);  // the caller in yellow
  EXPECT_EQ(during.At(3, 3).attr, 0x0F);  // the sysop in bright white

  const std::string& sent = caller_->sent();
  EXPECT_EQ(sent.substr(0, 1), "\f");
  EXPECT_NE(sent.find("Returning to the program... One Moment...\r\n"), std::string::npos);
  EXPECT_EQ(sent.substr(sent.size() - 6), "\x1b[2;9H");
  for (int row = 1; row <= 23; ++row) {
    for (int col = 1; col <= 80; ++col) {
      ASSERT_EQ(door.screen.At(row, col), before.At(row, col)) << row << "," << col;
    }
  }
  EXPECT_EQ(door.screen.CursorRow(), 2);
  EXPECT_EQ(door.screen.CursorCol(), 9);
  EXPECT_EQ(door.input.ChatFlag, false);
}

TEST_F(SysopChatTest, LongLinesWrapIntoTheNextLine) {
  const std::string line = std::string(70, 'x') + " wrapped";  // 78 characters
  caller_->Deliver(line + "\r");
  SysopKeyAt(100, kEsc);
  SysopChat(door);
  const ScreenBuffer& during = keyboard_.last_key_screen();
  // The word began in column 72 of row 3; it is erased there when it is carried to row 4.
  EXPECT_EQ(RowText(during, 3, 71, 78), "        ");
  EXPECT_EQ(RowText(during, 4, 1, 7), "wrapped");
}

TEST_F(SysopChatTest, LostCarrierEndsTheDoorFromInsideTheChat) {
  // No Escape is queued, so the lost carrier alone can end the loop.
  keyboard_.RunAt(start_ms_ + 200, [this] { caller_->DropCarrier(); });
  EXPECT_EQ(ExitStatusOf([&] { SysopChat(door); }), 7);
}

TEST_F(SysopChatTest, F10DuringInputStartsTheChat) {
  // The length is given because the key starts with a NUL, where a plain literal would end.
  SysopKeyAt(100, std::string("\0\x44", 2));
  SysopKeyAt(200, kEsc);
  std::string last;
  // The chat runs to its end inside InputLine, which then returns the F10 key as its answer.
  EXPECT_EQ(InputLine(door, 7, 10, 0, last, 7, "", ""), std::string("\0\x44", 2));
  EXPECT_NE(caller_->sent().find("Returning to the program"), std::string::npos);
}

}  // namespace
