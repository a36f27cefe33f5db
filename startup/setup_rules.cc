/*
 * Decides, step by step, whether the configuration, the drop file and the node's files let a run
 * reach the menu, and with what time, record and level. A deciding step returns nothing or one
 * finding; set-up errors go through ErrorFound, which adds the logged text. The user record that
 * DoorsTmpRecordStep gives is the one UsersDatLevelStep looks up, after UserRecordStep has passed
 * it. Both file steps take look_only, so the check can ask the run's questions without making
 * files, and both call a getter for a record in memory that the open or probe before it fills.
 */
#include "startup/setup_rules.h"

#include <cerrno>
#include <string>

#include "bbsfiles/doors_tmp.h"
#include "bbsfiles/users_dat.h"
#include "door/door_state.h"
#include "door/report.h"
#include "platform/dosfs.h"
#include "platform/dostext.h"
#include "startup/cfgvar.h"
#include "startup/dropfile.h"
#include "startup/expand_names.h"
#include "startup/options.h"

std::string Quoted(std::string_view text) {
  std::string quoted(1, '\'');
  quoted.append(text);
  quoted += '\'';
  return quoted;
}

namespace {

bool FolderFound(const std::string& dir) { return dosfs::FindEntry(dir, dosfs::kDirectory).has_value(); }

// A set-up error's finding, with the message the run logs.
SetupFinding ErrorFound(int16_t error, std::string subject, std::string detail, const std::string& drop_kind = {}) {
  // The kind matters to error 12 alone; callers with other errors leave it empty.
  return {error, std::move(subject), std::move(detail), RunEnd::kSetupError, MenuErrorText(error, drop_kind)};
}

// The key is the finding's subject. An empty folder name means the key gave nothing, so the detail
// is "not set" instead of a quoted empty name.
SetupFinding FolderMissing(int16_t error, const char* key, const std::string& dir) {
  return ErrorFound(error, key, dir.empty() ? std::string("not set") : Quoted(dir) + " is not found");
}

}  // namespace

SetupStop NodeStep(const Door& door) {
  if (door.config().NodeTrouble.empty()) return std::nullopt;
  // ErrorFound is not used: MenuErrorText has no text for 64, so log stays empty and the detail
  // carries the message.
  return SetupFinding{kUsageStatus, "NODE", door.config().NodeTrouble, RunEnd::kBadNode};
}

// *call_seconds is written even when the step stops the run: -5 minutes with no seconds beside
// them give -300 and a finding.
SetupStop CallTimeStep(const std::string& info, int32_t seconds, bool own_allowance, int32_t* call_seconds) {
  *call_seconds = DropFileSeconds(info, seconds);
  if (*call_seconds > 0 || own_allowance) return std::nullopt;
  // The detail quotes the record's minutes, not the seconds that decided: 5 minutes beside 0
  // seconds stop the run with "gives 5 minutes".
  return SetupFinding{static_cast<int16_t>(ReportNumber(ReportCode::kOutOfTime)), "drop file", "gives " + std::to_string(DropInfoMinutes(info)) + " minutes",
                      RunEnd::kNoTime};
}

std::vector<SetupFinding> MissingScreens() {
  std::vector<SetupFinding> missing;
  for (size_t i = 0; i < std::size(kScreens); ++i) {
    if (!dosfs::FindEntry(kScreens[i], 0)) {
      // The index makes the error number: regular.ans at index 2 is error 3. The order of kScreens
      // and the first four texts of MenuErrorText must therefore change together.
      missing.push_back(ErrorFound(static_cast<int16_t>(i + 1), "screens",
                                   std::string(kScreens[i]) + " is not in the current directory"));
    }
  }
  return missing;
}

SetupStop ThisNodeStep(Door& door, std::string* dir, bool* made_by_run) {
  *dir = ConfiguredPath(door, "THISNODE");
  *made_by_run = false;
  // A folder that is there ends the step before makeability is asked, so *made_by_run stays false
  // for it.
  if (FolderFound(*dir)) return std::nullopt;
  if (LevelFromDropFile(door) && DoorsTmpNodeFolderMakeable(*dir)) {
    *made_by_run = true;
    return std::nullopt;
  }
  return FolderMissing(kBadThisNode, "THISNODE", *dir);
}

