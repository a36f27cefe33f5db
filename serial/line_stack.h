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

/// kRaw or kTelnet for the line read from `fd`: kAuto becomes kTelnet for a
/// connected TCP socket whose peer is not a loopback address, kRaw for
/// everything else (a loopback peer, a Unix socket, a pipe, a tty).
Framing ResolveFraming(int fd, Framing framing);

/// The caller's line over `in_fd`/`out_fd` (the same for a socket or a
/// device); `owned` closes them when the line goes. A telnet line asks the
/// client for character-at-a-time mode as it is built. The character-set
/// layer is always there (CP437 passes every byte unchanged).
std::unique_ptr<Line> MakeCallerLine(int in_fd, int out_fd, bool owned, Framing framing,
                                     CallerCharset charset = CallerCharset::kCp437);

/// Switches the character set of a line MakeCallerLine built; false for any
/// other line.
bool SetLineCharset(Line* line, CallerCharset charset);

/// True when a line MakeCallerLine built speaks telnet.
bool LineSpeaksTelnet(Line* line);
