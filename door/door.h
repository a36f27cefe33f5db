// The door layer's procedures. None of them reports an error to its caller:
// a failure ends the run through ReportError and DoorExit.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "door/door_state.h"

/// Thrown by the door's one way out (DoorExit, DoorExitNormally and the
/// reports end there) after its tidy-up, which gave the terminals back; the
/// program's entry catches it and ends the process with `status`.
struct DoorEnded {
  int status;  // the process exit status, 0..255
};

// --- Output, colour and cursor.
void DoorPrint(Door& door, int16_t color, int16_t line_end, const std::string& text);
/// Hands bytes to the caller's port the way it is driven (FOSSIL or the COM
/// device), without waiting for the caller to take them.
void SendToPort(Door& door, std::string_view bytes);
std::string AnsiColor(Door& door, int16_t attribute);
int16_t ColorAttribute(int16_t foreground, int16_t background);
std::string AnsiLocate(int16_t row, int16_t col);
std::string StripAnsi(const std::string& text);
/// StripAnsi over a text that comes in pieces (a long line of a file): a
/// sequence split between two pieces is stripped as if it were whole. End()
/// closes the text, dropping an unfinished sequence as StripAnsi does at the
/// end of its text. A sequence longer than kMaxPending keeps only its first
/// kMaxPending bytes.
class AnsiStripper {
 public:
  static constexpr size_t kMaxPending = 16384;
  std::string Feed(std::string_view text);
  void End();

 private:
  std::string pending_;
  bool inside_ = false;
};
void ClearScreen(Door& door);
void LocalPrint(Door& door, const std::string& text);
void LocalPrintAt(Door& door, int16_t row, int16_t col, const std::string& text, int16_t attribute);
/// Sets the local colour from an attribute (foreground' and background).
void SetLocalColorAttribute(Door& door, int16_t attribute);

// --- Local ANSI interpreter.
/// Renders `text` on the local screen and shows it on the console.
void LocalAnsiWrite(Door& door, const std::string& text);
/// Renders `text` on the local screen without drawing the console.
void LocalAnsiRender(Door& door, const std::string& text);

// --- Watches.
void CheckTime(Door& door);
void CarrierCheck(Door& door);
/// Ends the door when a termination signal has arrived: SIGTERM, SIGINT and
/// every other recorded signal (platform/signals.h) through DoorExit with
/// 128 + the signal number, SIGHUP as a carrier loss
/// (the report of code -7, exit status 7). Returns at once otherwise. Every
/// waiting loop and every key poll calls it.
void SignalCheck(Door& door);

// --- Error report and exit.
[[noreturn]] void ReportError(Door& door, int16_t code, const std::string& text);
/// The level DoorExit takes for the menu's end with nothing to report.
inline constexpr int16_t kNormalEnd = 12345;
[[noreturn]] void DoorExit(Door& door, int16_t level);
/// Ends the door exactly as its normal end does (what the caller sees
/// included), with `status` as the exit status.
[[noreturn]] void DoorExitNormally(Door& door, int status);
/// The tidy-up of every end (files and port closed, the port table and the
/// local screen's bottom rows restored, the terminals given back) for a
/// failure of the program itself, which ends the run without DoorExit; the
/// failure (`what`) is noted in the error file first. A failure that came
/// from the end itself is noted and the terminals given back; the rest of
/// the tidy-up is not run twice.
void DoorTidyUpAfterFailure(Door& door, const std::string& what);
/// Reports a drop file that exists but cannot be used (`text` says why) and
/// ends the door with status 2.
[[noreturn]] void ReportDropFileUnusable(Door& door, const std::string& text);
/// Appends one line to the error file, for a sysop whose host logs only the
/// exit status.
void NoteInErrorFile(Door& door, const std::string& text);
/// The error number (errno) of the door's last failed operation, 0 when
/// none failed; shown after "Error#:" in reports.
int LastErrorNumber(Door& door);
/// Records the errno of a failed operation for LastErrorNumber.
void NoteErrorNumber(Door& door, int error_number);
/// When a file the door writes could not be opened because a symbolic link
/// stands in its place (`error_number` ELOOP), one line on standard error
/// naming it, once per file and run; nothing otherwise.
void NoteLinkNotWritten(Door& door, const std::string& file, int error_number);
/// At most the first kQuotedBytes bytes of a line read from a file, "..."
/// after a cut one: a report quotes no more of a bad line than it needs.
inline constexpr size_t kQuotedBytes = 40;
std::string QuotedExcerpt(std::string_view line);
/// The first line of a report on the caller's call: time/date, `separator`,
/// the caller and the last error number.
std::string ReportHead(Door& door, const std::string& separator);

