// Real TCP connections for the tests of the caller's line: a connected
// pair over one address of this machine.
#pragma once

#include <netinet/in.h>

/// A connected TCP pair over `address`: the client's end returned, the
/// accepting (door's) end in *door_side; -1 in both when it cannot be made.
int TcpPair(in_addr address, int* door_side);
/// The same over the loopback address.
int LoopbackTcpPair(int* door_side);
