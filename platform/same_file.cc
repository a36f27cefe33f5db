/*
 * The overload taking two stat records decides; the others fetch those records by descriptor or
 * path, and a failed lookup counts as not the same.
 */
#include "platform/same_file.h"

#include <sys/stat.h>

bool SameFileOrDevice(const struct stat& a, const struct stat& b) {
  if (a.st_dev == b.st_dev && a.st_ino == b.st_ino) return true;
  // st_rdev identifies a device only for device files, hence both type checks first.
  return S_ISCHR(a.st_mode) && S_ISCHR(b.st_mode) && a.st_rdev == b.st_rdev;
}

bool SameFileOrDevice(int fd_a, int fd_b) {
  struct stat a, b;
  return fstat(fd_a, &a) == 0 && fstat(fd_b, &b) == 0 && SameFileOrDevice(a, b);
}

bool SameFileOrDevice(int fd, const std::string& path) {
  struct stat a, b;
  return fstat(fd, &a) == 0 && stat(path.c_str(), &b) == 0 && SameFileOrDevice(a, b);
}

bool SameFileOrDevice(const std::string& path_a, const std::string& path_b) {
  struct stat a, b;
  return stat(path_a.c_str(), &a) == 0 && stat(path_b.c_str(), &b) == 0 && SameFileOrDevice(a, b);
}
