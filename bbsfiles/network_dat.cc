#include "bbsfiles/network_dat.h"

#include "bbsfiles/record_io.h"
#include "platform/dostext.h"

using namespace network_dat;

namespace {

uint8_t g_record[kRecordSize] = {};
constinit record_io::RecordFile g_file{"/MWORK/NETWORK.DAT", g_record, true, kMaxRecord};

}  // namespace

bool NetworkDatOpen(const std::string& bbs_path) { return g_file.Open(bbs_path); }
bool NetworkDatClose() { return g_file.Close(); }
bool NetworkDatRead(int16_t n) { return g_file.Read(n); }
bool NetworkDatWrite(int16_t n) { return g_file.Write(n); }
int32_t NetworkDatCount() { return g_file.Count(); }
bool NetworkDatOpenRead(const std::string& bbs_path, int16_t n) { return g_file.OpenRead(bbs_path, n); }
bool NetworkDatWriteClose(int16_t n) { return g_file.WriteClose(n); }
bool NetworkDatLoad(const std::string& bbs_path, int16_t n) { return g_file.Load(bbs_path, n); }
bool NetworkDatSave(const std::string& bbs_path, int16_t n) { return g_file.Save(bbs_path, n); }

bool NetworkDatClear(int16_t n) {
  if (!g_file.Covers(n)) return true;
  WriteFixedText(g_record + kName, kNameWidth, "");
  WriteFixedText(g_record + kSpare, kSpareSize, "");
  return g_file.Write(n);
}

int NetworkDatLastError() { return g_file.last_error(); }

const uint8_t* NetworkDatRecordBytes() { return g_file.bytes(); }
void SetNetworkDatRecordBytes(const uint8_t* bytes) { g_file.SetBytes(bytes); }

std::string GetNetworkName() { return g_file.Text(kName, kNameWidth); }
void SetNetworkName(std::string& value) { g_file.SetText(kName, kNameWidth, value); }
