#include "startup/check.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

#include "bbsfiles/doors_tmp.h"
#include "bbsfiles/file_utils.h"
#include "door/door_state.h"
#include "platform/clock.h"
#include "platform/dosfs.h"
#include "platform/dostext.h"
#include "platform/environment.h"
#include "platform/file_reader.h"
#include "serial/serial.h"
#include "startup/cfgvar.h"
#include "startup/config_lines.h"
#include "startup/dropfile.h"
#include "startup/expand_names.h"
#include "startup/options.h"
#include "startup/setup_rules.h"
#include "startup/startup.h"
#include "startup/text_file.h"

namespace {

// The check reads no line: no FOSSIL driver, no device opened or queried.
class NoSerialLines : public SerialSystem {
 public:
  Line* FossilLine() override { return nullptr; }
  std::unique_ptr<Line> OpenDevice(int, const ComOpenString&, LineTrouble* trouble) override {
    Troubled(trouble, ENODEV);
    return nullptr;
  }
  std::optional<UartState> QueryDevice(int) override { return std::nullopt; }
};

// Why a file could not be opened: the open refuses a directory, FIFO,
// device or socket itself.
std::string OpenTrouble(int error_number) {
  return error_number == EISDIR || error_number == EINVAL ? "not a regular file" : std::strerror(error_number);
}

// The check opens a file once: it never waits out a sharing conflict.
int OpenOnce(const std::string& dos_name, int* error) { return dosfs::OpenFile(dos_name, O_RDONLY, error); }

// Why a file could not be read whole as a run reads it.
std::string ReadTrouble(int error_number) {
  return error_number == EFBIG
             ? "it is larger than " + std::to_string(file_reader::kWholeFileLimit >> 20) + " MiB, the most a run reads"
             : OpenTrouble(error_number);
}

// The start-up's steps, applied as a run applies them, their findings
// listed.
class Checker : public FindingList {
 public:
  explicit Checker(CallerLineCheck line_check = {}, DoorOptions options = {})
      : line_check_(std::move(line_check)),
        options_(std::move(options)),
        dropfile_(options_.dropfile),
        door_(SystemClock(), no_lines_) {}
  Checker(const Checker&) = delete;
  Checker& operator=(const Checker&) = delete;
  // The node number the check stood in for is the host's again.
  ~Checker() {
    if (node_defaulted_) UnsetEnvironmentValue("NODE");
  }

  /// No error, but the host has still to write the drop file.
  bool AwaitsDropFile() const { return awaits_drop_file_; }

  // Call one of the two, once for each Checker: findings_, door_, user_record_ and level_ are not
  // reset between calls.
  std::vector<CheckFinding> Run(const std::string& config_name);
  /// The configuration's own lines only.
  std::vector<CheckFinding> RunLines(const std::string& config_name);

 private:
  // A menu setup error: the text and the line a run would log.
  void MenuError(std::string subject, std::string text, int16_t code, const std::string& log) {
    Error(std::move(subject), text + " (a run logs \"" + log + "\", status " + std::to_string(code) + ")");
  }
  void MenuError(std::string subject, std::string text, int16_t code) {
    MenuError(std::move(subject), std::move(text), code, MenuErrorText(code, {}));
  }
  void Report(const SetupFinding& f) {
    switch (f.end) {
      case RunEnd::kSetupError: MenuError(f.subject, f.detail, f.error, f.log); break;
      // A run ends there, before any path is used.
      case RunEnd::kBadNode: Error(f.subject, f.detail + " (a run ends with status " + std::to_string(f.error) + ")"); break;
      case RunEnd::kNoTime: Error(f.subject, f.detail + ": a run ends at once (status " + std::to_string(f.error) + ")"); break;
    }
  }
  std::string LineSubject(size_t number) const { return config_ + ":" + std::to_string(number); }

  bool ReadConfiguration(const std::string& config_name, bool apply);
  // False, with the error a run ends with, when a path's %NODE% has no
  // usable node number.
  bool NodeUsable();
  // With `text` using %NODE% and no node given (an empty NODE counts as
  // given), the check stands in node 1, as a host's first node is.
  void DefaultNode(std::string_view text);
  // A drop file the host writes at each call: its path names the call's
  // %NAME%s, or its folder is made for the call.
  bool WrittenPerCall() const;
  // The configuration's own lines.
  void CheckLines() {
    for (CheckFinding& f : ConfigurationLineFindings(config_, lines_)) findings_.push_back(std::move(f));
  }
  void CheckScreens();
  void CheckThisNode();
  void CheckMainNode();
  void CheckSysopSettings();
  void CheckHotKeys();
  void CheckDropFile();

