#include "bbsfiles/doors_tmp.h"

#include <fcntl.h>

#include <cerrno>

#include "bbsfiles/error.h"

#include "bbsfiles/file_exists.h"
#include "bbsfiles/file_utils.h"
#include "bbsfiles/record_io.h"
#include "platform/dosfs.h"

using namespace doors_tmp;

namespace {

uint8_t g_record[kRecordSize] = {};
// The one record, always record 1; never created here.
constinit record_io::RecordFile g_file{"/NWORK/DOORS.TMP", g_record, false, 1};

// 0 when the BBS left no DOORS.TMP (nothing is done, *error 0), else 1 or
// -1 by the result of `operation`.
template <typename Operation>
int16_t IfPresent(const std::string& bbs_path, int* error, Operation operation) {
  if (!FileExists(g_file.Path(bbs_path))) {
    os_error::Noted(true, error);
    return 0;
  }
  return operation() ? 1 : -1;
}

}  // namespace

int16_t DoorsTmpOpen(const std::string& bbs_path, int* error) {
  return IfPresent(bbs_path, error, [&] { return g_file.Open(bbs_path, error); });
}
int16_t DoorsTmpOpenRead(const std::string& bbs_path, int* error) {
  return IfPresent(bbs_path, error, [&] { return g_file.OpenRead(bbs_path, 1, error); });
}
int16_t DoorsTmpProbe(const std::string& bbs_path, int64_t* length, int* error) {
  return IfPresent(bbs_path, error, [&] { return g_file.Probe(bbs_path, 1, length, error); });
}
bool DoorsTmpRead(int* error) { return g_file.Read(1, error); }
bool DoorsTmpWrite(int* error) { return g_file.Write(1, error); }
bool DoorsTmpWriteClose(int* error) { return g_file.WriteClose(1, error); }
bool DoorsTmpClose(int* error) { return g_file.Close(error); }
int16_t DoorsTmpLoad(const std::string& bbs_path, int* error) {
  return IfPresent(bbs_path, error, [&] { return g_file.Load(bbs_path, 1, error); });
}
int16_t DoorsTmpSave(const std::string& bbs_path, int* error) {
  return IfPresent(bbs_path, error, [&] { return g_file.Save(bbs_path, 1, error); });
}
std::string DoorsTmpPath(const std::string& bbs_path) { return g_file.Path(bbs_path); }

namespace {

// Makes `folder` when it is not there. Another run on the node may have
// made it meanwhile; a link in its place is never followed (ELOOP).
bool EnsureFolder(const std::string& folder, int* error) {
  if (dosfs::IsDirectory(folder)) return true;
  int made_error = 0;
  if (dosfs::MakeDirectory(folder, &made_error)) return true;
  if (made_error == EEXIST && dosfs::IsDirectory(folder)) return true;
  // Something else in its place: a link that leads nowhere, or a file.
  return os_error::Failed(error, made_error != EEXIST ? made_error : dosfs::PathExists(folder) ? ENOTDIR : ELOOP);
}

// EnsureFolder can give `folder`: it is one, or nothing stands at its name
// (not even a link) and its parent is there or is made first.
bool FolderMakeable(const std::string& folder, bool parent_made_first) {
  if (dosfs::NameExists(folder)) return dosfs::IsDirectory(folder);
  const std::string parent = ParentFolder(folder);
  return parent_made_first || parent.empty() || dosfs::IsDirectory(parent);
}

}  // namespace

bool DoorsTmpNodeFolderMakeable(const std::string& bbs_path) {
  return !bbs_path.empty() && FolderMakeable(bbs_path, false);
}

bool DoorsTmpMakeable(const std::string& bbs_path) {
  return DoorsTmpNodeFolderMakeable(bbs_path) &&
         FolderMakeable(bbs_path + "/NWORK", !dosfs::NameExists(bbs_path)) &&
         !dosfs::NameExists(g_file.Path(bbs_path));
}

bool DoorsTmpCreate(const std::string& bbs_path, int32_t user_record, int* error) {
  if (!EnsureFolder(bbs_path, error) || !EnsureFolder(bbs_path + "/NWORK", error)) return false;
  uint8_t record[kRecordSize] = {};
  record_io::EncodeFixed16(record + kActionCode, -1);
  record_io::EncodeFixed32(record + kUserRecord, user_record);
  const std::string path = g_file.Path(bbs_path);
  int open_error = 0;
  const int fd = dosfs::OpenFile(path, O_WRONLY | O_CREAT | O_EXCL, &open_error);
  if (fd < 0) {
    // EEXIST from a link that leads nowhere is a link in the file's place.
    return os_error::Failed(error, open_error == EEXIST && !dosfs::PathExists(path) ? ELOOP : open_error);
  }
  int write_error = 0;
  const bool written = dosfs::WriteAt(fd, record, kRecordSize, 0, &write_error);
  const bool closed = dosfs::CloseFile(fd, written ? error : nullptr);
  if (written && closed) return true;
  // A short record would be read as another caller's: none is left.
  dosfs::RemoveFile(path);
  if (!written) os_error::Failed(error, write_error);
  return false;
}
const uint8_t* DoorsTmpRecordBytes() { return g_file.bytes(); }
void SetDoorsTmpRecordBytes(const uint8_t* bytes) { g_file.SetBytes(bytes); }

