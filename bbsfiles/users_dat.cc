/*
 * Gives typed access to one USERS.DAT record held in a static buffer, with a RecordFile doing the
 * file work. Getters and setters act on the buffer alone, so a change reaches the disk only
 * through a later write, and reading another record discards it. Texts are found through the
 * kTexts table, numbers by computed offsets and flags by bit position. The network list at the end
 * joins this record's network flags with the names in NETWORK.DAT, and so also uses that module's
 * record and file.
 */
#include "bbsfiles/users_dat.h"

#include <cstdint>
#include <cstring>

#include "bbsfiles/error.h"
#include "bbsfiles/network_dat.h"
#include "bbsfiles/record_io.h"
#include "platform/dostext.h"

using namespace users_dat;

namespace {

uint8_t g_record[kRecordSize] = {};
// Every record number but 0 is a user's.
constinit record_io::RecordFile g_file{"/MWORK/USERS.DAT", g_record, true, UINT16_MAX};

// The index counts from 0 while the accessor names count from 1, so GetUserText1 uses kTexts[0].
// Reordering the table would move every text accessor to another field.
std::string GetText(int index) { return g_file.Text(kTexts[index].offset, kTexts[index].width); }
void SetText(int index, std::string& value) { g_file.SetText(kTexts[index].offset, kTexts[index].width, value); }

// Numbers count from 1 and lie two bytes apart: number 3 is at kFirstInt + 4. Passing 0 would wrap
// the unsigned subtraction.
size_t IntOffset(int i) { return kFirstInt + 2 * static_cast<size_t>(i - 1); }
// Same rule with four bytes each, so number 6 is at kFirstLong + 20.
size_t LongOffset(int i) { return kFirstLong + 4 * static_cast<size_t>(i - 1); }

}  // namespace

bool UsersDatOpen(const std::string& bbs_path, int* error) { return g_file.Open(bbs_path, error); }
bool UsersDatClose(int* error) { return g_file.Close(error); }
// The uint16_t number widens to int32_t on the way into RecordFile, so numbers above 32767 stay
// positive and only 0 falls outside the range.
bool UsersDatRead(uint16_t n, int* error) { return g_file.Read(n, error); }
bool UsersDatWrite(uint16_t n, int* error) { return g_file.Write(n, error); }
int32_t UsersDatCount(int* error) { return g_file.Count(error); }
bool UsersDatOpenRead(const std::string& bbs_path, uint16_t n, int* error) { return g_file.OpenRead(bbs_path, n, error); }
// Replaces the in-memory record on success, like a read, but uses a descriptor of its own; a file
// already opened with UsersDatOpen stays open. Record number 0 succeeds without setting *length.
bool UsersDatProbe(const std::string& bbs_path, uint16_t n, int64_t* length, int* error) {
  return g_file.Probe(bbs_path, n, length, error);
}
bool UsersDatWriteClose(uint16_t n, int* error) { return g_file.WriteClose(n, error); }
bool UsersDatLoad(const std::string& bbs_path, uint16_t n, int* error) { return g_file.Load(bbs_path, n, error); }
bool UsersDatSave(const std::string& bbs_path, uint16_t n, int* error) { return g_file.Save(bbs_path, n, error); }

bool UsersDatClear(uint16_t n, int* error) {
  // Tested first so that record number 0 leaves the in-memory record as it was.
  if (!g_file.Covers(n)) return os_error::Noted(true, error);
  // Zeroes the whole record, which settles the numbers and flags. The text fields must come after
  // it, because an empty text is a NUL followed by spaces rather than all zeros.
  std::memset(g_record, 0, kRecordSize);
  for (const TextField& f : kTexts) WriteFixedText(g_record + f.offset, f.width, "");
  WriteFixedText(g_record + kSpare2, kSpare2Size, "");
  // The buffer is already cleared here, so a failed write, for instance with no file open, still
  // loses the old in-memory record.
  return g_file.Write(n, error);
}

const uint8_t* UsersDatRecordBytes() { return g_file.bytes(); }
void SetUsersDatRecordBytes(const uint8_t* bytes) { g_file.SetBytes(bytes); }

