// The logon menu: the program's main pass.
#pragma once

#include <cstdint>
#include <string>

struct Door;

/// Runs the logon menu with the program's command-line tail. Ends through
/// DoorExit (it throws DoorEnded); never returns normally.
[[noreturn]] void RunLogonMenu(Door& door, const std::string& command_tail);

struct DoorOptions;
/// Runs the logon menu for a parsed command line (its word is the tail).
[[noreturn]] void RunLogonMenu(Door& door, const DoorOptions& options);

/// The level MINSYSOP gives, or false when the value cannot be used: below 0
/// or above 9999, or, while the sysop screen is on, a value that reads as 0
/// without being a plain 0 (absent, empty, "l00", "0x64"), which would make
/// every caller a sysop.
bool ReadMinSysop(const std::string& text, bool sysop_screen_on, int16_t* level);

/// A hot-key value as the menu compares it: line feeds first, then carriage
/// returns, each stripped in runs from both ends; nothing else is touched.
std::string TrimLineEnds(const std::string& text);
