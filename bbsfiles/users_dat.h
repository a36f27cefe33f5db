// USERS.DAT, the BBS user file in MWORK: headerless 1024-byte records, one
// per user, record n at (n - 1) * 1024. One record in memory, one open file,
// a getter and a setter per field, and the list of the user's networks from
// NETWORK.DAT.
//
// User number 0 is no user: every operation given 0 does nothing at all and
// reports success. A record past the end of the file reads as zero bytes.
// Errors as bbsfiles/error.h says: the operations return false
// (UsersDatCount -1) with the error number in *error: a missing MWORK
// directory, a file that cannot be opened in any access mode, an operation
// with no file open (EBADF), a write to a file opened read-only, a failed
// or short write (ENOSPC). The in-memory record is unchanged when a read
// fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Record layout (integers little-endian, texts by the fixed text field rule):
//   offset width field
//      0  61   UserText1 (at most 60 characters)
//     61  61   UserText2 (at most 60 characters)
//    122  16   UserText3 (at most 15 characters)
//    138  41   UserText4 (at most 40 characters)
//    179  41   UserText5 (at most 40 characters)
//    220  31   UserText6 (at most 30 characters)
//    251  31   UserText7 (at most 30 characters)
//    282  31   UserText8 (at most 30 characters)
//    313  11   UserText9 (at most 10 characters)
//    324  31   UserText10 (at most 30 characters)
//    355   9   UserText11 (at most 8 characters)
//    364   9   UserText12 (at most 8 characters)
//    373   9   UserText13 (at most 8 characters)
//    382   9   UserText14 (at most 8 characters)
//    391  15   UserText15 (at most 14 characters)
//    406   2   UserInt1
//    408   2   UserSecurityLevel
//    410   2   UserInt3
//    412   2   UserInt4
//    414   2   UserInt5
//    416   2   UserInt6
//    418   2   UserInt7
//    420   2   UserInt8
//    422   2   UserInt9
//    424   2   UserInt10
//    426   2   UserInt11
//    428   2   UserInt12
//    430   2   UserInt13
//    432   4   UserLong1
//    436   4   UserLong2
//    440   4   UserLong3
//    444   4   UserLong4
//    448   4   UserLong5
//    452   4   UserLong6
//    456   2   UserNetworks: membership flag n = bit (n-1) of the 16-bit word
//    458   1   UserFlag1..8 = bits 0..7
//    459   1   UserFlag9 = bit 0, UserFlag10 = bit 1 (bits 2..7 kept)
//    460   8   UserSpare1 (no accessor; zeroed by UsersDatClear)
//    468 556   UserSpare2 (no accessor; NUL and spaces after UsersDatClear)
namespace users_dat {
constexpr size_t kRecordSize = 1024;
struct TextField {
  size_t offset;
  size_t width;
};
/// UserText1 .. UserText15 at index 0 .. 14.
constexpr TextField kTexts[15] = {
    {0, 61},
    {61, 61},
    {122, 16},
    {138, 41},
    {179, 41},
    {220, 31},
    {251, 31},
    {282, 31},
    {313, 11},
    {324, 31},
    {355, 9},
    {364, 9},
    {373, 9},
    {382, 9},
    {391, 15},
};
constexpr size_t kUserInt1 = 406, kSecurityLevel = 408, kUserInt7 = 418;
/// UserInt1 .. UserInt13 (UserInt2 is the security level) at 406 + 2 * (i - 1).
constexpr size_t kFirstInt = 406;
/// UserLong1 .. UserLong6 at 432 + 4 * (i - 1).
constexpr size_t kFirstLong = 432;
constexpr size_t kNetworks = 456, kFlagByte1 = 458, kFlagByte2 = 459;
constexpr size_t kSpare1 = 460, kSpare1Size = 8, kSpare2 = 468, kSpare2Size = 556;
static_assert(kSpare2 + kSpare2Size == kRecordSize);
static_assert(kFirstInt + 2 * 13 == kFirstLong && kFirstLong + 4 * 6 == kNetworks);
}  // namespace users_dat

/// Opens bbs_path\MWORK\USERS.DAT shared (read/write, else write-only, else
/// read-only), creating it empty when missing; reads nothing. An earlier open
/// is closed first.
bool UsersDatOpen(const std::string& bbs_path, int* error = nullptr);
/// Closes the file; nothing happens when none is open.
bool UsersDatClose(int* error = nullptr);
/// Reads record n into memory.
bool UsersDatRead(uint16_t n, int* error = nullptr);
/// Writes the in-memory record as record n; the file grows as needed.
bool UsersDatWrite(uint16_t n, int* error = nullptr);
/// Whole 1024-byte records in the open file, -1 on error.
int32_t UsersDatCount(int* error = nullptr);
/// UsersDatOpen, then UsersDatRead(n); the file stays open.
bool UsersDatOpenRead(const std::string& bbs_path, uint16_t n, int* error = nullptr);
/// What UsersDatOpenRead would give, found without writing or making the
/// file (ProbeWorkFile): record n in memory, the file's length in *length
/// (-1: missing, a run makes it empty); no file stays open.
bool UsersDatProbe(const std::string& bbs_path, uint16_t n, int64_t* length, int* error = nullptr);
/// UsersDatWrite(n), then close (closed even when the write failed).
bool UsersDatWriteClose(uint16_t n, int* error = nullptr);
/// Opens, reads record n, closes.
bool UsersDatLoad(const std::string& bbs_path, uint16_t n, int* error = nullptr);
/// Opens, writes record n, closes.
bool UsersDatSave(const std::string& bbs_path, uint16_t n, int* error = nullptr);
/// Empties every field of the in-memory record, then writes it as record n
/// of the open file.
bool UsersDatClear(uint16_t n, int* error = nullptr);