std::string GetUserText1() { return GetText(0); }
// Like the other text setters, shortens the caller's own string when it does not fit the field,
// which is why the parameter is a non-const reference.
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
int16_t GetUserInt1() { return g_file.Int16(IntOffset(1)); }
void SetUserInt1(int16_t value) {
  // Other values are dropped without a sign to the caller, and the field keeps what it had. The
  // getter makes no such check, so it can return an out-of-range value read from the file.
  if (value >= 0 && value <= 2) g_file.SetInt16(IntOffset(1), value);
}
int16_t GetUserSecurityLevel() { return g_file.Int16(IntOffset(2)); }
void SetUserSecurityLevel(int16_t value) { g_file.SetInt16(IntOffset(2), value); }
int16_t GetUserInt3() { return g_file.Int16(IntOffset(3)); }
void SetUserInt3(int16_t value) { g_file.SetInt16(IntOffset(3), value); }
int16_t GetUserInt4() { return g_file.Int16(IntOffset(4)); }
void SetUserInt4(int16_t value) { g_file.SetInt16(IntOffset(4), value); }
int16_t GetUserInt5() { return g_file.Int16(IntOffset(5)); }
void SetUserInt5(int16_t value) { g_file.SetInt16(IntOffset(5), value); }
int16_t GetUserInt6() { return g_file.Int16(IntOffset(6)); }
void SetUserInt6(int16_t value) { g_file.SetInt16(IntOffset(6), value); }
int16_t GetUserInt7() { return g_file.Int16(IntOffset(7)); }
void SetUserInt7(int16_t value) {
  // Same silent rule as SetUserInt1, here for 0 to 255: passing 256 or -1 changes nothing.
  if (value >= 0 && value <= 255) g_file.SetInt16(IntOffset(7), value);
}
int16_t GetUserInt8() { return g_file.Int16(IntOffset(8)); }
void SetUserInt8(int16_t value) { g_file.SetInt16(IntOffset(8), value); }
int16_t GetUserInt9() { return g_file.Int16(IntOffset(9)); }
void SetUserInt9(int16_t value) { g_file.SetInt16(IntOffset(9), value); }
int16_t GetUserInt10() { return g_file.Int16(IntOffset(10)); }
void SetUserInt10(int16_t value) { g_file.SetInt16(IntOffset(10), value); }
int16_t GetUserInt11() { return g_file.Int16(IntOffset(11)); }
void SetUserInt11(int16_t value) { g_file.SetInt16(IntOffset(11), value); }
int16_t GetUserInt12() { return g_file.Int16(IntOffset(12)); }
void SetUserInt12(int16_t value) { g_file.SetInt16(IntOffset(12), value); }
int16_t GetUserInt13() { return g_file.Int16(IntOffset(13)); }
void SetUserInt13(int16_t value) { g_file.SetInt16(IntOffset(13), value); }
int32_t GetUserLong1() { return g_file.Int32(LongOffset(1)); }
void SetUserLong1(int32_t value) { g_file.SetInt32(LongOffset(1), value); }
int32_t GetUserLong2() { return g_file.Int32(LongOffset(2)); }
void SetUserLong2(int32_t value) { g_file.SetInt32(LongOffset(2), value); }
int32_t GetUserLong3() { return g_file.Int32(LongOffset(3)); }
void SetUserLong3(int32_t value) { g_file.SetInt32(LongOffset(3), value); }
int32_t GetUserLong4() { return g_file.Int32(LongOffset(4)); }
void SetUserLong4(int32_t value) { g_file.SetInt32(LongOffset(4), value); }
int32_t GetUserLong5() { return g_file.Int32(LongOffset(5)); }
void SetUserLong5(int32_t value) { g_file.SetInt32(LongOffset(5), value); }
int32_t GetUserLong6() { return g_file.Int32(LongOffset(6)); }
void SetUserLong6(int32_t value) { g_file.SetInt32(LongOffset(6), value); }
int16_t GetUserFlag1() { return g_file.Flag(kFlagByte1, 1); }
// As with the other flag setters, only 0 and 1 have an effect; another value leaves the bit alone.
void SetUserFlag1(int16_t value) { g_file.SetFlag(kFlagByte1, 1, value); }
int16_t GetUserFlag2() { return g_file.Flag(kFlagByte1, 2); }
void SetUserFlag2(int16_t value) { g_file.SetFlag(kFlagByte1, 2, value); }
int16_t GetUserFlag3() { return g_file.Flag(kFlagByte1, 3); }
void SetUserFlag3(int16_t value) { g_file.SetFlag(kFlagByte1, 3, value); }
int16_t GetUserFlag4() { return g_file.Flag(kFlagByte1, 4); }
void SetUserFlag4(int16_t value) { g_file.SetFlag(kFlagByte1, 4, value); }
int16_t GetUserFlag5() { return g_file.Flag(kFlagByte1, 5); }
void SetUserFlag5(int16_t value) { g_file.SetFlag(kFlagByte1, 5, value); }
int16_t GetUserFlag6() { return g_file.Flag(kFlagByte1, 6); }
void SetUserFlag6(int16_t value) { g_file.SetFlag(kFlagByte1, 6, value); }
int16_t GetUserFlag7() { return g_file.Flag(kFlagByte1, 7); }
void SetUserFlag7(int16_t value) { g_file.SetFlag(kFlagByte1, 7, value); }
int16_t GetUserFlag8() { return g_file.Flag(kFlagByte1, 8); }
void SetUserFlag8(int16_t value) { g_file.SetFlag(kFlagByte1, 8, value); }
// Flags 9 and 10 are still given relative to kFlagByte1 but land in the byte after it: (9 - 1) / 8
// is 1 and (9 - 1) % 8 is 0, so flag 9 is bit 0 there.
int16_t GetUserFlag9() { return g_file.Flag(kFlagByte1, 9); }
void SetUserFlag9(int16_t value) { g_file.SetFlag(kFlagByte1, 9, value); }
int16_t GetUserFlag10() { return g_file.Flag(kFlagByte1, 10); }
void SetUserFlag10(int16_t value) { g_file.SetFlag(kFlagByte1, 10, value); }

