// The door at the local keyboard: the name prompt of a local logon and the
// help-file viewer of the "?" command line.

#include "startup/local_logon.h"

#include <string>
#include <string_view>

#include "door/door_files.h"
#include "door/door_state.h"
#include "door/local_screen.h"
#include "door/output.h"
#include "door/report.h"
#include "door/sysop_console.h"
#include "door/wait.h"
#include "door/watch.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/dosfs.h"
#include "platform/dostext.h"
#include "platform/file_reader.h"
#include "startup/caller_name.h"

namespace {

constexpr int32_t kLocalAllowance = 59940;  // 999 minutes
constexpr int32_t kPromptTimeout = 180;
constexpr int kLinesPerPage = 23;

// The name prompt's own ends: the tidy-up of every end, without the closing
// banner.
constexpr int kTimedOutStatus = 3;  // the door's own ran-out-of-time status
constexpr int kEscapedStatus = 0;   // back to the BBS, as F8

const char kEscape = 27;
const char kBackspace = 8;
const char kEnter = 13;

// One local key, waited for without burning a processor. With no console
// attached nobody can press one: "" comes back at once.
std::string WaitLocalKey(Door& door) {
  for (;;) {
    SignalCheck(door);
    std::string key = door.console->ReadKey();
    if (!key.empty() || !door.console->Attached()) return key;
    PresentLocalScreen(door);
    WaitForInput(door, kMaxWaitMs);
  }
}

void ClearLocalScreen(Door& door) { LocalPrint(door, "\x1b[2J"); }

// The local prompts' own output: byte 1Dh is the local cursor-left (the
// local backspace and the help question's cursor on its N), never a glyph.
// Screen files keep drawing 1Dh as their glyph through the ANSI writer.
void PromptPrint(Door& door, const std::string& text) { LocalPrint(door, ReplaceAll(text, "\x1d", "\x1b[D")); }

// Seconds between two ClockSeconds readings, across midnight as well.
int32_t SecondsSince(Door& door, int32_t then) {
  int32_t d = ClockSeconds(*door.clock) - then;
  return d < 0 ? d + 86400 : d;
}

std::string AskLocalName(Door& door) {
  LocalPrint(door, "Enter First & Last name to use (Default=" + door.config().SysopName + "): ");
  PresentLocalScreen(door);
  if (!door.console->Attached()) {
    // Nobody can answer: say so where a sysop whose host logs only the
    // exit status will look.
    LocalTime now = door.clock->Now();
    NoteInErrorFile(door, TimeText(now) + "/" + DateText(now) +
                    "  no console to answer the local name prompt (no caller's line, and "
                    "WELCOMER_CONSOLE or the terminal gives no console): status 3");
    DoorExitNormally(door, kTimedOutStatus);
  }
  std::string answer;
  int32_t last_key = ClockSeconds(*door.clock);
  for (;;) {
    SignalCheck(door);
    std::string key = door.console->ReadKey();
    if (key.empty()) {
      // A detached console never brings a key: end as the time-out would,
      // without making the BBS wait three minutes for nobody.
      if (SecondsSince(door, last_key) > kPromptTimeout || !door.console->Attached()) {
        LocalPrint(door, "Timeout!" + door.CrLf);
        PresentLocalScreen(door);
        DoorExitNormally(door, kTimedOutStatus);
      }
      PresentLocalScreen(door);
      WaitForInput(door, kMaxWaitMs);
      continue;
    }
    last_key = ClockSeconds(*door.clock);
    if (key.size() > 1) continue;  // extended keys are no name characters
    const char c = key[0];
    if (c == kEscape) DoorExitNormally(door, kEscapedStatus);
    if (c == kEnter) break;
    if (c == kBackspace) {
      if (!answer.empty()) {
        answer.pop_back();
        PromptPrint(door, door.LocalBackspace);
      }
      continue;
    }
    answer += c;
    LocalPrint(door, key);
    if (answer.size() >= 20) break;
  }
  LocalPrint(door, door.CrLf);
  return answer;
}

}  // namespace

bool KeepsDropFileTime(const std::string& com_init, const std::string& caller_name) {
  return com_init == "LOCAL" && !caller_name.empty();
}

void LocalLogon(Door& door) {
  door.times.TimeCheckOff = true;
  door.mutable_port().LocalMode = true;
  door.mutable_port().Comport = 0;
  door.mutable_caller().Ansi = true;
  if (KeepsDropFileTime(door.port().ComInit, door.caller().CallerName)) {
    door.times.TimeCheckOff = false;
    return;
  }
  door.times.EndTime = door.times.StartTime + kLocalAllowance;
  door.times.KbTimeout = kLocalAllowance;
  door.times.TimeLeft = kLocalAllowance;
  ClearLocalScreen(door);
  // NONE takes the sysop's name; so does DEBUG when no console could
  // answer the name prompt.
  if (door.port().ModeWord == "NONE" || (door.port().ModeWord == "DEBUG" && !door.console->Attached())) {
    SetSysopAsCaller(door);
    return;
  }
  const std::string answer = AskLocalName(door);
  door.times.TimeCheckOff = false;
  if (answer.empty()) {
    SetSysopAsCaller(door);
  } else {
    SetNamesFromAnswer(door, answer);
  }
}

void Help(Door& door, const std::string& file_name) {
  ClearLocalScreen(door);
  if (!FileFound(file_name)) ReportError(door, ReportCode::kHelpFileMissing, file_name);
  // Shown as it is read, one block at a time: lines end at LF, CR LF or CR,
  // a last line without an end counts, an empty tail does not.
  const int fd = OpenWithRetry(door, file_name, "Help SUB.");
  struct Closer {
    int fd;
    ~Closer() { dosfs::CloseFile(fd); }
  } closer{fd};
  file_reader::BlockReader blocks(fd);
  int shown = 0;
  std::string text;      // the part of the line not yet shown
  bool in_line = false;  // the line has begun
  bool after_cr = false;
  auto end_line = [&] {
    LocalPrint(door, text + door.CrLf);
    text.clear();
    in_line = false;
    if (++shown % kLinesPerPage == 0) {
      LocalPrint(door, "Press any key to continue: ");
      PresentLocalScreen(door);
      WaitLocalKey(door);
      ClearLocalScreen(door);
    }
  };
  for (std::string_view block = blocks.Next(); !block.empty(); block = blocks.Next()) {
    for (char c : block) {
      if (after_cr) {
        after_cr = false;
        if (c == '\n') continue;
      }
      if (c == '\r' || c == '\n') {
        end_line();
        after_cr = c == '\r';
        continue;
      }
      text += c;
      in_line = true;
    }
    if (!text.empty()) LocalPrint(door, text);
    text.clear();
  }
  if (in_line) end_line();
  LocalPrint(door, door.CrLf);
  door.screen.SetCursorVisible(true);
  PromptPrint(door, "Would you like to enter program in LOCAL mode? (y/N): N" + door.LocalLeft);
  PresentLocalScreen(door);
  // No console: the answer shown, N.
  std::string key = WaitLocalKey(door);
  if (key.empty()) key.push_back('N');
  key = UpperCase(key);
  LocalPrint(door, key + door.CrLf);
  door.screen.SetCursorVisible(false);
  PresentLocalScreen(door);
  if (key != "Y") DoorExit(door, kChosenEnd);
}
