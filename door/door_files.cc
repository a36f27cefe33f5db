// The door's own file helpers: the existence test by directory search and
// the open that outlasts a sharing conflict.

#include "door/door_files.h"

#include <fcntl.h>

#include <cerrno>  // EISDIR, EINVAL
#include <string>

#include "door/door_state.h"
#include "door/report.h"
#include "door/wait.h"
#include "door/watch.h"
#include "platform/clock.h"
#include "platform/dosfs.h"

namespace {
constexpr int kOpenTries = 10;
constexpr int kRetryPauseMs = 1000;
}  // namespace

bool FileFound(const std::string& file_name) {
  // An empty name would search the current directory and find anything.
  if (file_name.empty()) return false;
  return dosfs::FindEntry(file_name, dosfs::kDirectory).has_value();
}

int OpenWithRetry(Door& door, const std::string& dos_name, const std::string& place) {
  int error_number = 0;
  for (int attempt = 1; attempt <= kOpenTries; ++attempt) {
    int fd = dosfs::OpenFile(dos_name, O_RDONLY, &error_number);
    if (fd >= 0) return fd;
    NoteErrorNumber(door, error_number);
    // A directory, FIFO, device or socket in the file's place stays what it
    // is; retrying cannot change that, so report at once what the tenth
    // try would.
    if (error_number == EISDIR || error_number == EINVAL) break;
    if (attempt < kOpenTries) {
      // A termination signal ends the door now, not after the ten tries.
      SignalCheck(door);
      PauseMs(door, kRetryPauseMs);
      SignalCheck(door);
    }
  }
  ReportError(door, ReportCode::kSharingTimeout, place + "  Error#: " + std::to_string(error_number));
}