int16_t GetDoorsInt1() { return g_file.Int16(kInt1); }
void SetDoorsInt1(int16_t value) { g_file.SetInt16(kInt1, value); }
int16_t GetDoorsInt2() { return g_file.Int16(kInt2); }
void SetDoorsInt2(int16_t value) { g_file.SetInt16(kInt2, value); }
int16_t GetDoorsInt3() { return g_file.Int16(kInt3); }
void SetDoorsInt3(int16_t value) { g_file.SetInt16(kInt3, value); }
int16_t GetDoorsInt4() { return g_file.Int16(kInt4); }
void SetDoorsInt4(int16_t value) { g_file.SetInt16(kInt4, value); }
int16_t GetDoorsActionCode() { return g_file.Int16(kActionCode); }
void SetDoorsActionCode(int16_t value) { g_file.SetInt16(kActionCode, value); }
int16_t GetDoorsInt6() { return g_file.Int16(kInt6); }
void SetDoorsInt6(int16_t value) { g_file.SetInt16(kInt6, value); }
int16_t GetDoorsInt7() { return g_file.Int16(kInt7); }
void SetDoorsInt7(int16_t value) { g_file.SetInt16(kInt7, value); }
int16_t GetDoorsInt8() { return g_file.Int16(kInt8); }
void SetDoorsInt8(int16_t value) { g_file.SetInt16(kInt8, value); }
int32_t GetDoorsUserRecord() { return g_file.Int32(kUserRecord); }
void SetDoorsUserRecord(int32_t value) { g_file.SetInt32(kUserRecord, value); }
int32_t GetDoorsLong2() { return g_file.Int32(kLong2); }
void SetDoorsLong2(int32_t value) { g_file.SetInt32(kLong2, value); }
int32_t GetDoorsLong3() { return g_file.Int32(kLong3); }
void SetDoorsLong3(int32_t value) { g_file.SetInt32(kLong3, value); }
int32_t GetDoorsLong4() { return g_file.Int32(kLong4); }
void SetDoorsLong4(int32_t value) { g_file.SetInt32(kLong4, value); }
int16_t GetDoorsFlag1() { return g_file.Flag(kFlagByte1, 1); }
void SetDoorsFlag1(int16_t value) { g_file.SetFlag(kFlagByte1, 1, value); }
int16_t GetDoorsFlag2() { return g_file.Flag(kFlagByte1, 2); }
void SetDoorsFlag2(int16_t value) { g_file.SetFlag(kFlagByte1, 2, value); }
int16_t GetDoorsFlag3() { return g_file.Flag(kFlagByte1, 3); }
void SetDoorsFlag3(int16_t value) { g_file.SetFlag(kFlagByte1, 3, value); }
int16_t GetDoorsFlag4() { return g_file.Flag(kFlagByte1, 4); }
void SetDoorsFlag4(int16_t value) { g_file.SetFlag(kFlagByte1, 4, value); }
int16_t GetDoorsFlag5() { return g_file.Flag(kFlagByte1, 5); }
void SetDoorsFlag5(int16_t value) { g_file.SetFlag(kFlagByte1, 5, value); }
int16_t GetDoorsFlag6() { return g_file.Flag(kFlagByte1, 6); }
void SetDoorsFlag6(int16_t value) { g_file.SetFlag(kFlagByte1, 6, value); }
int16_t GetDoorsFlag7() { return g_file.Flag(kFlagByte1, 7); }
void SetDoorsFlag7(int16_t value) { g_file.SetFlag(kFlagByte1, 7, value); }
int16_t GetDoorsFlag8() { return g_file.Flag(kFlagByte1, 8); }
void SetDoorsFlag8(int16_t value) { g_file.SetFlag(kFlagByte1, 8, value); }
int16_t GetDoorsFlag9() { return g_file.Flag(kFlagByte1, 9); }
void SetDoorsFlag9(int16_t value) { g_file.SetFlag(kFlagByte1, 9, value); }
int16_t GetDoorsFlag10() { return g_file.Flag(kFlagByte1, 10); }
void SetDoorsFlag10(int16_t value) { g_file.SetFlag(kFlagByte1, 10, value); }
int16_t GetDoorsFlag11() { return g_file.Flag(kFlagByte1, 11); }
void SetDoorsFlag11(int16_t value) { g_file.SetFlag(kFlagByte1, 11, value); }
