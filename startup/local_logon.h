// The door at the local keyboard before the menu: the name prompt of a
// local logon and the help-file viewer of the "?" command line.
#pragma once

#include <string>

struct Door;

/// The local logon: 999 minutes at the console, the name asked with the
/// sysop's as the default (NONE, and DEBUG without a console, take the
/// sysop's without asking). A drop file that said LOCAL and named the
/// caller keeps its name and time.
void LocalLogon(Door& door);
/// Whether a local logon keeps the time its drop file gives: the drop
/// file said LOCAL (`com_init`) and named the caller (`caller_name`, empty
/// when it names none or the caller is asked). Every other local logon has
/// the allowance of its own.
bool KeepsDropFileTime(const std::string& com_init, const std::string& caller_name);
/// Shows the help file on the local screen a page at a time, then asks
/// whether to go on in LOCAL mode; any answer but Y ends the door (status
/// 0). A missing help file is the report of code -5.
void Help(Door& door, const std::string& file_name);
