// The caller's three names (CallerName, FirstName, LastName): from a typed
// answer, or the sysop's.
#pragma once

#include <string>
#include <string_view>

struct Door;

/// Lower-cases the text and upper-cases its first character.
std::string Capitalise(std::string_view text);

/// Sets CallerName, FirstName and LastName from a typed answer (the
/// answer upper-cased, as the name prompts store it).
void SetNamesFromAnswer(Door& door, const std::string& answer);

/// Sets the three names to the sysop's.
void SetSysopAsCaller(Door& door);
