// NETWORK.DAT, the BBS network file in MWORK: headerless 256-byte records,
// entries 1 to 16 at (n - 1) * 256, of which only the name is used. One
// record in memory, one open file.
//
// Record numbers outside 1 to 16 are ignored: the operation does nothing at
// all and reports success. Errors as in USERS.DAT: false (NetworkDatCount
// -1) with the error number in *error (bbsfiles/error.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Record layout:
//   offset width field
//      0   41   NetworkName (fixed text, at most 40 characters)
//     41  215   NetworkSpare (no accessor; NUL and spaces after NetworkDatClear)
namespace network_dat {
constexpr size_t kRecordSize = 256;
constexpr size_t kName = 0, kNameWidth = 41, kSpare = 41, kSpareSize = 215;
constexpr int16_t kMaxRecord = 16;
static_assert(kSpare + kSpareSize == kRecordSize);
}  // namespace network_dat

/// Opens bbs_path\MWORK\NETWORK.DAT shared (read/write, else write-only, else
/// read-only), creating it empty when missing. An earlier open is closed.
bool NetworkDatOpen(const std::string& bbs_path, int* error = nullptr);
/// Closes the file; nothing happens when none is open.
bool NetworkDatClose(int* error = nullptr);
/// Reads record n (1 to 16) into memory; zero bytes past the end.
bool NetworkDatRead(int16_t n, int* error = nullptr);
/// Writes the in-memory record as record n (1 to 16).
bool NetworkDatWrite(int16_t n, int* error = nullptr);
/// Whole 256-byte records in the open file (not limited to 16), -1 on error.
int32_t NetworkDatCount(int* error = nullptr);
/// NetworkDatOpen, then NetworkDatRead(n); the file stays open.
bool NetworkDatOpenRead(const std::string& bbs_path, int16_t n, int* error = nullptr);
/// NetworkDatWrite(n), then close (closed even when the write failed).
bool NetworkDatWriteClose(int16_t n, int* error = nullptr);
/// Opens, reads record n, closes.
bool NetworkDatLoad(const std::string& bbs_path, int16_t n, int* error = nullptr);
/// Opens, writes record n, closes.
bool NetworkDatSave(const std::string& bbs_path, int16_t n, int* error = nullptr);
/// Empties the in-memory record, then writes it as record n of the open file.
bool NetworkDatClear(int16_t n, int* error = nullptr);

/// The in-memory record (for inspection tools and tests).
const uint8_t* NetworkDatRecordBytes();
/// Replaces the in-memory record with 256 bytes.
void SetNetworkDatRecordBytes(const uint8_t* bytes);

/// The name by the fixed text field rule.
std::string GetNetworkName();
/// Cuts the caller's string to 40 characters, then stores it.
void SetNetworkName(std::string& value);
