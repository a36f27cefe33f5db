// The door's start-up: command line, configuration file, drop file or local
// logon, the serial port, the status line.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>

#include "door/caller_charset.h"
#include "door/door.h"
#include "door/dropfile.h"
#include "door/startup.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/dosfs.h"
#include "platform/dostext.h"
#include "platform/environment.h"
#include "platform/file_reader.h"
#include "serial/caller_line.h"
#include "serial/line_value.h"
#include "serial/serial.h"

namespace {

constexpr const char* kDoorInitPlace = "DoorInit SUB.";

// The file number the port is given: the lowest free one, since the
// configuration file is closed before the port opens. Shown in the
// diagnostic block only.
constexpr int16_t kComHandle = 1;

int32_t MinutesToSeconds(std::string_view value) {
  // The limits are added to a time of day held in 32-bit seconds: a
  // billion seconds (some 31 years) is no practical limit already, and
  // holding larger values there, infinite ones included, keeps every sum
  // in range instead of wrapping round to a limit that has passed.
  constexpr double kMostSeconds = 1e9;
  const double seconds = NumericValue(value) * 60.0;
  if (std::isnan(seconds)) return 0;
  return static_cast<int32_t>(RoundToInteger(std::clamp(seconds, -kMostSeconds, kMostSeconds)));
}

bool StartsWith(const std::string& text, std::string_view prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

void OpenComDevice(Door& door) {
  door.CommFNum = kComHandle;
  if (!door.serial.ComOpen(door.ComInit, 8192)) {
    // A device that cannot be opened leaves the caller unreachable, which
    // is what the carrier report says.
    NoteErrorNumber(door, errno);
    ReportError(door, -7, ReportHead(door, " "));
  }
  CarrierCheck(door);
}

void StartFossil(Door& door) {
  door.CommFNum = -1;
  door.FossPort = static_cast<int16_t>(door.Comport - 1);
  // FOSSIL=Y on a port the sysop named a device for drives that device.
  door.serial.FossilOnDevices();
  if (!door.serial.FossilInit(door.FossPort)) {
    NoteErrorNumber(door, errno);
    ReportError(door, -7, ReportHead(door, " "));
  }
  door.serial.FossilSetSpeed(door.FossPort, door.BaudRate);
  door.serial.FossilFlow(door.FossPort);
}

// Asks the caller on the line for a name the drop file did not give.
void AskCallerName(Door& door) {
  if (door.Fossil) {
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
  if (!door.Fossil) door.serial.ComClose();
}

void TakeDropInfo(Door& door, const std::string& info) {
  const std::string name_field = DropInfoName(info);
  door.Ansi = info[30] == 'Y' ? kTrue : kFalse;
  door.TimeLeft = DropInfoMinutes(info) * 60;
  if (door.EndTime == 0) door.EndTime = door.StartTime + door.TimeLeft;
  int32_t configured = door.EndTime - door.StartTime;
  if (configured > 0 && configured < door.TimeLeft) door.TimeLeft = configured;
  door.EndTime = door.StartTime + door.TimeLeft;
  door.ComInit = Trim(DropInfoComInit(info));
  if (name_field.find('*') != std::string::npos) return;

  door.CallerName = Trim(name_field);
  size_t blank = name_field.find(' ');
  std::string first = Trim(Capitalise(name_field.substr(0, blank == std::string::npos ? blank : blank + 1)));
  door.FirstName = first;
  door.LastName = Capitalise(Trim(ReplaceAll(name_field, UpperCase(first), "")));
}

void OpenPort(Door& door) {
  door.FossPort = static_cast<int16_t>(door.Comport - 1);
  bool answered = door.serial.FossilInit(door.FossPort);
  if (!door.Fossil && answered) door.Fossil = kTrue;
  if (door.Comport == 0 && door.ComInit != "LOCAL") door.Comport = PortDigitOf(door.ComInit);
  if (!door.Fossil) {
    OpenComDevice(door);
  } else {
    StartFossil(door);
  }
}

std::string FirstConfigFile() {
  auto entry = dosfs::FindEntry("*.CFG", 0);
  return entry ? entry->name : std::string();
}

}  // namespace

std::vector<std::string> SplitTextLines(std::string_view text) {
  std::vector<std::string> lines;
  // A byte-order mark that an editor put before the first line is no text.
  size_t start = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      lines.emplace_back(text.substr(start));
      break;
    }
    lines.emplace_back(text.substr(start, end - start));
    start = end + 1;
    if (text[end] == '\r' && start < text.size() && text[start] == '\n') ++start;
  }
  return lines;
}

