// The real program with the sysop's console in a tmux pane.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <chrono>
#include <mutex>
#include <thread>

#include "tests/host_launcher.h"
#include "tests/program_harness.h"
#include "tests/tmux_driver.h"

#ifndef WELCOMER_BIN
#define WELCOMER_BIN "build/welcomer"
#endif

using namespace harness;

namespace {

// How long a wait for a screen may take before the test fails: a wait ends
// as soon as what it waits for is there, so only a fault waits this out,
// and a machine busy with other work does not.
constexpr int kScreenWaitMs = 30000;

// The pane runs the door in the node directory and leaves its exit status
// in a file.
std::string DoorCommand(const Node& node, const std::string& args, const std::string& env = "") {
  return "cd " + ShellQuote(node.root.string()) + " && env -u WELCOMER_FOSSIL -u WELCOMER_CONSOLE " +
         env + " " + WELCOMER_BIN + " " + args + "; echo $? > exit-status; sleep 60";
}

int WaitExit(const Node& node, int ms = kScreenWaitMs) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    std::string s = ReadFile(node.root / "exit-status");
    if (!s.empty() && s.back() == '\n') return std::stoi(s);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  return -1;
}

// A local node: no drop file, so the door logs on locally.
void LocalNode(Node& node) {
  node.Standard();
  node.cfg.erase("DOORFILE");
  node.WriteConfig();
}

int16_t ActionCode(const Node& node) {
  std::string rec = ReadFile(node.doors_tmp());
  if (rec.size() < 10) return -32768;
  return static_cast<int16_t>(static_cast<uint8_t>(rec[8]) | (static_cast<uint8_t>(rec[9]) << 8));
}

