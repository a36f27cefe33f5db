// The terminal backend on a real terminal: the console probe runs in a tmux
// pane of its own, and the pane is read back from outside.
#include <signal.h>
#include <stdlib.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/cp437.h"
#include "platform/terminal_console.h"

namespace {

namespace fs = std::filesystem;

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Collects the command's standard output and drops its exit status, so a caller that wants error
// messages has to redirect them, as Tmux does.
std::string RunCommand(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

bool TmuxInstalled() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }

bool WaitUntil(const std::function<bool()>& done, int timeout_ms = 5000) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

// One tmux server on a private socket with one 80 x 25 pane running the
// probe between two `stty -g` snapshots taken in that pane.
class ProbePane {
 public:
  explicit ProbePane(const std::string& term, const std::string& env = "") {
    std::string tmpl = (fs::temp_directory_path() / "wlconsoleXXXXXX").string();
    // mkdtemp replaces the X's in place, so it needs tmpl's own writable buffer.
    dir_ = mkdtemp(tmpl.data());
    // tmux leaves its socket behind when the server ends: it goes with the folder.
    socket_ = (dir_ / "tmux").string();
    const std::string d = dir_.string();
    // Order matters: $? is saved before stty can overwrite it, and the status file is renamed into
    // place last, so once it exists both it and the second snapshot are complete. The core limit
    // keeps aborting runs from leaving dumps. The two variables are unset so that the test's own
    // environment cannot leak in, yet a setting passed in env still holds. The final sleep keeps
    // the pane open for queries after the probe has ended.
    const std::string script = "ulimit -c 0; stty -g > " + d + "/before; env -u WELCOMER_CONSOLE -u WELCOMER_FOSSIL " + env + " TERM=" +
                               term + " " CONSOLE_PROBE_BIN " " + d + "; echo $? > " + d + "/status.tmp; stty -g > " +
                               d + "/after; mv " + d + "/status.tmp " + d + "/status; exec sleep 30";
    // The script travels inside single quotes, so neither it nor env may contain one.
    Tmux("new-session -d -x 80 -y 25 -s probe '" + script + "'");
  }
  ~ProbePane() {
    Tmux("kill-server");
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  std::string Tmux(const std::string& args) const {
    return RunCommand("tmux -S " + socket_ + " -f /dev/null " + args + " 2>&1");
  }
  // -e keeps the colour sequences that ParseCapture reads, and -N keeps trailing blanks, without
  // which rows would fall short of 80 cells.
  std::string Capture() const { return Tmux("capture-pane -p -e -N -t probe"); }
  std::string Query(const std::string& format) const {
    std::string out = Tmux("display-message -p -t probe '" + format + "'");
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  bool WaitReady() const {
    // The five letters share one attribute, so no colour sequence splits the word in the capture.
    return WaitUntil([&] { return Capture().find("READY") != std::string::npos; });
  }
  bool WaitStarted() const {
    return WaitUntil([&] { return fs::exists(dir_ / "pid"); });
  }
  bool WaitEnded() const {
    return WaitUntil([&] { return fs::exists(dir_ / "status"); });
  }
  std::string File(const char* name) const { return Slurp(dir_ / name); }

 private:
  std::string socket_;
  fs::path dir_;
};

// A cell as tmux holds it: the glyph, ANSI colours 0..15 (-1 for the
// terminal's default) and blink. Bold over colours 0..7 reads as bright.
struct SeenCell {
  char32_t glyph = U' ';
  int fg = -1;
  int bg = -1;
  bool blink = false;
};

// Walks the capture as a small terminal would. Colours, bold and blink persist across characters
// and line ends until a sequence changes them, so they live outside the loop.
std::vector<std::vector<SeenCell>> ParseCapture(const std::string& text) {
  std::vector<std::vector<SeenCell>> rows(1);
  int fg = -1, bg = -1;
  bool bold = false, blink = false;
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      rows.emplace_back();
      ++i;
    } else if (c == 0x1B && i + 1 < text.size() && text[i + 1] == '[') {
      size_t end = text.find_first_of("ABCDEFGHJKSTfmhlsu", i + 2);
      if (end == std::string::npos) break;
      if (text[end] == 'm') {
        std::vector<int> params;
        std::stringstream ss(text.substr(i + 2, end - i - 2));
        std::string p;
        while (std::getline(ss, p, ';')) params.push_back(p.empty() ? 0 : std::stoi(p));
        if (params.empty()) params.push_back(0);
        for (size_t k = 0; k < params.size(); ++k) {
          int v = params[k];
          if (v == 0) fg = bg = -1, bold = blink = false;
          else if (v == 1) bold = true;
          else if (v == 5) blink = true;
          else if (v == 22) bold = false;
          else if (v == 25) blink = false;
          else if (v >= 30 && v <= 37) fg = v - 30;
          else if (v == 39) fg = -1;
          else if (v >= 40 && v <= 47) bg = v - 40;
          else if (v == 49) bg = -1;
          else if (v >= 90 && v <= 97) fg = v - 90 + 8;
          else if (v >= 100 && v <= 107) bg = v - 100 + 8;
          else if ((v == 38 || v == 48) && k + 2 < params.size() && params[k + 1] == 5) {
            (v == 38 ? fg : bg) = params[k + 2];
            // Skips the two arguments: in 38;5;1 the 5 would otherwise turn on blink and the 1
            // bold.
            k += 2;
          }
        }
      }
      i = end + 1;
    } else {
      size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
      // UTF-8: the lead byte gives the length and the top bits of the value. For E2 96 88, len is
      // 3, E2 & 0F leaves 2, and the two continuation bytes make it U+2588.
      char32_t cp = len == 1 ? c : c & (0x7F >> len);
      for (size_t k = 1; k < len && i + k < text.size(); ++k) cp = (cp << 6) | (text[i + k] & 0x3F);
      i += len;
      // Bold is folded in per cell, so 1;31 and 31;1 both give foreground 9; a default foreground
      // stays -1 and the background is not brightened.
      SeenCell cell{cp, fg >= 0 && fg < 8 && bold ? fg + 8 : fg, bg, blink};
      rows.back().push_back(cell);
    }
  }
  return rows;
}

// The probe's pattern, in PC terms.
std::pair<uint8_t, uint8_t> ProbeCell(int row, int col) {
  if (row == 1 && col <= 5) return {static_cast<uint8_t>("READY"[col - 1]), 7};
  // All 256 characters, 64 to a row: row 3, column 1 is character 64 and row 5, column 64 is 255.
  if (row >= 2 && row <= 5 && col <= 64) return {static_cast<uint8_t>((row - 2) * 64 + col - 1), 7};
  if (row >= 7 && row <= 10 && col <= 64) {
    // Runs n through all 256 attributes under a visible letter, since a blank would hide the
    // foreground. Row 7, column 32 gives n = 31: letter F in attribute 1Fh.
    int n = (row - 7) * 64 + col - 1;
    return {static_cast<uint8_t>('A' + n % 26), static_cast<uint8_t>(n)};
  }
  return {' ', 7};
}

// PC colours hold blue in bit 0 and red in bit 2, ANSI the other way round, so the table swaps
// those bits: blue 1 becomes 4, cyan 3 becomes 6.
constexpr int kPcToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// 256 colours, and 8 colours with 64 pairs (bright by bold, one pair short).
class ConsoleDrawTest : public ::testing::TestWithParam<const char*> {};

TEST_P(ConsoleDrawTest, CellsShowAsTheirGlyphsColoursAndBlink) {
  if (!TmuxInstalled()) GTEST_SKIP() << "tmux is not installed; the terminal tests need it";
  ProbePane pane(GetParam());
  ASSERT_TRUE(pane.WaitReady()) << pane.Capture() << pane.File("error");
  auto rows = ParseCapture(pane.Capture());
  // The newline after the last row opens an extra empty one, hence at least 25 and not exactly 25.
  ASSERT_GE(rows.size(), 25u);
  int mismatches = 0;
  for (int r = 1; r <= 25; ++r) {
    ASSERT_GE(rows[static_cast<size_t>(r - 1)].size(), 80u) << "row " << r;
    for (int c = 1; c <= 80; ++c) {
      auto [ch, attr] = ProbeCell(r, c);
      // For attribute 9Eh the foreground is table[6] + 8 = 11, the background table[1] = 4 and
      // blink is on; bit 7 means blink, not a bright background.
      SeenCell want{Cp437ToUnicode(ch), kPcToAnsi[attr & 7] + (attr & 8), kPcToAnsi[(attr >> 4) & 7],
                    (attr & 0x80) != 0};
      const SeenCell& got = rows[static_cast<size_t>(r - 1)][static_cast<size_t>(c - 1)];
      if (got.glyph != want.glyph || got.fg != want.fg || got.bg != want.bg || got.blink != want.blink) {
        if (++mismatches <= 10) {
          ADD_FAILURE() << "row " << r << " col " << c << ": glyph U+" << std::hex << int(got.glyph) << " want U+"
                        << int(want.glyph) << std::dec << ", fg " << got.fg << " want " << want.fg << ", bg "
                        << got.bg << " want " << want.bg << ", blink " << got.blink << " want " << want.blink;
        }
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
  // tmux counts from 0, so this is column 10, row 20, with the cursor visible.
  EXPECT_EQ(pane.Query("#{cursor_x},#{cursor_y},#{cursor_flag}"), "9,19,1");
  pane.Tmux("send-keys -t probe q");
  ASSERT_TRUE(pane.WaitEnded());
}

INSTANTIATE_TEST_SUITE_P(Terminals, ConsoleDrawTest,
                         ::testing::Values("tmux-256color", "screen"), [](const auto& p) {
                           // GoogleTest names may not hold a hyphen.
                           return std::string(p.param) == "screen" ? "screen" : "tmux256color";
                         });

TEST(ConsoleKeysTest, TerminalKeysReadBackAsPcKeys) {
  if (!TmuxInstalled()) GTEST_SKIP() << "tmux is not installed; the terminal tests need it";
  ProbePane pane("tmux-256color");
  ASSERT_TRUE(pane.WaitReady()) << pane.File("error");
  // Escape directly followed by x has to come back as two keys, 1b and 78, and ä as its CP437 byte
  // 84h. Function and cursor keys read as 00 plus a scan code.
  pane.Tmux("send-keys -t probe F1 F2 F3 F4 F5 F6 F7 F8 F9 F10 Up Down Left Right Home End PPage NPage IC DC "
            "BSpace C-h Enter C-j Escape x ä q");
  ASSERT_TRUE(pane.WaitEnded());
  EXPECT_EQ(pane.File("keys"),
            "00 3b\n00 3c\n00 3d\n00 3e\n00 3f\n00 40\n00 41\n00 42\n00 43\n00 44\n"
            "00 48\n00 50\n00 4b\n00 4d\n00 47\n00 4f\n00 49\n00 51\n00 52\n00 53\n"
            "08\n08\n0d\n0d\n1b\n78\n84\n71\n");
  EXPECT_EQ(pane.File("status"), "0\n");
}

// Each case below sets either key or signal, not both. The status is what the shell reports: the
// exit code, or 128 plus the signal number, so 143 for SIGTERM.
struct ExitCase {
  const char* name;
  const char* key;  // typed in the pane, or nullptr
  int signal;       // sent to the probe, or 0
  int status;
  friend void PrintTo(const ExitCase& c, std::ostream* os) { *os << c.name; }
};

class ConsoleExitTest : public ::testing::TestWithParam<ExitCase> {};

TEST_P(ConsoleExitTest, TerminalIsGivenBackAsItWasFound) {
  if (!TmuxInstalled()) GTEST_SKIP() << "tmux is not installed; the terminal tests need it";
  const ExitCase& c = GetParam();
  ProbePane pane("tmux-256color");
  ASSERT_TRUE(pane.WaitReady()) << pane.File("error");
  // Proves that the probe had switched screens, so that the 0 expected at the end shows a restore.
  ASSERT_EQ(pane.Query("#{alternate_on}"), "1");
  if (c.key != nullptr) pane.Tmux(std::string("send-keys -t probe ") + c.key);
  if (c.signal != 0) {
    ASSERT_EQ(kill(std::stoi(pane.File("pid")), c.signal), 0);
  }
  ASSERT_TRUE(pane.WaitEnded()) << pane.Capture();
  EXPECT_EQ(pane.File("status"), std::to_string(c.status) + "\n");
  // Missing files read as empty and would compare equal, so the snapshot has to be shown to exist.
  EXPECT_FALSE(pane.File("before").empty());
  EXPECT_EQ(pane.File("after"), pane.File("before"));
  // Cursor shown again, the shell's screen back.
  EXPECT_EQ(pane.Query("#{cursor_flag},#{alternate_on}"), "1,0");
}

INSTANTIATE_TEST_SUITE_P(WaysOut, ConsoleExitTest,
                         ::testing::Values(ExitCase{"NormalEnd", "q", 0, 0},
                                           ExitCase{"ExitCall", "e", 0, 3},
                                           ExitCase{"UncaughtException", "t", 0, 128 + SIGABRT},
                                           ExitCase{"Abort", "a", 0, 128 + SIGABRT},
                                           ExitCase{"Sigterm", nullptr, SIGTERM, 128 + SIGTERM},
                                           ExitCase{"Sigint", nullptr, SIGINT, 128 + SIGINT},
                                           ExitCase{"Sighup", nullptr, SIGHUP, 128 + SIGHUP}),
                         [](const auto& p) { return std::string(p.param.name); });

// With the caller's line on stdio the pane is the caller's terminal: the
// door must not draw on it, touch its settings or take keys from it.
TEST(ConsoleHeadlessTest, CallersTerminalIsNeverDrawnOn) {
  if (!TmuxInstalled()) GTEST_SKIP() << "tmux is not installed; the terminal tests need it";
  ProbePane pane("tmux-256color", "WELCOMER_FOSSIL=stdio");
  ASSERT_TRUE(pane.WaitStarted());
  pane.Tmux("send-keys -t probe q");
  // Leaves time for a door that wrongly listens here to take the q and record it.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(pane.Capture().find("READY"), std::string::npos);
  EXPECT_EQ(pane.Query("#{alternate_on}"), "0");
  ASSERT_EQ(kill(std::stoi(pane.File("pid")), SIGTERM), 0);
  ASSERT_TRUE(pane.WaitEnded());
  EXPECT_EQ(pane.File("status"), std::to_string(128 + SIGTERM) + "\n");
  EXPECT_EQ(pane.File("keys"), "");
  EXPECT_EQ(pane.File("after"), pane.File("before"));
}

}  // namespace

// An 80 x 25 pseudo-terminal whose other side is read all the time, as a
// sysop's terminal reads what the console draws; what it read is kept.
class DrainedPty {
 public:
  DrainedPty() {
    struct winsize ws = {25, 80, 0, 0};
    if (openpty(&master_, &slave_, nullptr, nullptr, &ws) == 0) drain_ = std::thread([this] { Drain(); });
  }
  ~DrainedPty() {
    Stop();
    if (master_ >= 0) close(master_);
  }
  bool open() const { return master_ >= 0; }
  int master() const { return master_; }
  int slave() const { return slave_; }  // the console given it closes it
  /// Stops reading; received() is then all that was read.
  void Stop() {
    stop_ = true;
    if (drain_.joinable()) drain_.join();
  }
  const std::string& received() const { return received_; }

 private:
  void Drain() {
    char b[65536];
    while (!stop_) {
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 10) <= 0) continue;
      ssize_t n = read(master_, b, sizeof b);
      if (n > 0) received_.append(b, static_cast<size_t>(n));
    }
  }

  int master_ = -1;
  int slave_ = -1;
  std::atomic<bool> stop_{false};
  std::string received_;
  std::thread drain_;
};

// Whether giving the terminal back hides the console's last picture
// follows the terminal: a screen of its own for programs (entered and left
// by the terminal type's own sequences) does, a single screen does not.
TEST(ConsoleRestoreTest, HidesThePictureOnlyWhereTheTerminalHasAScreenForPrograms) {
  struct Case {
    const char* term;
    bool hides;
  } cases[] = {{"xterm-256color", true}, {"tmux-256color", true}, {"linux", false}, {"vt100", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.term);
    DrainedPty pty;
    ASSERT_TRUE(pty.open());
    std::string error;
    auto console = TerminalConsole::Open(pty.slave(), pty.slave(), c.term, &error);
    if (console == nullptr) {
      ADD_FAILURE() << error;
    } else {
      EXPECT_EQ(console->RestoreHidesPicture(), c.hides);
      console->Restore();
      console.reset();
    }
  }
}

// A console drawn in colour and given back never resets the terminal's
// palette (a sysop's own colours stay), and the terminal is raw while the
// console is up.
TEST(ConsoleRestoreTest, TerminalsPaletteIsNeverReset) {
  DrainedPty pty;
  ASSERT_TRUE(pty.open());
  const int watch = dup(pty.slave());  // the console closes its own
  std::string error;
  auto console = TerminalConsole::Open(pty.slave(), pty.slave(), "xterm-256color", &error);
  ASSERT_NE(console, nullptr) << error;
  termios raw_mode{};
  ASSERT_EQ(tcgetattr(watch, &raw_mode), 0);
  EXPECT_EQ(raw_mode.c_lflag & (ICANON | ECHO | ISIG), 0u);
  ScreenBuffer screen;
  for (const uint8_t attr : {uint8_t{0x1E}, uint8_t{0x4F}, uint8_t{0x07}}) {
    screen.SetAttr(attr);
    for (int i = 0; i < 40; ++i) screen.WriteChar(0xDB);
    console->Present(screen);
  }
  ASSERT_EQ(tcgetattr(watch, &raw_mode), 0);
  EXPECT_EQ(raw_mode.c_lflag & (ICANON | ECHO | ISIG), 0u);
  console->Restore();
  console.reset();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  pty.Stop();
  close(watch);
  EXPECT_NE(pty.received().find("\x1b[?1049h"), std::string::npos) << "nothing was drawn";
  EXPECT_EQ(pty.received().find("\x1b]104"), std::string::npos) << "the palette was reset";
}

// A paste far larger than the console holds, then F8, on a terminal read
// one key at a time: once the whole paste is written, no more of it than
// the console holds and the terminal buffers stands before the F8 (the
// oldest keys went), the F8 still comes, and no key is made up on the way.
TEST(ConsolePasteTest, OldestKeysGoAndTheKeyAfterThePasteComes) {
  DrainedPty pty;
  ASSERT_TRUE(pty.open());
  const int master = pty.master();
  std::string error;
  auto console = TerminalConsole::Open(pty.slave(), pty.slave(), "xterm-256color", &error);
  ASSERT_NE(console, nullptr) << error;
  constexpr size_t kPaste = 1 << 20;
  std::atomic<bool> written{false};
  std::thread paste([&] {
    const std::string chunk(4096, 'x');
    for (size_t sent = 0; sent < kPaste;) {
      ssize_t n = write(master, chunk.data(), std::min(chunk.size(), kPaste - sent));
      if (n <= 0) return;
      sent += static_cast<size_t>(n);
    }
    (void)!write(master, "\x1b[19~", 5);
    written = true;
  });
  size_t after_written = 0;  // the paste's keys taken once all of it was written
  bool f8 = false;
  bool only_x = true;
  while (!f8) {
    const bool all_written = written;
    std::string key = console->ReadKey();
    if (key.empty()) {
      // Nothing held: wait for the terminal, as the door's one wait does.
      pollfd p{console->WaitFd(), POLLIN, 0};
      if (poll(&p, 1, 10000) <= 0) break;
      continue;
    }
    if (key == std::string("\0\x42", 2)) {
      f8 = true;
    } else {
      only_x = only_x && key == "x";
      if (all_written) ++after_written;
    }
  }
  paste.join();
  console->Restore();
  console.reset();
  pty.Stop();
  EXPECT_TRUE(f8);
  EXPECT_TRUE(only_x);
  // What the console holds (4 KiB) and a terminal buffers (some 64 KiB):
  // far less than the paste, however the two threads ran.
  EXPECT_LT(after_written, 128u * 1024) << "the paste was held whole";
}