// *dir and *source are set before either return. With USERLEVEL=DROPFILE, a local run with
// MAINNODE set gives kUsersDat, a local run without it kSysop, and a call kDropFile; without
// DROPFILE it is kUsersDat for both.
SetupStop MainNodeStep(Door& door, bool local_run, std::string* dir, LevelSource* source) {
  *dir = ConfiguredPath(door, "MAINNODE");
  *source = !LevelFromDropFile(door) || (local_run && !dir->empty()) ? LevelSource::kUsersDat
            : local_run                                            ? LevelSource::kSysop
                                                                   : LevelSource::kDropFile;
  if (*source != LevelSource::kUsersDat || FolderFound(*dir)) return std::nullopt;
  return FolderMissing(kBadMainNode, "MAINNODE", *dir);
}

SetupStop DropFileLevelStep(Door& door, bool local_run, int32_t drop_level, const std::string& drop_kind) {
  // Level 0 is a level like any other; only a negative one means the drop file has none.
  if (!LevelFromDropFile(door) || local_run || drop_level >= 0) return std::nullopt;
  return ErrorFound(kNoDropFileLevel, "USERLEVEL", "DROPFILE, and the drop file holds no security level", drop_kind);
}

SetupStop DoorsTmpStep(const std::string& dir) {
  // The lookup is spelled in lower case and the message in upper case, so the match relies on
  // FindEntry ignoring case.
  if (dosfs::FindEntry(dir + "/nwork/doors.tmp", 0)) return std::nullopt;
  return ErrorFound(kNoDoorsTmp, "DOORS.TMP", Quoted(dir + "/NWORK/DOORS.TMP") + " is not found");
}

// The limits are those of uint16_t, to which a run's UsersDatLevelStep narrows the record. Past
// them, 65537 would turn into 1 and name another caller, so this check has to come first. 0
// passes, as no user.
SetupStop UserRecordStep(int32_t record) {
  if (record >= 0 && record <= 65535) return std::nullopt;
  return ErrorFound(kBadUserRecord, "DOORS.TMP",
                      "user record " + std::to_string(record) + " cannot be a USERS.DAT record");
}

// Works in two parts: a missing file is reported, planned or made, then the file is opened or
// probed and its record taken. Failures on the way return at once with kDoorsTmpNotWritten.
DoorsTmpOutcome DoorsTmpRecordStep(const std::string& dir, bool level_from_drop_file, int32_t drop_record,
                                   bool look_only) {
  using Kind = DoorsTmpOutcome::Kind;
  bool made = false;
  if (!dosfs::FindEntry(dir + "/nwork/doors.tmp", 0)) {
    if (!level_from_drop_file) {
      // Only the look returns here. A run goes on to the open below, where a result of 0 stands
      // for a missing file.
      if (look_only) return {Kind::kMissing};
    } else if (look_only) {
      if (PlanDoorsTmp(dir).error != 0) return {Kind::kNotMade, kDoorsTmpNotWritten};
      // The look foretells what the run would write: drop record 7 gives 7, and -1 gives 0.
      return {Kind::kMade, 0, 0, drop_record < 0 ? 0 : drop_record};
    } else {
      // The hosts of a drop-file set-up write no hand-over file: the door
      // makes it, naming the caller's record where the drop file gives one.
      // One another door on the node made meanwhile is read as it stands.
      int error = 0;
      made = DoorsTmpCreate(dir, drop_record < 0 ? 0 : drop_record, &error);
      // EEXIST is no failure, as the file is there after all. made stays false, so the outcome is
      // kRead and not kMade.
      if (!made && error != EEXIST) return {Kind::kNotMade, kDoorsTmpNotWritten, error};
    }
  }
  int64_t length = -1;
  int error_number = 0;
  const int16_t opened =
      look_only ? DoorsTmpProbe(dir, &length, &error_number) : DoorsTmpOpenRead(dir, &error_number);
  // Below 0 is a failure, 0 a missing file, above 0 a file that was read.
  if (opened < 0) {
    if (!look_only) DoorsTmpClose();
    return {Kind::kUnread, kDoorsTmpNotWritten, error_number};
  }
  // Missing and not made, the record in memory is taken as it stands.
  const int32_t record = GetDoorsUserRecord();
  if (!look_only) DoorsTmpClose();
  // Only the probe fills length, so a run leaves it at -1.
  return {opened == 0 ? Kind::kMissing : made ? Kind::kMade : Kind::kRead, 0, 0, record, length};
}

