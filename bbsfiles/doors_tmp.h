// DOORS.TMP, the node's door hand-over file in NWORK: one 42-byte record
// holding the caller's USERS.DAT record number and the action code the
// door hands back. One record in memory, one open file, a getter and a
// setter per field. Every open first checks that the file is there; only
// DoorsTmpCreate makes one, for a node whose host writes none.
//
// Errors as bbsfiles/error.h says: the record operations return their
// result (an open 1 / 0 / -1) with the error number of a failure in
// *error. A write never reaches a file that is not open or was opened
// read-only; the record is written whole in one call or the write reports
// failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Record layout (integers little-endian):
//   0  2  DoorsInt1          16  4  DoorsUserRecord
//   2  2  DoorsInt2          20  4  DoorsLong2
//   4  2  DoorsInt3          24  4  DoorsLong3
//   6  2  DoorsInt4          28  4  DoorsLong4
//   8  2  DoorsActionCode    32  1  DoorsFlag1..8 = bits 0..7
//  10  2  DoorsInt6          33  1  DoorsFlag9..11 = bits 0..2 (3..7 kept)
//  12  2  DoorsInt7          34  8  reserved, kept as read
//  14  2  DoorsInt8
namespace doors_tmp {
constexpr size_t kRecordSize = 42;
constexpr size_t kInt1 = 0, kInt2 = 2, kInt3 = 4, kInt4 = 6, kActionCode = 8, kInt6 = 10, kInt7 = 12,
                 kInt8 = 14;
constexpr size_t kUserRecord = 16, kLong2 = 20, kLong3 = 24, kLong4 = 28;
constexpr size_t kFlagByte1 = 32, kFlagByte2 = 33, kReserved = 34, kReservedSize = 8;
static_assert(kReserved + kReservedSize == kRecordSize);
}  // namespace doors_tmp

/// Existence test, then open read/write (read-only when that is all the
/// file allows): 1 opened, 0 absent (nothing changes), -1 present but not
/// opened. An earlier open is closed first.
int16_t DoorsTmpOpen(const std::string& bbs_path, int* error = nullptr);
/// DoorsTmpOpen, then DoorsTmpRead; the file stays open. 1, 0, or -1 when
/// the open or the read failed.
int16_t DoorsTmpOpenRead(const std::string& bbs_path, int* error = nullptr);
/// What DoorsTmpOpenRead would give (1, 0 or -1), found without writing:
/// the record in memory and the file's length in *length; no file stays
/// open.
int16_t DoorsTmpProbe(const std::string& bbs_path, int64_t* length, int* error = nullptr);
/// Reads record 1 into memory; bytes past a short file's end read as zero.
/// False (error EBADF when no file is open); memory unchanged then.
bool DoorsTmpRead(int* error = nullptr);
/// Writes the 42 bytes at offset 0 in one call. False when no file is
/// open, it is read-only, or the write was refused or short.
bool DoorsTmpWrite(int* error = nullptr);
/// DoorsTmpWrite, then close (closed even when the write failed).
bool DoorsTmpWriteClose(int* error = nullptr);
/// Closes the file; nothing happens when none is open.
bool DoorsTmpClose(int* error = nullptr);
/// Existence test, open, read, close: 1, 0 or -1 as DoorsTmpOpenRead.
int16_t DoorsTmpLoad(const std::string& bbs_path, int* error = nullptr);
/// Existence test, open, write, close: 1, 0 or -1 (not written).
int16_t DoorsTmpSave(const std::string& bbs_path, int* error = nullptr);
/// The path of the node's DOORS.TMP, as reports name it.
std::string DoorsTmpPath(const std::string& bbs_path);
/// What DoorsTmpCreate does for a node, found without making anything:
/// the one rule of whether the hand-over file can be made, which
/// DoorsTmpCreate carries out and --check reports.
struct DoorsTmpPlan {
  bool make_node_folder = false;  // the node folder is missing and is made
  bool make_nwork = false;        // NWORK is missing and is made
  int error = 0;                  // why the file cannot be made; 0: it can
};
/// The plan for the node folder `bbs_path`. The node folder is had when it
/// is a folder now (another run on the node made it a moment ago), or when
/// nothing stands at its name (not even a link) and its parent folder is
/// there; NWORK in it likewise, and nothing (not even a link) may stand at
/// the file's name. Otherwise `error` says why, as DoorsTmpCreate would:
/// ENOENT (no node folder named, or its parent missing), ENOTDIR (a file in
/// a folder's place), ELOOP (a link that leads nowhere in a folder's or the
/// file's place), EEXIST (the file is there).
DoorsTmpPlan PlanDoorsTmp(const std::string& bbs_path);
/// True when the plan has the node folder to work in (its first step).
bool DoorsTmpNodeFolderMakeable(const std::string& bbs_path);
/// Makes the node's hand-over file where there is none, by its plan: the
/// node folder and the NWORK folder where the plan makes them (both with
/// the mode of a folder the door makes), then DOORS.TMP
/// holding one record with the action code -1 (nothing chosen),
/// `user_record` as the user record and every other field zero. A folder
/// another run made meanwhile is used; a file already there is never
/// replaced (EEXIST); nothing is made or written through a link (ELOOP for
/// a link in a folder's or the file's place), and no file is left half
/// written. Fails with the plan's error for a folder before making
/// anything, or with the error of the step that failed; the file's step is
/// the exclusive create itself. The record in memory is not touched.
bool DoorsTmpCreate(const std::string& bbs_path, int32_t user_record, int* error = nullptr);

