// What the three work-file modules share: little-endian fields and flag bits
// on a record's bytes, the shared-mode open of a work file, and RecordFile,
// the one record in memory and its file with the operations on both. Fields
// are always encoded byte by byte, never by laying a struct over the record.
// Failure is reported as bbsfiles/error.h says.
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
/// then read-only, creating it empty when `create` is set. A symbolic link
/// in the file's place is only read through (opened read-only, its write
/// error ELOOP), never written or created through.
bool OpenWorkFile(std::string_view dos_path, bool create, WorkFile& file, int* error);
/// What OpenWorkFile and then ReadRecord would give, found without writing
/// or creating anything: true with the `size` bytes at `offset` in `record`
/// (zero past the end) and the file's length in *length, or false (the
/// record untouched). A missing file OpenWorkFile would create
/// (`create`, its folder there, nothing at its name) reads as all zero,
/// *length -1; a link to nothing in its place is ELOOP, as it is for a run.
bool ProbeWorkFile(std::string_view dos_path, bool create, uint8_t* record, size_t size, int64_t offset,
                   int64_t* length, int* error);
/// Closes it (when open) and marks it closed.
bool CloseWorkFile(WorkFile& file, int* error);
/// Reads `size` bytes at `offset` into `record`, zero past the end; the
/// record is untouched when the read fails (error EBADF when the file is
/// not open).
bool ReadRecord(const WorkFile& file, uint8_t* record, size_t size, int64_t offset, int* error);
/// Writes `size` bytes at `offset` in one call; never touches a file that
/// is not open or was opened read-only.
bool WriteRecord(const WorkFile& file, const uint8_t* record, size_t size, int64_t offset, int* error);
/// Whole records of `record_size` in the file, or -1.
int32_t CountRecords(const WorkFile& file, size_t record_size, int* error);

/// A work file under a BBS directory and the one record of it held in memory.
/// Every open names the directory (`bbs_path`, the prefix of the work files
/// without a trailing separator), to which the file's sub-path is appended.
/// Record n (1 to max_record) lies at (n - 1) * record size; given any other
/// n an operation does nothing at all and reports success. Close with no
/// file open changes nothing.
class RecordFile {
 public:
  /// `record` is the module's buffer; `create` makes Open create a missing
  /// file empty.
  template <size_t Size>
  constexpr RecordFile(std::string_view sub_path, uint8_t (&record)[Size], bool create, int32_t max_record)
      : sub_path_(sub_path), record_(record), size_(Size), create_(create), max_record_(max_record) {}

  /// `bbs_path` followed by the sub-path.
  std::string Path(const std::string& bbs_path) const;
  bool Covers(int32_t n) const { return n >= 1 && n <= max_record_; }

  /// Opens the file shared (see OpenWorkFile); an earlier open is closed.
  bool Open(const std::string& bbs_path, int* error = nullptr);
  bool Close(int* error = nullptr);
  /// Record n into memory; zero bytes past the end, memory kept on failure.
  bool Read(int32_t n, int* error = nullptr);
  bool Write(int32_t n, int* error = nullptr);
  /// Whole records in the open file.
  int32_t Count(int* error = nullptr);
  /// Open, then Read(n); the file stays open.
  bool OpenRead(const std::string& bbs_path, int32_t n, int* error = nullptr);
  /// What OpenRead would give, found by ProbeWorkFile: the record read
  /// into memory, no file left open, nothing written or made.
  bool Probe(const std::string& bbs_path, int32_t n, int64_t* length, int* error = nullptr);
  /// Write(n), then Close (closed even when the write failed; the write's
  /// error is the one kept).
  bool WriteClose(int32_t n, int* error = nullptr);
  /// Open, Read(n), Close; the read's error is the one kept.
  bool Load(const std::string& bbs_path, int32_t n, int* error = nullptr);
  /// Open, then WriteClose(n).
  bool Save(const std::string& bbs_path, int32_t n, int* error = nullptr);

  const uint8_t* bytes() const { return record_; }
  void SetBytes(const uint8_t* bytes);

  // Fields of the in-memory record, by byte offset.
  int16_t Int16(size_t at) const { return DecodeFixed16(record_ + at); }
  void SetInt16(size_t at, int16_t value) { EncodeFixed16(record_ + at, value); }
  int32_t Int32(size_t at) const { return DecodeFixed32(record_ + at); }
  void SetInt32(size_t at, int32_t value) { EncodeFixed32(record_ + at, value); }
  /// Flag n of a run of flag bytes: flag 1 is bit 0 of `first_byte`, flag 9
  /// bit 0 of the byte after it (see GetFlagBit / SetFlagBit).
  int16_t Flag(size_t first_byte, int n) const { return GetFlagBit(FlagByte(first_byte, n), (n - 1) % 8); }
  void SetFlag(size_t first_byte, int n, int16_t value) {
    SetFlagBit(FlagByte(first_byte, n), (n - 1) % 8, value);
  }
  /// A fixed text field of `width` bytes; the setter first cuts `value`.
  std::string Text(size_t at, size_t width) const;
  void SetText(size_t at, size_t width, std::string& value);

 private:
  // A success with nothing done.
  static bool Untouched(int* error);
  int64_t Offset(int32_t n) const { return static_cast<int64_t>(n - 1) * static_cast<int64_t>(size_); }
  uint8_t* FlagByte(size_t first_byte, int n) const {
    return record_ + first_byte + static_cast<size_t>(n - 1) / 8;
  }

  std::string_view sub_path_;
  uint8_t* record_;
  size_t size_;
  bool create_;
  int32_t max_record_;
  WorkFile file_;
};

}  // namespace record_io
