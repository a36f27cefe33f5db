// The door's one way out of a failure, and its one way out at all: the
// error report (error file and local screen) and the door exit, which tidies
// the screen, closes files and the port and ends the run.

#include "door/report.h"

#include <algorithm>
#include <cerrno>
#include <string>

#include "bbsfiles/doors_tmp.h"
#include "bbsfiles/network_dat.h"
#include "bbsfiles/users_dat.h"
#include "door/door_state.h"
#include "door/local_ansi.h"
#include "door/local_screen.h"
#include "door/send.h"
#include "door/sysop_console.h"
#include "door/wait.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/dostext.h"
#include "platform/environment.h"
#include "platform/log_file.h"
#include "platform/screen.h"
#include "serial/serial.h"

namespace {

constexpr const char* kLineEnd = "\r\n";
constexpr int kReadingPauseMs = 5000;
// The exit's banner and whatever is still queued reach a caller who reads
// within this; a caller who stopped reading is given up.
constexpr int kExitSendMs = 3000;

// The closing send's bound for this run: kExitSendMs, or the shorter one
// WELCOMER_TEST_EXIT_SEND_MS names in milliseconds (digits only), which the
// whole-program tests set so that a caller who stopped reading is given up
// without their waiting out the full bound. It never lengthens the bound.
int ExitSendMs() {
  const char* value = EnvironmentSetting("WELCOMER_TEST_EXIT_SEND_MS");
  if (value == nullptr) return kExitSendMs;
  int ms = 0;
  for (const char* p = value; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return kExitSendMs;
    ms = std::min(ms * 10 + (*p - '0'), kExitSendMs);
  }
  return ms;
}

// Block letters, '#' standing for a full block (DBh).
constexpr const char* kErrorBanner[9] = {
    "              ########  #######   #######    ######   ####### ",
    "              ##        ##    ##  ##    ##  ##    ##  ##    ##",
    "              ##        ##    ##  ##    ##  ##    ##  ##    ##",
    "              ##        ##    ##  ##    ##  ##    ##  ##    ##",
    "              ######    #######   #######   ##    ##  ####### ",
    "              ##        ##  ##    ##  ##    ##    ##  ##  ##  ",
    "              ##        ##   ##   ##   ##   ##    ##  ##   ## ",
    "              ##        ##    ##  ##    ##  ##    ##  ##    ##",
    "              ########  ##    ##  ##    ##   ######   ##    ##",
};

constexpr const char* kExitBanner = "Welcomer - logon menu door.  Returning you to the BBS...";

std::string Occurred(int number, const std::string& place) {
  return "Error #" + std::to_string(number) + " occured within the " + place;
}

std::string DiagnosticBlock(Door& door) {
  const int32_t minutes_left = (door.times.EndTime - ClockSeconds(*door.clock)) / 60;
  std::string b;
  b += std::string("  DEBUG INFO") + kLineEnd;
  b += std::string("  ----------") + kLineEnd;
  b += "    Comport:" + NumberText(door.port().Comport) + kLineEnd;
  b += "   CommFNum:" + NumberText(door.port().CommFNum) + kLineEnd;
  b += "    ComInit: " + CaretText(door.port().ComInit) + kLineEnd;
  // The door's own truth values in this block: -1 for true, 0 for false.
  b += "    Fossil?:" + NumberText(door.port().Fossil ? -1 : 0) + kLineEnd;
  b += "   FossPort:" + NumberText(door.port().FossPort) + kLineEnd;
  b += "   TimeLeft:" + NumberText(minutes_left) + kLineEnd;
  b += "   DropFile: " + CaretText(door.config().DropFile) + kLineEnd;
  // Which line, framing, host and console the run chose, and why.
  const CallerChoice& line = door.serial.LastCallerChoice();
  const std::string none = door.port().LocalMode ? "none (a local run)" : "none";
  b += " CallerLine: " + CaretText(line.ok ? line.what : line.why.empty() ? none : "none: " + line.why) +
       kLineEnd;
  b += "    Framing: " + CaretText(line.ok ? line.framing : std::string("none")) + kLineEnd;
  b += "       Host: " + CaretText(line.host.empty() ? std::string("none recognised") : line.host) + kLineEnd;
  b += "    Console: " + CaretText(door.ConsoleText.empty() ? std::string("none") : door.ConsoleText) +
       kLineEnd;
  return b;
}

// `raw_text` comes from outside (a caller's name, a file name, an open
// string): its control bytes are shown in caret notation, so a report never
// carries an escape sequence or a line end of its own into the error file.
std::string ReportMessage(Door& door, ReportCode code, const std::string& raw_text) {
  const int number = ReportNumber(code);
  const std::string text = CaretText(raw_text);
  const std::string detail = std::string(kLineEnd) + "      * ";
  switch (code) {
    case ReportCode::kSharingTimeout: return Occurred(number, text) + detail + "File sharing timeout error.";
    case ReportCode::kDropFileMissing: return Occurred(number, "DoorInfo FN.") + detail + text + " not found.";
    case ReportCode::kOutOfTime: return Occurred(number, "CheckTime SUB.") + detail + text + " ran out of time.";
    case ReportCode::kConfigMissing: return Occurred(number, "DoorInit SUB.") + detail + text + " file not found.";
    case ReportCode::kHelpFileMissing: return Occurred(number, "Help SUB.") + detail + text + " file not found.";
    case ReportCode::kNoCarrier:
      return text + kLineEnd + "       * has dropped carrier or no carrier detected!" + kLineEnd +
             DiagnosticBlock(door);
    case ReportCode::kScreenFileMissing: return Occurred(number, "PrintFile SUB.") + detail + text + " was not found.";
    default: return Occurred(number, text);  // failures the door has no words of its own for
  }
}

// Appends one report to the error file. A file that cannot be opened or
// written loses the report; the screen still shows it.
bool AppendReport(Door& door, const std::string& message) {
  int error = 0;
  if (log_file::Append(door.identity().ErrorFile, message + kLineEnd, &error)) return true;
  NoteErrorNumber(door, error);
  NoteLinkNotWritten(door, door.identity().ErrorFile, error);
  return false;
}

void ShowReport(Door& door, const std::string& message) {
  SetLocalColorAttribute(door, 12);
  LocalAnsiWrite(door, "\x1b[2J");
  std::string banner;
  for (const char* line : kErrorBanner) {
    std::string row = ReplaceAll(TrimRight(line), "#", "\xdb");
    banner += row + kLineEnd;
  }
  LocalPrint(door, banner + kLineEnd);

  SetLocalColorAttribute(door, 14);
  LocalPrint(door, message + kLineEnd + kLineEnd);

  SetLocalColorAttribute(door, 15);
  LocalPrint(door, "Check " + door.identity().ErrorFile + " for more details on error that has occured." +
             kLineEnd + "Returning to the " + door.config().BbsName + kLineEnd);

  if (door.console->Attached()) PauseMs(door, kReadingPauseMs);
  SetLocalColorAttribute(door, 7);
}

bool CallerStillThere(Door& door) {
  if (door.port().LocalMode) return false;
  if (door.port().Fossil) return door.serial.FossilCarrier(door.port().FossPort);
  return door.serial.UartCarrier(door.port().Comport);
}

void RestoreComTable(Door& door) {
  // DoorInit saved ports 1 and 2 (the H form of COMPORT may have changed
  // port 1) and set ports 3 and 4 to their standard addresses, which is
  // where the table on this platform starts. Nothing saved (all zero: the
  // run ended before DoorInit got that far) leaves ports 1 and 2 alone.
  const auto& saved = door.port().SavedComTable;
  if (saved[0] != 0 || saved[1] != 0 || saved[2] != 0 || saved[3] != 0) {
    for (int i = 0; i < 4; ++i) door.serial.SetBiosComTableByte(i, saved[static_cast<size_t>(i)]);
  }
  door.serial.SetBiosComBase(3, StandardComBase(3));
  door.serial.SetBiosComBase(4, StandardComBase(4));
}

// How an end of the door shows itself before the tidy-up.
enum class Closing {
  kNone,         // no closing banner: the normal end, the name prompt's Escape and time-out
  kBanner,       // the closing banner, to the caller as well while he is still there
  kLocalBanner,  // the closing banner on the local screen only: the end of a report
};

[[noreturn]] void EndDoor(Door& door, Closing closing, int status);

// The caller sees nothing of a report: it goes to the error file and the
// local screen, and the end that follows shows its banner locally only.
[[noreturn]] void Report(Door& door, const std::string& message, int16_t status) {
  door.serial.CallerFlush();  // the time-out's message is on its way before the pause
  AppendReport(door, message);
  StartNamedConsoleForReport(door);
  ShowReport(door, message);
  EndDoor(door, status == kNormalEnd ? Closing::kNone : Closing::kLocalBanner, status);
}

}  // namespace

