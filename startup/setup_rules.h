// The menu's set-up rules, which the configuration check applies as a run
// would: the screens it needs, the program keys it reads (MINSYSOP,
// ENABLESYSOP, USERLEVEL, the hot keys ...), and the set-up errors with
// their fixed texts. The menu and the check use this one copy.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct Door;

/// A name or value as the reports and the check quote it: 'text'.
std::string Quoted(std::string_view text);

/// The set-up errors a run logs in WELCOMER.ERR (the exit status is the
/// number). The four screens are errors 1 to 4, in the order of kScreens.
enum SetupError : int16_t {
  kBadThisNode = 5,
  kBadMainNode = 6,
  kBadMinSysop = 7,
  kBadEnableSysop = 8,
  kNoDoorsTmp = 9,
  kBadUserRecord = 10,       // DOORS.TMP names no USERS.DAT record
  kDoorsTmpNotWritten = 11,  // DOORS.TMP cannot take the chosen action
  kNoDropFileLevel = 12,     // USERLEVEL=DROPFILE and the drop file has none
  kUsersDatUnread = 13,
};

/// The screens every run needs in the door's folder; a missing one is the
/// set-up error of its place (1 to 4).
inline constexpr const char* kScreens[] = {"sysop.ans", "sysop.asc", "regular.ans", "regular.asc"};

/// The program's own keys, looked up through CfgVar; any other key in the
/// configuration is used by nobody.
inline constexpr std::string_view kProgramKeys[] = {"THISNODE", "MAINNODE", "MINSYSOP",   "ENABLESYSOP",
                                                    "KEY1",     "KEY2",     "KEY3",       "KEY4",
                                                    "KEY5",     "KEY6",     "CALLER",     "EXITACTION",
                                                    "USERLEVEL", "CHARSET"};

/// Who a hot key is offered to.
enum class OfferedTo { kEveryCaller, kSysopsOnly };

/// One hot key: the action code written for it, the configuration key that
/// holds its text, and who is offered it.
struct HotKeySlot {
  int16_t action;
  const char* key_name;
  OfferedTo offered_to;
};

/// The hot keys: slot i (1 to 6) is kHotKeySlots[i - 1]; slot number 0 is
/// no slot.
inline constexpr size_t kHotKeySlotCount = 6;
inline constexpr std::array<HotKeySlot, kHotKeySlotCount> kHotKeySlots = {{
    {4, "KEY1", OfferedTo::kEveryCaller},
    {6, "KEY2", OfferedTo::kEveryCaller},
    {5, "KEY3", OfferedTo::kEveryCaller},
    {0, "KEY4", OfferedTo::kEveryCaller},
    {-1, "KEY5", OfferedTo::kEveryCaller},
    {7, "KEY6", OfferedTo::kSysopsOnly},
}};
/// Slot 5 ends the menu without writing: it is known by its number, and its
/// code is never written.
inline constexpr int kEndSlot = 5;

/// The action code of slot 1 to 6.
constexpr int16_t ActionTable(size_t slot) { return kHotKeySlots[slot - 1].action; }
/// The configuration key of slot 1 to 6.
constexpr const char* KeyNames(size_t slot) { return kHotKeySlots[slot - 1].key_name; }
/// Whether slot 1 to 6 is offered to a caller who is (or is not) a sysop.
constexpr bool Offered(size_t slot, bool sysop) {
  return sysop || kHotKeySlots[slot - 1].offered_to == OfferedTo::kEveryCaller;
}

/// How a run ends on a finding.
enum class RunEnd : uint8_t {
  kSetupError,  // the set-up error's message in WELCOMER.ERR (MenuErrorMessage)
  kBadNode,     // before any path is used: the detail on standard error and in WELCOMER.ERR
  kNoTime,      // "Time limit exceeded!" at the run's first time check
};
/// What a start-up step found that keeps a run from the menu: the set-up
/// error the run logs and ends with, and what is wrong, said for the sysop
/// who mends it. A run stops at the first; the configuration check lists
/// every one.
struct SetupFinding {
  int16_t error;        // the run's exit status: the set-up error 1 to 13, or 64 or 3 as `end` says
  std::string subject;  // what to mend: "screens", "THISNODE", ...
  std::string detail;   // "'nodes/1' is not found"
  RunEnd end = RunEnd::kSetupError;
  std::string log = {};  // a set-up error's message, as the run logs it
};
/// A step that decides: nothing, or the finding that stops a run.
using SetupStop = std::optional<SetupFinding>;

/// %NODE% in a path (the configuration's name, DOORFILE, THISNODE or
/// MAINNODE) with a NODE that is no node number (door.NodeTrouble): the
/// run ends as for a bad option, status 64.
SetupStop NodeStep(const Door& door);

/// The call's time from the drop file's DropInfo record `info` and the
/// seconds it gives beside it (DropFileSeconds) in *call_seconds. A call
/// with no time ends at the run's first time check, status 3, unless it has
/// a local logon's allowance of its own (`own_allowance`, OwnAllowance).
SetupStop CallTimeStep(const std::string& info, int32_t seconds, bool own_allowance, int32_t* call_seconds);

/// The screens missing from the door's folder, in the order of kScreens
/// (set-up errors 1 to 4).
std::vector<SetupFinding> MissingScreens();

/// The node's folder, THISNODE expanded. With the level from the drop file
/// a missing folder the run can make is no fault: *made_by_run then says
/// the run makes it.
SetupStop ThisNodeStep(Door& door, std::string* dir, bool* made_by_run);

