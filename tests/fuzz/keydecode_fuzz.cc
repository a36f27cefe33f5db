// The console key decoder on whatever the sysop's terminal sends: every key
// uses at least one byte and never more than there are, and a key is one
// ordinary byte or 00h plus a scan code.
#include <string>

#include "platform/keydecode.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  while (!input.empty()) {
    std::string key;
    size_t used = DecodeKey(input, false, &key);
    if (used == 0) {
      // Only the start of a sequence: at the end of input it is taken.
      used = DecodeKey(input, true, &key);
      FUZZ_CHECK(used > 0);
    }
    FUZZ_CHECK(used <= input.size());
    FUZZ_CHECK(key.size() <= 2);
    if (key.size() == 2) FUZZ_CHECK(key[0] == '\0');
    input.remove_prefix(used);
  }
  return 0;
}
