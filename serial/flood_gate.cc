/*
 * Counts reads in a window opened by the first of them; a full window sets the time until which
 * PauseMs reports a pause.
 */
#include "serial/flood_gate.h"

void FloodGate::Count(size_t bytes, int64_t now_ms) {
  if (reads_ == 0 || now_ms - window_start_ms_ >= kWindowMs) {
    window_start_ms_ = now_ms;
    bytes_ = 0;
    reads_ = 0;
  }
  bytes_ += bytes;
  ++reads_;
  if (bytes_ >= kBytesPerWindow || reads_ >= kReadsPerWindow) {
    resume_ms_ = window_start_ms_ + kWindowMs;
  }
}

int FloodGate::PauseMs(int64_t now_ms) const {
  return resume_ms_ > now_ms ? static_cast<int>(resume_ms_ - now_ms) : 0;
}
