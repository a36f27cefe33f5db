// The watched print: what the caller is sent goes out here, with the
// carrier and the sysop's keys checked first and the wait for room
// between pieces.

#include "door/output.h"

#include <string>

#include "door/door_state.h"
#include "door/send.h"
#include "door/watch.h"

void DoorPrint(Door& door, int16_t color, bool line_end, const std::string& text) {
  const std::string out = PrintBytes(door, color, line_end, text);
  // A print made once the door is ending checks nothing: nothing may end
  // the door a second time. (The end's own banner goes out unwatched.)
  if (!door.report.Exiting) {
    CarrierCheck(door);
    SysopKeyCheckWhileSending(door);
  }
  PutOut(door, out, WaitForCallerRoom);
}

void ClearScreen(Door& door) { ClearBothScreens(door, WaitForCallerRoom); }
