// Connect-back lines: the BBS opened a TCP port or a Unix socket for the
// door and waits for the door to connect to it; the connection is the
// caller's line. Failure is reported as serial/error.h says.
#pragma once

#include <string>

#include "serial/error.h"
#include "serial/line_value.h"

/// How long ConnectBack tries before it gives up, in all.
constexpr int kConnectBackMs = 3000;

/// Connects to the address of a tcp:HOST:PORT or unix:PATH line value (HOST
/// a name, an IPv4 address or an IPv6 address in brackets; each address a
/// name resolves to is tried in turn). Returns the connected descriptor
/// (blocking, close-on-exec), or -1 with *trouble (serial/error.h) giving
/// the error number of the failure (ETIMEDOUT when nothing answered in
/// time, EHOSTUNREACH for a name that does not resolve, EINVAL for a value
/// of another kind) and the reason in words.
int ConnectBack(const LineValue& value, LineTrouble* trouble);
