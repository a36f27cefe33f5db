/*
 * Builds the line for a setup error and writes it over whatever the error file held, handing the
 * cause of a failure back in errno.
 */
#include "menu/error_log.h"

#include <cerrno>
#include <fcntl.h>

#include "door/door_state.h"
#include "door/report.h"
#include "platform/clock.h"
#include "platform/dosfs.h"
#include "platform/dostext.h"
#include "startup/setup_rules.h"

std::string MenuErrorLine(Door& door, int16_t error_code, const LocalTime& when) {
  LocalTime rounded = when;
  if (rounded.hundredths >= 50) {
    // The date was already taken: a rounding past midnight shows 00:00:00
    // beside the day that is ending.
    int secs = (rounded.hour * 3600 + rounded.minute * 60 + rounded.second + 1) % 86400;
    rounded.hour = secs / 3600;
    rounded.minute = secs / 60 % 60;
    rounded.second = secs % 60;
  }
  return MenuErrorMessage(door, error_code) + DateText(when) + TimeText(rounded) + "\r\n";
}

bool WriteMenuErrorLine(Door& door, int16_t error_code) {
  std::string line = MenuErrorLine(door, error_code, door.clock->Now());
  int fd = dosfs::OpenFile(kErrorFileName, O_WRONLY | O_CREAT | O_TRUNC);
  if (fd < 0) {
    // Kept because noting the failure may itself change errno.
    const int saved = errno;
    NoteLinkNotWritten(door, kErrorFileName, saved);
    errno = saved;
    return false;
  }
  bool ok = dosfs::WriteAll(fd, line);
  int saved = errno;
  // A failed close counts as a failed write, but an earlier write error keeps its own errno.
  if (!dosfs::CloseFile(fd) && ok) {
    ok = false;
    saved = errno;
  }
  errno = saved;
  return ok;
}
