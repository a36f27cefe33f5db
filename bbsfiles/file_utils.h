// File, path and text functions of the BBS library. Paths are DOS text,
// reached through the file layer (drive letters, names without regard to
// case).
#pragma once

#include <cstdint>
#include <string>

#include "platform/dosfs.h"

/// Size of the first entry matching pattern (files, read-only files and
/// directories), -1 when nothing matches. The caller's search carries on.
int32_t FileSize(const std::string& pattern);
/// Copies source to target with the source's DOS stamp: true when done,
/// false when the source is missing, both name one file, the target's file system lacks
/// room (the old target is then kept), or a read or write fails (a partial
/// copy is removed).
bool CopyFile(const std::string& source, const std::string& target);
/// Renames name to its backup name (the last component up to its first "."
/// then "BAK", or name + ".BAK"), deleting an older backup first. Returns the
/// backup name, or the empty text when the rename failed (*error tells why;
/// see bbsfiles/error.h).
/// A missing name leaves an older backup alone, and so does a name that is
/// already its own backup name (it is kept and returned).
std::string BackupFile(const std::string& name, int* error = nullptr);
/// Sets a file's stamp from a date and a time text: true when done, false
/// when the file is missing or the stamp cannot be set.
bool SetFileDateTime(const std::string& name, const std::string& date_text, const std::string& time_text);
/// Free bytes on the drive named by the first letter of drive_text (the
/// directory of WELCOMER_DRIVE_X, or "/"); the current directory's file
/// system when the text is empty or starts below "A"; 0 when it cannot be
/// asked. The space is what this user may still write.
int64_t DiskFree(const std::string& drive_text);
/// Makes at least `count` file descriptors available (the soft limit is
/// raised within the hard limit, never lowered): true when done, false
/// when refused.
bool SetHandleCount(int count);
/// True: files are always shared between processes on POSIX, without locks.
bool ShareLoaded();
/// The running program's own path, empty when the system cannot tell.
std::string ProgramPath();
/// ProgramPath with one NUL byte kept at its end.
std::string ProgramPathZ();
/// The address of the program's current search state, which stands in for
/// the DOS transfer area.
void GetDtaAddress(dosfs::SearchState*& dta);
/// Attribute byte of the entry the current search last found.
int16_t FoundFileAttribute();
/// DosDateText of that entry's stamp.
std::string FoundFileDate();
/// DosTimeText of that entry's stamp.
std::string FoundFileTime();
/// That entry's size.
int64_t FoundFileSize();

/// Takes a leading "X:" into drive and the text up to the last "\" (or "/")
/// into directory, each only when present; the rest always into name.
void SplitPath(std::string path, std::string& drive, std::string& directory, std::string& name);
/// directory = path up to and including its last "\", "/" or ":" (empty
/// when none), name = the rest.
void SplitDirectory(const std::string& path, std::string& directory, std::string& name);
/// The folder `path` stands in, its trailing "\" or "/" dropped first:
/// "" for a bare name, "X:" for a name on a drive, the root for the root.
std::string ParentFolder(const std::string& path);
/// True when name matches mask ("?" one character, "*" the rest of the name
/// up to a "." or blank, "*.*" everything), compared upper-cased.
bool WildMatch(const std::string& name, const std::string& mask);
/// Tokens of a text: a double-quoted run (quotes kept), or a run up to the
/// next quote, blank or "/"; blanks between tokens are dropped.
int16_t WordCount(const std::string& text);
/// Token `index` (from 1), or the empty text when there are fewer.
std::string WordAt(int index, const std::string& text);

/// Replaces the free-space probe that CopyFile asks (tests only; nullptr
/// restores the file system's own answer).
void SetFreeSpaceProbe(int64_t (*probe)(const std::string& dos_path));
