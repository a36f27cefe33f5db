// The door's start-up: the door's folder, the configuration read, the drop
// file or the local logon, the caller's line asked of serial/ with the
// host's facts, the port opened and the status line drawn. Everything that
// decides the run before the menu ends here.
//
// How the start-up layer reports what it finds: a step that can find a
// problem returns it as data, never through errno or a flag left behind:
// `SetupStop` (setup_rules.h: nothing, or the finding that stops a run) or,
// where a file is found and read, the trouble of its kind with its error
// number (`FileTrouble`, text_file.h; `DropTrouble`, dropfile.h). The run
// ends on the first (ReportError, DoorExit); `--check` words them all. The
// error numbers come from the platform's and the work files' `int* error`.
#pragma once

#include <string>
#include <vector>

#include "serial/caller_line.h"
#include "startup/options.h"

struct Door;
struct CallFacts;

/// The configuration a run with a mode word (LOCAL, NONE, DEBUG, ?) or no
/// word reads: the first *.CFG of the current folder, "" when there is none.
std::string FirstConfigFile();

/// The configuration's lines applied to the door as a run applies them,
/// then `dropfile` (--dropfile; empty: none) in place of DOORFILE=, its
/// names expanded, then the use of %NODE% in THISNODE and MAINNODE noted:
/// NodeStep then tells whether the node number serves every path.
void ApplyConfiguration(Door& door, const std::vector<std::string>& lines, const std::string& dropfile);

/// Starts the run for the upper-cased command-line word `command_line`
/// (the configuration's name, LOCAL, NONE, DEBUG, ? or empty) and the
/// parsed `options`; on return `command_line` is the configuration read.
/// Every failure ends the run through the door's reports.
void DoorInit(Door& door, const DoorOptions& options, std::string& command_line);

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
/// Whether `request`, as NamedCallerLine fills it, names a line for this
/// run (--caller or WELCOMER_FOSSIL), not the configuration's CALLER=.
bool LineNamedForRun(const CallerLineRequest& request);
/// Whether the run's own command line or environment makes the call
/// remote whatever its drop file (or the port read in its place) says: a
/// line named for the run in `request` (--caller or WELCOMER_FOSSIL; the
/// configuration's CALLER= serves a remote call only) or the HANDLE word.
bool RemoteWhateverDropFile(const CallerLineRequest& request, const DoorOptions& options);
/// The drop file a run started with a configuration reads: DOORFILE (or
/// --dropfile), or DIRECT, the port read on the line offered, when only the
/// host's HANDLE word is given; "" for a local logon at the console.
std::string RunDropFile(const Door& door, const DoorOptions& options);
/// Whether a run that reads the port in the drop file's place reads it on
/// the caller's line, taken first (port 1 when COMPORT names none): a line
/// is named (`request` as NamedCallerLine fills it, CALLER= too) or the
/// host gave its HANDLE word. Otherwise COMPORT's device is read.
bool PortReadOnCallerLine(const CallerLineRequest& request, const DoorOptions& options);
/// Whether the call is a local logon at the console, its drop file's
/// record (or the port's) giving `com_init`: it says LOCAL and nothing of
/// the run's own makes the call remote (RemoteWhateverDropFile).
bool DropFileLocalLogon(const std::string& com_init, bool remote_whatever);
/// Whether a call on the drop file's record `call` has a local logon's
/// allowance of its own, so that a record giving no time does not end it:
/// a local logon (DropFileLocalLogon) whose record names no caller.
bool OwnAllowance(const CallFacts& call, bool remote_whatever);
/// What a DOOR32.SYS tells of the caller's line: its comm type, the handle
/// it offers (below 0: none) and the host's name (line 4). Without one the
/// type is -1.
struct HostOffer {
  int type = -1;
  int handle = -1;
  std::string bbs;
};
/// The run's offer, from the drop file it read.
HostOffer DropFileOffer(const Door& door);
/// The handle the host offers and the host's name: the command line's
/// HANDLE word wins over the DOOR32.SYS handle; a handle below 0 offers
/// nothing.
void OfferedHandle(const HostOffer& offer, const DoorOptions& options, CallerLineRequest* request);
