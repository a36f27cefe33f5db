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

// One folder of the plan: 0 when `folder` is one (links followed) or can
// be made, *make telling which; else why it cannot be had: ENOTDIR for a
// file in its place, ELOOP for a link that leads nowhere, ENOTDIR or ENOENT
// for a parent that is a file or missing (unless `parent_made_first`).
int PlanFolder(const std::string& folder, bool parent_made_first, bool* make) {
  *make = false;
  if (dosfs::NameExists(folder)) {
    if (dosfs::IsDirectory(folder)) return 0;
    return dosfs::PathExists(folder) ? ENOTDIR : ELOOP;
  }
  const std::string parent = ParentFolder(folder);
  if (!parent_made_first && !parent.empty() && !dosfs::IsDirectory(parent)) {
    return dosfs::PathExists(parent) ? ENOTDIR : ENOENT;
  }
  *make = true;
  return 0;
}

// Makes a folder the plan found missing. Another run on the node may have
// made it meanwhile; a link put in its place is never followed (ELOOP).
bool MakeFolder(const std::string& folder, int* error) {
  int made_error = 0;
  if (dosfs::MakeDirectory(folder, &made_error)) return true;
  if (made_error == EEXIST && dosfs::IsDirectory(folder)) return true;
  // Something else in its place: a link that leads nowhere, or a file.
  return os_error::Failed(error, made_error != EEXIST ? made_error : dosfs::PathExists(folder) ? ENOTDIR : ELOOP);
}

// The plan's folder steps: the node folder, then NWORK in it.
DoorsTmpPlan PlanFolders(const std::string& bbs_path) {
  DoorsTmpPlan plan;
  if (bbs_path.empty()) {
    plan.error = ENOENT;
    return plan;
  }
  plan.error = PlanFolder(bbs_path, false, &plan.make_node_folder);
  if (plan.error != 0) return plan;
  plan.error = PlanFolder(bbs_path + "/NWORK", plan.make_node_folder, &plan.make_nwork);
  return plan;
}

}  // namespace

DoorsTmpPlan PlanDoorsTmp(const std::string& bbs_path) {
  DoorsTmpPlan plan = PlanFolders(bbs_path);
  if (plan.error != 0) return plan;
  // A file already there is another door's; a link is never made through.
  const std::string path = g_file.Path(bbs_path);
  if (dosfs::NameExists(path)) plan.error = dosfs::PathExists(path) ? EEXIST : ELOOP;
  return plan;
}

bool DoorsTmpNodeFolderMakeable(const std::string& bbs_path) {
  bool make = false;
  return !bbs_path.empty() && PlanFolder(bbs_path, false, &make) == 0;
}

bool DoorsTmpCreate(const std::string& bbs_path, int32_t user_record, int* error) {
  // The file's own step is the exclusive create below, not the plan's look:
  // a file another door on the node makes at this moment is told by the
  // create itself (EEXIST), which also lets the kept folder names go.
  const DoorsTmpPlan plan = PlanFolders(bbs_path);
  if (plan.error != 0) return os_error::Failed(error, plan.error);
  if (plan.make_node_folder && !MakeFolder(bbs_path, error)) return false;
  if (plan.make_nwork && !MakeFolder(bbs_path + "/NWORK", error)) return false;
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

// Each pair below must use the same offset and width for its getter and setter, since the offsets
// are the file's layout.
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
// Four bytes wide, so record numbers above 65535 fit.
int32_t GetDoorsUserRecord() { return g_file.Int32(kUserRecord); }
void SetDoorsUserRecord(int32_t value) { g_file.SetInt32(kUserRecord, value); }
int32_t GetDoorsLong2() { return g_file.Int32(kLong2); }
void SetDoorsLong2(int32_t value) { g_file.SetInt32(kLong2, value); }
int32_t GetDoorsLong3() { return g_file.Int32(kLong3); }
void SetDoorsLong3(int32_t value) { g_file.SetInt32(kLong3, value); }
int32_t GetDoorsLong4() { return g_file.Int32(kLong4); }
void SetDoorsLong4(int32_t value) { g_file.SetInt32(kLong4, value); }
// Flags are numbered from 1, counting up from the lowest bit of the byte at kFlagByte1.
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
// Flag 9 runs on into the next byte: (9 - 1) / 8 = 1 gives byte 33, bit 0.
int16_t GetDoorsFlag9() { return g_file.Flag(kFlagByte1, 9); }
void SetDoorsFlag9(int16_t value) { g_file.SetFlag(kFlagByte1, 9, value); }
int16_t GetDoorsFlag10() { return g_file.Flag(kFlagByte1, 10); }
void SetDoorsFlag10(int16_t value) { g_file.SetFlag(kFlagByte1, 10, value); }
int16_t GetDoorsFlag11() { return g_file.Flag(kFlagByte1, 11); }
void SetDoorsFlag11(int16_t value) { g_file.SetFlag(kFlagByte1, 11, value); }
