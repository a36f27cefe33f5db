// The caller's name rules: the three names from a typed answer or from the
// sysop's.

#include "startup/caller_name.h"

#include <string>

#include "door/door_state.h"
#include "platform/dostext.h"

// Fills the door's three caller names together, either by splitting one typed answer at its first
// blank or by copying the configured sysop names.
std::string Capitalise(std::string_view text) {
  std::string out = LowerCase(text);
  if (!out.empty()) out[0] = static_cast<char>(UpperChar(static_cast<uint8_t>(out[0])));
  return out;
}

void SetNamesFromAnswer(Door& door, const std::string& answer) {
  // The added blank lets find succeed on a one-word answer; without it npos + 1 wraps to 0 and the
  // first name comes out empty.
  const std::string text = UpperCase(answer) + " ";
  door.mutable_caller().CallerName = Trim(text);
  std::string first = Trim(Capitalise(text.substr(0, text.find(' ') + 1)));
  door.mutable_caller().FirstName = first;
  // Trimmed before capitalising, so the letter raised isn't a blank: "JOHN VAN DYKE" gives "Van
  // dyke".
  door.mutable_caller().LastName = Capitalise(Trim(ReplaceAll(LowerCase(text), LowerCase(first), "")));
}

void SetSysopAsCaller(Door& door) {
  door.mutable_caller().CallerName = door.config().SysopName;
  door.mutable_caller().FirstName = door.config().SysopFirst;
  door.mutable_caller().LastName = door.config().SysopLast;
}
