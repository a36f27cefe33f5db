// What every fuzz target of the door shares: a door with the test doubles
// (a settable clock, a scripted keyboard, a recording serial system) in a
// scratch directory of its own, made fresh for every input, and a way to run
// a piece of the door that may end it through its exit.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "door/chat.h"
#include "door/door_state.h"
#include "door/report.h"
#include "platform/console.h"
#include "platform/screen.h"
#include "platform/signals.h"
#include "serial/serial.h"
#include "tests/fakes/fake_clock.h"
#include "tests/fakes/fake_console.h"
#include "tests/fakes/fake_serial.h"

namespace fuzz {

/// Stops the fuzzer with a message: the check that failed.
#define FUZZ_CHECK(condition)                                                          \
  do {                                                                                 \
    if (!(condition)) {                                                                \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                    \
    }                                                                                  \
  } while (0)

/// The doubles and the door on them, kept for the life of the fuzzing
/// process; the door is made afresh for every input.
struct Doubles {
  FakeClock clock;
  FakeConsole console;
  FakeSerialSystem serial;
  Door door{clock, serial, &console};
};

inline Doubles& TheDoubles() {
  static Doubles* doubles = [] {
    // Every file the door writes (the error file above all) lands here.
    static char dir[] = "/tmp/welcomer-fuzz-XXXXXX";
    if (mkdtemp(dir) == nullptr || chdir(dir) != 0) std::abort();
    return new Doubles();
  }();
  return *doubles;
}

/// A fresh door as at the start of a run: state reset, a blank screen, the
/// clock at noon, no pending signal, no error file, the port table standard.
inline Doubles& FreshDoor() {
  Doubles& d = TheDoubles();
  d.door = Door(d.clock, d.serial, &d.console);
  Door& door = d.door;
  door.mutable_identity().ErrorFile = "WELCOMER.ERR";
  door.mutable_identity().ProgName = "Welcomer";
  door.StartChat = SysopChat;
  ClearPendingSignal();
  d.clock.SetDate(2026, 12, 22);
  d.clock.SetTime(12, 0, 0);
  door.mutable_port().SavedComTable = {0xF8, 0x03, 0xF8, 0x02};
  unlink("WELCOMER.ERR");
  return d;
}

/// A caller through the FOSSIL driver on port 1, carrier present, an hour
/// left; the line is returned for input and inspection.
inline FakeLine& ConnectCaller(Doubles& d, bool ansi) {
  Door& door = d.door;
  FakeLine& line = d.serial.InstallFossil();
  door.mutable_port().LocalMode = false;
  door.mutable_port().Fossil = true;
  door.mutable_port().Comport = 1;
  door.mutable_port().FossPort = 0;
  door.mutable_port().CommFNum = -1;
  door.mutable_port().ComInit = "COM1:19200,N,8,1";
  door.mutable_caller().CallerName = "JOHN DOE";
  door.mutable_caller().Ansi = ansi;
  door.times.EndTime = ClockSeconds(*door.clock) + 3600;
  return line;
}

/// Runs `body`; an end through the door exit is an ordinary outcome.
template <typename Body>
bool RunsToTheEnd(Body body) {
  try {
    body();
  } catch (const DoorEnded&) {
    return false;
  }
  return true;
}

/// Writes bytes to a file of the scratch directory.
inline void WriteFile(const char* name, std::string_view bytes) {
  FILE* f = std::fopen(name, "wb");
  if (f == nullptr) std::abort();
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::abort();
  std::fclose(f);
}

/// Takes the first byte of the input as a choice (0 when empty).
inline uint8_t TakeByte(const uint8_t*& data, size_t& size) {
  if (size == 0) return 0;
  uint8_t b = *data++;
  --size;
  return b;
}

}  // namespace fuzz
