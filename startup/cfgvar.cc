// The configuration: its lines read into the door, and the program's own
// keys looked up in the lines the start-up kept for it.

#include "startup/cfgvar.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

#include "door/door_state.h"
#include "platform/dosfs.h"
#include "platform/dostext.h"
#include "startup/expand_names.h"

int32_t MinutesToSeconds(std::string_view value) {
  // The limits are added to a time of day held in 32-bit seconds: a
  // billion seconds (some 31 years) is no practical limit already, and
  // holding larger values there, infinite ones included, keeps every sum
  // in range instead of wrapping round to a limit that has passed.
  constexpr double kMostSeconds = 1e9;
  const double seconds = NumericValue(value) * 60.0;
  if (std::isnan(seconds)) return 0;
  return static_cast<int32_t>(RoundToInteger(std::clamp(seconds, -kMostSeconds, kMostSeconds)));
}

namespace {

bool StartsWith(const std::string& text, std::string_view prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

std::string CollapseBlankEquals(std::string line) {
  // Collapsing until none is left drops every run of blanks that touches an
  // "=", on either side; done in one pass, so a line of any length costs
  // its length.
  std::string out;
  out.reserve(line.size());
  size_t i = 0;
  while (i < line.size()) {
    if (line[i] != ' ') {
      out += line[i++];
      continue;
    }
    size_t end = line.find_first_not_of(' ', i);
    if (end == std::string::npos) end = line.size();
    const bool touches = (i > 0 && line[i - 1] == '=') || (end < line.size() && line[end] == '=');
    if (!touches) out.append(line, i, end - i);
    i = end;
  }
  return out;
}

void ApplyConfigLine(Door& door, const std::string& raw_line) {
  const std::string line = CollapseBlankEquals(raw_line);
  const std::string upper_line = UpperCase(line);

  // The door's keys, in any case: a line with the key in upper case sets
  // the value, one in another case only while no upper-case line has.
  std::string_view key;
  for (std::string_view k : kDoorConfigKeys) {
    if (StartsWith(upper_line, k)) key = k;
  }
  if (key.empty()) {
    if (line.find('=') != std::string::npos) {
      door.mutable_config().ConfigText += line;
      door.mutable_config().ConfigText += kConfigSeparator;
    }
    return;
  }
  const bool upper = StartsWith(line, key);
  if (upper) {
    door.mutable_config().UpperCaseKeys.emplace(key);
  } else if (door.config().UpperCaseKeys.contains(key)) {
    return;
  }
  // The value: the line without its key text, trailing blanks and tabs
  // dropped (they cannot be seen in the file).
  const std::string value = TrimValueEnd(ReplaceAll(line.substr(key.size()), key, ""));

  if (key == "BBSNAME=") {
    door.mutable_config().BbsName = value;
  } else if (key == "SYSOPF=") {
    door.mutable_config().SysopFirst = value;
  } else if (key == "SYSOPL=") {
    door.mutable_config().SysopLast = value;
  } else if (key == "DOORFILE=") {
    door.mutable_config().DropFile = value;
    door.mutable_config().DropFile = ExpandNames(door, door.config().DropFile);
    // The door upper-cases the name; the file is still found as written.
    dosfs::NoteWrittenName(door.config().DropFile);
  } else if (key == "MAXTIME=") {
    door.times.EndTime = door.times.StartTime + MinutesToSeconds(value);
  } else if (key == "KBTIME=") {
    door.times.KbTimeout = MinutesToSeconds(value);
  } else if (key == "FOSSIL=") {
    door.mutable_port().Fossil = !value.empty() && UpperChar(static_cast<uint8_t>(value[0])) == 'Y';
  } else if (key == "COMPORT=") {
    if (upper_line.find("=H") != std::string::npos) {
      // A port at a non-standard address is driven as port 1.
      door.mutable_port().Comport = 1;
      const bool h = !value.empty() && UpperChar(static_cast<uint8_t>(value[0])) == 'H';
      door.serial.SetBiosComBase(1, static_cast<uint16_t>(NumericInt(h ? value.substr(1) : value)));
    } else {
      door.mutable_port().Comport = static_cast<int16_t>(NumericInt(value));
    }
  } else if (key == "IRQ=") {
    door.mutable_config().Irq = value;
  } else if (key == "EXTRA=") {
    door.mutable_config().Extra = value;
  }
}

std::string TrimValueEnd(std::string_view value) {
  size_t end = value.find_last_not_of(" \t");
  return end == std::string_view::npos ? std::string() : std::string(value.substr(0, end + 1));
}

namespace {

// Where `wanted` (upper case) first stands in `entry` upper-cased, looked
// at in place.
size_t FoldedFind(std::string_view entry, std::string_view wanted) {
  if (wanted.size() > entry.size()) return std::string_view::npos;
  for (size_t at = 0; at + wanted.size() <= entry.size(); ++at) {
    size_t i = 0;
    while (i < wanted.size() && UpperChar(static_cast<uint8_t>(entry[at + i])) == static_cast<uint8_t>(wanted[i])) ++i;
    if (i == wanted.size()) return at;
  }
  return std::string_view::npos;
}

}  // namespace

std::string CfgVar(Door& door, const std::string& key) {
  const std::string wanted = UpperCase(key) + "=";
  // The first entry holding the key in upper case wins; without one, the
  // first holding it in any case. Only blanks at the very end go: the stored
  // text ends in a separator. The entries are looked at in place, so a
  // configuration of any size is read once per lookup.
  std::string any_case;
  bool any_found = false;
  std::string_view rest(door.config().ConfigText);
  size_t end = rest.find_last_not_of(' ');
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(0, end + 1);
  while (!rest.empty()) {
    size_t start = rest.find_first_not_of(kConfigSeparator);
    if (start == std::string_view::npos) break;
    rest.remove_prefix(start);

    size_t cut = rest.find(kConfigSeparator);
    std::string_view entry = rest.substr(0, cut);
    rest.remove_prefix(cut == std::string_view::npos ? rest.size() : cut);

    size_t at = entry.find(wanted);
    // A value's trailing blanks and tabs cannot be seen in the file: they go.
    if (at != std::string::npos) return TrimValueEnd(entry.substr(at + wanted.size()));
    if (any_found) continue;
    at = FoldedFind(entry, wanted);
    if (at != std::string::npos) {
      any_case = TrimValueEnd(entry.substr(at + wanted.size()));
      any_found = true;
    }
  }
  return any_case;
}

std::string ConfiguredPath(Door& door, const std::string& key) { return ExpandNames(door, CfgVar(door, key)); }
