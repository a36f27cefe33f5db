#include "bbsfiles/doors_tmp.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "bbsfiles/file_exists.h"
#include "bbsfiles/record_io.h"
#include "bbsfiles/work_path.h"

using namespace doors_tmp;
using record_io::DecodeFixed16;
using record_io::DecodeFixed32;
using record_io::EncodeFixed16;
using record_io::EncodeFixed32;

namespace {

uint8_t g_record[kRecordSize] = {};
record_io::WorkFile g_file;
int g_last_error = 0;

std::string DoorsTmpPath() { return BbsPath + "\\NWORK\\DOORS.TMP"; }

bool Note(bool ok) {
  g_last_error = ok ? 0 : errno;
  if (!ok) errno = g_last_error;
  return ok;
}

}  // namespace

int16_t DoorsTmpOpen() {
  std::string path = DoorsTmpPath();
  if (FileExists(path) == 0) return 0;
  if (g_file.fd >= 0) record_io::CloseWorkFile(g_file);
  return Note(record_io::OpenWorkFile(path, false, g_file)) ? 1 : -1;
}

int16_t DoorsTmpOpenRead() {
  int16_t opened = DoorsTmpOpen();
  if (opened != 1) return opened;
  return DoorsTmpRead() ? 1 : -1;
}

bool DoorsTmpRead() { return Note(record_io::ReadRecord(g_file, g_record, kRecordSize, 0)); }

bool DoorsTmpWrite() { return Note(record_io::WriteRecord(g_file, g_record, kRecordSize, 0)); }

bool DoorsTmpWriteClose() {
  bool written = DoorsTmpWrite();
  int write_error = errno;
  bool closed = DoorsTmpClose();
  if (!written) {
    g_last_error = errno = write_error;
    return false;
  }
  return closed;
}

bool DoorsTmpClose() {
  if (g_file.fd < 0) return true;
  return Note(record_io::CloseWorkFile(g_file));
}

int16_t DoorsTmpLoad() {
  int16_t opened = DoorsTmpOpen();
  if (opened != 1) return opened;
  bool read = DoorsTmpRead();
  int read_error = errno;
  DoorsTmpClose();
  if (!read) {
    g_last_error = errno = read_error;
    return -1;
  }
  return 1;
}

int16_t DoorsTmpSave() {
  int16_t opened = DoorsTmpOpen();
  if (opened != 1) return opened;
  return DoorsTmpWriteClose() ? 1 : -1;
}

int DoorsTmpLastError() { return g_last_error; }

const uint8_t* DoorsTmpRecordBytes() { return g_record; }

void SetDoorsTmpRecordBytes(const uint8_t* bytes) { std::memcpy(g_record, bytes, kRecordSize); }

int16_t GetDoorsInt1() { return DecodeFixed16(g_record + kInt1); }
void SetDoorsInt1(int16_t value) { EncodeFixed16(g_record + kInt1, value); }
int16_t GetDoorsInt2() { return DecodeFixed16(g_record + kInt2); }
void SetDoorsInt2(int16_t value) { EncodeFixed16(g_record + kInt2, value); }
int16_t GetDoorsInt3() { return DecodeFixed16(g_record + kInt3); }
void SetDoorsInt3(int16_t value) { EncodeFixed16(g_record + kInt3, value); }
int16_t GetDoorsInt4() { return DecodeFixed16(g_record + kInt4); }
void SetDoorsInt4(int16_t value) { EncodeFixed16(g_record + kInt4, value); }
int16_t GetDoorsActionCode() { return DecodeFixed16(g_record + kActionCode); }
void SetDoorsActionCode(int16_t value) { EncodeFixed16(g_record + kActionCode, value); }
int16_t GetDoorsInt6() { return DecodeFixed16(g_record + kInt6); }
void SetDoorsInt6(int16_t value) { EncodeFixed16(g_record + kInt6, value); }
int16_t GetDoorsInt7() { return DecodeFixed16(g_record + kInt7); }
void SetDoorsInt7(int16_t value) { EncodeFixed16(g_record + kInt7, value); }
int16_t GetDoorsInt8() { return DecodeFixed16(g_record + kInt8); }
void SetDoorsInt8(int16_t value) { EncodeFixed16(g_record + kInt8, value); }
int32_t GetDoorsUserRecord() { return DecodeFixed32(g_record + kUserRecord); }
void SetDoorsUserRecord(int32_t value) { EncodeFixed32(g_record + kUserRecord, value); }
int32_t GetDoorsLong2() { return DecodeFixed32(g_record + kLong2); }
void SetDoorsLong2(int32_t value) { EncodeFixed32(g_record + kLong2, value); }
int32_t GetDoorsLong3() { return DecodeFixed32(g_record + kLong3); }
void SetDoorsLong3(int32_t value) { EncodeFixed32(g_record + kLong3, value); }
int32_t GetDoorsLong4() { return DecodeFixed32(g_record + kLong4); }
void SetDoorsLong4(int32_t value) { EncodeFixed32(g_record + kLong4, value); }
int16_t GetDoorsFlag1() { return record_io::GetFlagBit(g_record + kFlagByte1, 0); }
void SetDoorsFlag1(int16_t value) { record_io::SetFlagBit(g_record + kFlagByte1, 0, value); }
int16_t GetDoorsFlag2() { return record_io::GetFlagBit(g_record + kFlagByte1, 1); }
void SetDoorsFlag2(int16_t value) { record_io::SetFlagBit(g_record + kFlagByte1, 1, value); }
int16_t GetDoorsFlag3() { return record_io::GetFlagBit(g_record + kFlagByte1, 2); }
void SetDoorsFlag3(int16_t value) { record_io::SetFlagBit(g_record + kFlagByte1, 2, value); }
int16_t GetDoorsFlag4() { return record_io::GetFlagBit(g_record + kFlagByte1, 3); }
void SetDoorsFlag4(int16_t value) { record_io::SetFlagBit(g_record + kFlagByte1, 3, value); }
int16_t GetDoorsFlag5() { return record_io::GetFlagBit(g_record + kFlagByte1, 4); }
void SetDoorsFlag5(int16_t value) { record_io::SetFlagBit(g_record + kFlagByte1, 4, value); }
int16_t GetDoorsFlag6() { return record_io::GetFlagBit(g_record + kFlagByte1, 5); }
void SetDoorsFlag6(int16_t value) { record_io::SetFlagBit(g_record + kFlagByte1, 5, value); }
int16_t GetDoorsFlag7() { return record_io::GetFlagBit(g_record + kFlagByte1, 6); }
void SetDoorsFlag7(int16_t value) { record_io::SetFlagBit(g_record + kFlagByte1, 6, value); }
int16_t GetDoorsFlag8() { return record_io::GetFlagBit(g_record + kFlagByte1, 7); }
void SetDoorsFlag8(int16_t value) { record_io::SetFlagBit(g_record + kFlagByte1, 7, value); }
int16_t GetDoorsFlag9() { return record_io::GetFlagBit(g_record + kFlagByte2, 0); }
void SetDoorsFlag9(int16_t value) { record_io::SetFlagBit(g_record + kFlagByte2, 0, value); }
int16_t GetDoorsFlag10() { return record_io::GetFlagBit(g_record + kFlagByte2, 1); }
void SetDoorsFlag10(int16_t value) { record_io::SetFlagBit(g_record + kFlagByte2, 1, value); }
int16_t GetDoorsFlag11() { return record_io::GetFlagBit(g_record + kFlagByte2, 2); }
void SetDoorsFlag11(int16_t value) { record_io::SetFlagBit(g_record + kFlagByte2, 2, value); }
