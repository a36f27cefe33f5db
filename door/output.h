// The print every text for the caller goes out through, and the clear
// screen: both watch the call while they send (carrier, signals, the
// sysop's F8 and F10, and the wait for room on the caller's line).
#pragma once

#include <cstdint>
#include <string>

struct Door;

/// Prints `text` to the caller (unless the run is local) and on the local
/// screen, in `color` (PrintBytes, door/send.h), CR LF after it when
/// `line_end` is set. Checks the carrier and the sysop's keys first, and
/// waits whenever the caller is a whole block behind.
void DoorPrint(Door& door, int16_t color, bool line_end, const std::string& text);
/// Clears the local screen and the caller's, and redraws the status line.
void ClearScreen(Door& door);
