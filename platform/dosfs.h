// DOS file services on POSIX: DOS path text, names matched without regard
// to case, the directory search with DOS wildcards and attributes, and
// files opened the way the door's deny-none sharing asks (no locks).
// Failure is reported as platform/error.h says.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace dosfs {

enum Attribute : uint8_t {
  kReadOnly = 1,
  kHidden = 2,
  kSystem = 4,
  kVolumeLabel = 8,
  kDirectory = 16,
  kArchive = 32,
};

/// While one lives, the names in each directory are read once and kept:
/// the door's start looks in the same few folders again and again. A
/// change the door makes to names (a file it creates, removes or renames, a
/// folder it makes, a change of working folder) and the door's wait
/// (ForgetFolderNames) let them go, so a change another program makes is
/// seen once the door has waited. Scopes nest.
class FolderNamesKept {
 public:
  FolderNamesKept();
  ~FolderNamesKept();
  FolderNamesKept(const FolderNamesKept&) = delete;
  FolderNamesKept& operator=(const FolderNamesKept&) = delete;
};
/// Lets the kept names of every directory go; the next look reads again.
void ForgetFolderNames();

/// Translates DOS path text to a POSIX path: every "\" becomes "/", a
/// leading "X:" becomes $WELCOMER_DRIVE_X (or "/"), and every component that
/// exists is matched against its directory without regard to case: the
/// component as it was written (see NoteWrittenName) first, then the text
/// as given, else the first case-folded match in byte order. Folding is the
/// door's upper-casing applied to both sides, so a name the door upper-cased
/// still finds its entry whatever its bytes (UTF-8 included). Missing
/// components keep the spelling they were written with.
std::string PosixPath(std::string_view dos_path);

/// Remembers a name as the sysop or the host wrote it, before the door
/// upper-cases it: a later path text equal to the upper-cased name, or to
/// its leading components, is resolved trying the written spelling first.
/// Names already in upper case need no note.
void NoteWrittenName(std::string_view name);
/// `text` (a name the door upper-cased) as it was written when a noted
/// name upper-cases to it whole: reports show paths as the sysop wrote
/// them. The text itself otherwise.
std::string WrittenAs(std::string_view text);
/// Forgets every noted name (tests).
void ForgetWrittenNames();

/// One directory entry as a DOS search reports it.
struct FoundEntry {
  std::string name;        // the entry's own name, as on disk
  std::string posix_path;  // the full POSIX path of the entry
  uint8_t attribute = 0;
  uint16_t dos_time = 0;   // hour * 2048 + minute * 32 + second / 2
  uint16_t dos_date = 0;   // (year - 1980) * 512 + month * 32 + day
  uint32_t size = 0;
};

/// The state of a search under way (DOS keeps it in the disk transfer area).
struct SearchState {
  std::vector<FoundEntry> matches;  // in byte order of names
  size_t next = 0;
  bool valid = false;
  FoundEntry found;                 // the entry last found
};

/// Find-first: the first entry matching spec (wildcards * and ? in the last
/// component, DOS meaning, case-blind; "." and ".." never count). Ordinary
/// files are always found; `attributes` adds hidden (2), system (4) and
/// directory (16) entries. A spec ending in "\" or ":" searches "*.*" inside
/// it. A search that cannot be made finds nothing. Fills state.
bool FindFirst(std::string_view spec, int attributes, SearchState& state);
/// Find-next on a state filled by FindFirst.
bool FindNext(SearchState& state);

/// The program's current search (the transfer area): FindFirst/FindNext
/// without an explicit state use it, as DOS programs do.
SearchState& CurrentSearch();
bool FindFirst(std::string_view spec, int attributes);
bool FindNext();

/// The first match of a search, or nothing, leaving CurrentSearch() as it was.
std::optional<FoundEntry> FindEntry(std::string_view spec, int attributes);

/// open(2) on the translated path, no locks, mode 0666 less the umask when
/// it creates. Only a regular file is opened, and opening never waits: the
/// open is made without blocking and checked before it is handed back, so a
/// directory (error EISDIR) or a FIFO, device or socket (error EINVAL) in the
/// file's place is a failed open. An open that may write (write access,
/// O_CREAT, O_TRUNC or O_APPEND) never follows a final symbolic link: a link
/// there is a failed open with error ELOOP, its target untouched. The
/// descriptor, or -1.
int OpenFile(std::string_view dos_path, int flags, int* error = nullptr);

/// The DOS packed date and time of a time_t in local time.
uint16_t PackedDate(time_t t);
uint16_t PackedTime(time_t t);
/// The local time_t of a DOS packed date and time.
time_t UnpackedTime(uint16_t dos_date, uint16_t dos_time);

/// Reads up to `size` bytes at `offset`; bytes past the end of the file are
/// zero. False when the read fails.
bool ReadAt(int fd, uint8_t* data, size_t size, off_t offset, int* error = nullptr);
/// Writes all `size` bytes at `offset` in one call. False when fewer bytes
/// were written (error ENOSPC for a short write). A write that would pass
/// the file size limit writes nothing (error EFBIG).
bool WriteAt(int fd, const uint8_t* data, size_t size, off_t offset, int* error = nullptr);
/// Writes all of `data` at the descriptor's position, going on after an
/// interrupted or partial write. False when a write fails (error ENOSPC
/// when nothing more could be written). Data that would pass the file size
/// limit is not written at all (error EFBIG).
bool WriteAll(int fd, std::string_view data, int* error = nullptr);
/// True when the open descriptor is a regular file.
bool IsRegularFile(int fd);
/// True when the translated path names a directory (links followed).
bool IsDirectory(std::string_view dos_path);
/// True when the translated path reaches something (links followed).
bool PathExists(std::string_view dos_path);
/// True when the translated name itself is there, even a link that leads
/// nowhere.
bool NameExists(std::string_view dos_path);
/// The length of an open file, or -1.
off_t FileLength(int fd, int* error = nullptr);
/// close(2); false when the close reports an error.
bool CloseFile(int fd, int* error = nullptr);

/// Sets the modification time of a file from a DOS packed date and time.
bool SetFileStamp(std::string_view dos_path, uint16_t dos_date, uint16_t dos_time, int* error = nullptr);
/// The DOS packed date and time of an open file's modification time.
bool GetFileStamp(int fd, uint16_t& dos_date, uint16_t& dos_time, int* error = nullptr);
/// Deletes a file.
bool RemoveFile(std::string_view dos_path, int* error = nullptr);
/// Renames a file.
bool RenameFile(std::string_view from, std::string_view to, int* error = nullptr);

/// Free bytes on the file system holding `dos_path` (statvfs, space
/// available to this user), -1 when it cannot be asked.
int64_t FreeBytes(std::string_view dos_path, int* error = nullptr);
/// Makes at least `count` descriptors available: raises the soft limit when
/// it is lower (within the hard limit), never lowers it (error EPERM past
/// the hard limit).
bool SetDescriptorLimit(unsigned count, int* error = nullptr);
/// True when both paths reach one existing file (same device and inode) or
/// one character device.
bool SameFile(std::string_view a, std::string_view b);
/// The running program's own path (/proc/self/exe), empty when unknown.
std::string ExecutablePath();
/// The absolute path of the working folder, empty when it cannot be told.
std::string CurrentDirectory();
/// Makes the translated path the working folder.
bool ChangeDirectory(std::string_view dos_path, int* error = nullptr);
/// Creates the folder at the translated path, mode 0777 less the umask
/// (error EEXIST when something stands there).
bool MakeDirectory(std::string_view dos_path, int* error = nullptr);

}  // namespace dosfs
