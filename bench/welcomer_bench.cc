// The door's figures, each measured beside its anchor in the same run:
//   - a screen to a caller on a socket who reads as fast as he can, against
//     copying the same file into the same kind of socket;
//   - the local ANSI interpreter against libvterm on the same art;
//   - a whole normal run (a 3 KB screen, a hot key) against a small C
//     program doing the same file work, with the peak resident memory;
//   - the idle hot-key wait (wake-ups a second, processor time) and the
//     time from a hot key to the end of the process;
//   - the key wait inside the process and the console's drawing.
// bench/run builds Release, runs this and prints the ratios.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifdef HAVE_VTERM
#include <vterm.h>
#endif

#include "door/door_state.h"
#include "door/input.h"
#include "door/local_ansi.h"
#include "door/wait.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/screen.h"
#include "platform/terminal_console.h"
#include "serial/posix_serial.h"
#include "serial/serial.h"
#include "tests/program_harness.h"

namespace {

namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;

double SecondsSince(Steady::time_point start) {
  return std::chrono::duration<double>(Steady::now() - start).count();
}

int EnvInt(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? std::atoi(v) : fallback;
}

// The door under test: BENCH_WELCOMER names another build of it (an
// earlier one, for figures before and after a change).
std::string DoorBin() {
  const char* other = std::getenv("BENCH_WELCOMER");
  return other != nullptr && *other != '\0' ? other : WELCOMER_BIN;
}

// The demo node's ANSI screen: real art of block characters and colours.
const std::string& Art() {
  static const std::string art = harness::ReadFile(fs::path(SOURCE_DIR) / "examples/demo/regular.ans");
  return art;
}

// The arts of the long screens: the demo's own, dense drawn art and plain
// text, each a few KiB of lines ending in CR LF that repeat.
enum ArtKind : int64_t { kDemoArt = 0, kDenseArt = 1, kPlainText = 2 };

// Dense drawn art: on every line of 80 columns the colour changes every 8
// to 16 bytes, mostly over CP437 block and shade characters, with cursor
// moves forward in the gaps as drawing programs save them.
std::string DenseArt() {
  static const uint8_t kBlocks[] = {0xB0, 0xB1, 0xB2, 0xDB, 0xDC, 0xDF, 0xDD, 0xDE, 0xFE};
  std::mt19937 random(29);
  std::string out;
  for (int line = 0; line < 64; ++line) {
    int col = 0;
    while (col < 80) {
      const auto pick = static_cast<unsigned>(random());
      out += "\x1b[";
      if (pick % 3 == 0) out += "0;";
      out += std::to_string(30 + pick % 8);
      if (pick % 5 == 0) out += ";1";
      if (pick % 4 == 0) {
        out += ";4";
        out += static_cast<char>('0' + (pick >> 8) % 8);
      }
      out += "m";
      if ((pick >> 12) % 6 == 0 && col < 72) {
        const int skip = 1 + static_cast<int>((pick >> 16) % 4);
        out += "\x1b[";
        out += static_cast<char>('0' + skip);
        out += 'C';
        col += skip;
      }
      const int run = std::min(80 - col, 3 + static_cast<int>((pick >> 20) % 8));
      for (int i = 0; i < run; ++i) out += static_cast<char>(kBlocks[random() % sizeof kBlocks]);
      col += run;
    }
    out += "\r\n";
  }
  return out;
}

// Plain text: words on lines of at most 79 columns, no sequence at all.
std::string PlainText() {
  static const char* const kWords[] = {"the", "caller", "reads", "bulletins", "of", "this", "board",
                                       "and", "its", "doors", "every", "evening", "before", "mail"};
  std::mt19937 random(29);
  std::string out;
  for (int line = 0; line < 64; ++line) {
    std::string text;
    for (;;) {
      const std::string word = kWords[random() % (sizeof kWords / sizeof kWords[0])];
      if (text.size() + 1 + word.size() > 79) break;
      text += (text.empty() ? "" : " ") + word;
    }
    out += text + "\r\n";
  }
  return out;
}

const std::string& ArtText(int64_t kind) {
  static const std::string dense = DenseArt();
  static const std::string plain = PlainText();
  return kind == kDenseArt ? dense : kind == kPlainText ? plain : Art();
}

// The art repeated up to `bytes`.
std::string ArtOf(size_t bytes, int64_t kind = kDemoArt) {
  const std::string& art = ArtText(kind);
  std::string out;
  out.reserve(bytes + art.size());
  while (out.size() < bytes) out += art;
  out.resize(bytes);
  return out;
}

// The benchmarks' door, on the system clock and the POSIX serial system.
PosixSerialSystem bench_serial;
Door door(SystemClock(), bench_serial);

// A fresh door.
void FreshDoor() {
  door.serial.SerialShutdown();
  door = Door(SystemClock(), bench_serial);
}

// A connected caller on the FOSSIL handle, an hour left, no ANSI stripping.
void StartDoorOn(int fd) {
  setenv("WELCOMER_FOSSIL", std::to_string(fd).c_str(), 1);
  FreshDoor();
  door.mutable_port().LocalMode = false;
  door.mutable_port().Fossil = true;
  door.mutable_caller().Ansi = true;
  door.mutable_port().Comport = 1;
  door.mutable_port().FossPort = 0;
  door.mutable_port().CommFNum = -1;
  door.mutable_port().ComInit = "COM1:38400,N,8,1";
  door.mutable_caller().CallerName = "BENCH CALLER";
  door.mutable_identity().ErrorFile = "WELCOMER.ERR";
  door.times.KbTimeout = 24 * 3600;
  door.times.StartTime = ClockSeconds(*door.clock);
  door.times.EndTime = ClockSeconds(*door.clock) + 12 * 3600;
  if (!door.serial.FossilInit(door.port().FossPort)) std::abort();
}

// --- The display path: see "Whole runs" below.

// --- The local ANSI interpreter against libvterm.

constexpr size_t kInterpreterBytes = 1 << 20;

void BM_LocalAnsiInterpreter(benchmark::State& state) {
  const std::string art = ArtOf(kInterpreterBytes);
  FreshDoor();
  for (auto _ : state) {
    LocalAnsiWrite(door, art);
    benchmark::DoNotOptimize(door.screen.CursorRow());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * art.size()));
}
BENCHMARK(BM_LocalAnsiInterpreter)->Unit(benchmark::kMillisecond);

