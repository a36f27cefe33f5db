#include "bbsfiles/network_dat.h"

#include "bbsfiles/record_io.h"
#include "platform/dostext.h"

using namespace network_dat;

namespace {

uint8_t g_record[kRecordSize] = {};
constinit record_io::RecordFile g_file{"\\MWORK\\NETWORK.DAT", g_record, true, kMaxRecord};

}  // namespace

bool NetworkDatOpen() { return g_file.Open(); }
bool NetworkDatClose() { return g_file.Close(); }
bool NetworkDatRead(int16_t n) { return g_file.Read(n); }
bool NetworkDatWrite(int16_t n) { return g_file.Write(n); }
int32_t NetworkDatCount() { return g_file.Count(); }
bool NetworkDatOpenRead(int16_t n) { return g_file.OpenRead(n); }
bool NetworkDatWriteClose(int16_t n) { return g_file.WriteClose(n); }
bool NetworkDatLoad(int16_t n) { return g_file.Load(n); }
bool NetworkDatSave(int16_t n) { return g_file.Save(n); }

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
