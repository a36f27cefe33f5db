// The program's own configuration values, looked up in the lines the
// start-up kept for it.
#include <string>

#include "door/door.h"
#include "door/startup.h"
#include "platform/dostext.h"

std::string CfgVar(const std::string& key) {
  const std::string wanted = UpperCase(key) + "=";
  // The first entry holding the key in upper case wins; without one, the
  // first holding it in any case.
  std::string any_case;
  bool any_found = false;
  std::string rest = door.ConfigText;
  while (!rest.empty()) {
    // Only blanks at the very end go: the stored text ends in a separator.
    size_t end = rest.find_last_not_of(' ');
    rest.erase(end == std::string::npos ? 0 : end + 1);
    size_t start = rest.find_first_not_of(kConfigSeparator);
    if (start == std::string::npos) break;
    rest.erase(0, start);

    size_t cut = rest.find(kConfigSeparator);
    std::string entry = rest.substr(0, cut);
    rest.erase(0, cut == std::string::npos ? rest.size() : cut);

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
