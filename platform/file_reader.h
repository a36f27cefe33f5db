// The one reader of the files the door reads as files (the configuration,
// the drop files, the screens and the help file): a regular file opened
// without waiting (dosfs::OpenFile) and read with a bound, either whole when
// it is small or block by block as it is used, so no file and no line of
// one ever has to be held in memory whole. Failure is reported as
// platform/error.h says.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace file_reader {

/// The most a file read whole may hold (a configuration or a drop file).
constexpr size_t kWholeFileLimit = size_t{1} << 20;
/// The size of one block of a file read as it is used.
constexpr size_t kBlockSize = 16384;

/// Reads the whole of an open file of at most `limit` bytes into `data`.
/// False with error EFBIG when the file holds more (whatever its size
/// says), or the read's own. `data` is left empty on failure.
bool ReadWhole(int fd, std::string& data, size_t limit = kWholeFileLimit, int* error = nullptr);

/// Reads an open file one block at a time; it never holds more than one.
class BlockReader {
 public:
  explicit BlockReader(int fd) : fd_(fd) {}
  BlockReader(const BlockReader&) = delete;
  BlockReader& operator=(const BlockReader&) = delete;

  /// The next block (at most kBlockSize bytes), valid until the next call;
  /// empty at the end of the file or after a read error (*error then gives
  /// the read's error; 0 at the end), and empty again from then on.
  std::string_view Next(int* error = nullptr);

 private:
  int fd_;
  bool ended_ = false;
  int error_ = 0;
  char block_[kBlockSize];
};

}  // namespace file_reader