std::string ReadWholeFile(Door& door, const std::string& dos_name, const std::string& place) {
  int fd = OpenWithRetry(door, dos_name, place);
  std::string data;
  bool read = file_reader::ReadWhole(fd, data);
  const int error_number = errno;
  dosfs::CloseFile(fd);
  if (!read) {
    // Too large to be what it should be (EFBIG), or unreadable: the file
    // cannot be used, which is what the open failure of its place says.
    NoteErrorNumber(door, error_number);
    ReportError(door, -1, place + "  Error#: " + std::to_string(error_number));
  }
  return data;
}

std::string CollapseBlankEquals(std::string line) {
  // Collapsing until none is left drops every run of blanks that touches an
  // "=", on either side; done in one pass, so a line of any length costs
  // its length.
  std::string out;
  out.reserve(line.size());
  size_t i = 0;
  while (i < line.size()) {
    if (line[i] != ' ') {
      out += line[i++];
      continue;
    }
    size_t end = line.find_first_not_of(' ', i);
    if (end == std::string::npos) end = line.size();
    const bool touches = (i > 0 && line[i - 1] == '=') || (end < line.size() && line[end] == '=');
    if (!touches) out.append(line, i, end - i);
    i = end;
  }
  return out;
}

void ApplyConfigLine(Door& door, const std::string& raw_line) {
  const std::string line = CollapseBlankEquals(raw_line);
  const std::string upper_line = UpperCase(line);

  // The door's keys, in any case: a line with the key in upper case sets
  // the value, one in another case only while no upper-case line has.
  std::string_view key;
  for (std::string_view k : kDoorConfigKeys) {
    if (StartsWith(upper_line, k)) key = k;
  }
  if (key.empty()) {
    if (line.find('=') != std::string::npos) {
      door.ConfigText += line;
      door.ConfigText += kConfigSeparator;
    }
    return;
  }
  const std::string marker = "," + std::string(key);
  const bool upper = StartsWith(line, key);
  if (upper) {
    if (door.UpperCaseKeys.find(marker) == std::string::npos) door.UpperCaseKeys += marker;
  } else if (door.UpperCaseKeys.find(marker) != std::string::npos) {
    return;
  }
  // The value: the line without its key text, trailing blanks and tabs
  // dropped (they cannot be seen in the file).
  const std::string value = TrimValueEnd(ReplaceAll(line.substr(key.size()), key, ""));

  if (key == "BBSNAME=") {
    door.BbsName = value;
  } else if (key == "SYSOPF=") {
    door.SysopFirst = value;
  } else if (key == "SYSOPL=") {
    door.SysopLast = value;
  } else if (key == "DOORFILE=") {
    door.DropFile = value;
    door.DropFile = ExpandNames(door, door.DropFile);
    // The door upper-cases the name; the file is still found as written.
    dosfs::NoteWrittenName(door.DropFile);
  } else if (key == "MAXTIME=") {
    door.EndTime = door.StartTime + MinutesToSeconds(value);
  } else if (key == "KBTIME=") {
    door.KbTimeout = MinutesToSeconds(value);
  } else if (key == "FOSSIL=") {
    door.Fossil = !value.empty() && UpperChar(static_cast<uint8_t>(value[0])) == 'Y' ? kTrue : kFalse;
  } else if (key == "COMPORT=") {
    if (upper_line.find("=H") != std::string::npos) {
      // A port at a non-standard address is driven as port 1.
      door.Comport = 1;
      const bool h = !value.empty() && UpperChar(static_cast<uint8_t>(value[0])) == 'H';
      door.serial.SetBiosComBase(1, static_cast<uint16_t>(NumericInt(h ? value.substr(1) : value)));
    } else {
      door.Comport = static_cast<int16_t>(NumericInt(value));
    }
  } else if (key == "IRQ=") {
    door.Irq = value;
  } else if (key == "EXTRA=") {
    door.Extra = value;
  }
}

