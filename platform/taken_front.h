// A byte buffer taken from its front: a position marks what is taken, and
// the taken bytes are let go only when they are all of it or half of it, so
// taking a buffer in many small pieces stays linear in its bytes.
#pragma once

#include <cstddef>
#include <string>

/// Lets go of the `taken` bytes at the front of `buffer` when they are all
/// of it or at least half of it (`taken` then 0); otherwise leaves both.
inline void DropTakenFront(std::string& buffer, size_t& taken) {
  if (taken == buffer.size()) {
    buffer.clear();
    taken = 0;
  } else if (taken >= buffer.size() / 2) {
    buffer.erase(0, taken);
    taken = 0;
  }
}
