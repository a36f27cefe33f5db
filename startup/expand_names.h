// The %NAME% expansions of the paths a run reads (the configuration's name,
// DOORFILE=, THISNODE=, MAINNODE=), and the names that expanded to nothing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct Door;

/// `text` with every %NAME% replaced by the environment's value of NAME
/// (nothing when unset), NAME taken in upper case when `upper_names` (the
/// run reads a name it upper-cased). %NODE% never expands to a value that is
/// no node number (NodeTrouble): it expands to nothing.
std::string ExpandEnv(const std::string& text, bool upper_names = false);
/// True when `text` uses a %NAME%.
bool UsesNames(std::string_view text);
/// True when `text` uses %NODE%.
bool UsesNode(std::string_view text);
/// Why NODE cannot be the node number in a path: set, it must be one to
/// five decimal digits ("--node" and the host's NODE word are checked where
/// the command line is read and stand in NODE). "" when it can or is unset.
std::string NodeTrouble();
/// The names of the %NAME%s in `text` that expand to nothing (unset or
/// empty), each once.
std::vector<std::string> EmptyNamesIn(const std::string& text);
/// What a report says of a %NAME% that expanded to nothing.
std::string EmptyNameText(const std::string& name);
/// ExpandEnv, noting in the door's configuration every name that expanded
/// to nothing (EmptyNames), a %NODE% with no usable node number
/// (NodeTrouble) and a %NODE% at all (NodeInPaths).
std::string ExpandNames(Door& door, const std::string& text);
/// Notes in door.config().NodeTrouble a %NODE% of `text` with no usable
/// node number.
void NoteNodeUse(Door& door, std::string_view text);