  // What the drop file says of the caller's record and level, read without
  // a finding (CheckDropFile names its troubles).
  struct DropFacts {
    bool read = false;   // found and read, of a known kind, naming a port
    std::string kind;    // its kind; "DIRECT" or "UNKNOWN" when the port is read
    bool asks_port = false;  // the port is read in its place
    int32_t level = -1;  // -1: it holds none
    int32_t record = -1;
    CallFacts call = {};  // what its record says of the call (when read)
  };
  DropFacts ReadDropFacts();
  // The drop file's facts, read once.
  const DropFacts& Drop() {
    if (!drop_) drop_ = ReadDropFacts();
    return *drop_;
  }
  std::optional<DropFacts> drop_;
  // The drop file a run reads, as the run decides it ("": none, a local
  // logon).
  std::string RunDrop() const { return RunDropFile(door_, options_); }
  bool LocalLogon() const { return RunDrop().empty(); }
  // What the run is, as far as the check can tell: a local logon, a call,
  // or, with the port read in the drop file's place, a local logon only
  // when the port has no carrier.
  enum class RunKind { kLocalLogon, kCall, kAsThePortSays };
  RunKind Kind();
  bool LocalRun() { return Kind() == RunKind::kLocalLogon; }
  // The command line's or the environment's line, or the HANDLE word,
  // makes the call remote whatever the drop file says.
  bool RemoteWhatever() { return RemoteWhateverDropFile(NamedLine(), options_); }
  // The line named for the call, as a run finds it.
  CallerLineRequest NamedLine() {
    CallerLineRequest request;
    NamedCallerLine(door_, options_, &request);
    return request;
  }
  // What a run reads the port's settings from in the drop file's place.
  bool PortOnCallerLine() { return PortReadOnCallerLine(NamedLine(), options_); }
  std::string PortRead() { return PortOnCallerLine() ? "the caller's line" : "COMPORT's device"; }
  // Where the caller's level comes from, as the main node's step says.
  LevelSource Source() {
    std::string dir;
    LevelSource source = LevelSource::kUsersDat;
    MainNodeStep(door_, LocalRun(), &dir, &source);
    return source;
  }

  CallerLineCheck line_check_;
  DoorOptions options_;   // the command line the check was given
  std::string dropfile_;  // --dropfile, in place of DOORFILE=
  NoSerialLines no_lines_;
  // The door the configuration is read into, as a run reads it.
  Door door_;
  std::string config_;              // the configuration's name as given, names expanded
  bool node_defaulted_ = false;     // NODE set to 1 for the check
  bool awaits_drop_file_ = false;   // the drop file is the host's to write
  std::vector<std::string> lines_;  // its lines, byte-order mark dropped
  int32_t user_record_ = -1;        // from DOORS.TMP; -1 unknown
  int level_ = -1;                  // the caller's level; -1 unknown
  bool counts_as_sysop_ = false;    // a local logon whose level no USERS.DAT gives
};

Checker::RunKind Checker::Kind() {
  if (LocalLogon()) return RunKind::kLocalLogon;
  const bool remote_whatever = RemoteWhatever();
  const DropFacts& drop = Drop();
  if (drop.asks_port) return remote_whatever ? RunKind::kCall : RunKind::kAsThePortSays;
  return drop.read && DropFileLocalLogon(drop.call.com_init, remote_whatever) ? RunKind::kLocalLogon : RunKind::kCall;
}

void Checker::DefaultNode(std::string_view text) {
  if (node_defaulted_ || EnvironmentValue("NODE") != nullptr || !UsesNode(text)) return;
  SetEnvironmentValue("NODE", "1");
  node_defaulted_ = true;
  Note("NODE", "no node number is given (--node, the host's NODE word or NODE): node 1 is checked (--node N "
               "checks another)");
}

bool Checker::WrittenPerCall() const {
  const std::string written = dropfile_.empty() ? DoorKeyValue(lines_, "DOORFILE=") : dropfile_;
  const std::string folder = ParentFolder(door_.config().DropFile);
  return UsesNames(written) || !dosfs::IsDirectory(folder.empty() ? std::string(".") : folder);
}

bool Checker::ReadConfiguration(const std::string& config_name, bool apply) {
  if (apply) DefaultNode(config_name);
  config_ = ExpandNames(door_, config_name);
  if (!NodeUsable()) return false;
  if (config_.empty()) {
    config_ = FirstConfigFile();
    if (config_.empty()) {
      Error("configuration", "no *.CFG in the current directory (a run ends with status " +
                                 std::to_string(kConfigNotFound) + ")");
      return false;
    }
  }
  // A run gets the name upper-cased and still finds it as it was written.
  dosfs::NoteWrittenName(config_);
  const std::string run_name = UpperCase(config_);
  std::string text;
  if (const auto trouble = ReadConfigurationFile(run_name, OpenOnce, &text)) {
    Error(config_, (trouble->status == kConfigNotFound ? std::string("not found")
                                                       : "cannot be read: " + ReadTrouble(trouble->error_number)) +
                       " (a run ends with status " + std::to_string(trouble->status) + ")");
    return false;
  }
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    Warning(LineSubject(1), "a UTF-8 byte-order mark stands before the first key (ignored)");
  }
  lines_ = SplitTextLines(text);
  if (apply) {
    DefaultNode(dropfile_);
    for (const std::string& line : lines_) DefaultNode(line);
    ApplyConfiguration(door_, lines_, dropfile_);
  }
  return NodeUsable();
}

