// The watched print: what the caller is sent goes out here, with the
// carrier and the sysop's keys checked first and the wait for room
// between pieces.

#include "door/output.h"

#include <string>

#include "door/door_state.h"
#include "door/send.h"
#include "door/watch.h"

void DoorPrint(Door& door, int16_t color, int16_t line_end, const std::string& text) {
  const std::string out = PrintBytes(door, color, line_end, text);
  // The exit banner goes out while the door is ending; nothing may end it
  // again then.
  if (door.Exiting == kFalse) {
    CarrierCheck(door);
    SysopKeyCheck(door);
  }
  PutOut(door, out, WaitForCallerRoom);
}

void ClearScreen(Door& door) { ClearBothScreens(door, WaitForCallerRoom); }
