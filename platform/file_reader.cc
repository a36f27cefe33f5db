#include "platform/file_reader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/error.h"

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

bool ReadWhole(int fd, std::string& data, size_t limit, int* error) {
  data.clear();
  struct stat st;
  if (fstat(fd, &st) != 0) return os_error::Noted(false, error);
  if (st.st_size > 0 && static_cast<unsigned long long>(st.st_size) > limit) return os_error::Failed(error, EFBIG);
  // The size said is only a hint: a file that grows while it is read is
  // still cut off at the limit, one byte past it telling that it was.
  char buffer[8192];
  for (;;) {
    ssize_t n = ReadSome(fd, buffer, sizeof buffer);
    if (n < 0) {
      os_error::Noted(false, error);
      data.clear();
      return false;
    }
    if (n == 0) return os_error::Noted(true, error);
    if (static_cast<size_t>(n) > limit - data.size()) {
      data.clear();
      return os_error::Failed(error, EFBIG);
    }
    data.append(buffer, static_cast<size_t>(n));
  }
}

std::string_view BlockReader::Next(int* error) {
  if (!ended_) {
    const ssize_t n = ReadSome(fd_, block_, sizeof block_);
    if (n > 0) {
      os_error::Noted(true, error);
      return std::string_view(block_, static_cast<size_t>(n));
    }
    if (n < 0) error_ = errno;
    ended_ = true;
  }
  if (error != nullptr) *error = error_;
  return {};
}

}  // namespace file_reader
