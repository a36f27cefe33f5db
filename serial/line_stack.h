// The one place where the caller's line is put together: the descriptor
// line at the bottom, then the framing (raw or telnet) and the character
// set layers on it.
#pragma once

#include <memory>

#include "serial/line.h"

/// How bytes are framed on the caller's line.
enum class Framing {
  kAuto,    // decided by the descriptor: telnet for a TCP peer off loopback, else raw
  kRaw,     // every byte passes both ways
  kTelnet,  // telnet commands consumed on input, FFh doubled on output
};

/// The character set of the caller's terminal.
enum class CallerCharset { kCp437, kUtf8 };

/// The caller's line over `in_fd`/`out_fd` (the same for a socket or a
/// device); `owned` closes them when the line goes.
std::unique_ptr<Line> MakeCallerLine(int in_fd, int out_fd, bool owned, Framing framing);