// The sixteen network flags fill two bytes from kNetworks. Network 12, for example, is bit 3 of
// the second byte.
int16_t GetUserNetwork(int16_t n) {
  // Flag does no range check of its own, and 17 would reach into the byte after the two network
  // bytes. A number out of range reads the same as a flag that is not set.
  if (n < 1 || n > 16) return 0;
  return g_file.Flag(kNetworks, n);
}

void SetUserNetwork(int16_t n, int16_t value) {
  // Keeps a bad number from changing a neighbouring field of the record.
  if (n < 1 || n > 16) return;
  g_file.SetFlag(kNetworks, n, value);
}

// Builds the list from the user record now in memory, so that record must be loaded first. It
// takes over the network module on the way: a network file opened earlier is closed, and the
// in-memory network record is replaced by the last one read.
std::string GetUserNetworkList(const std::string& bbs_path) {
  std::string list;
  // The result needs no test. After a failed open no file is open, the count is -1, the loop does
  // not run and the list comes back empty. A missing NETWORK.DAT is created empty, with the same
  // result.
  NetworkDatOpen(bbs_path);
  int32_t count = NetworkDatCount();
  // The count may exceed 16, so both limits are needed: a file of 20 records stops after 16, and
  // one of 3 after 3.
  for (int32_t i = 1; i <= count && i <= 16; ++i) {
    int16_t n = static_cast<int16_t>(i);
    if (!NetworkDatRead(n)) continue;  // never the name left from an earlier record
    if (GetUserNetwork(n) != 1) continue;
    std::string name = GetNetworkName();
    // A network whose flag is set but whose name is blank is left out, which avoids an empty entry
    // between two separators.
    if (name.empty()) continue;
    // The separator goes in front of each name but the first, so two names give "A, B" with
    // nothing trailing.
    if (!list.empty()) list += ", ";
    list += name;
  }
  NetworkDatClose();
  return list;
}
