// The door's start-up: command line, configuration file, drop file or local
// logon, the serial port, the status line.

#include "startup/startup.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>

#include "door/door_files.h"
#include "door/door_state.h"
#include "door/input.h"
#include "door/local_screen.h"
#include "door/output.h"
#include "door/report.h"
#include "door/status.h"
#include "door/sysop_console.h"
#include "door/watch.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/dosfs.h"
#include "platform/dostext.h"
#include "platform/environment.h"
#include "platform/file_reader.h"
#include "serial/caller_line.h"
#include "serial/line_value.h"
#include "serial/serial.h"
#include "startup/caller_charset.h"
#include "startup/caller_name.h"
#include "startup/cfgvar.h"
#include "startup/dropfile.h"
#include "startup/expand_names.h"
#include "startup/local_logon.h"
#include "startup/options.h"
#include "startup/setup_rules.h"
#include "startup/text_file.h"

namespace {

constexpr const char* kDoorInitPlace = "DoorInit SUB.";

// The file number the port is given: the lowest free one, since the
// configuration file is closed before the port opens. Shown in the
// diagnostic block only.
constexpr int16_t kComHandle = 1;

void OpenComDevice(Door& door) {
  door.mutable_port().CommFNum = kComHandle;
  LineTrouble trouble;
  if (!door.serial.ComOpen(door.port().ComInit, 8192, &trouble)) {
    // A device that cannot be opened leaves the caller unreachable, which
    // is what the carrier report says.
    NoteErrorNumber(door, trouble.error_number);
    ReportError(door, ReportCode::kNoCarrier, ReportHead(door, " "));
  }
  CarrierCheck(door);
}

void StartFossil(Door& door) {
  door.mutable_port().CommFNum = -1;
  door.mutable_port().FossPort = static_cast<int16_t>(door.port().Comport - 1);
  // FOSSIL=Y on a port the sysop named a device for drives that device.
  door.serial.FossilOnDevices();
  LineTrouble trouble;
  if (!door.serial.FossilInit(door.port().FossPort, &trouble)) {
    NoteErrorNumber(door, trouble.error_number);
    ReportError(door, ReportCode::kNoCarrier, ReportHead(door, " "));
  }
  door.serial.FossilSetSpeed(door.port().FossPort, door.port().BaudRate);
  door.serial.FossilFlow(door.port().FossPort);
}

// Asks the caller on the line for a name the drop file did not give.
void AskCallerName(Door& door) {
  if (door.port().Fossil) {
    StartFossil(door);
  } else {
    OpenComDevice(door);
  }
  std::string answer;
  while (answer.empty()) {
    ClearScreen(door);
    DoorPrint(door, 14, 1, "In order to continue you MUST supply your FULL name.  Everytime");
    DoorPrint(door, 14, 1, "you enter enter this door, please use the same name to identify");
    DoorPrint(door, 14, 1, "your record in this program.");
    DoorPrint(door, 14, 1, "");
    std::string end_key;  // no default in; the ending key out, unused
    answer = UpperCase(InputLine(door, 7, 30, kFieldEnterEnds, end_key, 7, "",
                                 "Please enter your first and last name: "));
  }
  SetNamesFromAnswer(door, answer);
  if (!door.port().Fossil) door.serial.ComClose();
}

// `remote_whatever`: the run's own line or HANDLE word makes the call
// remote whatever the record says (RemoteWhateverDropFile).
void TakeDropInfo(Door& door, const std::string& info, bool remote_whatever) {
  const std::string name_field = DropInfoName(info);
  const CallFacts call = ReadCallFacts(info);
  door.mutable_caller().Ansi = call.ansi;
  // A call without time is ended by the run's first time check.
  CallTimeStep(info, door.caller().DropSeconds, OwnAllowance(call, remote_whatever), &door.times.TimeLeft);
  if (door.times.EndTime == 0) door.times.EndTime = door.times.StartTime + door.times.TimeLeft;
  int32_t configured = door.times.EndTime - door.times.StartTime;
  if (configured > 0 && configured < door.times.TimeLeft) door.times.TimeLeft = configured;
  door.times.EndTime = door.times.StartTime + door.times.TimeLeft;
  door.mutable_port().ComInit = call.com_init;
  if (call.asks_name) return;

  door.mutable_caller().CallerName = call.name;
  size_t blank = name_field.find(' ');
  std::string first = Trim(Capitalise(name_field.substr(0, blank == std::string::npos ? blank : blank + 1)));
  door.mutable_caller().FirstName = first;
  door.mutable_caller().LastName = Capitalise(Trim(ReplaceAll(name_field, UpperCase(first), "")));
}

void OpenPort(Door& door) {
  door.mutable_port().FossPort = static_cast<int16_t>(door.port().Comport - 1);
  bool answered = door.serial.FossilInit(door.port().FossPort);
  if (!door.port().Fossil && answered) door.mutable_port().Fossil = true;
  if (door.port().Comport == 0 && door.port().ComInit != "LOCAL") door.mutable_port().Comport = PortDigitOf(door.port().ComInit);
  if (!door.port().Fossil) {
    OpenComDevice(door);
  } else {
    StartFossil(door);
  }
}

// A node number no path can use: the run ends as for a bad option, the
// reason on standard error and in the error file.
void EndOnBadNode(Door& door) {
  const SetupStop bad = NodeStep(door);
  if (!bad) return;
  SysopMessage(CaretText(bad->detail));
  const LocalTime now = door.clock->Now();
  NoteInErrorFile(door, TimeText(now) + "/" + DateText(now) + "  " + bad->detail + ": status " +
                            std::to_string(bad->error));
  DoorExitNormally(door, bad->error);
}

}  // namespace

