// The door's one test of whether two names reach one file or device: a
// configuration beside the start folder, a backup that is its own file, a
// console that is the caller's line.
#pragma once

#include <string>

struct stat;

/// True when `a` and `b` are one file (the same device and inode), or one
/// character device under two names (the same device number).
bool SameFileOrDevice(const struct stat& a, const struct stat& b);
/// The same for two open descriptors; false when either cannot be asked.
bool SameFileOrDevice(int fd_a, int fd_b);
/// The same for an open descriptor and a path (followed through links);
/// false when either cannot be asked.
bool SameFileOrDevice(int fd, const std::string& path);
/// The same for two paths.
bool SameFileOrDevice(const std::string& path_a, const std::string& path_b);
