// The sysop's status line on local rows 24 and 25.

#include "door/status.h"

#include <algorithm>
#include <string>

#include "door/door_state.h"
#include "door/local_screen.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/screen.h"

namespace {

constexpr int16_t kStatusColor = 0x1E;  // yellow on blue

std::string Field(const std::string& text, size_t width) {
  std::string field = text.substr(0, width);
  field.resize(width, ' ');
  return field;
}

// Minutes right-aligned in three places. The field cannot show more than
// 999 and an overdrawn time as less than 0.
std::string MinutesText(int32_t minutes) {
  minutes = std::clamp<int32_t>(minutes, 0, 999);
  std::string digits = std::to_string(minutes);
  return std::string(3 - digits.size(), ' ') + digits;
}

}  // namespace

void StatusLine(Door& door) {
  ScreenBuffer& screen = door.screen;
  const int row = screen.CursorRow();
  const int col = screen.CursorCol();
  int16_t noted = 0;
  if (row < 24) noted = screen.At(row, col > 1 ? col - 1 : col).attr;

  std::string mark = door.port().LocalMode ? "(L)" : door.port().Fossil ? "(F)" : "(R)";
  std::string row24 = Field(mark + door.caller().CallerName, 25) + Field(door.identity().ProgName, 40) +
                      "         TL:" + MinutesText((door.times.EndTime - ClockSeconds(*door.clock)) / 60);
  std::string row25 = std::string(65, ' ') + "F8=" +
                      (door.port().LocalMode ? "Dos" : "BBS") + " F10=Chat";

  LocalPrintAt(door, 24, 1, row24, kStatusColor);
  LocalPrintAt(door, 25, 1, row25, kStatusColor);
  if (row < 24) SetLocalColorAttribute(door, noted);
  screen.Locate(row, col);
}
