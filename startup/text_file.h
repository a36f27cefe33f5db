// DOS text files as the start-up reads them: the whole-file read with the
// ten-tries open, and the line splitter.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct Door;

/// Splits a DOS text into lines ending at LF, CR LF or CR (the ends are not
/// kept); a last line without an end counts, an empty tail does not. A
/// UTF-8 byte-order mark at the start of the text is dropped.
std::vector<std::string> SplitTextLines(std::string_view text);

/// Opens a file with the ten-tries rule (reported at `place`) and returns
/// its whole contents. A file larger than file_reader::kWholeFileLimit, or
/// one that cannot be read, is reported like a failed open of `place`.
std::string ReadWholeFile(Door& door, const std::string& dos_name, const std::string& place);