bool Checker::NodeUsable() {
  const SetupStop bad = NodeStep(door_);
  if (bad) Report(*bad);
  return !bad;
}

void Checker::CheckScreens() {
  for (const SetupFinding& f : MissingScreens()) Report(f);
}

void Checker::CheckThisNode() {
  std::string dir;
  bool run_makes_it = false;
  if (const SetupStop stop = ThisNodeStep(door_, &dir, &run_makes_it)) {
    Report(*stop);
    return;
  }
  if (run_makes_it) {
    Note("THISNODE", Quoted(dir) + " missing: a run makes it (USERLEVEL=DROPFILE)");
  } else if ((dosfs::FindEntry(dir, dosfs::kDirectory)->attribute & dosfs::kDirectory) == 0) {
    Warning("THISNODE", Quoted(dir) + " names a file, not the node's directory");
  }
  const std::string doors = dir + "/NWORK/DOORS.TMP";
  using Kind = DoorsTmpOutcome::Kind;
  const DoorsTmpOutcome found =
      DoorsTmpRecordStep(dir, LevelFromDropFile(door_), LocalLogon() ? -1 : Drop().record, true);
  switch (found.kind) {
    case Kind::kMissing:
      if (const SetupStop missing = DoorsTmpStep(dir)) Report(*missing);
      return;
    case Kind::kNotMade:
      MenuError("DOORS.TMP", Quoted(doors) + " cannot be made: a file or a link stands in its place or its folder's",
                found.error);
      return;
    case Kind::kMade:
      user_record_ = found.record;
      Note("DOORS.TMP", Quoted(doors) + " is not found: a run makes it (USERLEVEL=DROPFILE), user record " +
                            std::to_string(user_record_) + (user_record_ > 0 ? " from the drop file" : ""));
      return;
    case Kind::kUnread:
      MenuError("DOORS.TMP", Quoted(doors) + " cannot be read: " + OpenTrouble(found.error_number), found.error);
      return;
    case Kind::kRead: break;
  }
  constexpr int64_t kSize = doors_tmp::kRecordSize;
  if (found.length != kSize) {
    Warning("DOORS.TMP", "is " + std::to_string(found.length) + " bytes, not 42" +
                             (found.length < kSize ? ": the missing bytes read as 0" : ""));
  }
  user_record_ = found.record;
  if (const SetupStop stop = UserRecordStep(user_record_)) {
    Report(*stop);
  } else if (user_record_ == 0 && Source() == LevelSource::kUsersDat) {
    Warning("DOORS.TMP", "names no user (record 0): the caller's level is 0");
    level_ = 0;
  }
}

