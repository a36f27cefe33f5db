// Pieces of the door start-up that other start-up files and the tests use:
// the text-file splitter, the whole-file read, the configuration line rules
// and the caller's name rules.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "door/options.h"
#include "serial/caller_line.h"

struct Door;

/// Ends every entry of the door's ConfigText (CfgVar splits on it).
constexpr char kConfigSeparator = '\xff';

/// Splits a DOS text into lines ending at LF, CR LF or CR (the ends are not
/// kept); a last line without an end counts, an empty tail does not. A
/// UTF-8 byte-order mark at the start of the text is dropped.
std::vector<std::string> SplitTextLines(std::string_view text);

/// Opens a file with the ten-tries rule (reported at `place`) and returns
/// its whole contents. A file larger than file_reader::kWholeFileLimit, or
/// one that cannot be read, is reported like a failed open of `place`.
std::string ReadWholeFile(Door& door, const std::string& dos_name, const std::string& place);

/// The door's own configuration keys (the start-up reads them itself; every
/// other line with "=" goes to ConfigText).
inline constexpr std::string_view kDoorConfigKeys[] = {"BBSNAME=", "SYSOPF=", "SYSOPL=", "DOORFILE=",
                                                       "MAXTIME=", "KBTIME=",  "FOSSIL=", "COMPORT=",
                                                       "IRQ=",     "EXTRA="};

/// Collapses every blank-equals combination (" = ", "= ", " =") to "=".
std::string CollapseBlankEquals(std::string line);

/// Interprets one configuration line: a door key sets its door-state field,
/// any other line holding "=" is appended to ConfigText. A door key is
/// found whatever its case; once a line with the key in upper case has set
/// it, lines with the key in another case are ignored. Values lose their
/// trailing blanks and tabs.
void ApplyConfigLine(Door& door, const std::string& raw_line);

/// The value without its trailing blanks and tabs.
std::string TrimValueEnd(std::string_view value);

/// Lower-cases the text and upper-cases its first character.
std::string Capitalise(std::string_view text);

/// Sets CallerName, FirstName and LastName from a typed answer (the
/// answer upper-cased, as the name prompts store it).
void SetNamesFromAnswer(Door& door, const std::string& answer);

/// Sets the three names to the sysop's.
void SetSysopAsCaller(Door& door);

/// The names of the %NAME%s in `text` that expand to nothing (unset or
/// empty), each once.
std::vector<std::string> EmptyNamesIn(const std::string& text);
/// What a report says of a %NAME% that expanded to nothing.
std::string EmptyNameText(const std::string& name);
/// ExpandEnv, noting in door.EmptyNames every name that expanded to nothing.
std::string ExpandNames(Door& door, const std::string& text);

/// Settles the door's folder once the command line is read. The door's
/// folder (the four screens, WELCOMER.HLP, WELCOMER.ERR, the start of the
/// configuration's relative paths) is the working folder when it holds
/// sysop.ans; otherwise, when the configuration file named (or found beside
/// the program) stands in another folder, that folder, and the door changes
/// to it. Before the change every path from the command line and the
/// environment is made absolute against the start folder: the configuration
/// name, --dropfile, --console, a unix: line in --caller or WELCOMER_FOSSIL,
/// WELCOMER_COMn, WELCOMER_CONSOLE and WELCOMER_DRIVE_X. A mode word (LOCAL,
/// NONE, DEBUG, ?) or a configuration that is not found keeps the working
/// folder, where a failure is then logged. Returns the folder moved to, ""
/// when the door stays.
std::string SettleDoorFolder(DoorOptions* options);

/// `path` made absolute against `folder`; a path that starts at a root (/,
/// \ or a drive letter) is kept as it is.
std::string FromFolder(const std::string& folder, const std::string& path);

/// The line named for the run, first that applies: --caller, then
/// WELCOMER_FOSSIL, then the configuration's CALLER= (read through CfgVar).
/// Leaves the request alone when nothing names one.
void NamedCallerLine(Door& door, const DoorOptions& options, CallerLineRequest* request);
/// The handle the host offers and the host's name (DOOR32.SYS line 4): the
/// command line's HANDLE word wins over the DOOR32.SYS handle; a handle
/// below 0 offers nothing.
void OfferedHandle(Door& door, CallerLineRequest* request);
