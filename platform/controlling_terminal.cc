/*
 * Compares the descriptor's terminal session with the process's own.
 */
#include "platform/controlling_terminal.h"

#include <termios.h>
#include <unistd.h>

bool IsControllingTerminal(int fd) {
  const pid_t session = getsid(0);
  // Both calls return -1 on failure; two failures must not match.
  return session >= 0 && tcgetsid(fd) == session;
}
