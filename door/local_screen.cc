// Text for the sysop alone: written on the local screen and shown on the
// console, never sent.

#include "door/local_screen.h"

#include <string>

#include "door/ansi_text.h"
#include "door/door_state.h"
#include "door/local_ansi.h"
#include "door/sysop_console.h"
#include "platform/screen.h"

void LocalPrint(Door& door, const std::string& text) { LocalAnsiWrite(door, text); }

void LocalPrintAt(Door& door, int16_t row, int16_t col, const std::string& text, int16_t attribute) {
  ScreenBuffer& s = door.screen;
  if (row > 0 && col > 0) s.Locate(row, col);
  SetLocalColorAttribute(door, attribute);
  // Writing the last cell leaves a pending wrap rather than scrolling, so
  // row 25 column 80 can be written.
  for (char c : text) s.WriteChar(static_cast<uint8_t>(c));
  PresentLocalScreen(door);
}

void SetLocalColorAttribute(Door& door, int16_t attribute) {
  door.screen.SetColor(ForegroundOf(attribute), BackgroundOf(attribute));
}
