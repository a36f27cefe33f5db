// A text log of CR LF lines that stays within a bound (the error file): it
// is appended to, or replaced, only in ways that never lose the lines it
// holds to a write that is refused, and never through a symbolic link.
// Failure is reported as platform/error.h says.
#pragma once

#include <string_view>
#include <sys/types.h>

namespace log_file {

/// The most a log holds after a write: past it, only its newest half stays.
constexpr off_t kBound = off_t{1} << 20;

/// Appends `text` (whole lines) to the log at `dos_path`, creating it when
/// missing. A write the file-size limit would cut is not made at all. When
/// the log then holds more than kBound bytes, only its newest whole lines
/// within kBound / 2 bytes stay (never fewer than `text`); another door
/// trimming the same log at that moment leaves it to that one. False when
/// the log could not be opened (error ELOOP for a link in its place) or
/// `text` not written; what it held before is kept then.
bool Append(std::string_view dos_path, std::string_view text, int* error = nullptr);

/// Makes `text` the log's only contents, creating it when missing: the old
/// contents are dropped only once `text` is written over them, so a write
/// that is refused leaves the log as it was. False as Append.
bool Replace(std::string_view dos_path, std::string_view text, int* error = nullptr);

}  // namespace log_file