void Checker::CheckMainNode() {
  std::string dir;
  LevelSource source = LevelSource::kUsersDat;
  const SetupStop stop = MainNodeStep(door_, LocalRun(), &dir, &source);
  if (source == LevelSource::kDropFile) {
    Note("MAINNODE", std::string(dir.empty() ? "not set" : "not used") +
                         ": USERLEVEL=DROPFILE takes the caller's level from the drop file");
    const DropFacts& drop = Drop();
    if (drop.read || drop.asks_port) {
      const SetupStop level_stop = DropFileLevelStep(door_, false, drop.level, drop.kind);
      if (level_stop && Kind() == RunKind::kAsThePortSays) {
        // The port's answer decides: without carrier the run is a local logon.
        Warning("USERLEVEL", "DROPFILE, and the port's settings hold no security level: a run with a caller "
                             "ends with error 12");
      } else if (level_stop) {
        Report(*level_stop);
      } else if (drop.read) {
        level_ = drop.level;
      }
    }
    return;
  }
  if (source == LevelSource::kSysop) {
    Note("MAINNODE", "not set: a local logon counts as the sysop (USERLEVEL=DROPFILE)");
    counts_as_sysop_ = true;
    return;
  }
  if (stop) {
    Report(*stop);
    return;
  }
  const std::string users = dir + "/MWORK/USERS.DAT";
  using Kind = UsersDatOutcome::Kind;
  const UsersDatOutcome found = UsersDatLevelStep(dir, user_record_, true);
  std::string why;
  switch (found.kind) {
    case Kind::kNoWorkFolder: why = "there is no MWORK folder in " + Quoted(dir); break;
    case Kind::kLinkToNothing: why = Quoted(users) + " is a symbolic link to nothing: a run does not create it"; break;
    case Kind::kUnread: why = Quoted(users) + " cannot be read: " + OpenTrouble(found.error_number); break;
    case Kind::kMissing:
      if (user_record_ > 0) {
        Warning("USERS.DAT", Quoted(users) + " is missing: a run creates it empty and the caller's level is 0");
        level_ = found.level;
      } else {
        Warning("USERS.DAT", Quoted(users) + " is missing");
      }
      return;
    case Kind::kNoUser: return;
    case Kind::kPastTheEnd:
      Warning("USERS.DAT", "has " + std::to_string(found.records) + " records, so record " +
                               std::to_string(user_record_) + " is missing: the caller's level is 0");
      level_ = found.level;
      return;
    case Kind::kRead: level_ = found.level; return;
  }
  if (found.error != 0) {
    MenuError("USERS.DAT", why, found.error);
  } else {
    Warning("USERS.DAT", why);
  }
}

void Checker::CheckSysopSettings() {
  const bool sysop_screen_on = EnableSysopValue(door_) == "Y";
  const std::string min_text = CfgVar(door_, "MINSYSOP");
  int16_t min_level = 0;
  const SetupStop min_stop = MinSysopStep(door_, &min_level);
  const bool min_ok = !min_stop;
  if (min_stop) {
    Report(*min_stop);
  } else if (!min_text.empty()) {
    std::string trouble = NumberTrouble(min_text);
    if (!trouble.empty()) Warning("MINSYSOP", trouble);
  }
  if (const SetupStop stop = EnableSysopStep(door_)) {
    Report(*stop);
    return;
  }
  if (level_ < 0 && !counts_as_sysop_) return;
  std::string who = counts_as_sysop_ ? std::string("the caller (a local logon counted as the sysop)")
                                     : "the caller (record " + std::to_string(user_record_ < 0 ? 0 : user_record_) +
                                           ", level " + std::to_string(level_) + ")";
  const bool sysop = GetsSysopScreen(sysop_screen_on, counts_as_sysop_, min_level, level_);
  if (!sysop_screen_on) {
    Note("screen", who + " gets the regular screen: ENABLESYSOP=N");
  } else if (min_ok) {
    Note("screen", who + (sysop ? " gets the sysop screen" : " gets the regular screen") +
                       (counts_as_sysop_ ? "" : " (MINSYSOP " + std::to_string(min_level) + ")"));
  }
}

