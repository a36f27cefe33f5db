// The logon menu: the program's main pass.
#pragma once

#include <string>

struct Door;

/// Runs the logon menu with the program's command-line tail to its end
/// (the menu's own, or DoorExit's, which throws DoorEnded): the exit status
/// that end gave.
int RunLogonMenu(Door& door, const std::string& command_tail);

struct DoorOptions;
/// Runs the logon menu for a parsed command line (its word is the tail).
int RunLogonMenu(Door& door, const DoorOptions& options);
