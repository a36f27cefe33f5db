#include "bbsfiles/network_dat.h"

#include <cerrno>
#include <cstring>

#include "bbsfiles/record_io.h"
#include "bbsfiles/work_path.h"
#include "platform/dostext.h"

using namespace network_dat;

namespace {

uint8_t g_record[kRecordSize] = {};
record_io::WorkFile g_file;
int g_last_error = 0;

bool Note(bool ok) {
  g_last_error = ok ? 0 : errno;
  if (!ok) errno = g_last_error;
  return ok;
}

bool InRange(int16_t n) { return n >= 1 && n <= kMaxRecord; }

int64_t Offset(int16_t n) { return static_cast<int64_t>(n - 1) * static_cast<int64_t>(kRecordSize); }

}  // namespace

bool NetworkDatOpen() {
  if (g_file.fd >= 0) record_io::CloseWorkFile(g_file);
  return Note(record_io::OpenWorkFile(BbsPath + "\\MWORK\\NETWORK.DAT", true, g_file));
}

bool NetworkDatClose() {
  if (g_file.fd < 0) return true;
  return Note(record_io::CloseWorkFile(g_file));
}

bool NetworkDatRead(int16_t n) {
  if (!InRange(n)) return true;
  return Note(record_io::ReadRecord(g_file, g_record, kRecordSize, Offset(n)));
}

bool NetworkDatWrite(int16_t n) {
  if (!InRange(n)) return true;
  return Note(record_io::WriteRecord(g_file, g_record, kRecordSize, Offset(n)));
}

int32_t NetworkDatCount() {
  int32_t count = record_io::CountRecords(g_file, kRecordSize);
  Note(count >= 0);
  return count;
}

bool NetworkDatOpenRead(int16_t n) {
  if (!InRange(n)) return true;
  return NetworkDatOpen() && NetworkDatRead(n);
}

bool NetworkDatWriteClose(int16_t n) {
  if (!InRange(n)) return true;
  bool written = NetworkDatWrite(n);
  int write_error = errno;
  bool closed = NetworkDatClose();
  if (!written) {
    g_last_error = errno = write_error;
    return false;
  }
  return closed;
}

bool NetworkDatLoad(int16_t n) {
  if (!InRange(n)) return true;
  if (!NetworkDatOpen()) return false;
  bool read = NetworkDatRead(n);
  int read_error = errno;
  NetworkDatClose();
  if (!read) {
    g_last_error = errno = read_error;
    return false;
  }
  return true;
}

bool NetworkDatSave(int16_t n) {
  if (!InRange(n)) return true;
  return NetworkDatOpen() && NetworkDatWriteClose(n);
}

bool NetworkDatClear(int16_t n) {
  if (!InRange(n)) return true;
  WriteFixedText(g_record + kName, kNameWidth, "");
  WriteFixedText(g_record + kSpare, kSpareSize, "");
  return NetworkDatWrite(n);
}

int NetworkDatLastError() { return g_last_error; }

const uint8_t* NetworkDatRecordBytes() { return g_record; }

void SetNetworkDatRecordBytes(const uint8_t* bytes) { std::memcpy(g_record, bytes, kRecordSize); }

std::string GetNetworkName() { return ReadFixedText(g_record + kName, kNameWidth); }

void SetNetworkName(std::string& value) {
  record_io::CutToField(value, kNameWidth);
  WriteFixedText(g_record + kName, kNameWidth, value);
}
