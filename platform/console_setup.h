// Chooses where the sysop's console is shown: WELCOMER_CONSOLE names a
// terminal device or "none"; unset, the door's own terminal is used when
// standard input and output are a terminal that is not the caller's line.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/console.h"

/// Opens the sysop's console by the selection rule; never nullptr. A
/// headless console comes back when there is none to show, and also when
/// the chosen one cannot be opened, with *error saying why.
std::unique_ptr<Console> OpenSysopConsole(std::string* error);
/// The same with the caller's line given as its descriptors: neither
/// standard input or output nor a named device is the console while it is
/// one of them (or the same terminal).
std::unique_ptr<Console> OpenSysopConsole(std::string* error, const std::vector<int>& caller_fds);
/// True when standard error is one of the caller's descriptors (or the same
/// terminal): messages meant for the sysop must not go there.
bool StandardErrorIsCallers(const std::vector<int>& caller_fds);
