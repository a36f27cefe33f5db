// What the sysop's terminal receives while 100 KiB of ANSI-art-like text
// scrolls through the window, one present per line: the backend's drawing
// of changed cells against a full repaint per present.
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <thread>

#include "platform/screen.h"
#include "platform/terminal_console.h"

namespace {

constexpr size_t kTextBytes = 100 * 1024;

// Counts what the terminal side of a pseudo-terminal is sent.
class PtySink {
 public:
  PtySink() {
    struct winsize ws = {25, 80, 0, 0};
    ok_ = openpty(&master_, &slave_, nullptr, nullptr, &ws) == 0;
    // Reads all the while on its own thread: a pty buffers little, and a writer to the slave would
    // block once it filled.
    if (ok_) reader_ = std::thread([this] { Drain(); });
  }
  ~PtySink() {
    stop_ = true;
    // The reader polls master_, so it must have ended before the descriptor is closed.
    if (reader_.joinable()) reader_.join();
    if (ok_) close(master_);
  }
  bool ok() const { return ok_; }
  int slave() const { return slave_; }
  /// Bytes received once the terminal has gone quiet.
  uint64_t Settle() {
    // A start value the count won't reach forces at least one 30 ms wait; after that, quiet means
    // a whole wait with no new bytes.
    uint64_t last = ~0ull;
    while (last != bytes_) {
      last = bytes_;
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    return bytes_;
  }

 private:
  void Drain() {
    char buf[65536];
    while (!stop_) {
      struct pollfd p = {master_, POLLIN, 0};
      // The 10 ms limit lets the thread notice stop_ even when nothing arrives.
      if (poll(&p, 1, 10) <= 0) continue;
      ssize_t n = read(master_, buf, sizeof buf);
      if (n > 0) bytes_ += static_cast<uint64_t>(n);
    }
  }
  int master_ = -1;
  int slave_ = -1;
  bool ok_ = false;
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> bytes_{0};
  std::thread reader_;
};

// Block shading, box lines and words in runs of changing colour.
void ScrollArt(ScreenBuffer& screen, TerminalConsole& console) {
  static const uint8_t kGlyphs[] = {0xB0, 0xB1, 0xB2, 0xDB, 0xDC, 0xDF, 0xC4, 0xCD, 0xBA, 0xC9,
                                    0xBB, ' ',  ' ',  'W',  'e',  'l',  'c',  'o',  'm',  'e'};
  uint32_t seed = 12345;
  // A linear congruential generator with a fixed seed, so both drawing modes get the same text. It
  // hands out the upper bits because the low ones repeat after short cycles.
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
  screen.SetWindow(1, 23);
  screen.ClearAll();
  size_t written = 0;
  while (written < kTextBytes) {
    int col = 0;
    while (col < 79) {
      screen.SetAttr(static_cast<uint8_t>(next() & 0x7F));
      int run = 1 + static_cast<int>(next() % 8);
      for (int i = 0; i < run && col < 79; ++i, ++col) screen.WriteChar(kGlyphs[next() % sizeof kGlyphs]);
    }
    screen.CarriageReturn();
    screen.LineFeed();
    // 79 glyphs plus CR and LF. The 102400 bytes are reached after 1265 lines, and so 1265
    // presents.
    written += 81;
    console.Present(screen);
  }
}

void BM_ScrollThroughWindow(benchmark::State& state) {
  const bool full = state.range(0) != 0;
  uint64_t total = 0;
  for (auto _ : state) {
    PtySink sink;
    if (!sink.ok()) {
      state.SkipWithError("no pseudo-terminal");
      return;
    }
    std::string error;
    auto console = TerminalConsole::Open(sink.slave(), sink.slave(), "xterm-256color", &error);
    if (!console) {
      state.SkipWithError(error.c_str());
      return;
    }
    console->SetFullRedraw(full);
    ScreenBuffer screen;
    console->Present(screen);
    // Waits out the opening sequences and first present, so they stay out of the total.
    uint64_t before = sink.Settle();
    ScrollArt(screen, *console);
    // Counted before Restore, whose own output would otherwise be included.
    total += sink.Settle() - before;
    console->Restore();
  }
  state.counters["terminal_bytes"] = benchmark::Counter(static_cast<double>(total) / static_cast<double>(state.iterations()));
  state.counters["bytes_per_text_byte"] =
      benchmark::Counter(static_cast<double>(total) / static_cast<double>(state.iterations()) / kTextBytes);
  state.SetLabel(full ? "full redraw per present" : "changed cells only");
}
// Argument 0 draws changed cells, 1 repaints in full. Real time is measured because part of the
// work happens on the reader thread and in waits, which this thread's CPU time leaves out.
BENCHMARK(BM_ScrollThroughWindow)->Arg(0)->Arg(1)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