/// The in-memory record (for inspection tools and tests).
const uint8_t* DoorsTmpRecordBytes();
/// Replaces the in-memory record with 42 bytes.
void SetDoorsTmpRecordBytes(const uint8_t* bytes);

// Field accessors work on the in-memory record only. Flag getters give 1
// or 0; flag setters take 0 (clear) or 1 (set) and ignore any other value.
int16_t GetDoorsInt1();
void SetDoorsInt1(int16_t value);
int16_t GetDoorsInt2();
void SetDoorsInt2(int16_t value);
int16_t GetDoorsInt3();
void SetDoorsInt3(int16_t value);
int16_t GetDoorsInt4();
void SetDoorsInt4(int16_t value);
int16_t GetDoorsActionCode();
void SetDoorsActionCode(int16_t value);
int16_t GetDoorsInt6();
void SetDoorsInt6(int16_t value);
int16_t GetDoorsInt7();
void SetDoorsInt7(int16_t value);
int16_t GetDoorsInt8();
void SetDoorsInt8(int16_t value);
int32_t GetDoorsUserRecord();
void SetDoorsUserRecord(int32_t value);
int32_t GetDoorsLong2();
void SetDoorsLong2(int32_t value);
int32_t GetDoorsLong3();
void SetDoorsLong3(int32_t value);
int32_t GetDoorsLong4();
void SetDoorsLong4(int32_t value);
int16_t GetDoorsFlag1();
void SetDoorsFlag1(int16_t value);
int16_t GetDoorsFlag2();
void SetDoorsFlag2(int16_t value);
int16_t GetDoorsFlag3();
void SetDoorsFlag3(int16_t value);
int16_t GetDoorsFlag4();
void SetDoorsFlag4(int16_t value);
int16_t GetDoorsFlag5();
void SetDoorsFlag5(int16_t value);
int16_t GetDoorsFlag6();
void SetDoorsFlag6(int16_t value);
int16_t GetDoorsFlag7();
void SetDoorsFlag7(int16_t value);
int16_t GetDoorsFlag8();
void SetDoorsFlag8(int16_t value);
int16_t GetDoorsFlag9();
void SetDoorsFlag9(int16_t value);
int16_t GetDoorsFlag10();
void SetDoorsFlag10(int16_t value);
int16_t GetDoorsFlag11();
void SetDoorsFlag11(int16_t value);
