// The bytes of a print and where they go: composed once, handed to the
// caller's port in pieces, shown on the local screen. Nothing here watches
// the call; the print that does (DoorPrint, door/output.h) is built on this.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct Door;

/// What runs after each piece handed to the caller's port: the wait for
/// room on his line (WaitForCallerRoom, door/watch.h), or nothing.
using AfterPiece = void (*)(Door&);

/// Hands bytes to the caller's port the way it is driven (FOSSIL or the COM
/// device), without waiting for the caller to take them.
void SendToPort(Door& door, std::string_view bytes);
/// Hands bytes to the caller's port in pieces of at most 4 KiB, each in one
/// write (the driver's block write under FOSSIL), noting in SendWaited
/// whether the piece left his line a whole block behind; `after_piece`
/// (when given) runs after each.
void SendToCaller(Door& door, const std::string& bytes, AfterPiece after_piece);
/// The colours of a print that are no attribute: none at all (the last
/// print's sequence is forgotten), or the last print's again.
inline constexpr int16_t kNoColor = -1;
inline constexpr int16_t kLastColor = -2;
/// The bytes of one print: `text` (stripped of ANSI for a caller without
/// it) and CR LF after it when `line_end` is set, after `color`'s
/// sequence (AnsiColor; kLastColor the last print's, kNoColor or any other
/// negative colour none) when that differs from the last print's, which it
/// then becomes.
std::string PrintBytes(Door& door, int16_t color, bool line_end, const std::string& text);
/// Puts a print's bytes out: to the caller unless the run is local (with
/// `after_piece` after each piece), then on the local screen, where a
/// cursor-left sequence is a backspace. The console is drawn when its pace
/// allows; every wait draws it.
void PutOut(Door& door, const std::string& bytes, AfterPiece after_piece);
/// The print of the door's end: no watch runs and nothing waits for room.
void PrintWhileEnding(Door& door, int16_t color, bool line_end, const std::string& text);
/// Clears the local screen and the caller's (a form feed, unless local),
/// with `after_piece` after the form feed, and redraws the status line.
void ClearBothScreens(Door& door, AfterPiece after_piece);
