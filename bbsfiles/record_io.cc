/*
 * Implements the shared work-file layer in two levels. The free functions open, probe, read, write
 * and close a file through a WorkFile, which carries the descriptor and the reason writing was
 * refused. RecordFile builds on them: it turns a record number into an offset and moves data
 * between the file and the buffer its module supplied. Its numbered operations test the number
 * first, so a number out of range touches neither file nor buffer.
 */
#include "bbsfiles/record_io.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "bbsfiles/file_utils.h"
#include "platform/dosfs.h"
#include "platform/dostext.h"
#include "bbsfiles/error.h"

namespace record_io {

// Sets `file` only on success and does not close what it held before, so a caller must close an
// open file first or its descriptor is lost.
bool OpenWorkFile(std::string_view dos_path, bool create, WorkFile& file, int* error) {
  int extra = create ? O_CREAT : 0;
  int rw_error = 0;
  int fd = dosfs::OpenFile(dos_path, O_RDWR | extra, &rw_error);
  if (fd >= 0) {
    file = WorkFile{fd, true, 0};
    return os_error::Noted(true, error);
  }
  // Write-only before read-only, as the BBS's own open falls back.
  fd = dosfs::OpenFile(dos_path, O_WRONLY | extra);
  if (fd >= 0) {
    file = WorkFile{fd, true, 0};
    return os_error::Noted(true, error);
  }
  // Read-only never creates: a file that could not be created for writing
  // cannot be made here either, and a read may go through a link where a
  // write may not.
  fd = dosfs::OpenFile(dos_path, O_RDONLY);
  if (fd >= 0) {
    // The read/write error is kept so that a later WriteRecord can tell the caller why writing was
    // refused.
    file = WorkFile{fd, false, rw_error};
    return os_error::Noted(true, error);
  }
  // The first refusal says most about why the file is out of reach.
  return os_error::Failed(error, rw_error);
}

bool ProbeWorkFile(std::string_view dos_path, bool create, uint8_t* record, size_t size, int64_t offset,
                   int64_t* length, int* error) {
  int open_error = 0;
  const int fd = dosfs::OpenFile(dos_path, O_RDONLY, &open_error);
  if (fd < 0) {
    // Only a missing file that may be created goes on to the checks below; other open errors are
    // final.
    if (open_error != ENOENT || !create) return os_error::Failed(error, open_error);
    // Never created through a link.
    if (dosfs::NameExists(dos_path)) return os_error::Failed(error, ELOOP);
    const std::string folder = ParentFolder(std::string(dos_path));
    // Creating a file does not create its folder, so a missing folder fails here as the real open
    // would.
    if (!folder.empty() && !dosfs::IsDirectory(folder)) return os_error::Failed(error, ENOENT);
    std::fill(record, record + size, uint8_t{0});
    *length = -1;
    return os_error::Noted(true, error);
  }
  WorkFile file{fd, false, 0};
  *length = dosfs::FileLength(fd, error);
  // When the length cannot be had the read is skipped, which leaves that first error in *error.
  const bool read = *length >= 0 && ReadRecord(file, record, size, offset, error);
  // Closed with no error pointer so that the outcome of the read stays in *error.
  CloseWorkFile(file, nullptr);
  return read;
}

bool CloseWorkFile(WorkFile& file, int* error) {
  if (file.fd < 0) return os_error::Noted(true, error);
  int fd = file.fd;
  // Reset before the close, so the file counts as closed even if CloseFile fails and the
  // descriptor number is not used again.
  file = WorkFile{};
  return dosfs::CloseFile(fd, error);
}

bool ReadRecord(const WorkFile& file, uint8_t* record, size_t size, int64_t offset, int* error) {
  if (file.fd < 0) return os_error::Failed(error, EBADF);
  // Read into a temporary buffer first; a read that fails halfway then cannot leave a mix of old
  // and new bytes in the record.
  std::vector<uint8_t> buffer(size);
  if (!dosfs::ReadAt(file.fd, buffer.data(), size, static_cast<off_t>(offset), error)) return false;
  std::copy(buffer.begin(), buffer.end(), record);
  return true;
}

bool WriteRecord(const WorkFile& file, const uint8_t* record, size_t size, int64_t offset, int* error) {
  if (file.fd < 0) return os_error::Failed(error, EBADF);
  // EBADF stands in when no reason was recorded, since error 0 would read as success.
  if (!file.writable) return os_error::Failed(error, file.write_error != 0 ? file.write_error : EBADF);
  return dosfs::WriteAt(file.fd, record, size, static_cast<off_t>(offset), error);
}

int32_t CountRecords(const WorkFile& file, size_t record_size, int* error) {
  if (file.fd < 0) {
    os_error::Failed(error, EBADF);
    return -1;
  }
  off_t length = dosfs::FileLength(file.fd, error);
  if (length < 0) return -1;
  // The division drops an incomplete last record: 600 bytes at 256 each count as 2.
  int64_t count = static_cast<int64_t>(length) / static_cast<int64_t>(record_size);
  return count > INT32_MAX ? INT32_MAX : static_cast<int32_t>(count);
}

std::string RecordFile::Path(const std::string& bbs_path) const { return bbs_path + std::string(sub_path_); }

bool RecordFile::Untouched(int* error) { return os_error::Noted(true, error); }

bool RecordFile::Open(const std::string& bbs_path, int* error) {
  // The result of this close is ignored. If the new open then fails, no file is open, because
  // OpenWorkFile leaves the reset file_ alone.
  if (file_.fd >= 0) CloseWorkFile(file_, nullptr);
  return OpenWorkFile(Path(bbs_path), create_, file_, error);
}

bool RecordFile::Close(int* error) {
  if (file_.fd < 0) return Untouched(error);
  return CloseWorkFile(file_, error);
}

bool RecordFile::Read(int32_t n, int* error) {
  // A number out of range succeeds even with no file open; a valid number without a file gives
  // EBADF.
  if (!Covers(n)) return Untouched(error);
  return ReadRecord(file_, record_, size_, Offset(n), error);
}

bool RecordFile::Write(int32_t n, int* error) {
  if (!Covers(n)) return Untouched(error);
  return WriteRecord(file_, record_, size_, Offset(n), error);
}

int32_t RecordFile::Count(int* error) {
  return CountRecords(file_, size_, error);
}

bool RecordFile::OpenRead(const std::string& bbs_path, int32_t n, int* error) {
  // The number is tested before Open, which might otherwise create a file for an operation that
  // should do nothing.
  return !Covers(n) ? Untouched(error) : Open(bbs_path, error) && Read(n, error);
}

bool RecordFile::Probe(const std::string& bbs_path, int32_t n, int64_t* length, int* error) {
  // *length is not set on this path, so the caller should give it a value beforehand.
  if (!Covers(n)) return Untouched(error);
  return ProbeWorkFile(Path(bbs_path), create_, record_, size_, Offset(n), length, error);
}

bool RecordFile::WriteClose(int32_t n, int* error) {
  if (!Covers(n)) return Untouched(error);
  // Held apart because Close reports through *error and would replace the write's error; it is put
  // back below when the write failed.
  int write_error = 0;
  const bool written = Write(n, &write_error);
  const bool closed = Close(error);
  if (!written) return os_error::Failed(error, write_error);
  return closed;
}

bool RecordFile::Load(const std::string& bbs_path, int32_t n, int* error) {
  if (!Covers(n)) return Untouched(error);
  if (!Open(bbs_path, error)) return false;
  int read_error = 0;
  const bool read = Read(n, &read_error);
  Close(nullptr);
  // A failed read yields false through Failed, which also stores the error saved before the close.
  return read || os_error::Failed(error, read_error);
}

bool RecordFile::Save(const std::string& bbs_path, int32_t n, int* error) {
  return !Covers(n) ? Untouched(error) : Open(bbs_path, error) && WriteClose(n, error);
}

// Copies a full record, so `bytes` must point to at least size_ bytes outside the buffer.
void RecordFile::SetBytes(const uint8_t* bytes) { std::memcpy(record_, bytes, size_); }

std::string RecordFile::Text(size_t at, size_t width) const { return ReadFixedText(record_ + at, width); }

void RecordFile::SetText(size_t at, size_t width, std::string& value) {
  // The cut changes the caller's string as well: with width 41, a 45-character value comes back
  // with 40.
  CutToField(value, width);
  WriteFixedText(record_ + at, width, value);
}

}  // namespace record_io
