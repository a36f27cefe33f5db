#include "bbsfiles/users_dat.h"

#include <cerrno>
#include <cstring>

#include "bbsfiles/network_dat.h"
#include "bbsfiles/record_io.h"
#include "bbsfiles/work_path.h"
#include "platform/dostext.h"

using namespace users_dat;
using record_io::DecodeFixed16;
using record_io::DecodeFixed32;
using record_io::EncodeFixed16;
using record_io::EncodeFixed32;

namespace {

uint8_t g_record[kRecordSize] = {};
record_io::WorkFile g_file;
int g_last_error = 0;

bool Note(bool ok) {
  g_last_error = ok ? 0 : errno;
  if (!ok) errno = g_last_error;
  return ok;
}

int64_t Offset(uint16_t n) { return static_cast<int64_t>(n - 1) * static_cast<int64_t>(kRecordSize); }

std::string GetText(int index) {
  return ReadFixedText(g_record + kTexts[index].offset, kTexts[index].width);
}

void SetText(int index, std::string& value) {
  record_io::CutToField(value, kTexts[index].width);
  WriteFixedText(g_record + kTexts[index].offset, kTexts[index].width, value);
}

size_t IntOffset(int i) { return kFirstInt + 2 * static_cast<size_t>(i - 1); }
size_t LongOffset(int i) { return kFirstLong + 4 * static_cast<size_t>(i - 1); }

}  // namespace

bool UsersDatOpen() {
  if (g_file.fd >= 0) record_io::CloseWorkFile(g_file);
  return Note(record_io::OpenWorkFile(BbsPath + "\\MWORK\\USERS.DAT", true, g_file));
}

bool UsersDatClose() {
  if (g_file.fd < 0) return true;
  return Note(record_io::CloseWorkFile(g_file));
}

bool UsersDatRead(uint16_t n) {
  if (n < 1) return true;
  return Note(record_io::ReadRecord(g_file, g_record, kRecordSize, Offset(n)));
}

bool UsersDatWrite(uint16_t n) {
  if (n < 1) return true;
  return Note(record_io::WriteRecord(g_file, g_record, kRecordSize, Offset(n)));
}

int32_t UsersDatCount() {
  int32_t count = record_io::CountRecords(g_file, kRecordSize);
  Note(count >= 0);
  return count;
}

bool UsersDatOpenRead(uint16_t n) {
  if (n < 1) return true;
  return UsersDatOpen() && UsersDatRead(n);
}

bool UsersDatWriteClose(uint16_t n) {
  if (n < 1) return true;
  bool written = UsersDatWrite(n);
  int write_error = errno;
  bool closed = UsersDatClose();
  if (!written) {
    g_last_error = errno = write_error;
    return false;
  }
  return closed;
}

bool UsersDatLoad(uint16_t n) {
  if (n < 1) return true;
  if (!UsersDatOpen()) return false;
  bool read = UsersDatRead(n);
  int read_error = errno;
  UsersDatClose();
  if (!read) {
    g_last_error = errno = read_error;
    return false;
  }
  return true;
}

bool UsersDatSave(uint16_t n) {
  if (n < 1) return true;
  return UsersDatOpen() && UsersDatWriteClose(n);
}

bool UsersDatClear(uint16_t n) {
  if (n < 1) return true;
  std::memset(g_record, 0, kRecordSize);
  for (const TextField& f : kTexts) WriteFixedText(g_record + f.offset, f.width, "");
  WriteFixedText(g_record + kSpare2, kSpare2Size, "");
  return UsersDatWrite(n);
}

int UsersDatLastError() { return g_last_error; }

const uint8_t* UsersDatRecordBytes() { return g_record; }

void SetUsersDatRecordBytes(const uint8_t* bytes) { std::memcpy(g_record, bytes, kRecordSize); }

