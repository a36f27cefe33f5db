// How the platform layer reports failure; every header of the layer that
// has a call that can fail points here.
//
// Such a call returns false, or its failure value where it returns a
// value (-1 for a descriptor, a length or a byte count), and takes
// `int* error` as its last parameter: there it stores the operating
// system's error number of the call that failed (errno, read once, right
// after that call), or the number the layer gives a failure of its own
// (ENOSPC for a short write, EFBIG for a write past the file size limit,
// ELOOP for a link where none may be followed). A success stores 0. The
// parameter may be nullptr where only the outcome counts. errno is not part
// of any result: no caller reads it after a call of the layer.
//
// Two kinds of call fall outside it. The sysop console's openers
// (console_setup.h, terminal_console.h) never fail the run, which goes on
// with a headless console; what kept the console away is a sentence for the
// sysop, and it comes back as that text in `std::string* error`. The wait
// (sleep.h) ends early for a signal as well as for a failed poll and gives
// -1 for both; the caller looks at PendingSignal(), not at a number.
#pragma once

#include <cerrno>

namespace os_error {

/// `ok`, with *error (when given) 0 for a success or the errno the call
/// that just failed left.
inline bool Noted(bool ok, int* error) {
  if (error != nullptr) *error = ok ? 0 : errno;
  return ok;
}

/// false, with *error (when given) `number`.
inline bool Failed(int* error, int number) {
  if (error != nullptr) *error = number;
  return false;
}

}  // namespace os_error