void Checker::CheckHotKeys() {
  const HotKeyTexts keys = ReadHotKeys(door_);
  const auto& wanted = keys.wanted;
  for (size_t i = 1; i <= kHotKeySlotCount; ++i) {
    const std::string name = KeyNames(i);
    const std::string& value = keys.text[i];
    if (value.empty()) {
      Warning(name, "is not set: slot " + std::to_string(i) + " cannot be chosen");
    } else if (value.size() != 1) {
      Warning(name, Quoted(value) + " is " + std::to_string(value.size()) +
                        " characters: no single key press gives it");
    } else if (value[0] == '\0') {
      Warning(name, "is a NUL byte, which no key gives");
    }
  }
  for (size_t i = 1; i <= kHotKeySlotCount; ++i) {
    for (size_t j = i + 1; j <= kHotKeySlotCount; ++j) {
      if (wanted[i].empty() || wanted[i] != wanted[j]) continue;
      const std::string later = KeyNames(j);
      Warning(later, "is " + Quoted(wanted[j]) + " as " + KeyNames(i) + " is: " + later + " wins" +
                         (Offered(j, false) ? "" : " for sysops"));
    }
  }
  if (EnableSysopValue(door_) != "N") return;
  for (size_t i = 1; i <= kHotKeySlotCount; ++i) {
    if (!Offered(i, false) && !wanted[i].empty()) Note(KeyNames(i), "is offered to sysops only, and ENABLESYSOP=N");
  }
}

void Checker::CheckDropFile() {
  const std::string drop = RunDrop();
  if (drop.empty()) {
    Note("DOORFILE", "not set: a run is a local logon at the console (name prompt)");
    return;
  }
  const DropFileChoice choice = ChooseDropFile(drop);
  if (choice.kind == "DIRECT") {
    if (door_.config().DropFile.empty()) {
      Note("DOORFILE", "not set, and the host gives the HANDLE word " + std::to_string(options_.offered_handle) +
                           ": as for DIRECT, the caller's line settings are read from " + PortRead() +
                           " when the door starts, and the caller is asked a name on the line");
    } else {
      Note("DOORFILE", "DIRECT: the caller's line settings are read from " + PortRead() + " when the door starts");
    }
    if (door_.port().Comport == 0 && !PortOnCallerLine()) {
      Warning("DOORFILE", "DIRECT without COMPORT: a run is a local logon");
    }
    return;
  }
  const DropFileFormat* kind = choice.format;
  DropFileFacts facts;
  const auto trouble = ReadDropFileStep(choice.name, kind, OpenOnce, &facts);
  if (trouble && trouble->kind == DropTrouble::Kind::kNotFound) {
    if (WrittenPerCall()) {
      // Before the first call: the host has not written it yet.
      Note("drop file", Quoted(door_.config().DropFile) +
                            " not there now: the host writes it at each call; a run without it ends with status 2");
      awaits_drop_file_ = true;
      return;
    }
    Error("drop file", Quoted(door_.config().DropFile) + " is not found (a run ends with status 2)");
    return;
  }
  if (trouble) {
    const std::string why = trouble->kind == DropTrouble::Kind::kNotRead
                                ? " cannot be read: " + ReadTrouble(trouble->error_number)
                                : ": " + trouble->problem;
    Error("drop file", Quoted(door_.config().DropFile) + why + " (a run ends with status " +
                           std::to_string(trouble->Status()) + ")");
    return;
  }
  if (kind == nullptr) {
    Note("drop file", Quoted(door_.config().DropFile) +
                          " has no drop-file name the door knows: the door reads " + PortRead() + " as for DIRECT");
    return;
  }
  const Door32Facts& door32 = facts.door32;
  const std::string& info = facts.info;
  // What the caller's line check needs of a DOOR32.SYS: the offered handle and the host.
  HostOffer offer;
  if (kind->kind == std::string("DOOR32.SYS")) offer = {door32.comm_type, door32.handle, door32.bbs};
  if (PortReadInPlace(kind, info)) {
    Note("drop file", Quoted(door_.config().DropFile) + " (" + kind->kind +
                          ") names no port: the door reads COMPORT's device as for DIRECT");
    return;
  }
  const CallFacts call = ReadCallFacts(info);
  const std::string& com_init = call.com_init;
  std::string said = Quoted(door_.config().DropFile) + " (" + kind->kind + "): ";
  said += call.asks_name ? std::string("no caller name, the caller is asked on the line") : "caller " + Quoted(call.name);
  said += ", " + std::to_string(DropInfoMinutes(info)) + " minutes, " + (call.ansi ? "ANSI" : "no ANSI") +
          ", line " + com_init;
  Note("drop file", said);
  if (call.name.empty()) Warning("drop file", "gives an empty caller name");
  int32_t seconds = 0;
  const bool remote_whatever = RemoteWhatever();
  if (const SetupStop no_time = CallTimeStep(info, door32.seconds, OwnAllowance(call, remote_whatever), &seconds)) {
    Report(*no_time);
  }
  if (DropFileLocalLogon(com_init, remote_whatever)) {
    Note("drop file", "says LOCAL: a run is a local logon");
  } else if (line_check_) {
    for (CheckFinding& f : line_check_(door_, com_init, offer)) findings_.push_back(std::move(f));
  }
}

