#include "bbsfiles/file_utils.h"

#include <fcntl.h>

#include <cerrno>
#include <string_view>
#include <vector>

#include "bbsfiles/date_utils.h"
#include "bbsfiles/file_exists.h"
#include "bbsfiles/error.h"
#include "platform/dostext.h"
#include "platform/file_reader.h"

namespace {

int64_t FileSystemFree(const std::string& dos_path) { return dosfs::FreeBytes(dos_path); }

int64_t (*g_free_space)(const std::string&) = FileSystemFree;

// The directory that will hold a path: what comes before its last
// separator, or the current directory.
std::string HoldingDirectory(const std::string& path) {
  size_t cut = path.find_last_of("\\/");
  if (cut != std::string::npos) return path.substr(0, cut + 1);
  if (path.size() >= 2 && path[1] == ':') return path.substr(0, 2) + "\\";
  return ".";
}

// Copies every byte, read through the platform's block reader; false on a
// read or write failure.
bool CopyBytes(int from, int to, int* error) {
  file_reader::BlockReader blocks(from);
  for (std::string_view block = blocks.Next(error); !block.empty(); block = blocks.Next(error)) {
    if (!dosfs::WriteAll(to, block, error)) return false;
  }
  return *error == 0;
}

}  // namespace

void SetFreeSpaceProbe(int64_t (*probe)(const std::string&)) { g_free_space = probe ? probe : FileSystemFree; }

int32_t FileSize(const std::string& pattern) {
  std::optional<dosfs::FoundEntry> e = dosfs::FindEntry(pattern, dosfs::kReadOnly | dosfs::kDirectory);
  if (!e) return -1;
  return e->size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(e->size);
}

bool CopyFile(const std::string& source, const std::string& target) {
  if (!FileExists(source) || source == target) return false;
  // DOS compared the texts; here two spellings reach one file, and copying
  // a file onto itself would delete it.
  if (dosfs::PosixPath(source) == dosfs::PosixPath(target) || dosfs::SameFile(source, target)) return false;

  int in = dosfs::OpenFile(source, O_RDONLY);
  if (in < 0) return false;
  off_t length = dosfs::FileLength(in);
  // Room is counted before the old target goes, with the space its deletion
  // gives back, so that a copy that cannot fit loses nothing.
  int64_t room = g_free_space(HoldingDirectory(target));
  int32_t old_size = FileExists(target) ? FileSize(target) : 0;
  if (length < 0 || room < 0 || room + (old_size > 0 ? old_size : 0) < length) {
    dosfs::CloseFile(in);
    return false;
  }
  if (FileExists(target)) dosfs::RemoveFile(target);
  int out = dosfs::OpenFile(target, O_WRONLY | O_CREAT | O_TRUNC);
  if (out < 0) {
    dosfs::CloseFile(in);
    return false;
  }
  int error = 0;
  bool ok = CopyBytes(in, out, &error);
  uint16_t date = 0, time = 0;
  ok = dosfs::GetFileStamp(in, date, time) && ok;
  ok = dosfs::CloseFile(out) && ok;
  dosfs::CloseFile(in);
  if (ok) ok = dosfs::SetFileStamp(target, date, time);
  if (!ok) {
    dosfs::RemoveFile(target);
    return false;
  }
  return true;
}

std::string BackupFile(const std::string& name, int* error) {
  size_t start = name.find_last_of("\\/:");
  start = start == std::string::npos ? 0 : start + 1;
  size_t dot = name.find('.', start);
  std::string backup = dot == std::string::npos ? name + ".BAK" : name.substr(0, dot + 1) + "BAK";
  // The older backup goes only when the rename can follow: a missing name,
  // or a name that is its own backup ("X.BAK"), must not cost the backup.
  if (!dosfs::NameExists(name)) {
    os_error::Failed(error, ENOENT);
    return std::string();
  }
  if (FileExists(backup) && !dosfs::SameFile(name, backup)) dosfs::RemoveFile(backup);
  if (!dosfs::RenameFile(name, backup, error)) return std::string();
  return backup;
}

bool SetFileDateTime(const std::string& name, const std::string& date_text, const std::string& time_text) {
  if (!FileExists(name)) return false;
  return dosfs::SetFileStamp(name, PackDate(date_text), PackTime(time_text));
}

