// The door of one run: the services it works through (clock, sysop's
// console and local screen, serial ports over a serial system) and its
// state in named parts, each set by one layer:
//
//   identity  the door's name, help and error file   the program's entry (menu/)
//   config    the run's configuration                the start-up (startup/)
//   caller    the caller and the drop file's facts   the start-up
//   port      the caller's port and the run's mode   the start-up
//   times     times and limits                       the start-up, then the watches
//   output    what output remembers between calls    the door (door/)
//   input     what input remembers between calls     the door
//   report    the report's memories and the exit     the door
//
// The parts a layer below only reads are private: readers see them through
// a const accessor (door.config()), their owner sets them through the one
// mutable one (door.mutable_config()). The door's own parts are plain
// members (door.times, door.output, ...).
//
// The program builds one door at its entry and hands it to every door
// procedure; a test builds a fresh one per case.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/screen.h"
#include "serial/serial.h"

/// Where the key of the last poll came from.
enum class KeyOrigin : int8_t {
  kNone,   // no key
  kLocal,  // the sysop's keyboard
  kCaller,
};

/// What AnsiColor remembers between calls.
struct AnsiColorMemory {
  std::string last_sequence;
  int16_t last_foreground = 0;  // 0..31
  int16_t last_background = 0;  // 0..7
  bool blink_on = false;
  bool bold_on = false;
};

/// What the local ANSI interpreter keeps between calls.
struct LocalAnsiMemory {
  int16_t resume_row = 0;  // 0 = none yet
  int16_t resume_col = 0;
  bool in_sequence = false;
  std::string sequence;    // collected after ESC, starting with "["
  int16_t saved_row = 0;   // 0 = nothing saved
  int16_t saved_col = 0;
  int16_t foreground = 0;  // 0..31
  int16_t background = 0;  // 0..7
};

/// Who the door is. Set by the program's entry (and by tests) before the
/// start-up; read by every layer.
struct DoorIdentity {
  std::string ProgName;
  std::string HelpFile;
  std::string ErrorFile;
};

/// The run's configuration: the configuration file's settings and what the
/// run's paths made of their %NAME%s. Set by the start-up; read by the door
/// and the menu.
struct RunConfig {
  std::string BbsName;
  std::string SysopFirst;
  std::string SysopLast;
  std::string SysopName;
  std::string DropFile;
  std::string Irq;
  std::string Extra;
  std::string ConfigText;
  std::set<std::string, std::less<>> UpperCaseKeys;  // door keys last set by a line in upper case
  /// The %NAME%s a path of the run expanded to nothing, in the order met.
  std::vector<std::string> EmptyNames;
  /// Why %NODE% in a path of the run has no usable node number; "" when it has.
  std::string NodeTrouble;
  /// A path of the run expanded %NODE%: nodes share its configuration.
  bool NodeInPaths = false;
};

/// The caller and what the drop file said beyond the DropInfo record. Set
/// by the start-up; read by the door and the menu.
struct CallerFacts {
  std::string CallerName;
  std::string FirstName;
  std::string LastName;
  bool Ansi = false;

  std::string DropKind;        // the drop file's kind (its upper-cased base name)
  int32_t DropLevel = -1;      // the caller's security level in it; -1 when it holds none
  int16_t Door32Type = -1;     // DOOR32.SYS comm type; -1 for other files
  int32_t Door32Handle = -1;   // DOOR32.SYS comm or socket handle
  int32_t DropUserRecord = -1; // the caller's USERS.DAT record in the drop file; -1 when none
  int32_t DropSeconds = -1;    // the caller's time in seconds, when the drop file gives seconds; else -1
  std::string Door32Bbs;       // DOOR32.SYS line 4: the BBS software that wrote it

  /// The sequence that resets the caller's colours: none without ANSI.
  std::string_view AnsiReset() const { return Ansi ? std::string_view("\x1b[0m") : std::string_view(); }
};

/// The caller's port and the run's mode. Set by the start-up; read by the
/// door and the menu. The door's exit sets LocalMode too: once the caller
/// is gone, or has had a report, the rest of the run is local.
struct PortSettings {
  int16_t Comport = 0;
  int16_t CommFNum = 0;
  std::string ComInit;
  int32_t BaudRate = 0;
  bool Fossil = false;
  int16_t FossPort = 0;
  bool LocalMode = false;
  std::string ModeWord;
  /// The port table's bytes of ports 1 and 2 at the start, put back at the exit.
  std::array<uint8_t, 4> SavedComTable{};
};

/// Times and limits, in ClockSeconds. The start-up sets the limits from the
/// drop file and the configuration; the door's watches keep them after
/// that (they count TimeLeft, arm KbDeadline and move the limits back a day
/// at midnight), so both layers write this part.
struct DoorTimes {
  int32_t StartTime = 0;
  int32_t EndTime = 0;
  int32_t TimeLeft = 0;
  int32_t KbTimeout = 300;
  int32_t KbDeadline = 0;
  bool TimeCheckOff = false;
  int32_t ShownMinutes = 0;
  int32_t LastClockSeconds = -1;  // the clock CheckTime saw last; -1 = not yet
};

