// The program's own configuration values, looked up in the lines the
// start-up kept for it.
#include <string>
#include <string_view>

#include "door/door.h"
#include "door/startup.h"
#include "platform/dostext.h"

std::string CfgVar(Door& door, const std::string& key) {
  const std::string wanted = UpperCase(key) + "=";
  // The first entry holding the key in upper case wins; without one, the
  // first holding it in any case. Only blanks at the very end go: the stored
  // text ends in a separator. The entries are looked at in place, so a
  // configuration of any size is read once per lookup.
  std::string any_case;
  bool any_found = false;
  std::string_view rest(door.ConfigText);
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
    at = UpperCase(entry).find(wanted);
    if (at != std::string::npos) {
      any_case = TrimValueEnd(entry.substr(at + wanted.size()));
      any_found = true;
    }
  }
  return any_case;
}

std::string ConfiguredPath(Door& door, const std::string& key) { return ExpandNames(door, CfgVar(door, key)); }
