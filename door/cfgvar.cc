// The program's own configuration values, looked up in the lines the
// start-up kept for it.
#include <string>

#include "door/door.h"
#include "door/startup.h"
#include "platform/dostext.h"

std::string CfgVar(const std::string& key) {
  const std::string wanted = UpperCase(key) + "=";
  std::string rest = door.ConfigText;
  while (!rest.empty()) {
    // Only blanks at the very end go: the stored text ends in a separator,
    // so a value's own trailing blanks are kept.
    size_t end = rest.find_last_not_of(' ');
    rest.erase(end == std::string::npos ? 0 : end + 1);
    size_t start = rest.find_first_not_of(kConfigSeparator);
    if (start == std::string::npos) break;
    rest.erase(0, start);

    size_t cut = rest.find(kConfigSeparator);
    std::string entry = rest.substr(0, cut);
    rest.erase(0, cut == std::string::npos ? rest.size() : cut);

    size_t at = UpperCase(entry).find(wanted);
    if (at != std::string::npos) return entry.substr(at + wanted.size());
  }
  return {};
}
