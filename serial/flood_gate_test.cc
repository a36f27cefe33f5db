/*
 * Feeds FloodGate made-up times, so no test sleeps: a table of read sequences checks when a window
 * fills, and a second test follows the pause until it runs out.
 */
#include "serial/flood_gate.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Read {
  int64_t at_ms;
  size_t bytes;
  int pause_after;  // PauseMs right after this read
};

struct Case {
  const char* name;
  std::vector<Read> reads;
};

TEST(FloodGateTest, AWindowFullOfBytesOrReadsPausesUntilItEnds) {
  // In the last case the read at 110 opens a new window, because 110 - 100 reaches kWindowMs; its
  // 4000 + 95 + 1 bytes make 4096 at 119, and the pause lasts until 120, so 1 ms.
  const Case cases[] = {
      {"keys typed apart never pause", {{0, 1, 0}, {30, 3, 0}, {60, 1, 0}, {61, 2, 0}}},
      {"one read of a whole buffer", {{100, 4096, 10}}},
      {"bytes add up across reads", {{100, 2048, 0}, {104, 2047, 0}, {106, 1, 4}}},
      {"eight small reads in a window, as a terminal delivers a flood",
       {{100, 5, 0}, {101, 5, 0}, {101, 5, 0}, {102, 5, 0}, {102, 5, 0}, {103, 5, 0},
        {103, 5, 0}, {103, 5, 7}}},
      {"a window that ended starts the count again",
       {{100, 4000, 0}, {105, 50, 0}, {110, 4000, 0}, {119, 95, 0}, {119, 1, 1}}},
  };
  for (const Case& c : cases) {
    FloodGate gate;
    for (size_t i = 0; i < c.reads.size(); ++i) {
      const Read& r = c.reads[i];
      // A line reads only while there is no pause, so a row inside one would be a mistake in the
      // table.
      ASSERT_EQ(gate.PauseMs(r.at_ms), 0) << c.name << ": read " << i << " came in a pause";
      gate.Count(r.bytes, r.at_ms);
      EXPECT_EQ(gate.PauseMs(r.at_ms), r.pause_after) << c.name << ": read " << i;
    }
  }
}

TEST(FloodGateTest, ThePauseRunsOutWithTheWindow) {
  FloodGate gate;
  gate.Count(FloodGate::kBytesPerWindow, 1000);
  EXPECT_EQ(gate.PauseMs(1003), 7);
  EXPECT_EQ(gate.PauseMs(1010), 0);
  gate.Count(1, 1010);  // the next window holds one read, no pause
  EXPECT_EQ(gate.PauseMs(1010), 0);
}

}  // namespace