// --- Input.
std::string GetKey(Door& door);
/// While the door sends: takes the caller's keys waiting on the line into
/// the door's hold (CallerPending, bounded), where the next key polls find
/// them in order; keys that arrived renew the inactivity limit. Takes
/// nothing while the caller's line holds a whole block he has not taken.
void HoldCallerKeys(Door& door);
/// InputLine's maximum length: 0 is a field of the rest of the line whose
/// last word, when it fills, is carried to the next answer (chat); a negative
/// maximum is a password of that many characters, echoed as the first
/// character of the default (nothing when the default is empty).
constexpr int16_t kWrapField = 0;
/// InputLine's field modes. Any other positive mode ends the answer when the
/// field is full and follows it with CR LF; a negative mode ends it when full
/// and leaves the cursor on the line.
constexpr int16_t kFieldEnterEnds = 0;             // Enter ends it, then CR LF
constexpr int16_t kFieldEnterEndsOnTheLine = 9876;  // Enter ends it, the cursor stays
/// The door's line editor: shows `prompt`, then edits an answer of at most
/// `max_length` characters from `allowed_keys` ("" allows every printable
/// key). `default_text` is in/out: on entry the default answer (or the
/// mask), on return the key that ended the answer (CR, Escape, or the last
/// key taken). An extended key or a cursor key is returned as the answer.
std::string InputLine(Door& door, int16_t prompt_color, int16_t max_length, int16_t field_mode,
                      std::string& default_text, int16_t input_color,
                      const std::string& allowed_keys, const std::string& prompt);
/// Waits for the next key without burning a processor: GetKey polled, and
/// between empty polls the door's one wait.
std::string WaitKey(Door& door);
/// The door's one wait: sleeps until the caller's line or the console has
/// input, a termination signal arrives, the next watch can be due (the next
/// second of the clock) or `max_ms` passed, never longer than kMaxWaitMs.
/// Queued output to the caller is pushed on while it sleeps. The next key
/// poll then runs the watches.
void WaitForInput(Door& door, int max_ms);
/// The longest sleep of any wait: time, inactivity, carrier and signals
/// are checked at least this often.
constexpr int kMaxWaitMs = 1000;
/// A pause of `ms` on the clock, in the door's one wait; neither the
/// caller nor the console ends it. A termination signal ends it early and
/// stays pending for the caller of PauseMs to act on.
void PauseMs(Door& door, int ms);
/// Waits while the caller's line holds a whole block he has not taken,
/// checking signals, time, inactivity, carrier and the sysop's F8 and F10
/// at least once a second. Returns at once while the door is exiting.
void WaitForCallerRoom(Door& door);
/// Sends what is still queued for the caller for at most `max_ms` (the
/// exit), then gives the rest up; a termination signal ends it at once.
void DrainCallerOutput(Door& door, int max_ms);
/// The sysop's keys while the door sends: F8 ends the door, F10 starts a
/// chat (unless one is under way), any other key is held for the next key
/// poll. Checks for a termination signal first.
void SysopKeyCheck(Door& door);

// --- Display-file printer.
void PrintFile(Door& door, int16_t page_mode, const std::string& file_name);
/// Returns -1 (continue, "Y"), 0 (stop, "N"), 1 (non-stop, any other answer).
int16_t MorePrompt(Door& door);

// --- Status line and sysop keys.
void StatusLine(Door& door);
void SysopChat(Door& door);
std::string ScreenToAnsi(Door& door, int16_t top, int16_t left, int16_t bottom, int16_t right);

// --- The sysop's console.
/// Opens the sysop's console by the selection rule, the caller being on
/// `caller_fds` (none for a local run or a caller on a COM device); once
/// per run.
void StartSysopConsole(Door& door, const std::vector<int>& caller_fds);
/// A report made before the console started: a console the sysop named
/// is started for it (a console of the door's own choosing waits for the
/// caller's line to be known).
void StartNamedConsoleForReport(Door& door);
/// Gives the console's terminal back (every way out).
void StopSysopConsole(Door& door);
/// A one-line message for the sysop on standard error, never sent when
/// standard error is one of the caller's descriptors (`caller_fds`, the
/// door's once its line is known).
void SysopMessage(const std::string& text, const std::vector<int>& caller_fds = {});
/// Shows the local screen on the door's console now.
void PresentLocalScreen(Door& door);

// --- Start-up.
void DoorInit(Door& door, std::string& command_line);
void Help(Door& door, const std::string& file_name);
void LocalLogon(Door& door);
std::string ExpandEnv(const std::string& text);
int16_t FileFound(const std::string& file_name);
/// Opens a file for reading with the ten-tries rule (one second apart);
/// after the tenth failure reports code -1 with `place` + "  Error#: n".
/// Returns the open descriptor.
int OpenWithRetry(Door& door, const std::string& dos_name, const std::string& place);

// --- Drop files and configuration lookup.
/// The 80-byte DropInfo record.
std::string DoorInfo(Door& door, std::string& file_name);
std::string UartQuery(Door& door);
std::string CfgVar(Door& door, const std::string& key);
/// A directory the configuration names (THISNODE, MAINNODE): CfgVar with
/// %NODE% and other environment names expanded, as for DOORFILE=.
std::string ConfiguredPath(Door& door, const std::string& key);
