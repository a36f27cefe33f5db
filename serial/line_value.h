// The text that names the caller's line: on the command line (--caller),
// in WELCOMER_FOSSIL and in the configuration's CALLER=.
//   stdio            standard input and output
//   N                an inherited descriptor (0 .. 65535)
//   offered          the handle the host offers (command-line words, DOOR32.SYS)
//   tcp:HOST:PORT    connect back to a TCP port the BBS opened (HOST may be [v6])
//   tcp:PORT         the same on this machine: tcp:127.0.0.1:PORT
//   unix:PATH        connect back to a Unix socket the BBS opened
// each optionally followed by ",raw" or ",telnet". Words are not case-sensitive.
#pragma once

#include <string>
#include <string_view>

#include "serial/line_kinds.h"

struct LineValue {
  enum class Kind { kStdio, kDescriptor, kOffered, kTcp, kUnix };
  Kind kind = Kind::kStdio;
  int fd = -1;             // kDescriptor
  std::string address;     // kTcp, kUnix: the whole "tcp:HOST:PORT" / "unix:PATH" (a port alone made whole)
  Framing framing = Framing::kAuto;
};

/// Parses a line value. false with a one-line reason in *why when the text
/// is none of the forms above.
bool ParseLineValue(std::string_view text, LineValue* value, std::string* why);
