// The watches polled by the terminal routines: the caller's time allowance
// and keyboard inactivity, the carrier, and termination signals.

#include "door/watch.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <string>

#include "door/door_state.h"
#include "door/output.h"
#include "door/report.h"
#include "door/sysop_console.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/dostext.h"
#include "platform/screen.h"
#include "platform/signals.h"
#include "serial/serial.h"

namespace {

constexpr int32_t kDaySeconds = 86400;
// The clock text has no date: a step back of more than half a day can only
// be midnight (a daylight-saving step back is one hour).
constexpr int32_t kMidnightStep = kDaySeconds / 2;
constexpr int32_t kMaxShownMinutes = 999;  // the status field has 3 places

// Keeps the limits in today's seconds: after midnight EndTime and the
// inactivity deadline move back a day, so they stay behind a clock that
// started again at 0 and a call whose time ran out still ends.
int32_t ClockSecondsAcrossMidnight(Door& door) {
  int32_t now = ClockSeconds(*door.clock);
  int32_t last = door.LastClockSeconds >= 0 ? door.LastClockSeconds : door.StartTime;
  if (last - now > kMidnightStep) {
    door.StartTime -= kDaySeconds;
    door.EndTime -= kDaySeconds;
    // A key that arrived after midnight armed the deadline from today's
    // clock already; only one further ahead than the allowance is yesterday's.
    if (door.KbDeadline != 0 && door.KbDeadline > now + door.KbTimeout) {
      door.KbDeadline -= kDaySeconds;
      // 0 means "not armed"; a deadline that lands on it is already past.
      if (door.KbDeadline == 0) door.KbDeadline = -1;
    }
  }
  door.LastClockSeconds = now;
  return now;
}

void ShowMinutesLeft(Door& door, int32_t minutes) {
  ScreenBuffer& s = door.screen;
  int row = s.CursorRow();
  int col = s.CursorCol();
  uint8_t attr = s.Attr();
  char field[8];
  std::snprintf(field, sizeof field, "%3d", static_cast<int>(minutes));
  LocalPrintAt(door, 24, 78, field, 14 + 1 * 16);
  s.Locate(row, col);
  s.SetCursorVisible(true);
  // The caller's text colour on the local screen is not the status line's.
  s.SetAttr(attr);
  PresentLocalScreen(door);
}

[[noreturn]] void CarrierLost(Door& door) { ReportError(door, -7, ReportHead(door, " ")); }

}  // namespace

std::string ReportHead(Door& door, const std::string& separator) {
  LocalTime now = door.clock->Now();
  return TimeText(now) + "/" + DateText(now) + separator + door.CallerName +
         "  Error#: " + std::to_string(LastErrorNumber(door));
}

void CheckTime(Door& door) {
  if (door.TimeCheckOff != kFalse) return;
  int32_t now = ClockSecondsAcrossMidnight(door);
  door.TimeLeft = door.EndTime - now;
  if (door.KbDeadline == 0) door.KbDeadline = now + door.KbTimeout;

  if (door.TimeLeft <= 0 || door.KbDeadline <= now) {
    ClearScreen(door);
    const std::string message = "Time limit exceeded!";
    LocalPrint(door, message + door.CrLf);
    if (door.LocalMode == kFalse) {
      SendToPort(door, message + "\r\n");
    }
    ReportError(door, -3, ReportHead(door, " * "));
  }

  int32_t minutes = std::min(door.TimeLeft / 60, kMaxShownMinutes);
  if (minutes != door.ShownMinutes) {
    ShowMinutesLeft(door, minutes);
    door.ShownMinutes = minutes;
  }
}

void CarrierCheck(Door& door) {
  if (door.LocalMode != kFalse) return;
  bool lost;
  if (door.Fossil != kFalse) {
    lost = !door.serial.FossilCarrier(door.FossPort);
  } else {
    int port = PortDigitOf(door.ComInit);
    // The port's own device first, whatever the BIOS table holds for the
    // port; then whatever device the table names for it.
    lost = door.serial.DeviceCarrier(port) == 0 && door.serial.UartCarrier(port) == 0;
  }
  if (lost) CarrierLost(door);
}

void SignalCheck(Door& door) {
  int sig = PendingSignal();
  if (sig == 0) return;
  ClearPendingSignal();
  if (sig == SIGHUP) CarrierLost(door);
  DoorExit(door, static_cast<int16_t>(128 + sig));
}
