// The configuration: its lines read into the door's state, and the
// program's own keys (CfgVar) looked up in the lines the start-up kept.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct Door;

/// Ends every entry of the door's ConfigText (CfgVar splits on it): a line
/// feed, which ends a line when the file is read and so never stands inside
/// one. Every other byte of a line, FFh included, is part of its entry.
constexpr char kConfigSeparator = '\n';

/// The door's own configuration keys (the start-up reads them itself; every
/// other line with "=" goes to ConfigText).
inline constexpr std::string_view kDoorConfigKeys[] = {"BBSNAME=", "SYSOPF=", "SYSOPL=", "DOORFILE=",
                                                       "MAXTIME=", "KBTIME=",  "FOSSIL=", "COMPORT=",
                                                       "IRQ=",     "EXTRA="};

/// Collapses every blank-equals combination (" = ", "= ", " =") to "=".
std::string CollapseBlankEquals(std::string line);

/// Interprets one configuration line: a door key sets its door-state field,
/// any other line holding "=" is appended to ConfigText. A door key is
/// found whatever its case; once a line with the key in upper case has set
/// it, lines with the key in another case are ignored. Values lose their
/// trailing blanks and tabs.
void ApplyConfigLine(Door& door, const std::string& raw_line);

/// The seconds a time key (MAXTIME=, KBTIME=) gives for its minutes,
/// rounded, held within a billion either way; 0 for a value that is no
/// number.
int32_t MinutesToSeconds(std::string_view value);

/// The value without its trailing blanks and tabs.
std::string TrimValueEnd(std::string_view value);

/// The value of a program key ("" when absent): the first entry of
/// ConfigText holding KEY= in upper case, else the first holding it in any
/// case; trailing blanks and tabs dropped.
std::string CfgVar(Door& door, const std::string& key);
/// A directory the configuration names (THISNODE, MAINNODE): CfgVar with
/// %NODE% and other environment names expanded, as for DOORFILE=.
std::string ConfiguredPath(Door& door, const std::string& key);
