// The one place where the caller's line is put together: the descriptor
// line at the bottom, then the framing (raw or telnet) and the character
// set layers on it.
#pragma once

#include <memory>
#include <string>

#include "serial/host_facts.h"
#include "serial/line_kinds.h"
#include "serial/line.h"

/// The framing of the line read from `fd` under `host`: an asked framing
/// stays; kAuto becomes kTelnet for a connected TCP socket (whatever its
/// peer) unless the host relays raw, kDoubledFF for a terminal under a host
/// whose pty passes FFh unescaped, and kRaw for everything else (a Unix
/// socket, a pipe, a terminal). `why`, when given, says why in words.
Framing ResolveFraming(int fd, Framing framing, const RecognisedHost& host = {},
                       std::string* why = nullptr);
/// The framing's name: "raw", "telnet", "raw, FFh doubled on output".
const char* FramingName(Framing framing);

/// The caller's line over `in_fd`/`out_fd` (the same for a socket or a
/// device); `owned` closes them when the line goes. A telnet line asks the
/// client for character-at-a-time mode as it is built. The character-set
/// layer is always there (CP437 passes every byte unchanged).
std::unique_ptr<Line> MakeCallerLine(int in_fd, int out_fd, bool owned, Framing framing,
                                     CallerCharset charset = CallerCharset::kCp437,
                                     LineSpeed speed = LineSpeed::kSetByDoor);

/// Switches the character set of a line MakeCallerLine built; false for any
/// other line.
bool SetLineCharset(Line* line, CallerCharset charset);

/// True when a line MakeCallerLine built speaks telnet.
bool LineSpeaksTelnet(Line* line);