// The same art in the pieces a long screen reaches the interpreter in:
// the printer's batches of a few KiB, or a line at a time.
void BM_LocalAnsiPieces(benchmark::State& state) {
  const std::string art = ArtOf(kInterpreterBytes);
  const auto piece = static_cast<size_t>(state.range(0));
  std::vector<std::string> pieces;
  for (size_t at = 0; at < art.size(); at += piece) pieces.push_back(art.substr(at, piece));
  FreshDoor();
  for (auto _ : state) {
    for (const std::string& p : pieces) LocalAnsiRender(door, p);
    benchmark::DoNotOptimize(door.screen.CursorRow());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * art.size()));
}
BENCHMARK(BM_LocalAnsiPieces)->Arg(4096)->Arg(150)->Unit(benchmark::kMillisecond);

#ifdef HAVE_VTERM
void BM_Libvterm(benchmark::State& state) {
  const std::string art = ArtOf(kInterpreterBytes);
  VTerm* vt = vterm_new(25, 80);
  vterm_set_utf8(vt, 0);
  VTermScreen* screen = vterm_obtain_screen(vt);
  vterm_screen_reset(screen, 1);
  for (auto _ : state) {
    vterm_input_write(vt, art.data(), art.size());
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(vt), &pos);
    benchmark::DoNotOptimize(pos.row);
  }
  vterm_free(vt);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * art.size()));
}
BENCHMARK(BM_Libvterm)->Unit(benchmark::kMillisecond);
#endif

// --- Whole runs of the program.

// A standard node whose caller's screen is `screen_bytes` of art (the 3 KB
// art itself by default).
struct BenchNode {
  harness::Node node;
  std::string screen;
  explicit BenchNode(size_t screen_bytes = 0, int64_t art = kDemoArt) {
    node.Standard();
    screen = screen_bytes == 0 ? Art() : ArtOf(screen_bytes, art);
    harness::WriteFile(node.root / "sysop.ans", screen);
  }
  // The screen's last bytes as the caller sees them: the line end of the
  // last line is not sent.
  std::string tail() const {
    std::string t = screen.substr(screen.size() - 26);
    while (!t.empty() && (t.back() == '\r' || t.back() == '\n')) t.pop_back();
    return t;
  }
};

