// The door at the local keyboard: the name prompt of a local logon and the
// help-file viewer of the "?" command line.
#include <string>
#include <string_view>

#include "door/door.h"
#include "door/startup.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/dosfs.h"
#include "platform/dostext.h"
#include "platform/file_reader.h"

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
std::string WaitLocalKey() {
  for (;;) {
    SignalCheck();
    std::string key = LocalConsole().ReadKey();
    if (!key.empty() || !LocalConsole().Attached()) return key;
    PresentLocalScreen();
    WaitForInput(kMaxWaitMs);
  }
}

void ClearLocalScreen() { LocalPrint("\x1b[2J"); }

// The local prompts' own output: byte 1Dh is the local cursor-left (the
// local backspace and the help question's cursor on its N), never a glyph.
// Screen files keep drawing 1Dh as their glyph through the ANSI writer.
void PromptPrint(const std::string& text) { LocalPrint(ReplaceAll(text, "\x1d", "\x1b[D")); }

// Seconds between two ClockSeconds readings, across midnight as well.
int32_t SecondsSince(int32_t then) {
  int32_t d = ClockSeconds() - then;
  return d < 0 ? d + 86400 : d;
}

std::string AskLocalName() {
  LocalPrint("Enter First & Last name to use (Default=" + door.SysopName + "): ");
  PresentLocalScreen();
  if (!LocalConsole().Attached()) {
    // Nobody can answer: say so where a sysop whose host logs only the
    // exit status will look.
    LocalTime now = DoorClock().Now();
    NoteInErrorFile(TimeText(now) + "/" + DateText(now) +
                    "  no console to answer the local name prompt (no caller's line, and "
                    "WELCOMER_CONSOLE or the terminal gives no console): status 3");
    DoorExitNormally(kTimedOutStatus);
  }
  std::string answer;
  int32_t last_key = ClockSeconds();
  for (;;) {
    SignalCheck();
    std::string key = LocalConsole().ReadKey();
    if (key.empty()) {
      // A detached console never brings a key: end as the time-out would,
      // without making the BBS wait three minutes for nobody.
      if (SecondsSince(last_key) > kPromptTimeout || !LocalConsole().Attached()) {
        LocalPrint("Timeout!" + door.CrLf);
        PresentLocalScreen();
        DoorExitNormally(kTimedOutStatus);
      }
      PresentLocalScreen();
      WaitForInput(kMaxWaitMs);
      continue;
    }
    last_key = ClockSeconds();
    if (key.size() > 1) continue;  // extended keys are no name characters
    const char c = key[0];
    if (c == kEscape) DoorExitNormally(kEscapedStatus);
    if (c == kEnter) break;
    if (c == kBackspace) {
      if (!answer.empty()) {
        answer.pop_back();
        PromptPrint(door.LocalBackspace);
      }
      continue;
    }
    answer += c;
    LocalPrint(key);
    if (answer.size() >= 20) break;
  }
  LocalPrint(door.CrLf);
  return answer;
}

}  // namespace

void LocalLogon() {
  door.TimeCheckOff = kTrue;
  door.LocalMode = kTrue;
  door.Comport = 0;
  door.Ansi = kTrue;
  if (door.ComInit == "LOCAL" && !door.CallerName.empty()) {
    door.TimeCheckOff = kFalse;
    return;
  }
  door.EndTime = door.StartTime + kLocalAllowance;
  door.KbTimeout = kLocalAllowance;
  door.TimeLeft = kLocalAllowance;
  ClearLocalScreen();
  // NONE takes the sysop's name; so does DEBUG when no console could
  // answer the name prompt.
  if (door.ModeWord == "NONE" || (door.ModeWord == "DEBUG" && !LocalConsole().Attached())) {
    SetSysopAsCaller();
    return;
  }
  const std::string answer = AskLocalName();
  door.TimeCheckOff = kFalse;
  if (answer.empty()) {
    SetSysopAsCaller();
  } else {
    SetNamesFromAnswer(answer);
  }
}

void Help(const std::string& file_name) {
  ClearLocalScreen();
  if (!FileFound(file_name)) ReportError(-5, file_name);
  // Shown as it is read, one block at a time: lines end at LF, CR LF or CR,
  // a last line without an end counts, an empty tail does not.
  const int fd = OpenWithRetry(file_name, "Help SUB.");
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
    LocalPrint(text + door.CrLf);
    text.clear();
    in_line = false;
    if (++shown % kLinesPerPage == 0) {
      LocalPrint("Press any key to continue: ");
      PresentLocalScreen();
      WaitLocalKey();
      ClearLocalScreen();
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
    if (!text.empty()) LocalPrint(text);
    text.clear();
  }
  if (in_line) end_line();
  LocalPrint(door.CrLf);
  LocalScreen().SetCursorVisible(true);
  PromptPrint("Would you like to enter program in LOCAL mode? (y/N): N" + door.LocalLeft);
  PresentLocalScreen();
  // No console: the answer shown, N.
  std::string key = WaitLocalKey();
  if (key.empty()) key.push_back('N');
  key = UpperCase(key);
  LocalPrint(key + door.CrLf);
  LocalScreen().SetCursorVisible(false);
  PresentLocalScreen();
  if (key != "Y") DoorExit(0);
}
