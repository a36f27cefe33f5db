// The logon menu: the program's main pass.
#pragma once

#include <string>

struct Door;

/// Runs the logon menu with the program's command-line tail. Ends through
/// DoorExit (it throws DoorEnded); never returns normally.
[[noreturn]] void RunLogonMenu(Door& door, const std::string& command_tail);

struct DoorOptions;
/// Runs the logon menu for a parsed command line (its word is the tail).
[[noreturn]] void RunLogonMenu(Door& door, const DoorOptions& options);