struct RunFigures {
  double total_s = 0;        // start to end of the process
  double key_to_exit_s = 0;  // the hot key written to the end of the process
  long max_rss_kb = 0;
  int status = -1;
  double idle_cpu_s = 0;     // processor time while idle, when asked
  long idle_wakeups = 0;
  double flood_cpu_s = 0;    // processor time during a flood, when asked
  long flood_rss_growth_kb = 0;
  size_t flood_bytes = 0;
};

// /proc figures of a process: processor time (s) and context switches.
double ProcessCpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
  double ns = 0;
  in >> ns;
  return ns / 1e9;
}

long StatusKb(pid_t pid, const char* field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
  }
  return -1;
}

long ContextSwitches(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  long total = 0;
  while (std::getline(in, line)) {
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
        line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) {
      total += std::atol(line.c_str() + line.find(':') + 1);
    }
  }
  return total;
}

// Starts `bin` in `root` with the caller on `door_end` (FOSSIL handle 3)
// and the console `console` ("none" when nullptr); the process id.
pid_t StartDoorProcess(const std::string& bin, const fs::path& root, int door_end, int caller_end,
                       const char* console) {
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(root.c_str()) != 0) _exit(120);
    close(caller_end);
    dup2(door_end, 3);
    setenv("WELCOMER_FOSSIL", "3", 1);
    setenv("WELCOMER_CONSOLE", console != nullptr ? console : "none", 1);
    setenv("TERM", "xterm-256color", 1);
    int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, 0);
    dup2(devnull, 1);
    for (int fd = 4; fd < 256; ++fd) close(fd);
    execl(bin.c_str(), bin.c_str(), "welcomer.cfg", static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

// Runs `bin` in the node with the caller on a socketpair (FOSSIL handle 3):
// reads until the screen's last bytes came, idles `idle_s` seconds, sends
// the hot key and reads until the process ended.
RunFigures RunProgram(const std::string& bin, const BenchNode& bench, double idle_s = 0,
                      const char* console = nullptr, double flood_s = 0) {
  const harness::Node& node = bench.node;
  const std::string tail = bench.tail();
  RunFigures f;
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) std::abort();
  auto start = Steady::now();
  pid_t pid = StartDoorProcess(bin, node.root, sv[1], sv[0], console);
  close(sv[1]);
  std::string got;
  std::vector<char> buf(256 * 1024);
  while (got.find(tail, got.size() > buf.size() ? got.size() - buf.size() : 0) == std::string::npos) {
    ssize_t n = read(sv[0], buf.data(), buf.size());
    if (n <= 0) break;
    // Only the end matters: what came before is dropped but its tail.
    got.append(buf.data(), static_cast<size_t>(n));
    if (got.size() > 2 * buf.size()) got.erase(0, got.size() - buf.size());
  }
  if (idle_s > 0) {
    usleep(100000);  // settled in the hot-key wait
    double cpu = ProcessCpuSeconds(pid);
    long switches = ContextSwitches(pid);
    usleep(static_cast<useconds_t>(idle_s * 1e6));
    f.idle_cpu_s = ProcessCpuSeconds(pid) - cpu;
    f.idle_wakeups = ContextSwitches(pid) - switches;
  }
  if (flood_s > 0) {
    // Bytes that are no hot key, as fast as the line takes them.
    usleep(100000);
    const long rss_before = StatusKb(pid, "VmRSS:");
    const double cpu = ProcessCpuSeconds(pid);
    const std::string chunk(16384, 'z');
    auto flood_start = Steady::now();
    size_t sent = 0;
    while (SecondsSince(flood_start) < flood_s) {
      pollfd p{sv[0], POLLOUT, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      ssize_t n = send(sv[0], chunk.data(), chunk.size(), MSG_DONTWAIT);
      if (n > 0) sent += static_cast<size_t>(n);
    }
    f.flood_cpu_s = ProcessCpuSeconds(pid) - cpu;
    f.flood_rss_growth_kb = StatusKb(pid, "VmHWM:") - rss_before;
    f.flood_bytes = sent;
  }
  // The peak of the run so far (the key and the exit add nothing that
  // counts); wait4's figure would include the bench's own pages at fork.
  f.max_rss_kb = StatusKb(pid, "VmHWM:");
  auto key_at = Steady::now();
  (void)!write(sv[0], "a", 1);
  int status = 0;
  rusage usage{};
  // The caller keeps reading, as a caller would, until the process ends.
  std::thread reader([fd = sv[0]] {
    char b[4096];
    while (read(fd, b, sizeof b) > 0) {
    }
  });
  wait4(pid, &status, 0, &usage);
  f.key_to_exit_s = SecondsSince(key_at);
  f.total_s = SecondsSince(start);
  shutdown(sv[0], SHUT_RDWR);
  reader.join();
  close(sv[0]);
  f.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return f;
}

void WholeRun(benchmark::State& state, const std::string& bin, size_t screen_bytes = 0,
              const char* console = nullptr) {
  BenchNode n(screen_bytes);
  const std::string before = harness::ReadFile(n.node.doors_tmp());
  long max_rss = 0;
  for (auto _ : state) {
    harness::WriteFile(n.node.doors_tmp(), before);
    RunFigures f = RunProgram(bin, n, 0, console);
    if (f.status != 57) {
      state.SkipWithError(("exit status " + std::to_string(f.status)).c_str());
      break;
    }
    state.SetIterationTime(f.total_s);
    max_rss = std::max(max_rss, f.max_rss_kb);
  }
  state.counters["peak_rss_kib"] = static_cast<double>(max_rss);
}

void BM_NormalRun(benchmark::State& state) { WholeRun(state, DoorBin()); }
BENCHMARK(BM_NormalRun)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

// A long screen: the whole run with the screen of the argument's size.
void BM_ScreenToSocket(benchmark::State& state) {
  WholeRun(state, DoorBin(), static_cast<size_t>(state.range(0)));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ScreenToSocket)->Arg(10 << 10)->Arg(1 << 20)->Arg(8 << 20)->UseManualTime()->Unit(benchmark::kMillisecond);

// A pseudo-terminal of 80 x 25 standing for the sysop's terminal: what the
// console draws on it is read as fast as it comes, and counted.
class DrainedPty {
 public:
  DrainedPty() {
    struct winsize ws = {25, 80, 0, 0};
    if (openpty(&master_, &slave_, name_, nullptr, &ws) != 0) return;
    drain_ = std::thread([this] {
      char b[65536];
      while (!stop_) {
        pollfd p{master_, POLLIN, 0};
        if (poll(&p, 1, 10) <= 0) continue;
        ssize_t n = read(master_, b, sizeof b);
        if (n > 0) {
          bytes_ += static_cast<uint64_t>(n);
        } else {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));  // no slave open now
        }
      }
    });
  }
  ~DrainedPty() {
    Stop();
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
  }
  DrainedPty(const DrainedPty&) = delete;
  DrainedPty& operator=(const DrainedPty&) = delete;

  bool ok() const { return master_ >= 0; }
  const char* name() const { return name_; }
  int master() const { return master_; }
  /// The slave, for an owner that closes it (a console).
  int TakeSlave() {
    int slave = slave_;
    slave_ = -1;
    return slave;
  }
  uint64_t bytes() const { return bytes_; }
  /// Stops reading: the count is final.
  void Stop() {
    stop_ = true;
    if (drain_.joinable()) drain_.join();
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  char name_[256] = {};
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> bytes_{0};
  std::thread drain_;
};

