/*
 * Builds the line for a setup error and puts it in the error file. The clock is read once, so date
 * and time belong to one moment; whether nodes share the file decides between appending and
 * replacing. A failed write is noted on the door and returned to the caller.
 */
#include "menu/error_log.h"

#include <cerrno>

#include "door/door_state.h"
#include "door/report.h"
#include "platform/clock.h"
#include "platform/dostext.h"
#include "platform/environment.h"
#include "platform/log_file.h"
#include "startup/setup_rules.h"

std::string MenuErrorLine(Door& door, int16_t error_code, const LocalTime& when) {
  LocalTime rounded = when;
  if (rounded.hundredths >= 50) {
    // The date was already taken: a rounding past midnight shows 00:00:00
    // beside the day that is ending.
    int secs = (rounded.hour * 3600 + rounded.minute * 60 + rounded.second + 1) % 86400;
    // 09:59:59.99 gives 35999 + 1 = 36000 seconds, which splits into 10:00:00.
    rounded.hour = secs / 3600;
    rounded.minute = secs / 60 % 60;
    rounded.second = secs % 60;
  }
  return MenuErrorMessage(door, error_code) + DateText(when) + TimeText(rounded) + "\r\n";
}

bool WriteMenuErrorLine(Door& door, int16_t error_code, int* error) {
  const std::string line = MenuErrorLine(door, error_code, door.clock->Now());
  bool ok;
  int written_error = 0;
  if (NodesShareErrorFile(door)) {
    // One node's line must not erase another's.
    const char* node = EnvironmentValue("NODE");
    // An unset NODE is written as an empty name, giving "node : ".
    ok = log_file::Append(kErrorFileName, "node " + CaretText(node ? node : "") + ": " + line, &written_error);
  } else {
    ok = log_file::Replace(kErrorFileName, line, &written_error);
  }
  if (!ok) NoteLinkNotWritten(door, kErrorFileName, written_error);
  if (error != nullptr) *error = written_error;
  return ok;
}
