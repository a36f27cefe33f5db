// Chooses where the sysop's console is shown: WELCOMER_CONSOLE names a
// terminal device or "none"; unset, the door's own terminal is used when
// standard input and output are a terminal that is not the caller's line.
#pragma once

#include <memory>
#include <string>

#include "platform/console.h"

/// Opens the sysop's console by the selection rule; never nullptr. A
/// headless console comes back when there is none to show, and also when
/// the chosen one cannot be opened, with *error saying why.
std::unique_ptr<Console> OpenSysopConsole(std::string* error);
