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

FileOpener RunOpener(Door& door, const std::string& place) {
  // The ten-tries open never comes back without a descriptor.
  return [&door, place](const std::string& dos_name, int* error) {
    *error = 0;
    return OpenWithRetry(door, dos_name, place);
  };
}

int ReadWholeThrough(const FileOpener& open, const std::string& dos_name, std::string* text) {
  int error_number = 0;
  const int fd = open(dos_name, &error_number);
  if (fd < 0) return error_number;
  file_reader::ReadWhole(fd, *text, file_reader::kWholeFileLimit, &error_number);
  dosfs::CloseFile(fd);
  return error_number;
}

std::optional<FileTrouble> ReadConfigurationFile(const std::string& dos_name, const FileOpener& open,
                                                 std::string* text) {
  if (dos_name.empty() || !FileFound(dos_name)) return FileTrouble{kConfigNotFound};
  const int error_number = ReadWholeThrough(open, dos_name, text);
  if (error_number != 0) return FileTrouble{kConfigNotRead, error_number};
  return std::nullopt;
}

void ReportUnread(Door& door, const std::string& place, int error_number) {
  // Too large to be what it should be (EFBIG), or unreadable: the file
  // cannot be used, which is what the open failure of its place says.
  NoteErrorNumber(door, error_number);
  ReportError(door, ReportCode::kSharingTimeout, place + "  Error#: " + std::to_string(error_number));
}
