/*
 * Keeps one NETWORK.DAT record in a static buffer and passes nearly all work on it to one
 * RecordFile. A record is read into the buffer, its name changed there, and the buffer written
 * back under a record number. Buffer and descriptor are shared by all callers, so a read replaces
 * unsaved changes.
 */
#include "bbsfiles/network_dat.h"

#include "bbsfiles/error.h"
#include "bbsfiles/record_io.h"
#include "platform/dostext.h"

using namespace network_dat;

namespace {

uint8_t g_record[kRecordSize] = {};
constinit record_io::RecordFile g_file{"/MWORK/NETWORK.DAT", g_record, true, kMaxRecord};

}  // namespace

bool NetworkDatOpen(const std::string& bbs_path, int* error) { return g_file.Open(bbs_path, error); }
bool NetworkDatClose(int* error) { return g_file.Close(error); }
bool NetworkDatRead(int16_t n, int* error) { return g_file.Read(n, error); }
bool NetworkDatWrite(int16_t n, int* error) { return g_file.Write(n, error); }
int32_t NetworkDatCount(int* error) { return g_file.Count(error); }
bool NetworkDatOpenRead(const std::string& bbs_path, int16_t n, int* error) { return g_file.OpenRead(bbs_path, n, error); }
bool NetworkDatWriteClose(int16_t n, int* error) { return g_file.WriteClose(n, error); }
bool NetworkDatLoad(const std::string& bbs_path, int16_t n, int* error) { return g_file.Load(bbs_path, n, error); }
bool NetworkDatSave(const std::string& bbs_path, int16_t n, int* error) { return g_file.Save(bbs_path, n, error); }

bool NetworkDatClear(int16_t n, int* error) {
  // Checked before the buffer is blanked: Write would ignore a bad number too, but by then the
  // in-memory record would be gone.
  if (!g_file.Covers(n)) return os_error::Noted(true, error);
  WriteFixedText(g_record + kName, kNameWidth, "");
  // The spare area is filled as a text field of its own, so it gets its own NUL at offset 41.
  WriteFixedText(g_record + kSpare, kSpareSize, "");
  return g_file.Write(n, error);
}

const uint8_t* NetworkDatRecordBytes() { return g_file.bytes(); }
void SetNetworkDatRecordBytes(const uint8_t* bytes) { g_file.SetBytes(bytes); }

std::string GetNetworkName() { return g_file.Text(kName, kNameWidth); }
void SetNetworkName(std::string& value) { g_file.SetText(kName, kNameWidth, value); }
