// Whether a terminal is the door's own: the controlling terminal of the
// session the door runs in, whose foreground group alone may read it.
#pragma once

/// True when `fd` is a terminal and the controlling terminal of the door's
/// session.
bool IsControllingTerminal(int fd);