// The same with the console drawn on a terminal (a pseudo-terminal read
// as fast as it fills).
void BM_ScreenToSocketWithConsole(benchmark::State& state) {
  DrainedPty pty;
  if (!pty.ok()) {
    state.SkipWithError("no pseudo-terminal");
    return;
  }
  WholeRun(state, DoorBin(), static_cast<size_t>(state.range(0)), pty.name());
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ScreenToSocketWithConsole)->Arg(1 << 20)->UseManualTime()->Unit(benchmark::kMillisecond);

// The anchor: cat of `file` into the same kind of socket, read as fast as
// it comes; the seconds it took.
double CatToSocketSeconds(const std::string& file) {
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) std::abort();
  auto start = Steady::now();
  pid_t pid = fork();
  if (pid == 0) {
    dup2(sv[1], 1);
    close(sv[0]);
    close(sv[1]);
    execl("/bin/cat", "cat", file.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(sv[1]);
  std::vector<char> buf(256 * 1024);
  while (read(sv[0], buf.data(), buf.size()) > 0) {
  }
  int status = 0;
  waitpid(pid, &status, 0);
  const double seconds = SecondsSince(start);
  close(sv[0]);
  return seconds;
}

void BM_CatToSocket(benchmark::State& state) {
  BenchNode n(static_cast<size_t>(state.range(0)));
  const std::string file = (n.node.root / "sysop.ans").string();
  for (auto _ : state) state.SetIterationTime(CatToSocketSeconds(file));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CatToSocket)->Arg(10 << 10)->Arg(1 << 20)->Arg(8 << 20)->UseManualTime()->Unit(benchmark::kMillisecond);

// --- Pairs: the door and its anchor run one after the other, so both see
// the same machine; the figures are the medians over BENCH_PAIRS (at least
// five) pairs, the ratio the median of the pairs' own ratios.

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t mid = v.size() / 2;
  return v.size() % 2 == 1 ? v[mid] : (v[mid - 1] + v[mid]) / 2;
}