/// Where the caller's level comes from.
enum class LevelSource {
  kUsersDat,  // the main node's USERS.DAT
  kSysop,     // none: a local logon counts as the sysop
  kDropFile,  // the drop file (USERLEVEL=DROPFILE)
};
/// The main node's folder, MAINNODE expanded, for a run that is (or is
/// not) a local logon, and *source, where the caller's level comes from:
/// USERS.DAT unless USERLEVEL=DROPFILE, and then only for a local logon
/// with MAINNODE set; a local logon without MAINNODE counts as the sysop.
/// Only for USERS.DAT must the folder be there.
SetupStop MainNodeStep(Door& door, bool local_run, std::string* dir, LevelSource* source);

/// USERLEVEL=DROPFILE on a call that is no local logon: the drop file
/// (of `drop_kind`) must hold the caller's level (`drop_level`, -1: none).
SetupStop DropFileLevelStep(Door& door, bool local_run, int32_t drop_level, const std::string& drop_kind);

/// The node's hand-over file DOORS.TMP is in `dir`'s NWORK folder.
SetupStop DoorsTmpStep(const std::string& dir);

/// The user record DOORS.TMP names can be a USERS.DAT record (0 to 65535);
/// any other would name some other caller.
SetupStop UserRecordStep(int32_t record);

/// What the node's DOORS.TMP in `dir`'s NWORK gives: the caller's user
/// record. With the level from the drop file a missing one is made naming
/// `drop_record` (0 when it is below 0); one that cannot be made, or is
/// there and cannot be read, could not take the caller's choice either:
/// set-up error 11. A missing one not made is error 9, found later by
/// DoorsTmpStep. With `look_only` nothing is made or written: a file the
/// run would make is found makeable, and its length is told.
struct DoorsTmpOutcome {
  enum class Kind { kRead, kMissing, kMade, kNotMade, kUnread };
  Kind kind;
  int16_t error = 0;      // kDoorsTmpNotWritten when not made or unread
  int error_number = 0;   // why it could not be made or read (kNotMade: when made)
  int32_t record = -1;    // the caller's user record; -1 unknown (look_only, missing)
  int64_t length = -1;    // its length in bytes (look_only, read)
};
DoorsTmpOutcome DoorsTmpRecordStep(const std::string& dir, bool level_from_drop_file, int32_t drop_record,
                                   bool look_only);

/// What the main node's USERS.DAT in `dir`'s MWORK gives for user `record`
/// (from DOORS.TMP; 0 is no user, and nothing is read): the caller's
/// level. A missing file is made empty and a record past its end reads as
/// zero, so the level is 0; a named caller's record that cannot be read
/// leaves the level unknown, set-up error 13. With `look_only` nothing is
/// made (record 1 is looked at for no user, or an unknown one: -1).
struct UsersDatOutcome {
  // kNoUser: record 0, or (look_only) none known; nothing is read.
  enum class Kind { kRead, kNoUser, kNoWorkFolder, kLinkToNothing, kUnread, kMissing, kPastTheEnd };
  Kind kind;
  int16_t error = 0;     // kUsersDatUnread when a named caller's level cannot be read
  int error_number = 0;  // why it could not be read
  int16_t level = 0;     // the caller's level when read (0 missing, past the end)
  int64_t records = 0;   // whole records in it (look_only)
};
UsersDatOutcome UsersDatLevelStep(const std::string& dir, int32_t record, bool look_only);

/// Whether the caller gets the sysop screen: it is on (ENABLESYSOP=Y) and
/// the caller counts as the sysop (a local logon whose level no USERS.DAT
/// gives) or has at least MINSYSOP's level.
bool GetsSysopScreen(bool sysop_screen_on, bool counts_as_sysop, int16_t min_level, int level);
/// The screen a caller gets: the sysop's or the regular one, ANSI or not.
const char* ScreenFor(bool sysop, bool ansi);

/// MINSYSOP read as ReadMinSysop reads it, the sysop screen on when
/// ENABLESYSOP is Y; the level in *level.
SetupStop MinSysopStep(Door& door, int16_t* level);

/// ENABLESYSOP is Y or N.
SetupStop EnableSysopStep(Door& door);

/// The message of a set-up error (1 to 13), or "" for any other number.
/// Error 12 names the drop file's kind (DIRECT when none).
std::string MenuErrorText(int16_t error_code, const std::string& drop_kind);
/// The message of the run's set-up error, naming door.caller().DropKind.
std::string MenuErrorMessage(Door& door, int16_t error_code);

/// ENABLESYSOP upper-cased: "Y" shows sysops their screen, "N" does not,
/// anything else is set-up error 8.
std::string EnableSysopValue(Door& door);

/// USERLEVEL=DROPFILE: the caller's level comes from the drop file, not
/// from USERS.DAT.
bool LevelFromDropFile(Door& door);

/// The level MINSYSOP gives, or false when the value cannot be used: below 0
/// or above 9999, or, while the sysop screen is on, a value that reads as 0
/// without being a plain 0 (absent, empty, "l00", "0x64"), which would make
/// every caller a sysop.
bool ReadMinSysop(const std::string& text, bool sysop_screen_on, int16_t* level);

/// True when the run's paths use %NODE% (its configuration's name,
/// DOORFILE, THISNODE or MAINNODE, expanded or not yet): the nodes then
/// share one configuration and the WELCOMER.ERR of its folder.
bool NodesShareErrorFile(Door& door);

/// Slot i's hot key (1 to 6) at [i] as the menu reads it: the configured
/// text through TrimLineEnds, and the key press it answers (that text
/// upper-cased); [0] is no slot.
struct HotKeyTexts {
  std::array<std::string, kHotKeySlotCount + 1> text;
  std::array<std::string, kHotKeySlotCount + 1> wanted;
};
HotKeyTexts ReadHotKeys(Door& door);

/// A hot-key value as the menu compares it: line feeds first, then carriage
/// returns, each stripped in runs from both ends; nothing else is touched.
std::string TrimLineEnds(const std::string& text);
