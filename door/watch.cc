// The watches polled by the terminal routines: the caller's time allowance
// and keyboard inactivity, the carrier, termination signals and the
// sysop's keys; and the wait for room on the caller's line, the loop that
// runs them while a caller is slow to take what he is sent.

#include "door/watch.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <string>

#include "door/door_state.h"
#include "door/local_screen.h"
#include "door/report.h"
#include "door/send.h"
#include "door/sysop_console.h"
#include "door/wait.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/dostext.h"
#include "platform/keydecode.h"
#include "platform/screen.h"
#include "platform/signals.h"
#include "serial/serial.h"

namespace {

constexpr int32_t kDaySeconds = 86400;
// The clock text has no date: a step back of more than half a day can only
// be midnight (a daylight-saving step back is one hour).
constexpr int32_t kMidnightStep = kDaySeconds / 2;
constexpr int32_t kMaxShownMinutes = 999;  // the status field has 3 places
constexpr size_t kMaxHeldKeys = 64;  // a held-down key cannot grow this without end
// The most console keys one sysop-key check takes: more than the console
// holds, so a paste is through in one check.
constexpr int kMaxKeysPerCheck = 8192;
// While the door sends, the console's keyboard is read at most this often.
constexpr int64_t kSysopKeysPaceMs = 4;
// The most caller bytes the door holds while it sends; past it they wait on
// the line, and a flood waits in the caller's own connection.
constexpr size_t kMaxHeldCallerBytes = 4096;

// Keeps the limits in today's seconds: after midnight EndTime and the
// inactivity deadline move back a day, so they stay behind a clock that
// started again at 0 and a call whose time ran out still ends.
int32_t ClockSecondsAcrossMidnight(Door& door) {
  int32_t now = ClockSeconds(*door.clock);
  int32_t last = door.times.LastClockSeconds >= 0 ? door.times.LastClockSeconds : door.times.StartTime;
  if (last - now > kMidnightStep) {
    door.times.StartTime -= kDaySeconds;
    door.times.EndTime -= kDaySeconds;
    // A key that arrived after midnight armed the deadline from today's
    // clock already; only one further ahead than the allowance is yesterday's.
    if (door.times.KbDeadline != 0 && door.times.KbDeadline > now + door.times.KbTimeout) {
      door.times.KbDeadline -= kDaySeconds;
      // 0 means "not armed"; a deadline that lands on it is already past.
      if (door.times.KbDeadline == 0) door.times.KbDeadline = -1;
    }
  }
  door.times.LastClockSeconds = now;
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

[[noreturn]] void CarrierLost(Door& door) { ReportError(door, ReportCode::kNoCarrier, ReportHead(door, " ")); }

bool IsExtendedKey(const std::string& key, unsigned char scan) {
  return key.size() == 2 && key[0] == '\0' && static_cast<unsigned char>(key[1]) == scan;
}

}  // namespace

void CheckTime(Door& door) {
  if (door.times.TimeCheckOff) return;
  int32_t now = ClockSecondsAcrossMidnight(door);
  door.times.TimeLeft = door.times.EndTime - now;
  if (door.times.KbDeadline == 0) door.times.KbDeadline = now + door.times.KbTimeout;

  if (door.times.TimeLeft <= 0 || door.times.KbDeadline <= now) {
    ClearBothScreens(door, WaitForCallerRoom);
    const std::string message = "Time limit exceeded!";
    LocalPrint(door, message + door.CrLf);
    if (!door.port().LocalMode) {
      SendToPort(door, message + "\r\n");
    }
    ReportError(door, ReportCode::kOutOfTime, ReportHead(door, " * "));
  }

  int32_t minutes = std::min(door.times.TimeLeft / 60, kMaxShownMinutes);
  if (minutes != door.times.ShownMinutes) {
    ShowMinutesLeft(door, minutes);
    door.times.ShownMinutes = minutes;
  }
}

void RenewInactivityLimit(Door& door) { door.times.KbDeadline = ClockSeconds(*door.clock) + door.times.KbTimeout; }

void CarrierCheck(Door& door) {
  if (door.port().LocalMode) return;
  bool lost;
  if (door.port().Fossil) {
    lost = !door.serial.FossilCarrier(door.port().FossPort);
  } else {
    int port = PortDigitOf(door.port().ComInit);
    // The port's own device first, whatever the BIOS table holds for the
    // port; then whatever device the table names for it.
    lost = !door.serial.DeviceCarrier(port) && !door.serial.UartCarrier(port);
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

void SysopKeyCheck(Door& door) {
  SignalCheck(door);
  // Every key the console has now, so F8 or F10 behind others (a paste) is
  // acted on at once; the console holds a bounded number of them, and a
  // flood that keeps coming is taken a bounded number of keys a check.
  for (int turn = 0; turn < kMaxKeysPerCheck; ++turn) {
    const std::string key = door.console->ReadKey();
    if (key.empty()) return;
    if (IsExtendedKey(key, scan::kF8)) DoorExit(door, kChosenEnd);
    if (IsExtendedKey(key, scan::kF10)) {
      // A chat already under way is not started again from its own echo.
      if (!door.input.ChatFlag && door.StartChat != nullptr) {
        door.StartChat(door);
        return;
      }
    } else if (door.input.LocalKeysHeld.size() < kMaxHeldKeys) {
      door.input.LocalKeysHeld.push_back(key);
    }
  }
}

void SysopKeyCheckWhileSending(Door& door) {
  SignalCheck(door);
  const int64_t now = door.clock->MonotonicMs();
  if (now - door.input.LastSysopKeysMs < kSysopKeysPaceMs) return;
  door.input.LastSysopKeysMs = now;
  SysopKeyCheck(door);
}

void HoldCallerKeys(Door& door) {
  if (door.port().LocalMode || door.report.Exiting) return;
  // While the caller's line holds a whole block he has not taken, the door
  // reads nothing of his.
  if (door.serial.CallerBacklogged()) return;
  bool arrived = false;
  // Every turn takes a byte or ends: at most the hold's size of turns.
  for (size_t turn = 0; turn < kMaxHeldCallerBytes && door.input.CallerPending.size() < kMaxHeldCallerBytes;
       ++turn) {
    const size_t room = kMaxHeldCallerBytes - door.input.CallerPending.size();
    if (door.port().Fossil) {
      // Input waiting: bit 0 of the status's high byte. A byte 255 counts
      // as nothing, as in GetKey, but the caller sent it.
      if ((door.serial.FossilStatus(door.port().FossPort) & 0x0100) == 0) break;
      bool took = false;
      int byte = door.serial.FossilReceive(door.port().FossPort, &took);
      arrived = arrived || took;
      if (byte < 0) continue;
      door.input.CallerPending.push_back(static_cast<char>(byte));
    } else {
      const size_t waiting = door.serial.ComCount();
      if (waiting == 0) break;
      std::string bytes = door.serial.ComRead(std::min(waiting, room));
      if (bytes.empty()) break;
      door.input.CallerPending += bytes;
    }
    arrived = true;
  }
  if (arrived) RenewInactivityLimit(door);
}

void WaitForCallerRoom(Door& door) {
  // Output sent from inside the wait (the time-out's own message, a clear
  // screen, a chat) is queued and waited for by this same loop; the exit
  // sends what is left with its own deadline.
  if (door.output.WaitingForRoom || door.report.Exiting || !door.serial.CallerBacklogged()) return;
  door.output.WaitingForRoom = true;
  struct Done {
    Door& door;
    ~Done() { door.output.WaitingForRoom = false; }
  } done{door};
  while (door.serial.CallerBacklogged()) {
    WaitForOutputRoom(door, kMaxWaitMs);
    door.serial.CallerFlush();
    // The same watches as a key wait: a caller who stopped reading cannot
    // hold the node past his time, his inactivity limit or a signal. Once
    // he took enough to make room, the keys he typed meanwhile count.
    SignalCheck(door);
    HoldCallerKeys(door);
    CheckTime(door);
    CarrierCheck(door);
    SysopKeyCheck(door);
  }
}
