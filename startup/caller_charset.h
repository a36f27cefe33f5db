// The caller's character set: CP437 (bytes pass unchanged), UTF-8
// (converted in the line), or asked of the caller's terminal.
#pragma once

#include <string>

#include "serial/line_stack.h"

struct Door;

/// Sets the caller's character set from its setting's text: "cp437",
/// "utf-8" or "utf8", "auto" (asks the terminal), without regard to case;
/// "" leaves CP437. Any other text ends the run with a report (status 64).
/// Called once the caller's port is open on a remote run.
void ApplyCallerCharset(Door& door, const std::string& value);

/// The probe of "auto": a UTF-8 character between two cursor-position
/// requests; UTF-8 when the cursor moved one column, CP437 when it moved
/// otherwise or the answers did not both come within a second. The answers
/// are consumed; keys typed meanwhile stay for the door; what the probe
/// wrote is erased.
CallerCharset ProbeCallerCharset(Door& door);