// The caller's side of a pseudo-terminal, read in the background.
class PtyCaller {
 public:
  /// `raw`: the caller's end in raw mode; otherwise the line discipline's
  /// defaults at 80 x 25, as a sysop's terminal starts.
  explicit PtyCaller(bool raw = true) {
    char name[256];
    int slave = -1;
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    if (openpty(&master_, &slave, name, nullptr, raw ? nullptr : &size) == 0) {
      termios t{};
      tcgetattr(master_, &t);
      if (raw) cfmakeraw(&t);
      tcsetattr(master_, TCSANOW, &t);
      slave_name_ = name;
      close(slave);
      reader_ = std::thread([this] { Read(); });
    }
  }
  ~PtyCaller() {
    stop_ = true;
    if (reader_.joinable()) reader_.join();
    if (master_ >= 0) close(master_);
  }
  const std::string& slave_name() const { return slave_name_; }
  std::string received() {
    std::lock_guard<std::mutex> lock(mu_);
    return received_;
  }
  bool WaitFor(const std::string& text, int ms = kScreenWaitMs, size_t from = 0) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
      std::string r = received();
      if (r.find(text, from) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  void Send(const std::string& bytes) {
    if (write(master_, bytes.data(), bytes.size()) < 0) perror("pty write");
  }
  /// Stops reading once `text` has come (the door's sends then wait for
  /// room); Release() reads again.
  void HoldOnce(const std::string& text) {
    std::lock_guard<std::mutex> lock(mu_);
    hold_at_ = text;
  }
  void Release() { held_ = false; }
  /// The terminal's settings now (the two ends share them).
  termios Settings() const {
    termios t{};
    tcgetattr(master_, &t);
    return t;
  }

 private:
  void Read() {
    char buf[4096];
    while (!stop_) {
      if (held_) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        continue;
      }
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      ssize_t n = read(master_, buf, sizeof buf);
      if (n > 0) {
        std::lock_guard<std::mutex> lock(mu_);
        received_.append(buf, static_cast<size_t>(n));
        if (!hold_at_.empty() && received_.find(hold_at_) != std::string::npos) {
          hold_at_.clear();
          held_ = true;
        }
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
  }
  int master_ = -1;
  std::string slave_name_;
  std::thread reader_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> held_{false};
  std::mutex mu_;
  std::string received_;
  std::string hold_at_;  // guarded by mu_
};

#define REQUIRE_TMUX() \
  if (!TmuxPane::Available()) GTEST_SKIP() << "tmux is not installed"

}  // namespace

TEST(ConsoleProgram, LocalModeShowsTheScreenAndTheStatusLine) {
  REQUIRE_TMUX();
  Node node;
  LocalNode(node);
  TmuxPane pane(DoorCommand(node, "LOCAL"));
  ASSERT_TRUE(pane.WaitFor("Enter First & Last name to use (Default=SAM SYSOP):")) << "no name prompt";
  pane.SendText("ann annson");
  pane.SendKeys("Enter");
  ASSERT_TRUE(pane.WaitFor("screen"));
  auto rows = pane.Rows();
  ASSERT_GE(rows.size(), 25u);
  EXPECT_EQ(rows[23].rfind("(L)ANN ANNSON", 0), 0u) << rows[23];
  EXPECT_NE(rows[23].find("Welcomer"), std::string::npos) << rows[23];
  EXPECT_NE(rows[24].find("F8=Dos F10=Chat"), std::string::npos) << rows[24];
  pane.SendText("c");
  EXPECT_EQ(WaitExit(node), 57);
  EXPECT_EQ(ActionCode(node), 5);
}

TEST(ConsoleProgram, HelpThenYesEntersLocalMode) {
  REQUIRE_TMUX();
  Node node;
  LocalNode(node);
  WriteFile(node.root / "WELCOMER.HLP", "Welcomer help text\r\nSecond help line\r\n");
  TmuxPane pane(DoorCommand(node, "'?'"));
  ASSERT_TRUE(pane.WaitFor("Welcomer help text"));
  ASSERT_TRUE(pane.WaitFor("Would you like to enter program in LOCAL mode? (y/N): N"));
  pane.SendText("y");
  ASSERT_TRUE(pane.WaitFor("Enter First & Last name to use"));
  pane.SendKeys("Enter");
  ASSERT_TRUE(pane.WaitFor("screen"));
  EXPECT_TRUE(pane.WaitFor("(L)SAM SYSOP"));
  pane.SendText("e");
  EXPECT_EQ(WaitExit(node), 57);
}

TEST(ConsoleProgram, F8WhileALongScreenPrintsEndsTheDoor) {
  REQUIRE_TMUX();
  PtyCaller caller;
  ASSERT_FALSE(caller.slave_name().empty());
  Node node;
  node.Standard();
  std::string big;
  // Long enough to be still going out when F8 arrives: the door sends as
  // fast as the caller reads.
  for (int i = 0; i < 200000; ++i) big += "line " + std::to_string(i) + " of a long screen\r\n";
  WriteFile(node.root / "sysop.ans", big);
  std::string before = ReadFile(node.doors_tmp());
  TmuxPane pane(DoorCommand(node, "welcomer.cfg",
                            "WELCOMER_CONSOLE=$(tty) WELCOMER_COM1=" + caller.slave_name()));
  ASSERT_TRUE(caller.WaitFor("line 100 "));
  pane.SendKeys("F8");
  EXPECT_EQ(WaitExit(node), 0);
  EXPECT_EQ(caller.received().find("line 199999 "), std::string::npos);
  EXPECT_EQ(ReadFile(node.doors_tmp()), before);
}

TEST(ConsoleProgram, F10ChatShowsBothSidesAndRedrawsTheCallersScreen) {
  REQUIRE_TMUX();
  PtyCaller caller;
  ASSERT_FALSE(caller.slave_name().empty());
  Node node;
  node.Standard();
  // The chat is opened while the door prints: the caller stops reading, so
  // the door waits for room on a screen longer than the line holds. Every
  // line of it holds "filler 1".
  std::string screen = "\x1b[1;33mSYSOP-ANSI screen\x1b[0m\r\n";
  for (int i = 0; i < 20000; ++i) screen += "filler " + std::to_string(1000000 + i) + "\r\n";
  screen += "END-OF-SCREEN\r\n";
  WriteFile(node.root / "sysop.ans", screen);
  caller.HoldOnce("filler 10");
  TmuxPane pane(DoorCommand(node, "welcomer.cfg",
                            "WELCOMER_CONSOLE=$(tty) WELCOMER_COM1=" + caller.slave_name()));
  ASSERT_TRUE(caller.WaitFor("filler 10"));
  pane.SendKeys("F10");
  ASSERT_TRUE(pane.WaitFor("Press ESC to return to program"));
  size_t mark = caller.received().size();
  caller.Release();
  // Both sides see both sides' typing.
  pane.SendText("hello caller");
  EXPECT_TRUE(caller.WaitFor("hello caller", kScreenWaitMs, mark));
  EXPECT_TRUE(pane.WaitFor("hello caller"));
  caller.Send("hi sysop");
  EXPECT_TRUE(pane.WaitFor("hi sysop"));
  EXPECT_TRUE(caller.WaitFor("hi sysop", kScreenWaitMs, mark));
  caller.Send("\x1b");  // the caller cannot leave the chat
  EXPECT_FALSE(caller.WaitFor("Returning to the program", 300, mark));
  pane.SendKeys("Escape");
  ASSERT_TRUE(caller.WaitFor("Returning to the program... One Moment...", kScreenWaitMs, mark));
  // The caller's screen as it was before the chat is drawn again from the top.
  size_t back = caller.received().find("Returning to the program", mark);
  EXPECT_TRUE(caller.WaitFor("\x1b[1;1H", kScreenWaitMs, back));
  EXPECT_TRUE(caller.WaitFor("filler 1", kScreenWaitMs, back));
  EXPECT_TRUE(caller.WaitFor("END-OF-SCREEN", kScreenWaitMs, mark));
  EXPECT_TRUE(pane.WaitFor("END-OF-SCREEN"));
  caller.Send("a");
  EXPECT_EQ(WaitExit(node), 57);
}

// The sysop's keys where the door spends its time: the hot-key wait.
TEST(ConsoleProgram, F8AndF10ActAtTheHotKeyWait) {
  REQUIRE_TMUX();
  {
    PtyCaller caller;
    ASSERT_FALSE(caller.slave_name().empty());
    Node node;
    node.Standard();
    std::string before = ReadFile(node.doors_tmp());
    TmuxPane pane(DoorCommand(node, "welcomer.cfg",
                              "WELCOMER_CONSOLE=$(tty) WELCOMER_COM1=" + caller.slave_name()));
    ASSERT_TRUE(caller.WaitFor("A=files S=sysop"));
    ASSERT_TRUE(pane.WaitFor("A=files S=sysop"));
    pane.SendKeys("F8");
    EXPECT_EQ(WaitExit(node), 0);
    EXPECT_EQ(ReadFile(node.doors_tmp()), before);
  }
  {
    PtyCaller caller;
    ASSERT_FALSE(caller.slave_name().empty());
    Node node;
    node.Standard();
    TmuxPane pane(DoorCommand(node, "welcomer.cfg",
                              "WELCOMER_CONSOLE=$(tty) WELCOMER_COM1=" + caller.slave_name()));
    ASSERT_TRUE(caller.WaitFor("A=files S=sysop"));
    ASSERT_TRUE(pane.WaitFor("A=files S=sysop"));
    pane.SendKeys("F10");
    ASSERT_TRUE(pane.WaitFor("Press ESC to return to program"));
    size_t mark = caller.received().size();
    pane.SendText("hello");
    EXPECT_TRUE(caller.WaitFor("hello", 5000, mark));
    pane.SendKeys("Escape");
    ASSERT_TRUE(caller.WaitFor("Returning to the program... One Moment...", 5000, mark));
    // Back at the wait with the screen as it was, on both sides.
    size_t back = caller.received().find("Returning to the program", mark);
    EXPECT_TRUE(caller.WaitFor("SYSOP-ANSI screen", 5000, back));
    EXPECT_TRUE(pane.WaitFor("SYSOP-ANSI screen"));
    EXPECT_TRUE(pane.WaitFor("A=files S=sysop"));
    caller.Send("a");
    EXPECT_EQ(WaitExit(node), 57);
    EXPECT_EQ(ActionCode(node), 4);
  }
}

// The name prompt's backspace erases on the sysop's screen: no glyph, no
// letter left standing.
TEST(ConsoleProgram, LocalBackspaceErasesAtTheNamePrompt) {
  REQUIRE_TMUX();
  Node node;
  LocalNode(node);
  TmuxPane pane(DoorCommand(node, "LOCAL"));
  const std::string prompt = "Enter First & Last name to use (Default=SAM SYSOP): ";
  ASSERT_TRUE(pane.WaitFor("(Default=SAM SYSOP):")) << "no name prompt";
  pane.SendText("ab");
  ASSERT_TRUE(pane.WaitFor(prompt + "ab"));
  pane.SendKeys("BSpace");
  pane.SendKeys("BSpace");
  pane.SendText("z");
  ASSERT_TRUE(pane.WaitFor(prompt + "z"));
  auto rows = pane.Rows();
  ASSERT_FALSE(rows.empty());
  std::string row = rows[0];
  row.erase(row.find_last_not_of(' ') + 1);
  EXPECT_EQ(row, prompt + "z");
  EXPECT_EQ(rows[0].find("\xe2\x86\x94"), std::string::npos) << rows[0];  // the glyph of 1Dh
  pane.SendKeys("Enter");
  ASSERT_TRUE(pane.WaitFor("screen"));
  EXPECT_TRUE(pane.WaitFor("(L)Z"));
  pane.SendText("c");
  EXPECT_EQ(WaitExit(node), 57);
}

// The console follows its terminal: shrunk below 80 x 25 it says so, grown
// back it draws every row again, the status line included.
TEST(ConsoleProgram, ResizeTo80x22AndBackRedrawsEveryRow) {
  REQUIRE_TMUX();
  struct Case {
    const char* what;
    bool named_device;  // WELCOMER_CONSOLE names the pane's tty
  } cases[] = {{"own_terminal", false}, {"named_console_device", true}};
  for (const Case& c : cases) {
    Node node;
    LocalNode(node);
    TmuxPane pane(DoorCommand(node, "NONE", c.named_device ? "WELCOMER_CONSOLE=$(tty)" : ""));
    ASSERT_TRUE(pane.WaitFor("A=files S=sysop")) << c.what;
    ASSERT_TRUE(pane.WaitFor("F8=Dos F10=Chat")) << c.what;
    std::vector<std::string> before = pane.Rows();
    ASSERT_EQ(before.size(), 25u) << c.what;

    pane.Resize(80, 22);
    EXPECT_TRUE(pane.WaitFor("needs 80 x 25")) << c.what;
    EXPECT_TRUE(pane.WaitFor("80 x 22")) << c.what;
    pane.Resize(80, 25);
    ASSERT_TRUE(pane.WaitFor("F8=Dos F10=Chat")) << c.what;
    std::vector<std::string> after;
    for (int i = 0; i < 100 && after != before; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      after = pane.Rows();
    }
    EXPECT_EQ(after, before) << c.what;
    pane.SendText("e");
    EXPECT_EQ(WaitExit(node), 57) << c.what;
  }
}

namespace {

struct SignalCase {
  const char* name;
  int sig;
  bool fault;  // a synchronous fault: raised again after the giving back
  friend void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }
};

class EndingSignal : public ::testing::TestWithParam<SignalCase> {};

// Every signal that would end the process ends the door with its terminals
// given back as they were: the caller's (a pty in line mode, which the door
// made raw) and the sysop's console (a pty of its own, left in the alternate
// screen while the door ran). The asynchronous ones end through the door's
// exit (its closing line to the caller, status 128 plus the signal); a fault
// is raised again, so the door dies of it.
TEST_P(EndingSignal, GivesTheCallersTerminalAndTheConsoleBack) {
  const SignalCase& c = GetParam();
  PtyCaller console(false);
  ASSERT_FALSE(console.slave_name().empty());
  const termios console_before = console.Settings();
  Node node;
  node.Standard();
  const std::string before = ReadFile(node.doors_tmp());
  host::Launch l;
  l.cwd = node.root;
  l.program = "welcomer";
  l.args = {"welcomer.cfg"};
  l.env = {{"TERM", "xterm"}, {"WELCOMER_CONSOLE", console.slave_name()}};
  l.stdio = host::Stdio::kPty;
  l.pty_raw = false;
  size_t signalled_at = 0;
  host::Outcome o = host::Run(l, [&](host::Running& r) {
    ASSERT_TRUE(r.stdio.WaitFor("A=files")) << r.stdio.received;
    ASSERT_TRUE(console.WaitFor("A=files")) << console.received();
    signalled_at = r.stdio.received.size();
    kill(r.pid, c.sig);
  });
  ASSERT_FALSE(o.timed_out);
  EXPECT_EQ(o.status, 128 + c.sig);
  const bool closing_line = o.stdio.find("Returning you to the BBS", signalled_at) != std::string::npos;
  EXPECT_EQ(closing_line, !c.fault) << o.stdio;
  EXPECT_EQ(ReadFile(node.doors_tmp()), before);
  if (!c.fault) {
    EXPECT_EQ(ErrorFile(node), "");
  }

  ASSERT_TRUE(o.pty_before && o.pty_after);
  EXPECT_EQ(std::memcmp(&*o.pty_before, &*o.pty_after, sizeof(termios)), 0) << "caller's terminal left changed";
  const size_t entered = console.received().rfind("\x1b[?1049h");
  ASSERT_NE(entered, std::string::npos) << "the console never entered the alternate screen";
  EXPECT_TRUE(console.WaitFor("\x1b[?1049l", 2000, entered)) << "the console is left in the alternate screen";
  const termios console_after = console.Settings();
  EXPECT_EQ(std::memcmp(&console_before, &console_after, sizeof(termios)), 0) << "console's terminal left changed";
}

INSTANTIATE_TEST_SUITE_P(
    Program, EndingSignal,
    ::testing::Values(SignalCase{"term", SIGTERM, false}, SignalCase{"quit", SIGQUIT, false},
                      SignalCase{"usr1", SIGUSR1, false}, SignalCase{"usr2", SIGUSR2, false},
                      SignalCase{"alrm", SIGALRM, false}, SignalCase{"vtalrm", SIGVTALRM, false},
                      SignalCase{"prof", SIGPROF, false}, SignalCase{"xcpu", SIGXCPU, false},
                      SignalCase{"poll", SIGPOLL, false}, SignalCase{"segv", SIGSEGV, true},
                      SignalCase{"bus", SIGBUS, true}, SignalCase{"fpe", SIGFPE, true},
                      SignalCase{"ill", SIGILL, true}, SignalCase{"abrt", SIGABRT, true},
                      SignalCase{"trap", SIGTRAP, true}, SignalCase{"sys", SIGSYS, true}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace

namespace {

// A paste of megabytes on the sysop's console, then F8: the door ends with
// status 0 and its memory stayed flat, at the hot-key wait and while a
// screen waits for a caller who stopped reading.
struct PasteCase {
  const char* what;
  bool long_screen;
  friend void PrintTo(const PasteCase& c, std::ostream* os) { *os << c.what; }
};

class ConsolePaste : public ::testing::TestWithParam<PasteCase> {};

TEST_P(ConsolePaste, ThenF8EndsTheDoorWithFlatMemory) {
  const PasteCase& c = GetParam();
  PtyCaller console(false);  // an 80 x 25 terminal
  ASSERT_FALSE(console.slave_name().empty());
  Node node;
  node.Standard();
  if (c.long_screen) {
    std::string big;
    for (int i = 0; big.size() < (4u << 20); ++i) big += "line " + std::to_string(i) + " of a long screen\r\n";
    WriteFile(node.root / "sysop.ans", big);
  }
  const std::string before = ReadFile(node.doors_tmp());
  long rss_before = -1;
  std::atomic<long> rss_peak{-1};
  RunResult r = RunDoor(node, {"--console", console.slave_name(), "welcomer.cfg"}, LineKind::kSocket,
                        [&](Caller& caller) {
    ASSERT_TRUE(caller.WaitFor(c.long_screen ? "line 100 " : "A=files"));
    ASSERT_TRUE(console.WaitFor(c.long_screen ? "of a long screen" : "A=files"));  // the console is drawn
    rss_before = ResidentKb(caller.pid);
    rss_peak = rss_before;
    std::atomic<bool> pasted{false};
    std::thread sampler([&] {
      while (!pasted) {
        rss_peak = std::max(rss_peak.load(), ResidentKb(caller.pid));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    });
    const std::string chunk(4096, 'x');
    for (size_t sent = 0; sent < (2u << 20); sent += chunk.size()) console.Send(chunk);
    console.Send("\x1b[19~");  // F8
    pasted = true;
    sampler.join();
  }, {{"TERM", "xterm-256color"}});
  ASSERT_FALSE(r.timed_out) << "F8 after the paste was not acted on";
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(ReadFile(node.doors_tmp()), before);
  ASSERT_GT(rss_before, 0);
  if (!kAddressSanitizer) {
    EXPECT_LT(rss_peak - rss_before, 1024) << rss_before << " KiB before, " << rss_peak << " KiB at most";
  }
}

INSTANTIATE_TEST_SUITE_P(Program, ConsolePaste,
                         ::testing::Values(PasteCase{"at_the_hot_key_wait", false},
                                           PasteCase{"while_a_screen_waits_for_the_caller", true}),
                         [](const ::testing::TestParamInfo<PasteCase>& p) { return p.param.what; });

}  // namespace