int Pairs() { return std::max(5, EnvInt("BENCH_PAIRS", 9)); }

// `door_s` and `anchor_s` run one of each; a failed door run ends the
// benchmark with its status.
void RunPairs(benchmark::State& state, const std::function<RunFigures()>& door_s,
              const std::function<double()>& anchor_s) {
  std::vector<double> door_ms, anchor_ms, ratios;
  for (auto _ : state) {
    RunFigures f = door_s();
    if (f.status != 57) {
      state.SkipWithError(("exit status " + std::to_string(f.status)).c_str());
      return;
    }
    const double a = anchor_s();
    door_ms.push_back(f.total_s * 1000);
    anchor_ms.push_back(a * 1000);
    ratios.push_back(f.total_s / a);
    state.SetIterationTime(f.total_s);
  }
  state.counters["door_ms"] = Median(door_ms);
  state.counters["anchor_ms"] = Median(anchor_ms);
  state.counters["ratio"] = Median(ratios);
}

// A whole run with a screen of the first argument's size, of the art the
// second names, against cat of it.
void BM_ScreenPairedWithCat(benchmark::State& state) {
  BenchNode n(static_cast<size_t>(state.range(0)), state.range(1));
  const std::string before = harness::ReadFile(n.node.doors_tmp());
  const std::string file = (n.node.root / "sysop.ans").string();
  RunPairs(
      state,
      [&] {
        harness::WriteFile(n.node.doors_tmp(), before);
        return RunProgram(DoorBin(), n);
      },
      [&] { return CatToSocketSeconds(file); });
  static const char* const kArtNames[] = {"demo art", "dense art", "plain text"};
  state.SetLabel(kArtNames[state.range(1)]);
}
BENCHMARK(BM_ScreenPairedWithCat)
    ->ArgsProduct({{1 << 20, 8 << 20}, {kDemoArt, kDenseArt, kPlainText}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(Pairs())
    ->Repetitions(1);

// The normal run (the 3 KB demo screen) against the C anchor.
void BM_NormalRunPairedWithC(benchmark::State& state) {
  BenchNode n;
  const std::string before = harness::ReadFile(n.node.doors_tmp());
  RunPairs(
      state,
      [&] {
        harness::WriteFile(n.node.doors_tmp(), before);
        return RunProgram(DoorBin(), n);
      },
      [&] {
        harness::WriteFile(n.node.doors_tmp(), before);
        return RunProgram(ANCHOR_BIN, n).total_s;
      });
}
BENCHMARK(BM_NormalRunPairedWithC)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(4 * Pairs())
    ->Repetitions(1);

// Key to exit: percentiles over many runs.
void BM_KeyToExit(benchmark::State& state) {
  BenchNode n;
  const std::string before = harness::ReadFile(n.node.doors_tmp());
  std::vector<double> ms;
  for (auto _ : state) {
    harness::WriteFile(n.node.doors_tmp(), before);
    RunFigures f = RunProgram(DoorBin(), n);
    ms.push_back(f.key_to_exit_s * 1000);
    state.SetIterationTime(f.key_to_exit_s);
  }
  std::sort(ms.begin(), ms.end());
  if (ms.empty()) return;
  state.counters["p50_ms"] = ms[ms.size() / 2];
  state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
}
BENCHMARK(BM_KeyToExit)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(100)->Repetitions(1);

// Idle at the hot-key wait: BENCH_IDLE_SECONDS (20) with nobody typing.
void BM_IdleAtHotKey(benchmark::State& state) {
  BenchNode n;
  const double seconds = EnvInt("BENCH_IDLE_SECONDS", 20);
  RunFigures f;
  for (auto _ : state) {
    f = RunProgram(DoorBin(), n, seconds);
    state.SetIterationTime(seconds);
  }
  state.counters["wakeups_per_s"] = static_cast<double>(f.idle_wakeups) / seconds;
  state.counters["cpu_percent"] = 100.0 * f.idle_cpu_s / seconds;
}
BENCHMARK(BM_IdleAtHotKey)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1)->Repetitions(1);

// A caller flooding the line for BENCH_FLOOD_SECONDS (5), then the hot key:
// the door's processor time and memory growth during the flood, and the
// time from the hot key to the end.
void BM_FloodThenHotKey(benchmark::State& state) {
  BenchNode n;
  const double seconds = EnvInt("BENCH_FLOOD_SECONDS", 5);
  RunFigures f;
  for (auto _ : state) {
    f = RunProgram(DoorBin(), n, 0, nullptr, seconds);
    if (f.status != 57) {
      state.SkipWithError(("exit status " + std::to_string(f.status)).c_str());
      break;
    }
    state.SetIterationTime(f.key_to_exit_s);
  }
  state.counters["cpu_percent"] = 100.0 * f.flood_cpu_s / seconds;
  state.counters["rss_growth_kib"] = static_cast<double>(f.flood_rss_growth_kb);
  state.counters["flood_mib_per_s"] = static_cast<double>(f.flood_bytes) / seconds / (1 << 20);
  state.counters["key_to_exit_ms"] = f.key_to_exit_s * 1000;
}
BENCHMARK(BM_FloodThenHotKey)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(1);

// A paste of `state.range(0)` bytes on the sysop's console (a
// pseudo-terminal), then F8, at the hot-key wait: the time from the paste's
// start to the end of the run, from F8 written to the end, and the door's
// memory growth and processor time over it.
void BM_ConsolePasteThenF8(benchmark::State& state) {
  const size_t paste_bytes = static_cast<size_t>(state.range(0));
  BenchNode n;
  double paste_to_exit_ms = 0;
  double f8_to_exit_ms = 0;
  double cpu_s = 0;
  long rss_growth_kb = 0;
  for (auto _ : state) {
    DrainedPty pty;
    if (!pty.ok()) {
      state.SkipWithError("no pseudo-terminal");
      return;
    }
    const char* name = pty.name();
    const int master = pty.master();
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) std::abort();
    pid_t pid = StartDoorProcess(DoorBin(), n.node.root, sv[1], sv[0], name);
    close(sv[1]);
    std::thread caller([fd = sv[0]] {
      char b[4096];
      while (read(fd, b, sizeof b) > 0) {
      }
    });
    // At the hot-key wait: the screen is out and the console drawn.
    while (pty.bytes() < 2000) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const long rss_before = StatusKb(pid, "VmRSS:");
    const double cpu_before = ProcessCpuSeconds(pid);
    std::atomic<bool> pasted{false};
    std::atomic<long> rss_peak{rss_before};
    std::thread sampler([&] {
      while (!pasted) {
        rss_peak = std::max(rss_peak.load(), StatusKb(pid, "VmRSS:"));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    });
    const std::string chunk(4096, 'x');
    auto paste_at = Steady::now();
    for (size_t sent = 0; sent < paste_bytes;) {
      ssize_t w = write(master, chunk.data(), std::min(chunk.size(), paste_bytes - sent));
      if (w <= 0) break;
      sent += static_cast<size_t>(w);
    }
    (void)!write(master, "\x1b[19~", 5);
    auto f8_at = Steady::now();
    pasted = true;
    sampler.join();
    int status = 0;
    // The door's figures just before it is reaped.
    siginfo_t info{};
    while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
    const auto ended = Steady::now();
    cpu_s = ProcessCpuSeconds(pid) - cpu_before;
    rss_growth_kb = rss_peak - rss_before;
    waitpid(pid, &status, 0);
    paste_to_exit_ms = std::chrono::duration<double, std::milli>(ended - paste_at).count();
    f8_to_exit_ms = std::chrono::duration<double, std::milli>(ended - f8_at).count();
    shutdown(sv[0], SHUT_RDWR);
    caller.join();
    close(sv[0]);
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (code != 0) {
      state.SkipWithError(("exit status " + std::to_string(code)).c_str());
      break;
    }
    state.SetIterationTime(paste_to_exit_ms / 1000);
  }
  state.counters["paste_to_exit_ms"] = paste_to_exit_ms;
  state.counters["f8_to_exit_ms"] = f8_to_exit_ms;
  state.counters["cpu_s"] = cpu_s;
  state.counters["rss_growth_kib"] = static_cast<double>(rss_growth_kb);
}
BENCHMARK(BM_ConsolePasteThenF8)
    ->Arg(1 << 20)
    ->Arg(2 << 20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(1);

// --- Inside the process: the key wait and the console's drawing.

// From a key landing on the caller's socket to WaitKey returning it.
void BM_KeyThroughWaitKey(benchmark::State& state) {
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) std::abort();
  StartDoorOn(sv[0]);
  std::mt19937 random(12345);
  std::uniform_int_distribution<int> pause_ms(5, 60);
  std::vector<double> ms;
  for (auto _ : state) {
    const int pause = pause_ms(random);
    Steady::time_point sent;
    std::thread caller([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(pause));
      sent = Steady::now();
      (void)!write(sv[1], "k", 1);
    });
    WaitKey(door);
    auto got = Steady::now();
    caller.join();
    double s = std::chrono::duration<double>(got - sent).count();
    ms.push_back(s * 1000);
    state.SetIterationTime(s);
  }
  door.serial.SerialShutdown();
  close(sv[0]);
  close(sv[1]);
  std::sort(ms.begin(), ms.end());
  state.counters["p99_ms"] = ms.empty() ? 0 : ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
}
BENCHMARK(BM_KeyThroughWaitKey)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50)->Repetitions(1);