UsersDatOutcome UsersDatLevelStep(const std::string& dir, int32_t record, bool look_only) {
  using Kind = UsersDatOutcome::Kind;
  // USERS.DAT holds up to 65535 records.
  const bool named = record > 0 && record <= 65535;
  int64_t length = 0;
  int error_number = 0;
  // A look without a named user probes record 1, so that a missing MWORK or an unreadable file
  // still comes to light.
  const bool read = look_only
                        ? UsersDatProbe(dir, static_cast<uint16_t>(named ? record : 1), &length, &error_number)
                        : UsersDatOpenRead(dir, static_cast<uint16_t>(record), &error_number);
  if (!read) {
    if (!look_only) UsersDatClose();
    const std::string users = dir + "/MWORK/USERS.DAT";
    // The folder is asked about first, since without it the file cannot be there either. ELOOP
    // alone does not settle a link to nothing; the path must also lead nowhere.
    const Kind kind = !dosfs::IsDirectory(dir + "/MWORK")                       ? Kind::kNoWorkFolder
                      : error_number == ELOOP && !dosfs::PathExists(users) ? Kind::kLinkToNothing
                                                                             : Kind::kUnread;
    // Without a user no level is lost, so record 0 or -1 keeps error 0 and only the kind tells of
    // the trouble.
    return {kind, static_cast<int16_t>(record > 0 ? kUsersDatUnread : 0), error_number};
  }
  if (!look_only) {
    // No user: nothing was read, and the record in memory is taken as it stands.
    const int16_t level = GetUserSecurityLevel();
    UsersDatClose();
    return {named ? Kind::kRead : Kind::kNoUser, 0, 0, level};
  }
  // A probe can succeed with no file there; the length then stays below 0.
  if (length < 0) return {Kind::kMissing};
  if (!named) return {Kind::kNoUser};
  // The division drops a partial record at the end. Records count from 1, so in a file of two,
  // record 2 is the last and record 5 is past the end.
  const int64_t records = length / static_cast<int64_t>(users_dat::kRecordSize);
  if (record > records) return {Kind::kPastTheEnd, 0, 0, 0, records};
  return {Kind::kRead, 0, 0, GetUserSecurityLevel(), records};
}

bool GetsSysopScreen(bool sysop_screen_on, bool counts_as_sysop, int16_t min_level, int level) {
  // MINSYSOP's own level is enough: with 100, level 100 gets the screen and 99 does not. While the
  // screen is off, even a caller who counts as sysop is refused.
  return sysop_screen_on && (counts_as_sysop || min_level <= level);
}

const char* ScreenFor(bool sysop, bool ansi) {
  return sysop ? (ansi ? "sysop.ans" : "sysop.asc") : (ansi ? "regular.ans" : "regular.asc");
}

SetupStop MinSysopStep(Door& door, int16_t* level) {
  const std::string text = CfgVar(door, "MINSYSOP");
  if (ReadMinSysop(text, EnableSysopValue(door) == "Y", level)) return std::nullopt;
  // Read again only to choose the wording: 'l00' is said to read as 0, while '12000' is not 0 to
  // 9999.
  const bool zero = RoundToInteger(NumericValue(text)) == 0;
  std::string why = text.empty() ? "is not set" : zero ? Quoted(text) + " reads as 0" : Quoted(text) + " is not 0 to 9999";
  if (zero) why += ", which would make every caller a sysop";
  return ErrorFound(kBadMinSysop, "MINSYSOP", why);
}

