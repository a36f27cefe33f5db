// The bbsfiles sysop tool: shows and edits the records of DOORS.TMP,
// USERS.DAT and NETWORK.DAT through the door's own work-file modules, so
// that what it writes obeys the same field rules as the door.
//
//   bbsfiles [--json] doors NODEDIR [FIELD=VALUE ...]
//   bbsfiles [--json] user MAINDIR N [FIELD=VALUE ...]
//   bbsfiles [--json] users MAINDIR
//   bbsfiles [--json] network MAINDIR N [NetworkName=TEXT]
//   bbsfiles --help | --version
//
// Exit status: 0 done; 1 a file could not be read or written (a missing file
// when only reading, a missing directory, a failed write); 2 a bad command
// line, field name or value (nothing is written then).
#pragma once

#include <string>
#include <vector>

namespace bbsfiles_tool {

constexpr int kOk = 0;
constexpr int kFileError = 1;
constexpr int kUsageError = 2;

/// Runs the tool on `args` (without the program name): the record text goes
/// to `out`, messages to `err`. Returns the exit status.
int Run(const std::vector<std::string>& args, std::string& out, std::string& err);

}  // namespace bbsfiles_tool
