// DOS text files as the start-up reads them: the whole-file read through a
// run's ten-tries open or the check's single one, the configuration found
// and read in one step, and the line splitter.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct Door;

/// How a start-up file is opened for reading: a descriptor, or -1 with the
/// error number in *error. A run opens with the ten-tries rule
/// (RunOpener), the configuration check once.
using FileOpener = std::function<int(const std::string& dos_name, int* error)>;

/// The ten-tries open of a run, reported at `place` when it fails (it then
/// never returns).
FileOpener RunOpener(Door& door, const std::string& place);

/// Reads the file `open` opens whole, at most file_reader::kWholeFileLimit:
/// 0, or the error number (EFBIG: larger than that).
int ReadWholeThrough(const FileOpener& open, const std::string& dos_name, std::string* text);

/// What keeps the configuration from being read: the status a run ends
/// with and, for a read, the error number.
struct FileTrouble {
  int status;  // kConfigNotFound or kConfigNotRead
  int error_number = 0;
};
inline constexpr int kConfigNotFound = 4;
inline constexpr int kConfigNotRead = 1;

/// Finds the configuration `dos_name` as FileFound finds it (an empty name
/// is not found) and reads it whole into *text through `open`: nothing, or
/// what keeps it from being read.
std::optional<FileTrouble> ReadConfigurationFile(const std::string& dos_name, const FileOpener& open,
                                                 std::string* text);

/// A file of `place` that could not be read: its error number noted, the run ends
/// with the open failure's report (status 1).
[[noreturn]] void ReportUnread(Door& door, const std::string& place, int error_number);

/// Splits a DOS text into lines ending at LF, CR LF or CR (the ends are not
/// kept); a last line without an end counts, an empty tail does not. A
/// UTF-8 byte-order mark at the start of the text is dropped.
std::vector<std::string> SplitTextLines(std::string_view text);
