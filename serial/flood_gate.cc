/*
 * Count tallies reads and sets the time to resume; PauseMs only reports what is left, so the
 * reader must ask it before each read.
 */
#include "serial/flood_gate.h"

#include "platform/environment.h"

int FloodGate::RunWindowMs() {
  static const int window_ms = [] {
    const char* value = EnvironmentSetting("WELCOMER_TEST_FLOOD_WINDOW_MS");
    if (value == nullptr) return kWindowMs;
    int ms = 0;
    for (const char* p = value; *p != '\0'; ++p) {
      if (*p < '0' || *p > '9') return kWindowMs;
      ms = ms * 10 + (*p - '0');
      // Tested after each digit, so a long number returns before ms can overflow.
      if (ms > kWindowMs) return kWindowMs;
    }
    return ms < 1 ? kWindowMs : ms;
  }();
  return window_ms;
}

void FloodGate::Count(size_t bytes, int64_t now_ms) {
  if (reads_ == 0 || now_ms - window_start_ms_ >= window_ms_) {
    window_start_ms_ = now_ms;
    bytes_ = 0;
    reads_ = 0;
  }
  bytes_ += bytes;
  ++reads_;
  if (bytes_ >= kBytesPerWindow || reads_ >= kReadsPerWindow) {
    // With a 10 ms window opened at 100, an eighth read at 103 gives 110, so PauseMs(103) is 7.
    resume_ms_ = window_start_ms_ + window_ms_;
  }
}

int FloodGate::PauseMs(int64_t now_ms) const {
  return resume_ms_ > now_ms ? static_cast<int>(resume_ms_ - now_ms) : 0;
}
