// The flood rule of the caller's line: nobody types more than a few reads
// or a few KiB in 10 ms, so a line that brought more than that within one
// window is read again only when the window is over. Reads are counted as
// well as bytes, so a terminal that hands over a few bytes a read is held
// back as a socket is: a flood then costs the door a few per cent of a
// processor whatever the size of its reads, and waits in the caller's own
// connection rather than in the door. Every line that reads a descriptor
// counts its reads here.
#pragma once

#include <cstddef>
#include <cstdint>

class FloodGate {
 public:
  static constexpr int kWindowMs = 10;
  /// A window that brought this many bytes, or this many reads, is full.
  static constexpr size_t kBytesPerWindow = 4096;
  static constexpr int kReadsPerWindow = 8;

  /// A gate whose windows last `window_ms`.
  explicit FloodGate(int window_ms = RunWindowMs()) : window_ms_(window_ms) {}
  /// The window of this run's gates: kWindowMs, or the shorter one
  /// WELCOMER_TEST_FLOOD_WINDOW_MS names (1 to kWindowMs, digits only), which
  /// the whole-program tests set so that a flood of a given size takes them
  /// less time. It never lengthens the window.
  static int RunWindowMs();

  /// Counts one read of `bytes` (at least one) at monotonic time `now_ms`.
  void Count(size_t bytes, int64_t now_ms);
  /// Milliseconds before the line may read again; 0 while it may.
  int PauseMs(int64_t now_ms) const;

 private:
  int window_ms_;
  int64_t window_start_ms_ = 0;
  size_t bytes_ = 0;
  int reads_ = 0;  // 0: no window open
  int64_t resume_ms_ = 0;
};
