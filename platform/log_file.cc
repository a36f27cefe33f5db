#include "platform/log_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "platform/dosfs.h"
#include "platform/error.h"
#include "platform/same_file.h"

namespace log_file {

namespace {

constexpr size_t kCopyBlock = 16384;

bool Truncate(int fd, off_t length, int* error) {
  int r;
  do {
    r = ftruncate(fd, length);
  } while (r < 0 && errno == EINTR);
  return os_error::Noted(r == 0, error);
}

// The offset of the first line that starts at or after `at`.
off_t LineStartFrom(int fd, off_t at, off_t length) {
  if (at == 0) return 0;
  uint8_t block[kCopyBlock];
  // A line starts after the line feed before it.
  for (off_t pos = at - 1; pos < length; pos += static_cast<off_t>(kCopyBlock)) {
    const size_t want = static_cast<size_t>(std::min<off_t>(static_cast<off_t>(kCopyBlock), length - pos));
    if (!dosfs::ReadAt(fd, block, want, pos)) return -1;
    for (size_t i = 0; i < want; ++i) {
      if (block[i] == '\n') return pos + static_cast<off_t>(i) + 1;
    }
  }
  return length;
}

// Moves the bytes from `from` to the end of the file to its front, then
// cuts the rest. Lines that other doors append meanwhile are moved too.
bool KeepFrom(int fd, off_t from) {
  uint8_t block[kCopyBlock];
  off_t read_at = from;
  off_t write_at = 0;
  for (;;) {
    const off_t length = dosfs::FileLength(fd);
    if (length < 0) return false;
    if (read_at >= length) break;
    while (read_at < length) {
      const size_t want = static_cast<size_t>(std::min<off_t>(static_cast<off_t>(kCopyBlock), length - read_at));
      if (!dosfs::ReadAt(fd, block, want, read_at) || !dosfs::WriteAt(fd, block, want, write_at)) return false;
      read_at += static_cast<off_t>(want);
      write_at += static_cast<off_t>(want);
    }
  }
  return Truncate(fd, write_at, nullptr);
}

// The log is trimmed through a descriptor of its own: one opened to append
// writes only at the end, wherever it is told to write.
void TrimIfOverBound(std::string_view dos_path, int appended, size_t just_written) {
  if (dosfs::FileLength(appended) <= kBound) return;
  const int fd = dosfs::OpenFile(dos_path, O_RDWR);
  if (fd < 0) return;
  // One door trims at a time; one that finds another at it leaves it be.
  if (SameFileOrDevice(fd, appended) && flock(fd, LOCK_EX | LOCK_NB) == 0) {
    const off_t keep = std::max<off_t>(kBound / 2, static_cast<off_t>(just_written));
    const off_t now = dosfs::FileLength(fd);
    if (now > kBound) {
      off_t from = LineStartFrom(fd, std::max<off_t>(0, now - keep), now);
      // A last line longer than the half is kept whole rather than cut.
      if (from >= now) from = std::max<off_t>(0, now - static_cast<off_t>(just_written));
      if (from > 0) KeepFrom(fd, from);
    }
    flock(fd, LOCK_UN);
  }
  dosfs::CloseFile(fd);
}

// Closes the log after a write; a close that fails fails the write, whose
// own error is kept when it failed first.
bool Finish(int fd, bool written, int* error) {
  int close_error = 0;
  if (!dosfs::CloseFile(fd, &close_error) && written) return os_error::Failed(error, close_error);
  return written;
}

}  // namespace

bool Append(std::string_view dos_path, std::string_view text, int* error) {
  const int fd = dosfs::OpenFile(dos_path, O_WRONLY | O_APPEND | O_CREAT, error);
  if (fd < 0) return false;
  const bool written = dosfs::WriteAll(fd, text, error);
  if (written) TrimIfOverBound(dos_path, fd, text.size());
  return Finish(fd, written, error);
}

bool Replace(std::string_view dos_path, std::string_view text, int* error) {
  const int fd = dosfs::OpenFile(dos_path, O_WRONLY | O_CREAT, error);
  if (fd < 0) return false;
  // Written over the old lines first: they go only once the new one stands.
  bool written = dosfs::WriteAt(fd, reinterpret_cast<const uint8_t*>(text.data()), text.size(), 0, error) &&
                 Truncate(fd, static_cast<off_t>(text.size()), error);
  return Finish(fd, written, error);
}

}  // namespace log_file
