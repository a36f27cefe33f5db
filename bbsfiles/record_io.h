// What the three work-file modules share: little-endian fields and flag bits
// on a record's bytes, and the shared-mode open of a work file. Fields are
// always encoded byte by byte, never by laying a struct over the record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace record_io {

/// Signed 16-bit, least-significant byte first.
inline int16_t DecodeFixed16(const uint8_t* p) {
  return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
}
inline void EncodeFixed16(uint8_t* p, int16_t value) {
  uint16_t v = static_cast<uint16_t>(value);
  p[0] = static_cast<uint8_t>(v & 0xFF);
  p[1] = static_cast<uint8_t>(v >> 8);
}
/// Signed 32-bit, least-significant byte first.
inline int32_t DecodeFixed32(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                              (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
}
inline void EncodeFixed32(uint8_t* p, int32_t value) {
  uint32_t v = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>((v >> (8 * i)) & 0xFF);
}

/// 1 when bit `bit` (0 = least significant) of the byte is set, else 0.
inline int16_t GetFlagBit(const uint8_t* byte, int bit) { return static_cast<int16_t>((*byte >> bit) & 1); }
/// 0 clears the bit, 1 sets it; any other value (the door's -1 included)
/// leaves it as it is.
inline void SetFlagBit(uint8_t* byte, int bit, int16_t value) {
  if (value == 0) *byte = static_cast<uint8_t>(*byte & ~(1u << bit));
  if (value == 1) *byte = static_cast<uint8_t>(*byte | (1u << bit));
}

/// Cuts `text` to `width` - 1 characters, the way the text setters cut the
/// caller's own string.
inline void CutToField(std::string& text, size_t width) {
  if (text.size() > width - 1) text.resize(width - 1);
}

/// An open work file: the descriptor and whether it may be written.
struct WorkFile {
  int fd = -1;
  bool writable = false;
  int write_error = 0;  // why it could not be opened for writing
};

/// Opens a work file shared (no locks): read/write first, then write-only,
/// then read-only, creating it empty when `create` is set. False with errno.
bool OpenWorkFile(std::string_view dos_path, bool create, WorkFile& file);
/// Closes it (when open) and marks it closed; false with errno.
bool CloseWorkFile(WorkFile& file);
/// Reads `size` bytes at `offset` into `record`, zero past the end; the
/// record is untouched when the read fails. False with errno (EBADF when
/// the file is not open).
bool ReadRecord(const WorkFile& file, uint8_t* record, size_t size, int64_t offset);
/// Writes `size` bytes at `offset` in one call; never touches a file that
/// is not open or was opened read-only. False with errno.
bool WriteRecord(const WorkFile& file, const uint8_t* record, size_t size, int64_t offset);
/// Whole records of `record_size` in the file, or -1 with errno.
int32_t CountRecords(const WorkFile& file, size_t record_size);

}  // namespace record_io
