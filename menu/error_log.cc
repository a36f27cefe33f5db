#include "menu/error_log.h"

#include <cerrno>
#include <fcntl.h>

#include "door/door.h"
#include "door/door_state.h"
#include "platform/clock.h"
#include "platform/dosfs.h"
#include "platform/dostext.h"

std::string MenuErrorMessage(Door& door, int16_t error_code) {
  switch (error_code) {
    case 1: return "Error 1 - file 'SYSOP.ANS' not found.";
    case 2: return "Error 2 - file 'SYSOP.ASC' not found.";
    case 3: return "Error 3 - file 'REGULAR.ANS' not found.";
    case 4: return "Error 4 - file 'REGULAR.ASC' not found.";
    case 5: return "Error 5 - variable THISNODE invalid in CFG file.";
    case 6: return "Error 6 - variable MAINNODE invalid in CFG file.";
    case 7: return "Error 7 - variable MINSYSOP invaild in CFG file.";
    case 8: return "Error 8 - variable ENABLESYSOP invalid in CFG file.";
    case 9: return "Error 9 - file 'DOORS.TMP' not found.";
    // Faults the classic table has no number for: a user record number that
    // cannot be a USERS.DAT record, and a hand-over file that cannot take
    // the chosen action.
    case 10: return "Error 10 - user record in 'DOORS.TMP' invalid.";
    case 11: return "Error 11 - file 'DOORS.TMP' could not be written.";
    case 13: return "Error 13 - file 'USERS.DAT' could not be read.";
    // USERLEVEL=DROPFILE with a drop file whose layout holds no level.
    case 12:
      return "Error 12 - drop file '" + (door.DropKind.empty() ? std::string("DIRECT") : door.DropKind) +
             "' holds no security level.";
    default: return {};
  }
}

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
    const int saved = errno;
    NoteLinkNotWritten(door, kErrorFileName, saved);
    errno = saved;
    return false;
  }
  bool ok = dosfs::WriteAll(fd, line);
  int saved = errno;
  if (!dosfs::CloseFile(fd) && ok) {
    ok = false;
    saved = errno;
  }
  errno = saved;
  return ok;
}