std::string TrimValueEnd(std::string_view value) {
  size_t end = value.find_last_not_of(" \t");
  return end == std::string_view::npos ? std::string() : std::string(value.substr(0, end + 1));
}

std::string Capitalise(std::string_view text) {
  std::string out = LowerCase(text);
  if (!out.empty()) out[0] = static_cast<char>(UpperChar(static_cast<uint8_t>(out[0])));
  return out;
}

void SetNamesFromAnswer(Door& door, const std::string& answer) {
  const std::string text = UpperCase(answer) + " ";
  door.CallerName = Trim(text);
  std::string first = Trim(Capitalise(text.substr(0, text.find(' ') + 1)));
  door.FirstName = first;
  door.LastName = Capitalise(Trim(ReplaceAll(LowerCase(text), LowerCase(first), "")));
}

void SetSysopAsCaller(Door& door) {
  door.CallerName = door.SysopName;
  door.FirstName = door.SysopFirst;
  door.LastName = door.SysopLast;
}

std::string ExpandEnv(const std::string& text) {
  std::string result = text;
  bool inside = false;
  std::string name;
  for (char c : text) {
    if (c == '%') {
      inside = !inside;
      if (!inside && !name.empty()) {
        const char* value = EnvironmentValue(name.c_str());
        result = ReplaceAll(result, "%" + name + "%", value ? value : "");
        name.clear();
      }
    } else if (inside) {
      name += c;
    }
  }
  return result;
}

void OfferedHandle(Door& door, CallerLineRequest* request) {
  request->door32_bbs = door.Door32Bbs;  // the host's name, for its quirks
  if (door.Options.offered_handle >= 0) {
    request->offered = door.Options.offered_handle;
    request->offered_by = "the command line";
  } else if (door.Door32Type >= 0 && door.Door32Handle >= 0) {
    request->offered = door.Door32Handle;
    request->offered_by = "DOOR32.SYS";
    request->door32_type = door.Door32Type;
  }
}

namespace {

// Finds and installs the caller's line; no usable line is the carrier
// report, never a fall-back to a device.
void TakeCallerLine(Door& door, const CallerLineRequest& request) {
  CallerChoice chosen = door.serial.ChooseCallerLine(request);
  if (!chosen.ok) {
    NoteErrorNumber(door, chosen.error_number);
    ReportError(door, -7, ReportHead(door, " ") + "  " + chosen.why);
  }
  door.CallerLineText = chosen.what;
  StartSysopConsole(door, chosen.fds);
}

// No caller's line (a local run, or a caller on a named device): the
// terminal may be the sysop's console.
void StartWithoutCallerLine(Door& door) {
  door.serial.NoCallerLine();
  StartSysopConsole(door, {});
}

// A drop file of no kind the door reads, with no caller on the port and no
// console for a local logon: one line in the error file, status 2.
[[noreturn]] void EndUnknownDropFile(Door& door, const std::string& drop_name) {
  LocalTime now = door.clock->Now();
  NoteInErrorFile(door, TimeText(now) + "/" + DateText(now) + "  drop file " + drop_name +
                  " is of no known kind and no caller answered on the port: status 2");
  door.LocalMode = kTrue;
  DoorExit(door, 2);
}

// The kinds of drop file that read the port itself.
bool AsksThePort(const std::string& drop_name) {
  const std::string name = ReplaceAll(UpperCase(drop_name), "USERS.SYS", "PCBOARD.SYS");
  return DropFileFormatOf(name) == nullptr;
}

}  // namespace