int64_t DiskFree(const std::string& drive_text) {
  std::string where = ".";
  if (!drive_text.empty() && static_cast<unsigned char>(drive_text[0]) >= 'A') {
    char letter = static_cast<char>(UpperChar(static_cast<uint8_t>(drive_text[0])));
    if (letter < 'A' || letter > 'Z') return 0;
    where = std::string(1, letter) + ":\\";
  }
  int64_t free_bytes = dosfs::FreeBytes(where);
  return free_bytes < 0 ? 0 : free_bytes;
}

bool SetHandleCount(int count) {
  if (count < 0) return false;
  return dosfs::SetDescriptorLimit(static_cast<unsigned>(count));
}

bool ShareLoaded() { return true; }

std::string ProgramPath() { return dosfs::ExecutablePath(); }

std::string ProgramPathZ() { return dosfs::ExecutablePath() + '\0'; }

void GetDtaAddress(dosfs::SearchState*& dta) { dta = &dosfs::CurrentSearch(); }

int16_t FoundFileAttribute() { return dosfs::CurrentSearch().found.attribute; }

std::string FoundFileDate() { return DosDateText(dosfs::CurrentSearch().found.dos_date); }

std::string FoundFileTime() { return DosTimeText(dosfs::CurrentSearch().found.dos_time); }

int64_t FoundFileSize() { return dosfs::CurrentSearch().found.size; }

void SplitPath(std::string path, std::string& drive, std::string& directory, std::string& name) {
  if (path.size() >= 2 && path[1] == ':') {
    drive = path.substr(0, 2);
    path.erase(0, 2);
  }
  size_t cut = path.find_last_of("\\/");
  if (cut != std::string::npos) {
    directory = path.substr(0, cut + 1);
    path.erase(0, cut + 1);
  }
  name = path;
}

void SplitDirectory(const std::string& path, std::string& directory, std::string& name) {
  size_t cut = path.find_last_of("\\/:");
  directory = cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
  name = cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string ParentFolder(const std::string& path) {
  const size_t end = path.find_last_not_of("\\/");
  if (end == std::string::npos) return path;  // the root itself
  const size_t cut = path.find_last_of("\\/:", end);
  if (cut == std::string::npos) return std::string();
  if (path[cut] == ':') return path.substr(0, cut + 1);
  const size_t parent_end = path.find_last_not_of("\\/", cut);
  return parent_end == std::string::npos ? path.substr(0, cut + 1) : path.substr(0, parent_end + 1);
}

bool WildMatch(const std::string& name, const std::string& mask) {
  if (mask == "*.*") return true;
  std::string n = UpperCase(name), m = UpperCase(mask);
  size_t i = 0, j = 0;  // next character of name and mask
  while (true) {
    if (j == m.size()) {
      // A star stops before the name's last character, so that the rest of
      // the mask can still match it; a star that ends the mask takes it.
      bool star_takes_last = i + 1 == n.size() && j > 0 && m[j - 1] == '*' && n[i] != ' ' && n[i] != '.';
      return i == n.size() || star_takes_last;
    }
    if (i == n.size()) {
      // Only stars may be left to match nothing.
      while (j < m.size() && m[j] == '*') ++j;
      return j == m.size();
    }
    if (m[j] == '*') {
      while (i + 1 < n.size() && n[i] != ' ' && n[i] != '.') ++i;
      ++j;
    } else if (n[i] == m[j] || m[j] == '?') {
      ++i;
      ++j;
    } else {
      return false;
    }
  }
}

namespace {

// Splits the text into its tokens.
std::vector<std::string> Tokens(std::string text) {
  std::vector<std::string> tokens;
  while (!text.empty()) {
    size_t end;
    if (text[0] == '"') {
      size_t close = text.find('"', 1);
      end = close == std::string::npos ? text.size() : close + 1;
    } else if (text[0] == ' ') {
      end = 1;  // a leading blank is a token of its own
    } else {
      end = text.find_first_of("\" /", 1);
      if (end == std::string::npos) end = text.size();
    }
    tokens.push_back(text.substr(0, end));
    text.erase(0, end);
    size_t blanks = text.find_first_not_of(' ');
    text.erase(0, blanks == std::string::npos ? text.size() : blanks);
  }
  return tokens;
}

}  // namespace

int16_t WordCount(const std::string& text) {
  size_t n = Tokens(text).size();
  return static_cast<int16_t>(n > INT16_MAX ? INT16_MAX : n);
}

std::string WordAt(int index, const std::string& text) {
  std::vector<std::string> tokens = Tokens(text);
  if (index < 1 || static_cast<size_t>(index) > tokens.size()) return std::string();
  return tokens[static_cast<size_t>(index) - 1];
}
