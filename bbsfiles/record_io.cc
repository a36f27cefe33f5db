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

namespace record_io {

bool OpenWorkFile(std::string_view dos_path, bool create, WorkFile& file) {
  int extra = create ? O_CREAT : 0;
  int fd = dosfs::OpenFile(dos_path, O_RDWR | extra);
  if (fd >= 0) {
    file = WorkFile{fd, true, 0};
    return true;
  }
  int rw_error = errno;
  // Write-only before read-only, as the BBS's own open falls back.
  fd = dosfs::OpenFile(dos_path, O_WRONLY | extra);
  if (fd >= 0) {
    file = WorkFile{fd, true, 0};
    return true;
  }
  // Read-only never creates: a file that could not be created for writing
  // cannot be made here either, and a read may go through a link where a
  // write may not.
  fd = dosfs::OpenFile(dos_path, O_RDONLY);
  if (fd >= 0) {
    file = WorkFile{fd, false, rw_error};
    return true;
  }
  // The first refusal says most about why the file is out of reach.
  errno = rw_error;
  return false;
}

bool ProbeWorkFile(std::string_view dos_path, bool create, uint8_t* record, size_t size, int64_t offset,
                   int64_t* length) {
  const int fd = dosfs::OpenFile(dos_path, O_RDONLY);
  if (fd < 0) {
    const int error = errno;
    if (error != ENOENT || !create) return false;
    if (dosfs::NameExists(dos_path)) {
      errno = ELOOP;  // never created through a link
      return false;
    }
    const std::string folder = ParentFolder(std::string(dos_path));
    if (!folder.empty() && !dosfs::IsDirectory(folder)) {
      errno = ENOENT;
      return false;
    }
    std::fill(record, record + size, uint8_t{0});
    *length = -1;
    return true;
  }
  WorkFile file{fd, false, 0};
  *length = dosfs::FileLength(fd);
  const bool read = *length >= 0 && ReadRecord(file, record, size, offset);
  const int error = errno;
  CloseWorkFile(file);
  errno = error;
  return read;
}

bool CloseWorkFile(WorkFile& file) {
  if (file.fd < 0) return true;
  int fd = file.fd;
  file = WorkFile{};
  return dosfs::CloseFile(fd);
}

bool ReadRecord(const WorkFile& file, uint8_t* record, size_t size, int64_t offset) {
  if (file.fd < 0) {
    errno = EBADF;
    return false;
  }
  std::vector<uint8_t> buffer(size);
  if (!dosfs::ReadAt(file.fd, buffer.data(), size, static_cast<off_t>(offset))) return false;
  std::copy(buffer.begin(), buffer.end(), record);
  return true;
}

bool WriteRecord(const WorkFile& file, const uint8_t* record, size_t size, int64_t offset) {
  if (file.fd < 0) {
    errno = EBADF;
    return false;
  }
  if (!file.writable) {
    errno = file.write_error != 0 ? file.write_error : EBADF;
    return false;
  }
  return dosfs::WriteAt(file.fd, record, size, static_cast<off_t>(offset));
}

int32_t CountRecords(const WorkFile& file, size_t record_size) {
  if (file.fd < 0) {
    errno = EBADF;
    return -1;
  }
  off_t length = dosfs::FileLength(file.fd);
  if (length < 0) return -1;
  int64_t count = static_cast<int64_t>(length) / static_cast<int64_t>(record_size);
  return count > INT32_MAX ? INT32_MAX : static_cast<int32_t>(count);
}

std::string RecordFile::Path(const std::string& bbs_path) const { return bbs_path + std::string(sub_path_); }

bool RecordFile::Note(bool ok) {
  last_error_ = ok ? 0 : errno;
  return ok;
}

bool RecordFile::Open(const std::string& bbs_path) {
  if (file_.fd >= 0) CloseWorkFile(file_);
  return Note(OpenWorkFile(Path(bbs_path), create_, file_));
}

bool RecordFile::Close() {
  if (file_.fd < 0) return true;
  return Note(CloseWorkFile(file_));
}

bool RecordFile::Read(int32_t n) { return !Covers(n) || Note(ReadRecord(file_, record_, size_, Offset(n))); }

bool RecordFile::Write(int32_t n) { return !Covers(n) || Note(WriteRecord(file_, record_, size_, Offset(n))); }

int32_t RecordFile::Count() {
  int32_t count = CountRecords(file_, size_);
  Note(count >= 0);
  return count;
}

bool RecordFile::OpenRead(const std::string& bbs_path, int32_t n) {
  return !Covers(n) || (Open(bbs_path) && Read(n));
}

bool RecordFile::Probe(const std::string& bbs_path, int32_t n, int64_t* length) {
  return !Covers(n) || Note(ProbeWorkFile(Path(bbs_path), create_, record_, size_, Offset(n), length));
}

bool RecordFile::WriteClose(int32_t n) {
  if (!Covers(n)) return true;
  bool written = Write(n);
  int write_error = errno;
  bool closed = Close();
  if (!written) {
    last_error_ = errno = write_error;
    return false;
  }
  return closed;
}

bool RecordFile::Load(const std::string& bbs_path, int32_t n) {
  if (!Covers(n)) return true;
  if (!Open(bbs_path)) return false;
  bool read = Read(n);
  int read_error = errno;
  Close();
  if (!read) {
    last_error_ = errno = read_error;
    return false;
  }
  return true;
}

bool RecordFile::Save(const std::string& bbs_path, int32_t n) {
  return !Covers(n) || (Open(bbs_path) && WriteClose(n));
}

void RecordFile::SetBytes(const uint8_t* bytes) { std::memcpy(record_, bytes, size_); }

std::string RecordFile::Text(size_t at, size_t width) const { return ReadFixedText(record_ + at, width); }

void RecordFile::SetText(size_t at, size_t width, std::string& value) {
  CutToField(value, width);
  WriteFixedText(record_ + at, width, value);
}

}  // namespace record_io