std::vector<std::string> EmptyNamesIn(const std::string& text) {
  std::vector<std::string> names;
  bool inside = false;
  std::string name;
  for (char c : text) {
    if (c != '%') {
      if (inside) name += c;
      continue;
    }
    inside = !inside;
    if (inside || name.empty()) continue;
    const char* value = EnvironmentValue(name.c_str());
    if ((value == nullptr || *value == '\0') && std::find(names.begin(), names.end(), name) == names.end()) {
      names.push_back(name);
    }
    name.clear();
  }
  return names;
}

std::string EmptyNameText(const std::string& name) {
  if (name == "NODE") return "%NODE% is empty: no node number was given (--node, NODE, or the host's NODE word)";
  return "%" + name + "% is empty: the environment variable " + name + " is not set";
}

std::string ExpandNames(Door& door, const std::string& text) {
  if (text.find('%') == std::string::npos) return text;
  for (const std::string& name : EmptyNamesIn(text)) {
    if (std::find(door.EmptyNames.begin(), door.EmptyNames.end(), name) == door.EmptyNames.end()) {
      door.EmptyNames.push_back(name);
    }
  }
  return ExpandEnv(text);
}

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

void DoorInit(Door& door, std::string& command_line) {
  // Fixed texts and defaults.
  door.Cr = "\r";
  door.CrLf = "\r\n";
  door.AnsiReset = "\x1b[0m";
  door.LocalBackspace = "\x1d \x1d";
  door.RemoteBackspace = "\x08 \x08";
  door.LocalLeft = "\x1d";
  door.RemoteLeft = "\x08";
  door.KbTimeout = 300;
  door.StartTime = ClockSeconds(*door.clock);
  door.EndTime = 0;
  SetLocalColorAttribute(door, 7);

  // Ports 3 and 4 get their standard addresses; ports 1 and 2 are kept to
  // be put back at the exit.
  for (int i = 0; i < 4; ++i) door.SavedComTable[static_cast<size_t>(i)] = door.serial.BiosComTableByte(i);
  door.serial.SetBiosComTableByte(4, 0xE8);
  door.serial.SetBiosComTableByte(5, 0x03);
  door.serial.SetBiosComTableByte(6, 0xE8);
  door.serial.SetBiosComTableByte(7, 0x02);

  if ((command_line.empty() && !door.Options.any) || command_line == "LOCAL" ||
      command_line == "NONE" || command_line == "DEBUG") {
    door.ModeWord = command_line;
    door.LocalMode = kTrue;
    StartWithoutCallerLine(door);
    command_line = FirstConfigFile();
    ClearScreen(door);
  } else if (command_line == "?") {
    door.LocalMode = kTrue;
    StartWithoutCallerLine(door);
    Help(door, door.HelpFile);
    command_line = FirstConfigFile();
    ClearScreen(door);
  }
  std::string config_file = command_line;
  config_file = ExpandNames(door, config_file);

  if (config_file.empty() || !FileFound(config_file)) ReportError(door, -4, config_file);
  const std::string contents = ReadWholeFile(door, config_file, kDoorInitPlace);
  for (const std::string& line : SplitTextLines(contents)) ApplyConfigLine(door, line);
  if (!door.Options.dropfile.empty()) {
    door.DropFile = door.Options.dropfile;
    door.DropFile = ExpandNames(door, door.DropFile);
    dosfs::NoteWrittenName(door.DropFile);
  }
  // A local run reads no drop file: a name its path lost does not matter.
  if (door.LocalMode) door.EmptyNames.clear();

  door.SysopName = UpperCase(door.SysopFirst) + " " + UpperCase(door.SysopLast);
  door.SysopFirst = Capitalise(door.SysopFirst);
  door.SysopLast = Capitalise(door.SysopLast);

  CallerLineRequest request;
  if (!door.LocalMode) NamedCallerLine(door, door.Options, &request);
  // A line named for this run (not by the configuration) makes it remote
  // whatever the drop file says, as a handle the host appends does.
  const bool named_for_run = !request.named.empty() && request.named_by != "CALLER=";
  const bool handle_word = door.Options.offered_handle >= 0;
  // The caller's line is decided once: taken (named, offered or found), or
  // none (a local run, a caller on a named device).
  bool line_decided = false;
  auto take_line = [&door, &request, &line_decided] {
    OfferedHandle(door, &request);
    request.search = request.named.empty();
    TakeCallerLine(door, request);
    line_decided = true;
  };
  auto no_line = [&door, &line_decided] {
    StartWithoutCallerLine(door);
    line_decided = true;
  };

  if (!door.LocalMode && (!door.DropFile.empty() || handle_word)) {
    std::string drop_name = door.DropFile.empty() ? std::string("DIRECT") : door.DropFile;
    if (AsksThePort(drop_name)) {
      if (!request.named.empty() || handle_word) {
        // The port query reads the caller's line: it must be there first.
        take_line();
        if (door.Comport == 0) door.Comport = 1;
      } else {
        no_line();
      }
    }
    // Reports name the drop file as written; DoorInfo upper-cases drop_name.
    const std::string written_drop = drop_name;
    const std::string info = DoorInfo(door, drop_name);
    TakeDropInfo(door, info);
    if (door.ComInit == "LOCAL") {
      if (!named_for_run && !handle_word) {
        if (!line_decided) no_line();
        if (door.DropKind == "UNKNOWN" && !door.console->Attached()) EndUnknownDropFile(door, written_drop);
        LocalLogon(door);
        StatusLine(door);
        return;
      }
      // The drop file says local, but the run has a caller's line.
      door.ComInit = "COM1:0," + std::string(kTail8N1);
      NoteInErrorFile(door, ReportHead(door, " ") + "  drop file " + written_drop +
                      " says local; the caller is on the line named by " +
                      (named_for_run ? request.named_by : std::string("the command line")));
    }

    if (door.Comport > 0 && door.Comport != PortDigitOf(door.ComInit) && door.ComInit.size() >= 4) {
      door.ComInit[3] = std::to_string(door.Comport)[0];
    }
    door.BaudRate = door.ComInit.size() > 5 ? NumericInt(door.ComInit.substr(5, 5)) : 0;
    if (!door.Irq.empty()) door.ComInit += ",IR" + door.Irq;
    if (!line_decided) {
      const int port = door.Comport > 0 ? door.Comport : PortDigitOf(door.ComInit);
      // The sysop named the port's device: the caller is on it.
      if (request.named.empty() && door.serial.PortHasDevice(port)) {
        no_line();
      } else {
        take_line();
      }
    }
    if (DropInfoName(info).find('*') != std::string::npos) AskCallerName(door);
  } else {
    StartWithoutCallerLine(door);
    LocalLogon(door);
  }

  if (!door.LocalMode) {
    OpenPort(door);
    // --charset, then WELCOMER_CALLER_CHARSET, then CHARSET=.
    const char* charset = EnvironmentSetting("WELCOMER_CALLER_CHARSET");
    ApplyCallerCharset(door, !door.Options.charset.empty() ? door.Options.charset
                       : charset != nullptr          ? std::string(charset)
                                                     : CfgVar(door, "CHARSET"));
  }
  if (!door.Ansi) door.AnsiReset.clear();
  StatusLine(door);
  if (door.ModeWord == "DEBUG") ReportError(door, -7, "");
}
