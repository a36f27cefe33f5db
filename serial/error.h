// How the serial layer reports failure; every header of the layer that has
// a step that can fail points here.
//
// A failure says why in two parts: the operating system's error number of
// the call that failed (errno, read once, right after that call; 0 when no
// call failed, e.g. when there is no driver or no such port) and the
// reason in words where the step has more to say than the number. A step
// whose outcome is a result (CallerLinePlan, CallerLine, CallerChoice)
// carries both in it as `error_number` and `why`; a step whose outcome is
// a bool, a line or a descriptor fills a LineTrouble given as its last
// parameter (nullptr where only the outcome counts); an object whose
// making can fail (RawTerminal) answers applied() and error_number(). A
// line's Send and Flush are false once the other side is gone: that is the
// carrier's state, not a failure with a number. errno is not part of any
// result: no caller reads it after a step of the layer.
#pragma once

#include <string>
#include <utility>

/// Why a step of the serial layer failed.
struct LineTrouble {
  int error_number = 0;  // errno of the call that failed, 0 when none did
  std::string why;       // the reason in words; "" where the number says it all
};

/// false, with *trouble (when given) `error_number` and `why`.
inline bool Troubled(LineTrouble* trouble, int error_number, std::string why = {}) {
  if (trouble != nullptr) *trouble = LineTrouble{error_number, std::move(why)};
  return false;
}