void ReportError(Door& door, ReportCode code, const std::string& text) {
  Report(door, ReportMessage(door, code, text), static_cast<int16_t>(ReportNumber(code)));
}

void ReportDropFileUnusable(Door& door, const std::string& text) {
  const int number = ReportNumber(ReportCode::kDropFileMissing);
  Report(door, Occurred(number, "DoorInfo FN.") + std::string(kLineEnd) + "      * " + CaretText(text),
         static_cast<int16_t>(number));
}

void NoteInErrorFile(Door& door, const std::string& text) {
  // One line, whatever names from outside it quotes.
  AppendReport(door, CaretText(text));
}

namespace {

// Closes what the run opened, leaves the local screen and the port table as
// the door found them and gives the terminals back (the caller's, with the
// serial system's line, and the sysop's console). Every end comes through
// here once.
void TidyUp(Door& door) {
  // Where the console's restore brings the sysop's own screen back, the
  // closing picture would never be seen: the console is given back first,
  // and the local screen is still left as below.
  if (door.console->RestoreHidesPicture()) StopSysopConsole(door);
  ScreenBuffer& s = door.screen;
  SetLocalColorAttribute(door, 7);
  const int row = s.CursorRow();
  const int col = s.CursorCol();
  const std::string blanks(ScreenBuffer::kCols, ' ');
  LocalPrintAt(door, 24, 1, blanks, 0);
  LocalPrintAt(door, 25, 1, blanks, 0);
  s.Locate(row, col);

  DoorsTmpClose();
  UsersDatClose();
  NetworkDatClose();
  if (door.serial.ComIsOpen()) door.serial.ComClose();
  door.serial.SerialShutdown();
  RestoreComTable(door);

  SetLocalColorAttribute(door, 7);
  PresentLocalScreen(door);
  StopSysopConsole(door);
}

// The door's one way out: the closing banner where the end shows one, what
// is still queued for the caller, the tidy-up; the exit status, which
// EndDoor throws in DoorEnded for the program's entry.
int EndDoorStatus(Door& door, Closing closing, int status) {
  door.report.Exiting = true;
  // From here on nothing more goes to a caller who is gone, nor to one who
  // had a report: the rest of the run is local.
  if (closing == Closing::kLocalBanner || (closing == Closing::kBanner && !CallerStillThere(door))) {
    door.mutable_port().LocalMode = true;
  }
  if (closing != Closing::kNone) {
    PrintWhileEnding(door, 7, true, "");
    PrintWhileEnding(door, 7, true, kExitBanner);
  }
  DrainCallerOutput(door, ExitSendMs());
  TidyUp(door);
  return status & 0xFF;
}

[[noreturn]] void EndDoor(Door& door, Closing closing, int status) {
  throw DoorEnded{EndDoorStatus(door, closing, status)};
}

}  // namespace

