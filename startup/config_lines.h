// The configuration's own lines read as a run reads them: what a line
// holds that the door cannot use as written (a key without "=", a key of
// no program, a value that is no number or no port, a line overridden or
// read from inside another key) and what it reads otherwise than written.
// The configuration check lists them all; a run that ended badly names the
// unusable ones in its error file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "startup/finding.h"

/// The findings on `lines` (the configuration's lines, byte-order mark
/// dropped), in their order; a line's finding is cited as "name:N".
std::vector<CheckFinding> ConfigurationLineFindings(const std::string& name, const std::vector<std::string>& lines);

/// The value a run takes for a door key ("DOORFILE="): the last line that
/// starts with it in upper case, else the last in any case; unexpanded.
std::string DoorKeyValue(const std::vector<std::string>& lines, std::string_view key);

/// What the numeric reading makes of a value the sysop meant as a number,
/// or "" when it reads cleanly.
std::string NumberTrouble(std::string_view value);
