#include "platform/dosfs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>

#include "platform/dostext.h"
#include "platform/error.h"
#include "platform/same_file.h"

namespace dosfs {
namespace {

// The one case-folding rule of every name comparison: the door's own
// upper-casing, byte for byte, applied to both sides. A name the door has
// upper-cased therefore still folds to the same text as the entry it came
// from, whatever its bytes (the continuation bytes of UTF-8 letters fold
// alike on both sides).
char FoldChar(char c) { return static_cast<char>(UpperChar(static_cast<uint8_t>(c))); }

char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool FoldedEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (FoldChar(a[i]) != FoldChar(b[i])) return false;
  }
  return true;
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool HasDrive(std::string_view path) {
  if (path.size() < 2 || path[1] != ':') return false;
  char c = AsciiUpper(path[0]);
  return c >= 'A' && c <= 'Z';
}

// Names as the sysop or the host wrote them, before the door upper-cased
// them (slashes already turned to "/").
std::vector<std::string>& WrittenNames() {
  static std::vector<std::string> names;
  return names;
}

// The spelling a name was written with, for a text the door made from it
// by upper-casing: the written name's leading part of the same length,
// when upper-casing that part gives the text and it ends where a component
// does. Empty when no written name matches.
std::string WrittenSpelling(const std::string& text) {
  for (const std::string& written : WrittenNames()) {
    if (written.size() < text.size()) continue;
    if (written.size() > text.size() && written[text.size()] != '/' && text.back() != '/') continue;
    std::string_view part(written.data(), text.size());
    if (part != text && UpperCase(part) == text) return std::string(part);
  }
  return {};
}

// The names in a directory other than "." and "..", in byte order, so that
// every lookup and search is deterministic whatever order readdir gives.
std::vector<std::string> ReadSortedNames(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return names;
  while (dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    names.emplace_back(e->d_name);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

// The names kept while a FolderNamesKept lives, by the directory's path as
// the lookups spell it (a folder that cannot be read keeps no names).
struct KeptNames {
  int scopes = 0;
  std::map<std::string, std::vector<std::string>> by_dir;
};

KeptNames& Kept() {
  static KeptNames kept;
  return kept;
}

// The names of `dir`: the kept ones while a scope lives, else read into
// `fresh`. The reference holds until the kept names are let go.
const std::vector<std::string>& SortedNames(const std::string& dir, std::vector<std::string>& fresh) {
  KeptNames& kept = Kept();
  if (kept.scopes == 0) {
    fresh = ReadSortedNames(dir);
    return fresh;
  }
  // One folder, one key: "" and "." are the working folder, and a trailing
  // "/" names the folder it follows.
  std::string key = dir.empty() ? "." : dir;
  while (key.size() > 1 && key.back() == '/') key.pop_back();
  auto at = kept.by_dir.find(key);
  if (at == kept.by_dir.end()) at = kept.by_dir.emplace(key, ReadSortedNames(dir)).first;
  return at->second;
}

std::string Join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// Glob over one part of a name: '*' any run, '?' one character, and
// trailing '?'s may also match nothing (DOS pads names with blanks).
bool GlobPart(std::string_view name, std::string_view mask) {
  size_t n = 0, m = 0, star_m = std::string_view::npos, star_n = 0;
  while (true) {
    if (m < mask.size() && mask[m] == '*') {
      star_m = m++;
      star_n = n;
      continue;
    }
    if (n == name.size()) {
      while (m < mask.size() && (mask[m] == '?' || mask[m] == '*')) ++m;
      if (m == mask.size()) return true;
    } else if (m < mask.size() && (mask[m] == '?' || FoldChar(mask[m]) == FoldChar(name[n]))) {
      ++n;
      ++m;
      continue;
    }
    if (star_m == std::string_view::npos || star_n >= name.size()) return false;
    m = star_m + 1;
    n = ++star_n;
  }
}

// DOS matching: "*.*" takes every name; a mask with a dot matches the part
// before the name's last dot and the part after it separately (a name with
// no dot has an empty extension, so "*.*" and "DOORS.*" find "DOORS"); a
// mask without a dot is matched against the whole name.
bool NameMatches(std::string_view name, std::string_view mask) {
  if (mask == "*.*") return true;
  size_t mdot = mask.rfind('.');
  if (mdot == std::string_view::npos) return GlobPart(name, mask);
  size_t ndot = name.rfind('.');
  std::string_view base = ndot == std::string_view::npos ? name : name.substr(0, ndot);
  std::string_view ext = ndot == std::string_view::npos ? std::string_view() : name.substr(ndot + 1);
  return GlobPart(base, mask.substr(0, mdot)) && GlobPart(ext, mask.substr(mdot + 1));
}

bool LocalParts(time_t t, struct tm& tm) {
  if (localtime_r(&t, &tm) == nullptr) return false;
  // Before 1980 a DOS stamp cannot say; clamp to its first day.
  if (tm.tm_year < 80) {
    tm = {};
    tm.tm_year = 80;
    tm.tm_mday = 1;
  } else if (tm.tm_year > 80 + 127) {
    tm.tm_year = 80 + 127;
  }
  return true;
}

// The packed date and time of one moment, from one conversion to local time.
void PackedStamp(time_t t, uint16_t& dos_date, uint16_t& dos_time) {
  struct tm tm;
  if (!LocalParts(t, tm)) {
    dos_date = 0x21;
    dos_time = 0;
    return;
  }
  dos_date = static_cast<uint16_t>(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
  dos_time = static_cast<uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
}

bool FillEntry(const std::string& dir, const std::string& name, FoundEntry& entry) {
  entry.name = name;
  entry.posix_path = Join(dir, name);
  struct stat st;
  if (stat(entry.posix_path.c_str(), &st) != 0) return false;  // dangling link
  uint8_t attr = 0;
  if (S_ISDIR(st.st_mode)) attr |= kDirectory;
  if (!name.empty() && name[0] == '.') attr |= kHidden;
  if (access(entry.posix_path.c_str(), W_OK) != 0) attr |= kReadOnly;
  entry.attribute = attr;
  PackedStamp(st.st_mtime, entry.dos_date, entry.dos_time);
  // A directory has no size of its own in a DOS search.
  entry.size = S_ISDIR(st.st_mode)            ? 0u
               : st.st_size > 0xFFFFFFFF ? 0xFFFFFFFFu
                                         : static_cast<uint32_t>(st.st_size);
  return true;
}

// The path of `text` (components at the same places in `written`, the
// spelling to try first) under `root`. With `look`, each component is
// matched against its folder; without, each is taken as written.
std::string Resolved(const std::string& root, const std::string& text, const std::string& written,
                     bool trailing, bool look) {
  std::string result = root;
  bool lost = false;  // a component did not exist: the rest cannot either
  size_t pos = 0;
  bool first = true;
  while (pos < text.size()) {
    size_t end = text.find('/', pos);
    if (end == std::string::npos) end = text.size();
    std::string comp = text.substr(pos, end - pos);
    // Same length as the text, so the written component stands at the same place.
    std::string as_written = written.substr(pos, end - pos);
    pos = end + 1;
    if (comp.empty()) continue;
    // A missing component keeps the spelling it was written with.
    std::string chosen = as_written;
    if (look && !lost && comp != "." && comp != "..") {
      std::string dir = result.empty() ? "." : result;
      if (Exists(Join(result, as_written))) {
        chosen = as_written;
      } else if (as_written != comp && Exists(Join(result, comp))) {
        chosen = comp;
      } else {
        bool found = false;
        std::vector<std::string> fresh;
        for (const std::string& name : SortedNames(dir, fresh)) {
          if (FoldedEqual(name, comp)) {
            chosen = name;
            found = true;
            break;
          }
        }
        lost = !found;
      }
    }
    if (!first && !result.empty() && result.back() != '/') result += '/';
    result += chosen;
    first = false;
  }
  if (trailing && !result.empty() && result.back() != '/') result += '/';
  return result;
}

}  // namespace

void NoteWrittenName(std::string_view name) {
  std::string text(name);
  std::replace(text.begin(), text.end(), '\\', '/');
  while (!text.empty() && text.back() == ' ') text.pop_back();
  if (text.empty() || UpperCase(text) == text) return;
  std::vector<std::string>& names = WrittenNames();
  if (std::find(names.begin(), names.end(), text) == names.end()) names.push_back(std::move(text));
}

std::string WrittenAs(std::string_view text) {
  std::string result(text);
  std::string core(text);
  std::replace(core.begin(), core.end(), '\\', '/');
  while (!core.empty() && core.back() == ' ') core.pop_back();
  for (const std::string& written : WrittenNames()) {
    if (written.size() != core.size() || UpperCase(written) != core) continue;
    // The noted name has "/" for "\": the text's own separators stay.
    for (size_t i = 0; i < written.size(); ++i) {
      if (result[i] != '\\') result[i] = written[i];
    }
    break;
  }
  return result;
}

void ForgetWrittenNames() { WrittenNames().clear(); }

FolderNamesKept::FolderNamesKept() { ++Kept().scopes; }

FolderNamesKept::~FolderNamesKept() {
  if (--Kept().scopes == 0) ForgetFolderNames();
}

void ForgetFolderNames() { Kept().by_dir.clear(); }

std::string PosixPath(std::string_view dos_path) {
  std::string text(dos_path);
  std::replace(text.begin(), text.end(), '\\', '/');
  // The spelling as written, component for component beside the text.
  std::string written = text.empty() ? std::string() : WrittenSpelling(text);
  if (written.empty()) written = text;

  std::string root;  // taken as given, never case-folded
  if (HasDrive(text)) {
    std::string var = std::string("WELCOMER_DRIVE_") + FoldChar(text[0]);
    const char* env = std::getenv(var.c_str());
    root = (env != nullptr && *env != '\0') ? env : "/";
    if (root.back() != '/') root += '/';
    text.erase(0, 2);
    written.erase(0, 2);
    while (!text.empty() && text.front() == '/') text.erase(0, 1);
    while (!written.empty() && written.front() == '/') written.erase(0, 1);
  } else if (!text.empty() && text.front() == '/') {
    root = "/";
    while (!text.empty() && text.front() == '/') text.erase(0, 1);
    while (!written.empty() && written.front() == '/') written.erase(0, 1);
  }

  const bool trailing = !text.empty() && text.back() == '/';
  if (text.empty()) return root;
  // When the path as written reaches something, every component of it does
  // and each would be taken as written: one look answers for all of them.
  std::string whole = Resolved(root, text, written, trailing, false);
  if (Exists(whole)) return whole;
  return Resolved(root, text, written, trailing, true);
}

bool FindFirst(std::string_view pattern, int attributes, SearchState& state) {
  state.matches.clear();
  state.next = 0;
  state.valid = false;
  std::string text(pattern);
  if (text.empty()) return false;
  if (IsSeparator(text.back()) || text.back() == ':') text += "*.*";

  std::string dir_text, mask;
  size_t slash = text.find_last_of("\\/");
  if (slash != std::string::npos) {
    dir_text = text.substr(0, slash + 1);
    mask = text.substr(slash + 1);
  } else if (HasDrive(text)) {
    dir_text = text.substr(0, 2);
    mask = text.substr(2);
  } else {
    mask = text;
  }
  if (mask.empty() || mask == "." || mask == "..") return false;
  std::string dir = dir_text.empty() ? std::string() : PosixPath(dir_text);

  int allowed = attributes & (kHidden | kSystem | kDirectory);
  std::vector<std::string> fresh;
  for (const std::string& name : SortedNames(dir, fresh)) {
    if (!NameMatches(name, mask)) continue;
    FoundEntry entry;
    if (!FillEntry(dir, name, entry)) continue;
    if ((entry.attribute & (kHidden | kSystem | kDirectory) & ~allowed) != 0) continue;
    state.matches.push_back(std::move(entry));
  }
  if (state.matches.empty()) return false;
  state.valid = true;
  state.found = state.matches[0];
  state.next = 1;
  return true;
}

bool FindNext(SearchState& state) {
  if (!state.valid || state.next >= state.matches.size()) return false;
  state.found = state.matches[state.next++];
  return true;
}

SearchState& CurrentSearch() {
  static SearchState current;
  return current;
}

bool FindFirst(std::string_view pattern, int attributes) { return FindFirst(pattern, attributes, CurrentSearch()); }

bool FindNext() { return FindNext(CurrentSearch()); }

std::optional<FoundEntry> FindEntry(std::string_view pattern, int attributes) {
  SearchState own;  // the caller's search in CurrentSearch() stays as it is
  if (!FindFirst(pattern, attributes, own)) return std::nullopt;
  return own.found;
}

int OpenFile(std::string_view dos_path, int flags, int* error) {
  std::string path = PosixPath(dos_path);
  if (path.empty()) {
    os_error::Failed(error, ENOENT);
    return -1;
  }
  // Without O_NONBLOCK a FIFO would hold the open until a writer came. An
  // open that may write, create, truncate or append never follows a final
  // symbolic link (error ELOOP): a link in a work file's place cannot make
  // the door write somewhere else. Reading through a link stays allowed.
  const bool writes = (flags & O_ACCMODE) != O_RDONLY || (flags & (O_CREAT | O_TRUNC | O_APPEND)) != 0;
  const int how = flags | O_CLOEXEC | O_NONBLOCK | (writes ? O_NOFOLLOW : 0);
  // A file the open creates is a new name in its folder; one that is there
  // already is opened as it is, the folder's names kept.
  int fd;
  bool may_create = (flags & O_CREAT) != 0;
  if (may_create && (flags & O_EXCL) == 0) {
    fd = open(path.c_str(), how & ~O_CREAT);
    may_create = fd < 0 && errno == ENOENT;
    if (may_create) fd = open(path.c_str(), how, 0666);
  } else {
    fd = open(path.c_str(), how, 0666);
  }
  const int open_errno = errno;
  if (may_create) ForgetFolderNames();
  if (fd < 0) {
    os_error::Failed(error, open_errno);
    return -1;
  }
  struct stat st;
  int refused = 0;
  if (fstat(fd, &st) != 0) {
    refused = errno;
  } else if (S_ISDIR(st.st_mode)) {
    refused = EISDIR;
  } else if (!S_ISREG(st.st_mode)) {
    refused = EINVAL;
  } else if ((flags & O_NONBLOCK) == 0) {
    // The status flags are the ones the open was given: only O_NONBLOCK goes.
    if (fcntl(fd, F_SETFL, how & ~O_NONBLOCK) != 0) refused = errno;
  }
  if (refused != 0) {
    close(fd);
    os_error::Failed(error, refused);
    return -1;
  }
  os_error::Noted(true, error);
  return fd;
}

uint16_t PackedDate(time_t t) {
  uint16_t dos_date = 0;
  uint16_t dos_time = 0;
  PackedStamp(t, dos_date, dos_time);
  return dos_date;
}

uint16_t PackedTime(time_t t) {
  uint16_t dos_date = 0;
  uint16_t dos_time = 0;
  PackedStamp(t, dos_date, dos_time);
  return dos_time;
}

time_t UnpackedTime(uint16_t dos_date, uint16_t dos_time) {
  struct tm tm = {};
  tm.tm_year = 80 + (dos_date >> 9);
  tm.tm_mon = ((dos_date >> 5) & 15) - 1;
  tm.tm_mday = dos_date & 31;
  tm.tm_hour = dos_time >> 11;
  tm.tm_min = (dos_time >> 5) & 63;
  tm.tm_sec = (dos_time & 31) * 2;
  tm.tm_isdst = -1;
  return mktime(&tm);
}

bool ReadAt(int fd, uint8_t* data, size_t size, off_t offset, int* error) {
  size_t got = 0;
  while (got < size) {
    ssize_t n = pread(fd, data + got, size - got, offset + static_cast<off_t>(got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error::Noted(false, error);
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  std::memset(data + got, 0, size - got);
  return os_error::Noted(true, error);
}

namespace {

// False when a write ending at `end` would pass the file size limit
// (RLIMIT_FSIZE): such a write is refused whole, never cut at the limit, so
// a record or a report is written whole or not at all.
bool WithinSizeLimit(int fd, off_t end) {
  struct rlimit limit;
  if (getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return true;
  return !IsRegularFile(fd) || static_cast<rlim_t>(end) <= limit.rlim_cur;
}

// Where a write on `fd` starts: the end of the file for an append.
off_t WritePosition(int fd) {
  const int fl = fcntl(fd, F_GETFL);
  if (fl >= 0 && (fl & O_APPEND) != 0) return FileLength(fd);
  return lseek(fd, 0, SEEK_CUR);
}

}  // namespace

bool WriteAt(int fd, const uint8_t* data, size_t size, off_t offset, int* error) {
  if (!WithinSizeLimit(fd, offset + static_cast<off_t>(size))) return os_error::Failed(error, EFBIG);
  ssize_t n;
  do {
    n = pwrite(fd, data, size, offset);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return os_error::Noted(false, error);
  if (static_cast<size_t>(n) != size) return os_error::Failed(error, ENOSPC);
  return os_error::Noted(true, error);
}

bool WriteAll(int fd, std::string_view data, int* error) {
  const off_t start = WritePosition(fd);
  if (start >= 0 && !WithinSizeLimit(fd, start + static_cast<off_t>(data.size()))) {
    return os_error::Failed(error, EFBIG);
  }
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) return os_error::Failed(error, ENOSPC);
    if (n < 0) return os_error::Noted(false, error);
    done += static_cast<size_t>(n);
  }
  return os_error::Noted(true, error);
}

bool IsRegularFile(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

bool IsDirectory(std::string_view dos_path) {
  struct stat st;
  return stat(PosixPath(dos_path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool PathExists(std::string_view dos_path) {
  struct stat st;
  return stat(PosixPath(dos_path).c_str(), &st) == 0;
}

bool NameExists(std::string_view dos_path) {
  struct stat st;
  return lstat(PosixPath(dos_path).c_str(), &st) == 0;
}

off_t FileLength(int fd, int* error) {
  struct stat st;
  if (!os_error::Noted(fstat(fd, &st) == 0, error)) return -1;
  return st.st_size;
}

bool CloseFile(int fd, int* error) { return os_error::Noted(close(fd) == 0, error); }

bool SetFileStamp(std::string_view dos_path, uint16_t dos_date, uint16_t dos_time, int* error) {
  time_t t = UnpackedTime(dos_date, dos_time);
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = t;
  times[1].tv_nsec = 0;
  return os_error::Noted(utimensat(AT_FDCWD, PosixPath(dos_path).c_str(), times, 0) == 0, error);
}

bool GetFileStamp(int fd, uint16_t& dos_date, uint16_t& dos_time, int* error) {
  struct stat st;
  if (!os_error::Noted(fstat(fd, &st) == 0, error)) return false;
  PackedStamp(st.st_mtime, dos_date, dos_time);
  return true;
}

bool RemoveFile(std::string_view dos_path, int* error) {
  const bool removed = os_error::Noted(unlink(PosixPath(dos_path).c_str()) == 0, error);
  ForgetFolderNames();
  return removed;
}

bool RenameFile(std::string_view from, std::string_view to, int* error) {
  const bool renamed = os_error::Noted(rename(PosixPath(from).c_str(), PosixPath(to).c_str()) == 0, error);
  ForgetFolderNames();
  return renamed;
}

int64_t FreeBytes(std::string_view dos_path, int* error) {
  std::string path = PosixPath(dos_path);
  struct statvfs vfs;
  if (!os_error::Noted(statvfs(path.empty() ? "." : path.c_str(), &vfs) == 0, error)) return -1;
  return static_cast<int64_t>(vfs.f_bavail) * static_cast<int64_t>(vfs.f_frsize);
}

bool SetDescriptorLimit(unsigned count, int* error) {
  struct rlimit lim;
  if (getrlimit(RLIMIT_NOFILE, &lim) != 0) return os_error::Noted(false, error);
  rlim_t want = count;
  if (lim.rlim_cur == RLIM_INFINITY || want <= lim.rlim_cur) return os_error::Noted(true, error);
  if (lim.rlim_max != RLIM_INFINITY && want > lim.rlim_max) return os_error::Failed(error, EPERM);
  lim.rlim_cur = want;
  return os_error::Noted(setrlimit(RLIMIT_NOFILE, &lim) == 0, error);
}

bool SameFile(std::string_view a, std::string_view b) {
  return SameFileOrDevice(PosixPath(a), PosixPath(b));
}

std::string ExecutablePath() {
  std::string buf(4096, '\0');
  ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
  if (n <= 0 || static_cast<size_t>(n) >= buf.size()) return std::string();
  buf.resize(static_cast<size_t>(n));
  return buf;
}

std::string CurrentDirectory() {
  std::string buf(4096, '\0');
  if (getcwd(buf.data(), buf.size()) == nullptr) return std::string();
  buf.resize(std::char_traits<char>::length(buf.c_str()));
  return buf;
}

// The kept names are by paths relative to the working folder.
bool ChangeDirectory(std::string_view dos_path, int* error) {
  const bool changed = os_error::Noted(chdir(PosixPath(dos_path).c_str()) == 0, error);
  ForgetFolderNames();
  return changed;
}

bool MakeDirectory(std::string_view dos_path, int* error) {
  const bool made = os_error::Noted(mkdir(PosixPath(dos_path).c_str(), 0777) == 0, error);
  ForgetFolderNames();
  return made;
}

}  // namespace dosfs