std::string GetUserText1() { return GetText(0); }
void SetUserText1(std::string& value) { SetText(0, value); }
std::string GetUserText2() { return GetText(1); }
void SetUserText2(std::string& value) { SetText(1, value); }
std::string GetUserText3() { return GetText(2); }
void SetUserText3(std::string& value) { SetText(2, value); }
std::string GetUserText4() { return GetText(3); }
void SetUserText4(std::string& value) { SetText(3, value); }
std::string GetUserText5() { return GetText(4); }
void SetUserText5(std::string& value) { SetText(4, value); }
std::string GetUserText6() { return GetText(5); }
void SetUserText6(std::string& value) { SetText(5, value); }
std::string GetUserText7() { return GetText(6); }
void SetUserText7(std::string& value) { SetText(6, value); }
std::string GetUserText8() { return GetText(7); }
void SetUserText8(std::string& value) { SetText(7, value); }
std::string GetUserText9() { return GetText(8); }
void SetUserText9(std::string& value) { SetText(8, value); }
std::string GetUserText10() { return GetText(9); }
void SetUserText10(std::string& value) { SetText(9, value); }
std::string GetUserText11() { return GetText(10); }
void SetUserText11(std::string& value) { SetText(10, value); }
std::string GetUserText12() { return GetText(11); }
void SetUserText12(std::string& value) { SetText(11, value); }
std::string GetUserText13() { return GetText(12); }
void SetUserText13(std::string& value) { SetText(12, value); }
std::string GetUserText14() { return GetText(13); }
void SetUserText14(std::string& value) { SetText(13, value); }
std::string GetUserText15() { return GetText(14); }
void SetUserText15(std::string& value) { SetText(14, value); }
int16_t GetUserInt1() { return DecodeFixed16(g_record + IntOffset(1)); }
void SetUserInt1(int16_t value) {
  if (value >= 0 && value <= 2) EncodeFixed16(g_record + IntOffset(1), value);
}
int16_t GetUserSecurityLevel() { return DecodeFixed16(g_record + IntOffset(2)); }
void SetUserSecurityLevel(int16_t value) { EncodeFixed16(g_record + IntOffset(2), value); }
int16_t GetUserInt3() { return DecodeFixed16(g_record + IntOffset(3)); }
void SetUserInt3(int16_t value) { EncodeFixed16(g_record + IntOffset(3), value); }
int16_t GetUserInt4() { return DecodeFixed16(g_record + IntOffset(4)); }
void SetUserInt4(int16_t value) { EncodeFixed16(g_record + IntOffset(4), value); }
int16_t GetUserInt5() { return DecodeFixed16(g_record + IntOffset(5)); }
void SetUserInt5(int16_t value) { EncodeFixed16(g_record + IntOffset(5), value); }
int16_t GetUserInt6() { return DecodeFixed16(g_record + IntOffset(6)); }
void SetUserInt6(int16_t value) { EncodeFixed16(g_record + IntOffset(6), value); }
int16_t GetUserInt7() { return DecodeFixed16(g_record + IntOffset(7)); }
void SetUserInt7(int16_t value) {
  if (value >= 0 && value <= 255) EncodeFixed16(g_record + IntOffset(7), value);
}
int16_t GetUserInt8() { return DecodeFixed16(g_record + IntOffset(8)); }
void SetUserInt8(int16_t value) { EncodeFixed16(g_record + IntOffset(8), value); }
int16_t GetUserInt9() { return DecodeFixed16(g_record + IntOffset(9)); }
void SetUserInt9(int16_t value) { EncodeFixed16(g_record + IntOffset(9), value); }
int16_t GetUserInt10() { return DecodeFixed16(g_record + IntOffset(10)); }
void SetUserInt10(int16_t value) { EncodeFixed16(g_record + IntOffset(10), value); }
int16_t GetUserInt11() { return DecodeFixed16(g_record + IntOffset(11)); }
void SetUserInt11(int16_t value) { EncodeFixed16(g_record + IntOffset(11), value); }
int16_t GetUserInt12() { return DecodeFixed16(g_record + IntOffset(12)); }
void SetUserInt12(int16_t value) { EncodeFixed16(g_record + IntOffset(12), value); }
int16_t GetUserInt13() { return DecodeFixed16(g_record + IntOffset(13)); }
void SetUserInt13(int16_t value) { EncodeFixed16(g_record + IntOffset(13), value); }
int32_t GetUserLong1() { return DecodeFixed32(g_record + LongOffset(1)); }
void SetUserLong1(int32_t value) { EncodeFixed32(g_record + LongOffset(1), value); }
int32_t GetUserLong2() { return DecodeFixed32(g_record + LongOffset(2)); }
void SetUserLong2(int32_t value) { EncodeFixed32(g_record + LongOffset(2), value); }
int32_t GetUserLong3() { return DecodeFixed32(g_record + LongOffset(3)); }
void SetUserLong3(int32_t value) { EncodeFixed32(g_record + LongOffset(3), value); }
int32_t GetUserLong4() { return DecodeFixed32(g_record + LongOffset(4)); }
void SetUserLong4(int32_t value) { EncodeFixed32(g_record + LongOffset(4), value); }
int32_t GetUserLong5() { return DecodeFixed32(g_record + LongOffset(5)); }
void SetUserLong5(int32_t value) { EncodeFixed32(g_record + LongOffset(5), value); }
int32_t GetUserLong6() { return DecodeFixed32(g_record + LongOffset(6)); }
void SetUserLong6(int32_t value) { EncodeFixed32(g_record + LongOffset(6), value); }
int16_t GetUserFlag1() { return record_io::GetFlagBit(g_record + kFlagByte1, 0); }
void SetUserFlag1(int16_t value) { record_io::SetFlagBit(g_record + kFlagByte1, 0, value); }
int16_t GetUserFlag2() { return record_io::GetFlagBit(g_record + kFlagByte1, 1); }
void SetUserFlag2(int16_t value) { record_io::SetFlagBit(g_record + kFlagByte1, 1, value); }
int16_t GetUserFlag3() { return record_io::GetFlagBit(g_record + kFlagByte1, 2); }
void SetUserFlag3(int16_t value) { record_io::SetFlagBit(g_record + kFlagByte1, 2, value); }
int16_t GetUserFlag4() { return record_io::GetFlagBit(g_record + kFlagByte1, 3); }
void SetUserFlag4(int16_t value) { record_io::SetFlagBit(g_record + kFlagByte1, 3, value); }
int16_t GetUserFlag5() { return record_io::GetFlagBit(g_record + kFlagByte1, 4); }
void SetUserFlag5(int16_t value) { record_io::SetFlagBit(g_record + kFlagByte1, 4, value); }
int16_t GetUserFlag6() { return record_io::GetFlagBit(g_record + kFlagByte1, 5); }
void SetUserFlag6(int16_t value) { record_io::SetFlagBit(g_record + kFlagByte1, 5, value); }
int16_t GetUserFlag7() { return record_io::GetFlagBit(g_record + kFlagByte1, 6); }
void SetUserFlag7(int16_t value) { record_io::SetFlagBit(g_record + kFlagByte1, 6, value); }
int16_t GetUserFlag8() { return record_io::GetFlagBit(g_record + kFlagByte1, 7); }
void SetUserFlag8(int16_t value) { record_io::SetFlagBit(g_record + kFlagByte1, 7, value); }
int16_t GetUserFlag9() { return record_io::GetFlagBit(g_record + kFlagByte2, 0); }
void SetUserFlag9(int16_t value) { record_io::SetFlagBit(g_record + kFlagByte2, 0, value); }
int16_t GetUserFlag10() { return record_io::GetFlagBit(g_record + kFlagByte2, 1); }
void SetUserFlag10(int16_t value) { record_io::SetFlagBit(g_record + kFlagByte2, 1, value); }

int16_t GetUserNetwork(int16_t n) {
  if (n < 1 || n > 16) return 0;
  return record_io::GetFlagBit(g_record + kNetworks + (n - 1) / 8, (n - 1) % 8);
}

void SetUserNetwork(int16_t n, int16_t value) {
  if (n < 1 || n > 16) return;
  record_io::SetFlagBit(g_record + kNetworks + (n - 1) / 8, (n - 1) % 8, value);
}

std::string GetUserNetworkList() {
  std::string list;
  NetworkDatOpen();
  int32_t count = NetworkDatCount();
  for (int32_t i = 1; i <= count && i <= 16; ++i) {
    int16_t n = static_cast<int16_t>(i);
    if (!NetworkDatRead(n)) continue;  // never the name left from an earlier record
    if (GetUserNetwork(n) != 1) continue;
    std::string name = GetNetworkName();
    if (name.empty()) continue;
    if (!list.empty()) list += ", ";
    list += name;
  }
  NetworkDatClose();
  return list;
}
