// The configuration: its lines as the start-up takes them, the door keys
// it sets (limits included, which must never overflow the clocks), and
// CfgVar looking up the keys of the menu and keys taken from the input.
#include <string>

#include "door/door_state.h"
#include "door/watch.h"
#include "platform/dostext.h"
#include "startup/cfgvar.h"
#include "startup/text_file.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// The blank-equals rule as it reads: replace until nothing is left to replace.
std::string CollapsedByReplacing(std::string line) {
  while (line.find(" = ") != std::string::npos || line.find("= ") != std::string::npos ||
         line.find(" =") != std::string::npos) {
    line = ReplaceAll(line, " = ", "=");
    line = ReplaceAll(line, "= ", "=");
    line = ReplaceAll(line, " =", "=");
  }
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Door& door = fuzz::FreshDoor().door;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  door.times.StartTime = ClockSeconds(*door.clock);
  for (const std::string& line : SplitTextLines(text)) {
    FUZZ_CHECK(line.find_first_of("\r\n") == std::string::npos);
    if (line.size() < 256) FUZZ_CHECK(CollapseBlankEquals(line) == CollapsedByReplacing(line));
    ApplyConfigLine(door, line);
  }
  // The limits as the watches then use them: sums that must stay in range.
  const int32_t now = ClockSeconds(*door.clock);
  const int64_t deadline = static_cast<int64_t>(now) + door.times.KbTimeout;
  FUZZ_CHECK(deadline >= INT32_MIN && deadline <= INT32_MAX);
  FUZZ_CHECK(static_cast<int64_t>(door.times.EndTime) - now >= INT32_MIN);
  fuzz::RunsToTheEnd([&] { CheckTime(door); });

  for (const char* key : {"THISNODE", "MAINNODE", "MINSYSOP", "ENABLESYSOP", "KEY1", "KEY6", "thisnode", ""}) {
    const std::string value = CfgVar(door, key);
    FUZZ_CHECK(value.find(kConfigSeparator) == std::string::npos);
  }
  // A key made of the input's first line, as far as its first "=".
  const size_t eq = text.find('=');
  if (eq != std::string_view::npos && eq < 64) CfgVar(door, std::string(text.substr(0, eq)));
  return 0;
}