/// What output remembers between calls. Set by the door.
struct OutputMemory {
  std::string LastColorSequence;
  AnsiColorMemory ansi_color;
  LocalAnsiMemory local_ansi;
  /// While a screen streams out the console is drawn at most every few
  /// milliseconds: when it was drawn last (monotonic).
  int64_t LastConsoleDrawMs = INT64_MIN / 2;
  /// The wait for room to send is under way (output sent from inside it is
  /// queued, not waited for again).
  bool WaitingForRoom = false;
  /// The last piece sent to the caller left his line a whole block behind
  /// (the send then waited for room): the printer sends line by line.
  bool SendWaited = false;
};

/// What input remembers between calls. Set by the door; the start-up adds
/// to CallerPending the caller's bytes its character-set probe read.
struct InputMemory {
  KeyOrigin KeySource = KeyOrigin::kNone;
  int16_t PollCounter = 0;
  std::string TypeAhead;
  bool ChatFlag = false;
  /// Caller bytes of one read that the line editor has not taken yet; the
  /// next GetKey returns them before reading the line again.
  std::string CallerPending;
  /// Sysop keys that output polled for F8 and F10 but did not use; the next
  /// key poll takes them first, so typing while the door prints is not lost.
  std::deque<std::string> LocalKeysHeld;
  /// While the door sends, the console's keyboard is read at most every
  /// few milliseconds: when it was read last (monotonic).
  int64_t LastSysopKeysMs = INT64_MIN / 2;
};

/// The report's memories and the exit. Set by the door.
struct ReportMemory {
  int32_t LastErrorNo = 0;  // error number of the last failed operation
  /// Files the door would have written through a symbolic link, each told
  /// on standard error once.
  std::set<std::string> LinksRefused;
  bool Exiting = false;  // DoorExit is under way
};

struct Door {
  /// A door on `clock` and the lines of `serial_system` (neither owned; both
  /// outlive it). With `console` (not owned) the local screen is shown there
  /// for the whole run; without one the start-up opens the sysop's console.
  Door(Clock& clock, SerialSystem& serial_system, Console* console = nullptr);
  /// The console of a door that has none: nothing shown, no keys.
  static Console& NoConsole();

  // --- Services.
  Clock* clock;
  SerialPorts serial;
  /// The local screen, shown on `console`.
  ScreenBuffer screen;
  /// Where the local screen is shown and the local keyboard read: the one
  /// the door was given, the sysop's console the start-up opened, or none.
  Console* console;
  /// The sysop's console the start-up opened (once the caller's line is
  /// known), owned for the run.
  std::unique_ptr<Console> sysop_console;
  /// The descriptors of the caller's line, so messages for the sysop never
  /// go to the caller.
  std::vector<int> caller_fds;
  /// The devices a caller on a COM device may be on (WELCOMER_COMn), for
  /// the same rule.
  std::vector<std::string> caller_devices;
  /// Which sysop's console the run took and why, for the DEBUG block.
  /// Set by the door where it opens the console.
  std::string ConsoleText;
  /// Nothing can ever read the local screen in this run: the console the
  /// start-up opened shows nothing and has no keys, so no sysop sees the
  /// screen or the status line and no chat (F10) can copy it to the
  /// caller. The caller's text is then not drawn on it (see PutOut); the
  /// door's own local writes still are. False wherever a console, a chat or
  /// a test can read it. (The printer's pager counts lines from the
  /// cursor row too; the menu's screen is printed non-stop, where that
  /// count is never used.) Set by the door where it opens the console.
  bool LocalScreenUnread = false;
  /// What the sysop's F10 starts where the rooms below the chat poll his
  /// keys (while the door prints, waits for room or edits a line): the chat
  /// (SysopChat, door/chat.h), set by the session's start. Without it F10
  /// there is ignored, as it is inside a chat.
  void (*StartChat)(Door&) = nullptr;

  // Fixed texts: a line end, the backspace sequences and the local cursor left.
  static inline const std::string CrLf = "\r\n";
  static inline const std::string LocalBackspace = "\x1d \x1d";
  static inline const std::string RemoteBackspace = "\x08 \x08";
  static inline const std::string LocalLeft = "\x1d";

  // --- The parts other layers only read: const for readers, mutable_*()
  // for the layer that sets them.
  const DoorIdentity& identity() const { return identity_; }
  DoorIdentity& mutable_identity() { return identity_; }  // the program's entry
  const RunConfig& config() const { return config_; }
  RunConfig& mutable_config() { return config_; }  // the start-up
  const CallerFacts& caller() const { return caller_; }
  CallerFacts& mutable_caller() { return caller_; }  // the start-up
  const PortSettings& port() const { return port_; }
  PortSettings& mutable_port() { return port_; }  // the start-up (and the exit's LocalMode)

  // --- The parts the door keeps.
  DoorTimes times;
  OutputMemory output;
  InputMemory input;
  ReportMemory report;

 private:
  DoorIdentity identity_;
  RunConfig config_;
  CallerFacts caller_;
  PortSettings port_;
};
