/*
 * Builds login-style settings on top of the device's current ones and applies them at once.
 */
#include "tests/fakes/cooked_terminal.h"

termios CookedAt9600(int fd) {
  termios t{};
  if (tcgetattr(fd, &t) != 0) return termios{};
  t.c_iflag = ICRNL | IXON | IXANY;
  t.c_oflag = OPOST | ONLCR;
  t.c_lflag = ICANON | ECHO | ECHOE | ISIG | IEXTEN;
  t.c_cflag = (t.c_cflag & ~static_cast<tcflag_t>(CRTSCTS | CLOCAL)) | HUPCL | CREAD;
  t.c_cc[VMIN] = 4;
  t.c_cc[VTIME] = 3;
  cfsetispeed(&t, B9600);
  cfsetospeed(&t, B9600);
  // tcsetattr succeeds if any one change took, hence the second read.
  if (tcsetattr(fd, TCSANOW, &t) != 0 || tcgetattr(fd, &t) != 0) return termios{};
  return t;
}
