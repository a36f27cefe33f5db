// Sysop chat (F10) and the screen copy that puts the caller's screen back
// afterwards.

#include "door/chat.h"

#include <string>

#include "door/door_state.h"
#include "door/input.h"
#include "door/output.h"
#include "platform/console.h"
#include "platform/screen.h"

std::string ScreenToAnsi(Door& door, int16_t top, int16_t left, int16_t bottom, int16_t right) {
  const ScreenBuffer& screen = door.screen;
  // The copy is replayed later, when the caller's colour state is unknown:
  // starting from a reset makes its first colour sequence complete.
  AnsiColor(door, 0);
  std::string out;
  int remembered = 0;
  for (int row = top; row <= bottom; ++row) {
    out += "\x1b[" + std::to_string(row) + ";" + std::to_string(left) + "H";
    for (int col = left; col <= right; ++col) {
      Cell cell = screen.At(row, col);
      if (cell.attr != remembered) {
        out += AnsiColor(door, cell.attr);
        remembered = cell.attr;
      }
      out += static_cast<char>(cell.ch);
    }
  }
  return out;
}

void SysopChat(Door& door) {
  // F10 pressed inside the chat starts no second chat.
  if (door.LocalMode != kFalse || door.ChatFlag != kFalse) return;
  door.ChatFlag = kTrue;

  std::string saved = ScreenToAnsi(door, 1, 1, 23, 80);
  const auto row = static_cast<int16_t>(door.screen.CursorRow());
  const auto col = static_cast<int16_t>(door.screen.CursorCol());

  ClearScreen(door);
  LocalPrint(door, "Press ESC to return to program\r\n\r\n\x1b[3;1H");

  for (;;) {
    std::string last_key;  // no default in; the key that ended the line out
    InputLine(door, 7, kWrapField, kFieldEnterEnds, last_key, 7, "", "");
    if (last_key == "\x1b") break;
  }

  DoorPrint(door, 7, kTrue, "Returning to the program... One Moment...");
  door.ChatFlag = kFalse;
  DoorPrint(door, 7, kFalse, saved);
  DoorPrint(door, 0, kFalse, AnsiLocate(row, col));
}