std::string FirstConfigFile() {
  auto entry = dosfs::FindEntry("*.CFG", 0);
  return entry ? entry->name : std::string();
}

HostOffer DropFileOffer(const Door& door) { return {door.caller().Door32Type, door.caller().Door32Handle, door.caller().Door32Bbs}; }

void OfferedHandle(const HostOffer& offer, const DoorOptions& options, CallerLineRequest* request) {
  request->door32_bbs = offer.bbs;  // the host's name, for its quirks
  if (options.offered_handle >= 0) {
    request->offered = options.offered_handle;
    request->offered_by = "the command line";
  } else if (offer.type >= 0 && offer.handle >= 0) {
    request->offered = offer.handle;
    request->offered_by = "DOOR32.SYS";
    request->door32_type = offer.type;
  }
}

namespace {

// Finds and installs the caller's line; no usable line is the carrier
// report, never a fall-back to a device.
void TakeCallerLine(Door& door, const CallerLineRequest& request) {
  CallerChoice chosen = door.serial.ChooseCallerLine(request);
  if (!chosen.ok) {
    NoteErrorNumber(door, chosen.error_number);
    ReportError(door, ReportCode::kNoCarrier, ReportHead(door, " ") + "  " + chosen.why);
  }
  StartSysopConsole(door, chosen.fds);
}

// No caller's line (a local run, or a caller on a named device): the
// terminal may be the sysop's console, but on a remote run never one of the
// devices named for the ports, where the caller is.
void StartWithoutCallerLine(Door& door) {
  door.serial.NoCallerLine();
  std::vector<std::string> devices;
  if (!door.port().LocalMode) {
    for (int port = 1; port <= 4; ++port) {
      const char* device = EnvironmentSetting(("WELCOMER_COM" + std::to_string(port)).c_str());
      if (device != nullptr) devices.emplace_back(device);
    }
  }
  StartSysopConsole(door, {}, devices);
}

// A drop file of no kind the door reads, with no caller on the port and no
// console for a local logon: one line in the error file, status 2.
[[noreturn]] void EndUnknownDropFile(Door& door, const std::string& drop_name) {
  LocalTime now = door.clock->Now();
  NoteInErrorFile(door, TimeText(now) + "/" + DateText(now) + "  drop file " + drop_name +
                  " is of no known kind and no caller answered on the port: status 2");
  door.mutable_port().LocalMode = true;
  DoorExit(door, 2);
}

// The kinds of drop file that read the port itself.
bool AsksThePort(const std::string& drop_name) { return ChooseDropFile(drop_name).format == nullptr; }

}  // namespace

