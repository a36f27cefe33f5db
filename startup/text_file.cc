// DOS text files: the one whole-file read of the start-up's files and the
// line splitter their readers share.

#include "startup/text_file.h"

#include <cerrno>
#include <string>

#include "door/door_files.h"
#include "door/report.h"
#include "platform/dosfs.h"
#include "platform/file_reader.h"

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
    ReportError(door, ReportCode::kSharingTimeout, place + "  Error#: " + std::to_string(error_number));
  }
  return data;
}
