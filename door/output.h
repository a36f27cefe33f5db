// Output to the caller and the local screen: colour, cursor, the ANSI
// stripper, and the sysop's keys polled while the door sends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct Door;

void DoorPrint(Door& door, int16_t color, int16_t line_end, const std::string& text);
/// Hands bytes to the caller's port the way it is driven (FOSSIL or the COM
/// device), without waiting for the caller to take them.
void SendToPort(Door& door, std::string_view bytes);
std::string AnsiColor(Door& door, int16_t attribute);
int16_t ColorAttribute(int16_t foreground, int16_t background);
std::string AnsiLocate(int16_t row, int16_t col);
std::string StripAnsi(const std::string& text);
/// StripAnsi over a text that comes in pieces (a long line of a file): a
/// sequence split between two pieces is stripped as if it were whole. End()
/// closes the text, dropping an unfinished sequence as StripAnsi does at the
/// end of its text. A sequence longer than kMaxPending keeps only its first
/// kMaxPending bytes.
class AnsiStripper {
 public:
  static constexpr size_t kMaxPending = 16384;
  std::string Feed(std::string_view text);
  void End();

 private:
  std::string pending_;
  bool inside_ = false;
};
void ClearScreen(Door& door);
void LocalPrint(Door& door, const std::string& text);
void LocalPrintAt(Door& door, int16_t row, int16_t col, const std::string& text, int16_t attribute);
/// Sets the local colour from an attribute (foreground' and background).
void SetLocalColorAttribute(Door& door, int16_t attribute);

/// The sysop's keys while the door sends: F8 ends the door, F10 starts a
/// chat (unless one is under way), any other key is held for the next key
/// poll. Checks for a termination signal first.
void SysopKeyCheck(Door& door);