Checker::DropFacts Checker::ReadDropFacts() {
  DropFacts facts;
  const DropFileChoice choice = ChooseDropFile(RunDrop());
  facts.kind = choice.kind;
  facts.asks_port = choice.format == nullptr;
  if (facts.asks_port) return facts;
  DropFileFacts read;
  const auto trouble = ReadDropFileStep(choice.name, choice.format, OpenOnce, &read);
  // An unusable file's facts are read all the same.
  if (trouble && trouble->kind != DropTrouble::Kind::kUnusable) return facts;
  // A run reads the port for a file that names none, keeping the file's level.
  facts.level = read.level;
  facts.asks_port = PortReadInPlace(choice.format, read.info);
  if (read.info.empty()) return facts;
  facts.read = true;
  facts.call = ReadCallFacts(read.info);
  facts.record = read.record;
  return facts;
}

std::vector<CheckFinding> Checker::RunLines(const std::string& config_name) {
  if (!ReadConfiguration(config_name, false)) return findings_;
  CheckLines();
  return findings_;
}

std::vector<CheckFinding> Checker::Run(const std::string& config_name) {
  if (!ReadConfiguration(config_name, true)) return findings_;
  CheckLines();
  CheckScreens();
  CheckThisNode();
  CheckMainNode();
  CheckSysopSettings();
  CheckHotKeys();
  CheckDropFile();
  for (const std::string& name : door_.config().EmptyNames) Warning("paths", EmptyNameText(name));
  return findings_;
}

}  // namespace

std::vector<CheckFinding> CheckConfiguration(const std::string& config_name,
                                             const CallerLineCheck& line_check,
                                             const DoorOptions& options, bool* awaits_drop_file) {
  Checker checker(line_check, options);
  std::vector<CheckFinding> findings = checker.Run(config_name);
  if (awaits_drop_file != nullptr) *awaits_drop_file = checker.AwaitsDropFile();
  return findings;
}

std::vector<std::string> UnusableConfigurationLines(const std::string& config_name) {
  std::vector<std::string> lines;
  for (const CheckFinding& f : Checker().RunLines(config_name)) {
    if (!f.unusable) continue;
    // Line findings carry the file's name already.
    const bool named = f.subject.compare(0, config_name.size() + 1, config_name + ":") == 0;
    // A subject such as "DOOR.CFG:3" is kept, while "MAXTIME" becomes "DOOR.CFG: MAXTIME", so each
    // line returned names the file.
    lines.push_back((named ? f.subject : config_name + ": " + f.subject) + ": " + f.text);
  }
  return lines;
}

int RunConfigCheck(const std::string& config_name, std::FILE* out,
                   const CallerLineCheck& line_check, const DoorOptions& options) {
  bool awaits_drop_file = false;
  const std::vector<CheckFinding> findings = CheckConfiguration(config_name, line_check, options, &awaits_drop_file);
  int errors = 0;
  for (const CheckFinding& f : findings) {
    const char* level = f.level == CheckLevel::kError ? "error" : f.level == CheckLevel::kWarning ? "warning" : "note";
    if (f.level == CheckLevel::kError) ++errors;
    // Findings quote files a caller may have written (a drop file's name
    // line): control bytes are shown, never sent to the sysop's terminal.
    std::fprintf(out, "%s: %s: %s\n", level, CaretText(f.subject).c_str(), CaretText(f.text).c_str());
  }
  const std::string name =
      config_name.empty() ? std::string("the configuration") : CaretText(config_name);
  if (errors == 0) {
    std::fprintf(out, "%s: a run would reach the menu%s.\n", name.c_str(),
                 awaits_drop_file ? " once the host has written the drop file" : "");
  } else {
    std::fprintf(out, "%s: a run would not reach the menu (%d error%s).\n", name.c_str(), errors,
                 errors == 1 ? "" : "s");
  }
  return errors == 0 ? 0 : 1;
}