std::string FromFolder(const std::string& folder, const std::string& path) {
  const bool rooted = path.empty() || path[0] == '/' || path[0] == '\\' ||
                      (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0])));
  if (rooted || folder.empty()) return path;
  return folder + (folder.back() == '/' ? "" : "/") + path;
}

namespace {

// A line value's unix: path made absolute; every other value as it is.
std::string LineFromFolder(const std::string& folder, const std::string& text) {
  LineValue value;
  std::string why;
  if (!ParseLineValue(text, &value, &why) || value.kind != LineValue::Kind::kUnix) return text;
  const std::string path = value.address.substr(5);
  if (text.compare(5, path.size(), path) != 0) return text;
  return text.substr(0, 5) + FromFolder(folder, path) + text.substr(5 + path.size());
}

void SetFromFolder(const std::string& folder, const std::string& name, bool line_value) {
  const char* value = EnvironmentSetting(name.c_str());
  if (value == nullptr) return;
  const std::string text = value;
  if (UpperCase(text) == "NONE") return;
  SetEnvironmentValue(name.c_str(), line_value ? LineFromFolder(folder, text) : FromFolder(folder, text));
}

}  // namespace

std::string SettleDoorFolder(DoorOptions* options) {
  const std::string word = UpperCase(Trim(options->word));
  if (word.empty() || word == "LOCAL" || word == "NONE" || word == "DEBUG" || word == "?") return {};
  // The folder the sysop put the screens in is the door's.
  if (dosfs::FindEntry("sysop.ans", 0)) return {};
  // A node number no path may use leaves the door where it started, to end there.
  if (UsesNode(options->word) && !NodeTrouble().empty()) return {};
  const std::string config = options->word.find('%') != std::string::npos ? ExpandEnv(options->word) : options->word;
  const auto entry = dosfs::FindEntry(config, 0);
  if (!entry || (entry->attribute & dosfs::kDirectory) != 0) return {};
  const size_t slash = entry->posix_path.rfind('/');
  const std::string there = slash == std::string::npos ? "." : entry->posix_path.substr(0, slash + 1);
  if (dosfs::SameFile(there, ".")) return {};
  const std::string start = dosfs::CurrentDirectory();
  if (start.empty()) return {};

  // Paths the host and the sysop gave are taken from the start folder.
  options->word = FromFolder(start, entry->posix_path);
  if (!options->dropfile.empty()) options->dropfile = FromFolder(start, options->dropfile);
  if (!options->console.empty() && UpperCase(options->console) != "NONE") {
    options->console = FromFolder(start, options->console);
  }
  if (!options->caller.empty()) options->caller = LineFromFolder(start, options->caller);
  SetFromFolder(start, "WELCOMER_FOSSIL", true);
  SetFromFolder(start, "WELCOMER_CONSOLE", false);
  for (char n = '1'; n <= '4'; ++n) SetFromFolder(start, std::string("WELCOMER_COM") + n, false);
  for (char d = 'A'; d <= 'Z'; ++d) SetFromFolder(start, std::string("WELCOMER_DRIVE_") + d, false);

  const std::string folder = FromFolder(start, there);
  if (!dosfs::ChangeDirectory(folder)) return {};
  return folder;
}

void NamedCallerLine(Door& door, const DoorOptions& options, CallerLineRequest* request) {
  if (!options.caller.empty()) {
    request->named = options.caller;
    request->named_by = "--caller";
  } else if (const char* env = EnvironmentSetting("WELCOMER_FOSSIL")) {
    request->named = env;
    request->named_by = "WELCOMER_FOSSIL";
  } else {
    std::string configured = Trim(CfgVar(door, "CALLER"));
    if (!configured.empty()) {
      request->named = configured;
      request->named_by = "CALLER=";
    }
  }
}

