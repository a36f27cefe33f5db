// The POSIX serial system's own controls, for the serial layer.
#pragma once

#include <memory>

#include "serial/line.h"

/// Forgets the caller's line (and puts a tty caller's terminal back), so
/// the next run chooses afresh.
void ResetPosixSerialSystem();
/// Makes `line` the caller's line of this run (nullptr: no line, a local
/// run); WELCOMER_FOSSIL is then not read.
void InstallCallerLine(std::unique_ptr<Line> line);
