#include "platform/file_reader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace file_reader {
namespace {

// read(2) retried on EINTR.
ssize_t ReadSome(int fd, char* buffer, size_t size) {
  for (;;) {
    ssize_t n = read(fd, buffer, size);
    if (n >= 0 || errno != EINTR) return n;
  }
}

}  // namespace

bool ReadWhole(int fd, std::string& data, size_t limit) {
  data.clear();
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  if (st.st_size > 0 && static_cast<unsigned long long>(st.st_size) > limit) {
    errno = EFBIG;
    return false;
  }
  // The size said is only a hint: a file that grows while it is read is
  // still cut off at the limit, one byte past it telling that it was.
  char buffer[8192];
  for (;;) {
    ssize_t n = ReadSome(fd, buffer, sizeof buffer);
    if (n < 0) {
      int saved = errno;
      data.clear();
      errno = saved;
      return false;
    }
    if (n == 0) return true;
    if (static_cast<size_t>(n) > limit - data.size()) {
      data.clear();
      errno = EFBIG;
      return false;
    }
    data.append(buffer, static_cast<size_t>(n));
  }
}

std::string_view BlockReader::Next() {
  if (ended_) return {};
  ssize_t n = ReadSome(fd_, block_, sizeof block_);
  if (n <= 0) {
    if (n < 0) error_ = errno;
    ended_ = true;
    return {};
  }
  return std::string_view(block_, static_cast<size_t>(n));
}

}  // namespace file_reader