bool LineNamedForRun(const CallerLineRequest& request) {
  return !request.named.empty() && request.named_by != "CALLER=";
}

bool RemoteWhateverDropFile(const CallerLineRequest& request, const DoorOptions& options) {
  return LineNamedForRun(request) || options.offered_handle >= 0;
}

std::string RunDropFile(const Door& door, const DoorOptions& options) {
  if (!door.config().DropFile.empty()) return door.config().DropFile;
  return options.offered_handle >= 0 ? std::string("DIRECT") : std::string();
}

bool PortReadOnCallerLine(const CallerLineRequest& request, const DoorOptions& options) {
  return !request.named.empty() || options.offered_handle >= 0;
}

bool DropFileLocalLogon(const std::string& com_init, bool remote_whatever) {
  return com_init == "LOCAL" && !remote_whatever;
}

bool OwnAllowance(const CallFacts& call, bool remote_whatever) {
  return DropFileLocalLogon(call.com_init, remote_whatever) &&
         !KeepsDropFileTime(call.com_init, call.asks_name ? std::string() : call.name);
}

void ApplyConfiguration(Door& door, const std::vector<std::string>& lines, const std::string& dropfile) {
  for (const std::string& line : lines) ApplyConfigLine(door, line);
  if (!dropfile.empty()) {
    door.mutable_config().DropFile = ExpandNames(door, dropfile);
    dosfs::NoteWrittenName(door.config().DropFile);
  }
  // THISNODE and MAINNODE are expanded where the menu uses them: a node
  // number they cannot use ends the run before anything is read or made.
  for (const char* key : {"THISNODE", "MAINNODE"}) NoteNodeUse(door, CfgVar(door, key));
}

