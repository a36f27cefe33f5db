// The local ANSI interpreter on caller bytes in pieces of any size: rows
// 24 and 25 (the status line) are never written, the cursor stays inside
// the screen, and what it collects of a sequence stays bounded.
#include <string>

#include "door/local_ansi.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Door& door = fuzz::FreshDoor().door;
  const uint8_t split = fuzz::TakeByte(data, size);
  ScreenBuffer& screen = door.screen;
  for (int col = 1; col <= ScreenBuffer::kCols; ++col) {
    screen.Put(24, col, Cell{'S', 0x1E});
    screen.Put(25, col, Cell{'T', 0x1E});
  }
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const size_t piece = 1 + split % 32;
  for (size_t at = 0; at < text.size(); at += piece) {
    LocalAnsiWrite(door, std::string(text.substr(at, piece)));
    FUZZ_CHECK(screen.CursorRow() >= 1 && screen.CursorRow() <= 23);
    FUZZ_CHECK(screen.CursorCol() >= 1 && screen.CursorCol() <= ScreenBuffer::kCols);
    FUZZ_CHECK(door.output.local_ansi.sequence.size() <= 62);
  }
  for (int col = 1; col <= ScreenBuffer::kCols; ++col) {
    FUZZ_CHECK(screen.At(24, col) == (Cell{'S', 0x1E}));
    FUZZ_CHECK(screen.At(25, col) == (Cell{'T', 0x1E}));
  }
  return 0;
}
