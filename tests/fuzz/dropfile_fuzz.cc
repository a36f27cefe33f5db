// The drop-file readers: each direct reader, and DoorInfo choosing the
// reader by the file's name. Every outcome is an 80-byte DropInfo record, or
// an end through the door exit.
#include <string>

#include "door/door_state.h"
#include "startup/dropfile.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using Reader = std::string (*)(std::string_view);
constexpr Reader kReaders[] = {ReadPcboardSys, ReadDorinfoDef, ReadCallinfoBbs, ReadDoorSys,   ReadChainTxt,
                               ReadUbbsSys,    ReadSfdoorsDat, ReadTribbsSys,   ReadStandardSys};
constexpr const char* kNames[] = {"PCBOARD.SYS", "USERS.SYS",  "AUNTIE.SYS",   "DORINFO1.DEF", "CALLINFO.BBS",
                                  "DOOR.SYS",    "CHAIN.TXT",  "UBBS.SYS",     "SFDOORS.DAT",  "TRIBBS.SYS",
                                  "STANDARD.SYS", "OTHER.SYS", "door.sys"};
constexpr size_t kReaderCount = sizeof kReaders / sizeof kReaders[0];
constexpr size_t kNameCount = sizeof kNames / sizeof kNames[0];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Doubles& d = fuzz::FreshDoor();
  Door& door = d.door;
  const uint8_t choice = fuzz::TakeByte(data, size);
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const size_t which = choice % (kReaderCount + kNameCount);
  if (which < kReaderCount) {
    const std::string info = kReaders[which](bytes);
    // Only a PCBOARD.SYS that names no port gives nothing (the door then
    // asks the UART).
    FUZZ_CHECK(info.size() == kDropInfoSize || (info.empty() && kReaders[which] == ReadPcboardSys));
    return 0;
  }
  // A port for the direct query the unknown names fall back to.
  FakeLine& device = d.serial.AddDevice(1);
  device.AnswerOn("\x1b[6n", "\x1b[1;1R");
  door.mutable_port().Comport = (choice & 0x80) != 0 ? 1 : 0;
  std::string name = kNames[which - kReaderCount];
  fuzz::WriteFile(name.c_str(), bytes);
  std::string info;
  fuzz::RunsToTheEnd([&] { info = DoorInfo(door, name); });
  FUZZ_CHECK(info.empty() || info.size() == kDropInfoSize);
  if (!info.empty()) {
    // What the start-up then makes of it stays in range.
    FUZZ_CHECK(DropInfoName(info).size() == kDropNameWidth);
    FUZZ_CHECK(DropInfoComInit(info).size() == kDropComInitWidth);
  }
  unlink(kNames[which - kReaderCount]);
  return 0;
}
