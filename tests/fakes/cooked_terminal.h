// A terminal as a login leaves it, for tests that check the door gives a
// device or a caller's terminal back exactly as it found it.
#pragma once

#include <termios.h>

/// Puts `fd` far from the door's raw settings: line editing and echo,
/// CR/NL translation, XON/XOFF, 9600 bps, hang-up on close, VMIN and VTIME
/// set. Returns what the device keeps of them (all zero when `fd` is no
/// terminal).
termios CookedAt9600(int fd);