SetupStop EnableSysopStep(Door& door) {
  const std::string enable = EnableSysopValue(door);
  if (enable == "Y" || enable == "N") return std::nullopt;
  // The detail quotes the value as configured, not the upper-cased copy that was compared.
  return ErrorFound(kBadEnableSysop, "ENABLESYSOP",
                      enable.empty() ? "is not set" : Quoted(CfgVar(door, "ENABLESYSOP")) + " is neither Y nor N");
}

std::string MenuErrorMessage(Door& door, int16_t error_code) { return MenuErrorText(error_code, door.caller().DropKind); }

std::string MenuErrorText(int16_t error_code, const std::string& drop_kind) {
  switch (error_code) {
    case 1: return "Error 1 - file 'SYSOP.ANS' not found.";
    case 2: return "Error 2 - file 'SYSOP.ASC' not found.";
    case 3: return "Error 3 - file 'REGULAR.ANS' not found.";
    case 4: return "Error 4 - file 'REGULAR.ASC' not found.";
    case 5: return "Error 5 - variable THISNODE invalid in CFG file.";
    case 6: return "Error 6 - variable MAINNODE invalid in CFG file.";
    // The test compares this text letter for letter, so its spelling must stay.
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
      return "Error 12 - drop file '" + (drop_kind.empty() ? std::string("DIRECT") : drop_kind) +
             "' holds no security level.";
    // Numbers outside the table, such as 0, 14 or 64, give the empty text.
    default: return {};
  }
}

std::string EnableSysopValue(Door& door) { return UpperCase(CfgVar(door, "ENABLESYSOP")); }

// Blanks around the word and its case do not matter; an absent key or another word leaves the
// level to USERS.DAT.
bool LevelFromDropFile(Door& door) { return UpperCase(Trim(CfgVar(door, "USERLEVEL"))) == "DROPFILE"; }

bool NodesShareErrorFile(Door& door) {
  if (door.config().NodeInPaths) return true;
  for (const char* key : {"THISNODE", "MAINNODE"}) {
    // These values are tested before expansion, while %NODE% can still be seen in them.
    if (UsesNode(CfgVar(door, key))) return true;
  }
  return false;
}

bool ReadMinSysop(const std::string& text, bool sysop_screen_on, int16_t* level) {
  // The range is checked on the wide type, before the cast to int16_t could wrap a large number
  // into a usable level. On false, *level is left untouched.
  long long v = RoundToInteger(NumericValue(text));
  if (v < 0 || v > 9999) return false;
  // Read as 0, the level would make every caller a sysop: only a plain 0
  // says so on purpose. Absent, empty, garbled ("l00", "0x64") is a mistake.
  if (v == 0 && sysop_screen_on) {
    const size_t first = text.find_first_not_of(" \t");
    const size_t last = text.find_last_not_of(" \t");
    if (first == std::string::npos) return false;
    // Between the outer blanks only zeros may stand: " 000 " passes, "0x64" fails at the x. With
    // the sysop screen off this test is skipped and such a value is taken as 0.
    if (text.substr(first, last - first + 1).find_first_not_of('0') != std::string::npos) return false;
  }
  *level = static_cast<int16_t>(v);
  return true;
}

HotKeyTexts ReadHotKeys(Door& door) {
  HotKeyTexts keys;
  for (size_t i = 1; i <= kHotKeySlotCount; ++i) {
    // wanted is built from the trimmed text, so a line end left in the value cannot keep a key
    // press from matching.
    keys.text[i] = TrimLineEnds(CfgVar(door, KeyNames(i)));
    keys.wanted[i] = UpperCase(keys.text[i]);
  }
  return keys;
}

std::string TrimLineEnds(const std::string& text) {
  auto strip = [](std::string s, char c) {
    size_t a = 0;
    while (a < s.size() && s[a] == c) ++a;
    size_t b = s.size();
    while (b > a && s[b - 1] == c) --b;
    return s.substr(a, b - a);
  };
  // The order shows in the result: "A\r\n" becomes "A", but "A\n\r" keeps its line feed, because
  // the carriage return hides it from the first pass. A text of line feeds alone comes out empty.
  return strip(strip(text, '\n'), '\r');
}
