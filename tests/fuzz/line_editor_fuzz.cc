// The line editor on whatever the caller types, over the FOSSIL driver (a
// byte at a time) or a COM device (everything waiting as one key), with the
// field's length, mode and allowed keys taken from the input. It ends with
// an answer no longer than its field, or through the door exit when the
// caller stops typing.
#include <string>

#include "door/input.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Doubles& d = fuzz::FreshDoor();
  Door& door = d.door;
  const uint8_t choice = fuzz::TakeByte(data, size);
  const int16_t max_length = static_cast<int16_t>(1 + fuzz::TakeByte(data, size) % 80);
  static constexpr int16_t kModes[] = {0, 1, 2, 9876};
  const int16_t field_mode = kModes[choice & 3];
  std::string allowed;
  if ((choice & 4) != 0) allowed = "YNCync0123456789";
  std::string default_text = (choice & 8) != 0 ? "N" : "";
  const std::string typed(reinterpret_cast<const char*>(data), size);

  FakeLine* line = nullptr;
  if ((choice & 16) != 0) {
    line = &d.serial.AddDevice(2);
    door.mutable_port().LocalMode = false;
    door.mutable_port().Fossil = false;
    door.mutable_port().Comport = 2;
    door.mutable_port().ComInit = "COM2:2400,N,8,1";
    door.times.EndTime = ClockSeconds(*door.clock) + 3600;
    if (!door.serial.ComOpen(door.port().ComInit, 8192)) std::abort();
  } else {
    line = &fuzz::ConnectCaller(d, (choice & 32) != 0);
  }
  door.mutable_caller().Ansi = (choice & 32) != 0;
  door.times.KbTimeout = 2;  // once the bytes are used up the caller is idle
  line->Deliver(typed);
  std::string answer;
  fuzz::RunsToTheEnd([&] {
    answer = InputLine(door, 7, max_length, field_mode, default_text, 15, allowed, "Prompt: ");
  });
  // A single key longer than one byte (a function key, an escape sequence)
  // is the answer as it came; anything typed stays within the field.
  if (answer.size() > static_cast<size_t>(max_length)) FUZZ_CHECK(answer[0] == '\x1b' || answer[0] == '\0');
  FUZZ_CHECK(door.screen.CursorRow() >= 1 && door.screen.CursorRow() <= 25);
  if (door.serial.ComIsOpen()) door.serial.ComClose();
  return 0;
}
