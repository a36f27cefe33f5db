#include "menu/menu.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "bbsfiles/doors_tmp.h"
#include "door/chat.h"
#include "door/door_state.h"
#include "door/input.h"
#include "door/local_screen.h"
#include "door/output.h"
#include "door/printer.h"
#include "door/report.h"
#include "door/wait.h"
#include "menu/error_log.h"
#include "platform/dosfs.h"
#include "platform/dostext.h"
#include "platform/keydecode.h"
#include "platform/log_file.h"
#include "startup/cfgvar.h"
#include "startup/check.h"
#include "startup/expand_names.h"
#include "startup/options.h"
#include "startup/setup_rules.h"
#include "startup/startup.h"

namespace {

constexpr int kActionStatusBase = 100;  // --exit-action: 100 + the action code

bool YesWord(const std::string& value) {
  const std::string v = UpperCase(Trim(value));
  return v == "Y" || v == "YES";
}
const std::string kF8 = ExtendedKey(scan::kF8);    // local keyboard: end the door
const std::string kF10 = ExtendedKey(scan::kF10);  // local keyboard: chat with the caller

struct MenuState {
  int16_t ErrorCode = 0;
  std::string ThisNodeDir;
  std::string MainNodeDir;
  int16_t MinSysopLevel = 0;
  uint16_t UserRecordNumber = 0;
  int16_t SecurityLevel = 0;
  int16_t IsSysop = 0;
  HotKeyTexts Keys;
  int16_t KeyMatched = 0;
  int16_t KeyIndex = 0;
  int16_t ChosenAction = 0;
  bool ExitAction = false;  // end with 100 + the action code written
};

// Reads DOORS.TMP again, sets the action and writes the record back.
// Returns 0, or the menu error to report.
int16_t WriteBackAction(Door& door, const MenuState& m) {
  int error = 0;
  int16_t opened = DoorsTmpOpenRead(m.ThisNodeDir, &error);
  if (opened == 0) return kNoDoorsTmp;  // vanished since the check
  if (opened < 0) {
    NoteErrorNumber(door, error);
    DoorsTmpClose();
    return kDoorsTmpNotWritten;
  }
  SetDoorsActionCode(m.ChosenAction);
  if (!DoorsTmpWriteClose(&error)) {
    NoteErrorNumber(door, error);
    NoteLinkNotWritten(door, DoorsTmpPath(m.ThisNodeDir), error);
    return kDoorsTmpNotWritten;
  }
  return 0;
}

// The menu's end: the exit status (an action code told by the status ends
// by DoorExitNormally, which throws).
int EndStatus(Door& door, MenuState& m) {
  if (m.ErrorCode != 0) {
    int error = 0;
    if (!WriteMenuErrorLine(door, m.ErrorCode, &error)) {
      NoteErrorNumber(door, error);
      LocalPrint(door, MenuErrorMessage(door, m.ErrorCode) + "\r\nWELCOMER.ERR could not be written.  Error#:" +
                 NumberText(error) + "\r\n");
    }
  }
  if (m.ErrorCode == 0) {
    // Asked for: a hot key that wrote an action code tells it by the status.
    const bool wrote = m.KeyIndex != 0 && m.KeyIndex != kEndSlot;
    // The caller sees the normal end either way.
    if (m.ExitAction && wrote) DoorExitNormally(door, kActionStatusBase + m.ChosenAction);
    m.ErrorCode = kNormalEnd;
  }
  return DoorExitStatus(door, m.ErrorCode);
}

[[noreturn]] void ExitPath(Door& door, MenuState& m) { throw DoorEnded{EndStatus(door, m)}; }

// The configuration file a run with this command line reads, as written.
std::string ConfigurationFor(const std::string& command_tail) {
  const std::string written = TrimLeft(command_tail);
  const std::string word = UpperCase(written);
  if (word.empty() || word == "LOCAL" || word == "NONE" || word == "DEBUG" || word == "?") {
    return FirstConfigFile();
  }
  return written;
}

// The most lines naming unusable configuration lines one run writes; the
// rest are counted in one line (`--check` lists them all).
constexpr size_t kMostUnusableLines = 20;

// A run that ended badly names, after its own report, what the
// configuration holds that the door could not use as written.
void LogUnusableConfiguration(Door& door, const std::string& config) {
  if (config.empty()) return;
  const std::vector<std::string> lines = UnusableConfigurationLines(config);
  if (lines.empty()) return;
  std::string text;
  for (size_t i = 0; i < lines.size() && i < kMostUnusableLines; ++i) {
    // The lines quote the configuration: its control bytes in caret notation.
    text += CaretText(lines[i]) + "\r\n";
  }
  if (lines.size() > kMostUnusableLines) {
    const size_t more = lines.size() - kMostUnusableLines;
    text += CaretText(config) + ": " + std::to_string(more) + (more == 1 ? " more line" : " more lines") +
            " the door cannot use, not listed (welcomer --check lists them)\r\n";
  }
  // Lost when it cannot be written: the run's own report already said what could be said.
  log_file::Append(door.identity().ErrorFile.empty() ? kErrorFileName : door.identity().ErrorFile, text);
}

// The pass to its end: the exit status of an end reached at the menu's last
// step; every other end throws DoorEnded.
int RunMenuPass(Door& door, const DoorOptions& options, const std::string& command_tail) {
  MenuState m;

  door.mutable_identity().ProgName = "Welcomer";
  door.mutable_identity().HelpFile = "WELCOMER.HLP";
  door.mutable_identity().ErrorFile = kErrorFileName;

  // The door upper-cases its command line; the file it names is still
  // found as the sysop wrote it.
  dosfs::NoteWrittenName(TrimLeft(command_tail));
  std::string line = UpperCase(TrimLeft(command_tail));
  DoorInit(door, options, line);

  ClearScreen(door);

  // Each step below either lets the run go on or names the set-up error it
  // ends with.
  auto stop = [&](const SetupStop& found) {
    if (!found) return;
    m.ErrorCode = found->error;
    ExitPath(door, m);
  };
  const std::vector<SetupFinding> missing = MissingScreens();
  if (!missing.empty()) stop(missing.front());

  m.ExitAction = options.exit_action || YesWord(CfgVar(door, "EXITACTION"));
  const bool level_from_drop_file = LevelFromDropFile(door);
  // A local logon takes its level from USERS.DAT when MAINNODE is set and
  // otherwise counts as the sysop.
  const bool local_run = door.port().LocalMode;

  // With the level from the drop file the door makes the node's folder
  // with its hand-over file, below.
  bool node_folder_made = false;
  const SetupStop this_node = ThisNodeStep(door, &m.ThisNodeDir, &node_folder_made);
  // A link that leads nowhere is never made a folder through.
  if (this_node && level_from_drop_file && dosfs::NameExists(m.ThisNodeDir) && !dosfs::PathExists(m.ThisNodeDir)) {
    NoteLinkNotWritten(door, m.ThisNodeDir, ELOOP);
  }
  stop(this_node);
  LevelSource level_source = LevelSource::kUsersDat;
  stop(MainNodeStep(door, local_run, &m.MainNodeDir, &level_source));
  stop(DropFileLevelStep(door, local_run, door.caller().DropLevel, door.caller().DropKind));

  stop(MinSysopStep(door, &m.MinSysopLevel));

  // A hand-over file that cannot be made, or is there and cannot be read,
  // ends the run before the caller chooses.
  const DoorsTmpOutcome doors =
      DoorsTmpRecordStep(m.ThisNodeDir, level_from_drop_file, door.caller().DropUserRecord, false);
  if (doors.error != 0) {
    NoteErrorNumber(door, doors.error_number);
    if (doors.kind == DoorsTmpOutcome::Kind::kNotMade) {
      NoteLinkNotWritten(door, DoorsTmpPath(m.ThisNodeDir), doors.error_number);
    }
    m.ErrorCode = doors.error;
    ExitPath(door, m);
  }
  stop(UserRecordStep(doors.record));
  m.UserRecordNumber = static_cast<uint16_t>(doors.record);

  bool counts_as_sysop = false;
  if (level_source == LevelSource::kUsersDat) {
    const UsersDatOutcome users = UsersDatLevelStep(m.MainNodeDir, m.UserRecordNumber, false);
    if (users.error != 0) {
      // No MWORK folder, no permission, a read error: the caller's level is
      // unknown, and a level of 0 would be a guess.
      NoteErrorNumber(door, users.error_number);
      NoteLinkNotWritten(door, m.MainNodeDir + "/MWORK/USERS.DAT", users.error_number);
      m.ErrorCode = users.error;
      ExitPath(door, m);
    }
    m.SecurityLevel = users.level;
  } else if (level_source == LevelSource::kSysop) {
    counts_as_sysop = true;
  } else {
    m.SecurityLevel = static_cast<int16_t>(door.caller().DropLevel);
  }

  m.Keys = ReadHotKeys(door);

  stop(EnableSysopStep(door));
  const std::string enable = EnableSysopValue(door);

  stop(DoorsTmpStep(m.ThisNodeDir));

  if (GetsSysopScreen(enable == "Y", counts_as_sysop, m.MinSysopLevel, m.SecurityLevel)) m.IsSysop = 1;
  m.KeyMatched = 0;
  m.KeyIndex = 0;

  PrintFile(door, PageMode::kNonStop, ScreenFor(m.IsSysop != 0, door.caller().Ansi != 0));

  while (m.KeyMatched == 0) {
    std::string raw = WaitKey(door);
    // The sysop's keys work here too, where the door spends its time.
    if (door.input.KeySource == KeyOrigin::kLocal && raw == kF8) DoorExit(door, 0);
    if (door.input.KeySource == KeyOrigin::kLocal && raw == kF10) {
      SysopChat(door);
      continue;
    }
    std::string key = UpperCase(raw);
    for (size_t i = 1; i <= kHotKeySlotCount; ++i) {
      if (Offered(i, m.IsSysop != 0) && key == m.Keys.wanted[i]) {
        m.KeyMatched = 1;
        m.KeyIndex = static_cast<int16_t>(i);
      }
    }
  }

  if (m.KeyIndex != kEndSlot) {
    m.ChosenAction = ActionTable(static_cast<size_t>(m.KeyIndex));
    m.ErrorCode = WriteBackAction(door, m);
  }
  return EndStatus(door, m);
}

// One pass with its log: a run that ended badly names what its paths and
// its configuration lost. The end's exit status.
int RunAndLog(Door& door, const DoorOptions& options, const std::string& command_tail) {
  // F10 starts the chat wherever the sysop presses it.
  door.StartChat = SysopChat;
  int status = 0;
  try {
    status = RunMenuPass(door, options, command_tail);
  } catch (const DoorEnded& end) {
    status = end.status;
  }
  // 0 is the sysop's or the caller's own choice, 57 a normal end, 128 and
  // above a signal: none of them comes from the configuration.
  if (status != 0 && status != 57 && status < 128) {
    // A path that lost a name says so: the node number is what hosts forget.
    for (const std::string& name : door.config().EmptyNames) NoteInErrorFile(door, EmptyNameText(name));
    LogUnusableConfiguration(door, ConfigurationFor(command_tail));
  }
  return status;
}

}  // namespace

int RunLogonMenu(Door& door, const std::string& command_tail) { return RunAndLog(door, DoorOptions{}, command_tail); }

int RunLogonMenu(Door& door, const DoorOptions& options) { return RunAndLog(door, options, options.word); }
