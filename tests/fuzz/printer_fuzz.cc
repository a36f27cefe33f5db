// The display printer on any file. Without pauses (mode -2) what the caller
// receives must equal the file taken line by line as a whole: CR or CR LF
// ends a line, a lone LF is text, Ctrl-Z ends the file, and for a caller
// without ANSI each line is stripped of its sequences. Lines longer than a
// read block (a -max_len above 16 KiB reaches them) check the pieces. In
// the paging modes the caller's answers come from the input.
#include <fcntl.h>

#include <string>
#include <vector>

#include "door/ansi_text.h"
#include "door/output.h"
#include "door/printer.h"
#include "platform/file_reader.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

std::string SentWhole(std::string_view file, bool ansi) {
  std::string sent;
  size_t pos = 0;
  bool ended = false;
  bool first = true;
  while (!ended && pos < file.size() && file[pos] != '\x1a') {
    size_t stop = file.find_first_of(std::string_view("\r\x1a", 2), pos);
    if (stop == std::string_view::npos) stop = file.size();
    const std::string line(file.substr(pos, stop - pos));
    pos = stop;
    if (pos < file.size() && file[pos] == '\x1a') {
      ended = true;
    } else if (pos < file.size()) {
      ++pos;  // the CR
      if (pos < file.size() && file[pos] == '\n') ++pos;
    }
    if (!first) sent += "\r\n";
    first = false;
    sent += ansi ? line : StripAnsi(line);
  }
  return sent;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Doubles& d = fuzz::FreshDoor();
  Door& door = d.door;
  const uint8_t choice = fuzz::TakeByte(data, size);
  const uint8_t answers = fuzz::TakeByte(data, size);
  const bool ansi = (choice & 1) != 0;
  static constexpr PageMode kModes[] = {PageMode::kNonStop, PageMode::kPaged, PageMode::kClearThenPaged,
                                       PageMode::kClearThenNonStop};
  const PageMode mode = kModes[(choice >> 1) & 3];
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const size_t typed = std::min<size_t>(answers % 16, bytes.size());
  FakeLine& caller = fuzz::ConnectCaller(d, ansi);
  caller.Deliver(std::string(bytes.substr(0, typed)));
  door.times.KbTimeout = 2;  // a prompt nobody answers ends soon
  bytes.remove_prefix(typed);
  fuzz::WriteFile("SCREEN.ANS", bytes);
  const bool finished = fuzz::RunsToTheEnd([&] { PrintFile(door, mode, "SCREEN.ANS"); });
  if (mode == PageMode::kNonStop) {
    FUZZ_CHECK(finished);
    FUZZ_CHECK(caller.sent() == SentWhole(bytes, ansi));
  }
  FUZZ_CHECK(door.screen.CursorRow() >= 1 && door.screen.CursorRow() <= 25);
  return 0;
}
