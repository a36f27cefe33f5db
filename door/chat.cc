// Sysop chat (F10): the caller's screen put away and brought back after.

#include "door/chat.h"

#include <string>

#include "door/ansi_text.h"
#include "door/door_state.h"
#include "door/input.h"
#include "door/local_screen.h"
#include "door/output.h"
#include "platform/screen.h"

void SysopChat(Door& door) {
  // F10 pressed inside the chat starts no second chat.
  if (door.port().LocalMode || door.input.ChatFlag) return;
  door.input.ChatFlag = true;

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

  DoorPrint(door, 7, true, "Returning to the program... One Moment...");
  door.input.ChatFlag = false;
  DoorPrint(door, 7, false, saved);
  DoorPrint(door, 0, false, AnsiLocate(row, col));
}
