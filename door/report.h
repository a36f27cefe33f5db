// The error report and the door's one way out: every end, the error file,
// the error number reports show. None of the door's procedures reports an
// error to its caller: a failure ends the run through ReportError and
// DoorExit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct Door;

/// Thrown by the door's one way out (DoorExit, DoorExitNormally and the
/// reports end there) after its tidy-up, which gave the terminals back; the
/// program's entry catches it and ends the process with `status`.
struct DoorEnded {
  int status;  // the process exit status, 0..255
};

/// The error numbers of the door's reports. A report names the number
/// without its sign ("Error #4") and ends the run with it as the status.
enum class ReportCode : int16_t {
  kSharingTimeout = -1,     // a file could not be opened (ten tries where that may pass)
  kDropFileMissing = -2,
  kOutOfTime = -3,          // the time limit or the keyboard's inactivity
  kConfigMissing = -4,
  kHelpFileMissing = -5,
  kNoCarrier = -7,          // with the diagnostic block; a DEBUG run ends with it too
  kScreenFileMissing = -8,  // a file PrintFile was asked to show
  kCallerCharsetUnknown = -64,
};
/// The number a report shows for `code`, which is also its exit status.
constexpr int ReportNumber(ReportCode code) { return -static_cast<int>(code); }

[[noreturn]] void ReportError(Door& door, ReportCode code, const std::string& text);
/// The level DoorExit takes for the menu's end with nothing to report.
inline constexpr int16_t kNormalEnd = 12345;
/// The level of an end the sysop or the caller chose (the sysop's F8, "N"
/// at the help prompt): status 0, with the closing banner.
inline constexpr int16_t kChosenEnd = 0;
[[noreturn]] void DoorExit(Door& door, int16_t level);
/// The same end as DoorExit, everything it does but the throw: the exit
/// status DoorEnded would carry. For a caller that hands the status back
/// itself; the door is over once it returns.
int DoorExitStatus(Door& door, int16_t level);
/// Ends the door exactly as its normal end does (what the caller sees
/// included), with `status` as the exit status.
[[noreturn]] void DoorExitNormally(Door& door, int status);
/// The tidy-up of every end (files and port closed, the port table and the
/// local screen's bottom rows restored, the terminals given back) for a
/// failure of the program itself, which ends the run without DoorExit; the
/// failure (`what`) is noted in the error file first. A failure that came
/// from the end itself is noted and the terminals given back; the rest of
/// the tidy-up is not run twice.
void DoorTidyUpAfterFailure(Door& door, const std::string& what);
/// Reports a drop file that exists but cannot be used (`text` says why) and
/// ends the door with status 2.
[[noreturn]] void ReportDropFileUnusable(Door& door, const std::string& text);
/// Appends one line to the error file, for a sysop whose host logs only the
/// exit status.
void NoteInErrorFile(Door& door, const std::string& text);
/// The first line of a report on the caller's call: time/date, `separator`,
/// the caller and the last error number.
std::string ReportHead(Door& door, const std::string& separator);
/// The error number of the door's last failed operation, 0 when
/// none failed; shown after "Error#:" in reports.
int LastErrorNumber(Door& door);
/// Records the error number of a failed operation for LastErrorNumber.
void NoteErrorNumber(Door& door, int error_number);
/// When a file the door writes could not be opened because a symbolic link
/// stands in its place (`error_number` ELOOP), one line on standard error
/// naming it, once per file and run; nothing otherwise.
void NoteLinkNotWritten(Door& door, const std::string& file, int error_number);
/// At most the first kQuotedBytes bytes of a line read from a file, "..."
/// after a cut one: a report quotes no more of a bad line than it needs.
inline constexpr size_t kQuotedBytes = 40;
std::string QuotedExcerpt(std::string_view line);
