// The %NAME% expansions of the paths a run reads (the configuration's name,
// DOORFILE=, THISNODE=, MAINNODE=), and the names that expanded to nothing.
#pragma once

#include <string>
#include <vector>

struct Door;

/// `text` with every %NAME% replaced by the environment's value of NAME
/// (nothing when unset).
std::string ExpandEnv(const std::string& text);
/// The names of the %NAME%s in `text` that expand to nothing (unset or
/// empty), each once.
std::vector<std::string> EmptyNamesIn(const std::string& text);
/// What a report says of a %NAME% that expanded to nothing.
std::string EmptyNameText(const std::string& name);
/// ExpandEnv, noting in door.EmptyNames every name that expanded to nothing
/// and in door.NodeInPaths a %NODE%.
std::string ExpandNames(Door& door, const std::string& text);