/// The in-memory record (for inspection tools and tests).
const uint8_t* UsersDatRecordBytes();
/// Replaces the in-memory record with 1024 bytes.
void SetUsersDatRecordBytes(const uint8_t* bytes);

// Field accessors work on the in-memory record only. Text setters first cut
// the caller's own string to the field's room. Flag getters give 1 or 0;
// flag setters take 0 or 1 and ignore any other value.
std::string GetUserText1();
void SetUserText1(std::string& value);
std::string GetUserText2();
void SetUserText2(std::string& value);
std::string GetUserText3();
void SetUserText3(std::string& value);
std::string GetUserText4();
void SetUserText4(std::string& value);
std::string GetUserText5();
void SetUserText5(std::string& value);
std::string GetUserText6();
void SetUserText6(std::string& value);
std::string GetUserText7();
void SetUserText7(std::string& value);
std::string GetUserText8();
void SetUserText8(std::string& value);
std::string GetUserText9();
void SetUserText9(std::string& value);
std::string GetUserText10();
void SetUserText10(std::string& value);
std::string GetUserText11();
void SetUserText11(std::string& value);
std::string GetUserText12();
void SetUserText12(std::string& value);
std::string GetUserText13();
void SetUserText13(std::string& value);
std::string GetUserText14();
void SetUserText14(std::string& value);
std::string GetUserText15();
void SetUserText15(std::string& value);
int16_t GetUserInt1();
void SetUserInt1(int16_t value);  // only 0 to 2 is stored
int16_t GetUserSecurityLevel();
void SetUserSecurityLevel(int16_t value);
int16_t GetUserInt3();
void SetUserInt3(int16_t value);
int16_t GetUserInt4();
void SetUserInt4(int16_t value);
int16_t GetUserInt5();
void SetUserInt5(int16_t value);
int16_t GetUserInt6();
void SetUserInt6(int16_t value);
int16_t GetUserInt7();
void SetUserInt7(int16_t value);  // only 0 to 255 is stored
int16_t GetUserInt8();
void SetUserInt8(int16_t value);
int16_t GetUserInt9();
void SetUserInt9(int16_t value);
int16_t GetUserInt10();
void SetUserInt10(int16_t value);
int16_t GetUserInt11();
void SetUserInt11(int16_t value);
int16_t GetUserInt12();
void SetUserInt12(int16_t value);
int16_t GetUserInt13();
void SetUserInt13(int16_t value);
int32_t GetUserLong1();
void SetUserLong1(int32_t value);
int32_t GetUserLong2();
void SetUserLong2(int32_t value);
int32_t GetUserLong3();
void SetUserLong3(int32_t value);
int32_t GetUserLong4();
void SetUserLong4(int32_t value);
int32_t GetUserLong5();
void SetUserLong5(int32_t value);
int32_t GetUserLong6();
void SetUserLong6(int32_t value);
int16_t GetUserFlag1();
void SetUserFlag1(int16_t value);
int16_t GetUserFlag2();
void SetUserFlag2(int16_t value);
int16_t GetUserFlag3();
void SetUserFlag3(int16_t value);
int16_t GetUserFlag4();
void SetUserFlag4(int16_t value);
int16_t GetUserFlag5();
void SetUserFlag5(int16_t value);
int16_t GetUserFlag6();
void SetUserFlag6(int16_t value);
int16_t GetUserFlag7();
void SetUserFlag7(int16_t value);
int16_t GetUserFlag8();
void SetUserFlag8(int16_t value);
int16_t GetUserFlag9();
void SetUserFlag9(int16_t value);
int16_t GetUserFlag10();
void SetUserFlag10(int16_t value);
/// Membership flag n (1 to 16): 1 or 0; 0 for any other n.
int16_t GetUserNetwork(int16_t n);
/// Value 0 clears flag n, 1 sets it; other values and other n change nothing.
void SetUserNetwork(int16_t n, int16_t value);
/// The names of the NETWORK.DAT entries whose flag is set, in record order,
/// separated by ", "; blank names are left out. Opens (and creates) and
/// closes NETWORK.DAT; USERS.DAT is not touched.
std::string GetUserNetworkList(const std::string& bbs_path);