void DoorInit(Door& door, const DoorOptions& options, std::string& command_line) {
  // Defaults.
  door.times.KbTimeout = 300;
  door.times.StartTime = ClockSeconds(*door.clock);
  door.times.EndTime = 0;
  SetLocalColorAttribute(door, 7);

  // Ports 3 and 4 get their standard addresses; ports 1 and 2 are kept to
  // be put back at the exit.
  for (int i = 0; i < 4; ++i) door.mutable_port().SavedComTable[static_cast<size_t>(i)] = door.serial.BiosComTableByte(i);
  door.serial.SetBiosComTableByte(4, 0xE8);
  door.serial.SetBiosComTableByte(5, 0x03);
  door.serial.SetBiosComTableByte(6, 0xE8);
  door.serial.SetBiosComTableByte(7, 0x02);

  if ((command_line.empty() && !options.any) || command_line == "LOCAL" ||
      command_line == "NONE" || command_line == "DEBUG") {
    door.mutable_port().ModeWord = command_line;
    door.mutable_port().LocalMode = true;
    StartWithoutCallerLine(door);
    command_line = FirstConfigFile();
    ClearScreen(door);
  } else if (command_line == "?") {
    door.mutable_port().LocalMode = true;
    StartWithoutCallerLine(door);
    Help(door, door.identity().HelpFile);
    command_line = FirstConfigFile();
    ClearScreen(door);
  }
  std::string config_file = command_line;
  config_file = ExpandNames(door, config_file);
  EndOnBadNode(door);

  std::string contents;
  if (const auto trouble = ReadConfigurationFile(config_file, RunOpener(door, kDoorInitPlace), &contents)) {
    // The report names the file as the sysop wrote it.
    if (trouble->status == kConfigNotFound) ReportError(door, ReportCode::kConfigMissing, ExpandEnv(dosfs::WrittenAs(command_line), true));
    ReportUnread(door, kDoorInitPlace, trouble->error_number);
  }
  ApplyConfiguration(door, SplitTextLines(contents), options.dropfile);
  EndOnBadNode(door);
  // A local run reads no drop file: a name its path lost does not matter.
  if (door.port().LocalMode) door.mutable_config().EmptyNames.clear();

  door.mutable_config().SysopName = UpperCase(door.config().SysopFirst) + " " + UpperCase(door.config().SysopLast);
  door.mutable_config().SysopFirst = Capitalise(door.config().SysopFirst);
  door.mutable_config().SysopLast = Capitalise(door.config().SysopLast);

  CallerLineRequest request;
  if (!door.port().LocalMode) NamedCallerLine(door, options, &request);
  // A line named for this run (not by the configuration) makes it remote
  // whatever the drop file says, as a handle the host appends does.
  const bool named_for_run = LineNamedForRun(request);
  const bool remote_whatever = RemoteWhateverDropFile(request, options);
  // The caller's line is decided once: taken (named, offered or found), or
  // none (a local run, a caller on a named device).
  bool line_decided = false;
  auto take_line = [&door, &options, &request, &line_decided] {
    OfferedHandle(DropFileOffer(door), options, &request);
    request.search = request.named.empty();
    TakeCallerLine(door, request);
    line_decided = true;
  };
  auto no_line = [&door, &line_decided] {
    StartWithoutCallerLine(door);
    line_decided = true;
  };

  std::string drop_name = door.port().LocalMode ? std::string() : RunDropFile(door, options);
  if (!drop_name.empty()) {
    if (AsksThePort(drop_name)) {
      if (PortReadOnCallerLine(request, options)) {
        // The port query reads the caller's line: it must be there first.
        take_line();
        if (door.port().Comport == 0) door.mutable_port().Comport = 1;
      } else {
        no_line();
      }
    }
    // Reports name the drop file as written; DoorInfo upper-cases drop_name.
    const std::string written_drop = drop_name;
    const std::string info = DoorInfo(door, drop_name);
    TakeDropInfo(door, info, remote_whatever);
    if (door.port().ComInit == "LOCAL") {
      if (DropFileLocalLogon(door.port().ComInit, remote_whatever)) {
        if (!line_decided) no_line();
        if (door.caller().DropKind == "UNKNOWN" && !door.console->Attached()) EndUnknownDropFile(door, written_drop);
        LocalLogon(door);
        StatusLine(door);
        return;
      }
      // The drop file says local, but the run has a caller's line.
      door.mutable_port().ComInit = "COM1:0," + std::string(kTail8N1);
      NoteInErrorFile(door, ReportHead(door, " ") + "  drop file " + written_drop +
                      " says local; the caller is on the line named by " +
                      (named_for_run ? request.named_by : std::string("the command line")));
    }

    if (door.port().Comport > 0 && door.port().Comport != PortDigitOf(door.port().ComInit) && door.port().ComInit.size() >= 4) {
      door.mutable_port().ComInit[3] = std::to_string(door.port().Comport)[0];
    }
    door.mutable_port().BaudRate = door.port().ComInit.size() > 5 ? NumericInt(door.port().ComInit.substr(5, 5)) : 0;
    if (!door.config().Irq.empty()) door.mutable_port().ComInit += ",IR" + door.config().Irq;
    if (!line_decided) {
      const int port = door.port().Comport > 0 ? door.port().Comport : PortDigitOf(door.port().ComInit);
      // The sysop named the port's device: the caller is on it.
      if (request.named.empty() && door.serial.PortHasDevice(port)) {
        no_line();
      } else {
        take_line();
      }
    }
    if (ReadCallFacts(info).asks_name) AskCallerName(door);
  } else {
    StartWithoutCallerLine(door);
    LocalLogon(door);
  }

  if (!door.port().LocalMode) {
    OpenPort(door);
    // --charset, then WELCOMER_CALLER_CHARSET, then CHARSET=.
    const char* charset = EnvironmentSetting("WELCOMER_CALLER_CHARSET");
    ApplyCallerCharset(door, !options.charset.empty() ? options.charset
                             : charset != nullptr       ? std::string(charset)
                                                        : CfgVar(door, "CHARSET"));
  }
  StatusLine(door);
  if (door.port().ModeWord == "DEBUG") ReportError(door, ReportCode::kNoCarrier, "");
}