// 100 KiB of art-like text scrolling through the window, one present per
// line: the console's drawing of changed cells against a full repaint.
void BM_ConsoleScroll(benchmark::State& state) {
  const bool full = state.range(0) != 0;
  uint64_t total = 0;
  constexpr size_t kTextBytes = 100 * 1024;
  for (auto _ : state) {
    DrainedPty pty;
    if (!pty.ok()) {
      state.SkipWithError("no pseudo-terminal");
      return;
    }
    const int slave = pty.TakeSlave();
    std::string error;
    auto console = TerminalConsole::Open(slave, slave, "xterm-256color", &error);
    if (!console) {
      state.SkipWithError(error.c_str());
      return;
    }
    console->SetFullRedraw(full);
    ScreenBuffer screen;
    console->Present(screen);
    static const uint8_t kGlyphs[] = {0xB0, 0xB1, 0xB2, 0xDB, 0xDC, 0xDF, 0xC4, 0xCD, 0xBA, 0xC9,
                                      0xBB, ' ',  ' ',  'W',  'e',  'l',  'c',  'o',  'm',  'e'};
    uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
    screen.SetWindow(1, 23);
    screen.ClearAll();
    for (size_t written = 0; written < kTextBytes; written += 81) {
      for (int col = 0; col < 79;) {
        screen.SetAttr(static_cast<uint8_t>(next() & 0x7F));
        int run = 1 + static_cast<int>(next() % 8);
        for (int i = 0; i < run && col < 79; ++i, ++col) screen.WriteChar(kGlyphs[next() % sizeof kGlyphs]);
      }
      screen.CarriageReturn();
      screen.LineFeed();
      console->Present(screen);
    }
    console->Restore();
    console.reset();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    pty.Stop();
    total += pty.bytes();
  }
  state.counters["terminal_bytes_per_text_byte"] =
      static_cast<double>(total) / static_cast<double>(state.iterations()) / kTextBytes;
  state.SetLabel(full ? "full redraw per present" : "changed cells only");
}
BENCHMARK(BM_ConsoleScroll)->Arg(0)->Arg(1)->Iterations(2)->Repetitions(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