void DoorExit(Door& door, int16_t level) { throw DoorEnded{DoorExitStatus(door, level)}; }

int DoorExitStatus(Door& door, int16_t level) {
  return EndDoorStatus(door, level == kNormalEnd ? Closing::kNone : Closing::kBanner, level);
}

void DoorExitNormally(Door& door, int status) { EndDoor(door, Closing::kNone, status); }

void DoorTidyUpAfterFailure(Door& door, const std::string& what) {
  // A sysop whose host keeps only the exit status still finds it; with no
  // memory even for the note, the tidy-up still runs.
  try {
    if (!door.identity().ErrorFile.empty()) {
      NoteInErrorFile(door, ReportHead(door, " ") + "  internal error: " + what);
    }
  } catch (...) {
  }
  // A failure that came from the end itself has had the tidy-up already.
  if (!door.report.Exiting) {
    door.report.Exiting = true;
    try {
      TidyUp(door);  // the terminals come back at its end
      return;
    } catch (...) {
      // A second failure while tidying: the terminals still come back below.
    }
  }
  // Whatever the tidy-up reached, the terminals come back.
  try {
    StopSysopConsole(door);
    door.serial.SerialShutdown();
  } catch (...) {
  }
}

std::string ReportHead(Door& door, const std::string& separator) {
  LocalTime now = door.clock->Now();
  return TimeText(now) + "/" + DateText(now) + separator + door.caller().CallerName +
         "  Error#: " + std::to_string(LastErrorNumber(door));
}

int LastErrorNumber(Door& door) { return door.report.LastErrorNo; }

void NoteErrorNumber(Door& door, int error_number) { door.report.LastErrorNo = error_number; }

void NoteLinkNotWritten(Door& door, const std::string& file, int error_number) {
  if (error_number != ELOOP || !door.report.LinksRefused.insert(file).second) return;
  SysopMessage(CaretText(file) + " is a symbolic link: the door does not write through it", door.caller_fds, door.caller_devices);
}

std::string QuotedExcerpt(std::string_view line) {
  if (line.size() <= kQuotedBytes) return std::string(line);
  return std::string(line.substr(0, kQuotedBytes)) + "...";
}
