// The %NAME% expansions of the paths a run reads, and the names that
// expanded to nothing.

#include "startup/expand_names.h"

#include <algorithm>
#include <string>
#include <vector>

#include "door/door_state.h"
#include "door/report.h"
#include "platform/dostext.h"
#include "platform/environment.h"

namespace {

// Calls `f` with every %NAME% of `text`, in order ("%%" names nothing).
template <typename F>
void ForEachName(const std::string& text, F&& f) {
  // Each '%' flips `inside`, so percent signs pair up from the left: "%A%x%B%" calls `f` with A,
  // then B, and passes over the x. A last '%' without a partner calls nothing, as `f` runs only at
  // a closing one.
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

// The value a %NAME% stands for; nullptr for nothing.
const char* NameValue(const std::string& name) {
  if (name == "NODE" && !NodeTrouble().empty()) return nullptr;
  return EnvironmentValue(name.c_str());
}

}  // namespace

std::string ExpandEnv(const std::string& text, bool upper_names) {
  std::string result = text;
  // The names come from the unchanged `text`, so a value that itself brings in a %NAME% adds none
  // to the walk.
  ForEachName(text, [&result, upper_names](const std::string& name) {
    const char* value = NameValue(upper_names ? UpperCase(name) : name);
    // The pattern keeps the name as written while the lookup may use upper case: with
    // `upper_names`, "%dir%" is replaced by the value of DIR.
    result = ReplaceAll(result, "%" + name + "%", value ? value : "");
  });
  return result;
}

bool UsesNames(std::string_view text) {
  bool uses = false;
  ForEachName(std::string(text), [&uses](const std::string&) { uses = true; });
  return uses;
}

bool UsesNode(std::string_view text) {
  bool uses = false;
  ForEachName(std::string(text), [&uses](const std::string& name) { uses = uses || name == "NODE"; });
  return uses;
}

std::string NodeTrouble() {
  const char* value = EnvironmentValue("NODE");
  if (value == nullptr) return {};
  const std::string_view node(value);
  // Set but empty counts as trouble, unlike unset. "00012" passes; "123456" fails on its length
  // and "12a" on the digit search.
  const bool number = !node.empty() && node.size() <= 5 &&
                      node.find_first_not_of("0123456789") == std::string_view::npos;
  if (number) return {};
  return "%NODE%: the environment variable NODE is '" + QuotedExcerpt(node) +
         "', not a node number (one to five decimal digits)";
}

void NoteNodeUse(Door& door, std::string_view text) {
  // The first trouble noted stays; once there is one, later texts are not scanned.
  if (door.config().NodeTrouble.empty() && UsesNode(text)) door.mutable_config().NodeTrouble = NodeTrouble();
}

std::vector<std::string> EmptyNamesIn(const std::string& text) {
  std::vector<std::string> names;
  ForEachName(text, [&names](const std::string& name) {
    // A NODE that is set but no node number, the empty text included, is
    // said otherwise (NodeTrouble).
    if (name == "NODE" && !NodeTrouble().empty()) return;
    const char* value = EnvironmentValue(name.c_str());
    if ((value == nullptr || *value == '\0') && std::find(names.begin(), names.end(), name) == names.end()) {
      names.push_back(name);
    }
  });
  return names;
}

std::string EmptyNameText(const std::string& name) {
  // A name from EmptyNamesIn is NODE only when the variable is unset, since a set one that is no
  // number is left to NodeTrouble.
  if (name == "NODE") return "%NODE% is empty: no node number was given (--node, NODE, or the host's NODE word)";
  return "%" + name + "% is empty: the environment variable " + name + " is not set";
}

std::string ExpandNames(Door& door, const std::string& text) {
  if (text.find('%') == std::string::npos) return text;
  NoteNodeUse(door, text);
  if (UsesNode(text)) door.mutable_config().NodeInPaths = true;
  for (const std::string& name : EmptyNamesIn(text)) {
    // EmptyNamesIn drops repeats within one text only; this search drops those between the texts
    // of several calls, as the list in the configuration keeps growing.
    if (std::find(door.config().EmptyNames.begin(), door.config().EmptyNames.end(), name) == door.config().EmptyNames.end()) {
      door.mutable_config().EmptyNames.push_back(name);
    }
  }
  return ExpandEnv(text);
}
