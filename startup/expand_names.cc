// The %NAME% expansions of the paths a run reads, and the names that
// expanded to nothing.

#include "startup/expand_names.h"

#include <algorithm>
#include <string>
#include <vector>

#include "door/door_state.h"
#include "platform/dostext.h"
#include "platform/environment.h"

namespace {

// Calls `f` with every %NAME% of `text`, in order ("%%" names nothing).
template <typename F>
void ForEachName(const std::string& text, F&& f) {
  bool inside = false;
  std::string name;
  for (char c : text) {
    if (c != '%') {
      if (inside) name += c;
      continue;
    }
    inside = !inside;
    if (inside || name.empty()) continue;
    f(name);
    name.clear();
  }
}

}  // namespace

std::string ExpandEnv(const std::string& text) {
  std::string result = text;
  ForEachName(text, [&result](const std::string& name) {
    const char* value = EnvironmentValue(name.c_str());
    result = ReplaceAll(result, "%" + name + "%", value ? value : "");
  });
  return result;
}

std::vector<std::string> EmptyNamesIn(const std::string& text) {
  std::vector<std::string> names;
  ForEachName(text, [&names](const std::string& name) {
    const char* value = EnvironmentValue(name.c_str());
    if ((value == nullptr || *value == '\0') && std::find(names.begin(), names.end(), name) == names.end()) {
      names.push_back(name);
    }
  });
  return names;
}

std::string EmptyNameText(const std::string& name) {
  if (name == "NODE") return "%NODE% is empty: no node number was given (--node, NODE, or the host's NODE word)";
  return "%" + name + "% is empty: the environment variable " + name + " is not set";
}

std::string ExpandNames(Door& door, const std::string& text) {
  if (text.find('%') == std::string::npos) return text;
  if (text.find("%NODE%") != std::string::npos) door.NodeInPaths = true;
  for (const std::string& name : EmptyNamesIn(text)) {
    if (std::find(door.EmptyNames.begin(), door.EmptyNames.end(), name) == door.EmptyNames.end()) {
      door.EmptyNames.push_back(name);
    }
  }
  return ExpandEnv(text);
}
