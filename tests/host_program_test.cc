// The real program started the way today's BBS hosts start a door: the exit
// status, the bytes the caller received, DOORS.TMP byte for byte and
// WELCOMER.ERR, and never a serial device the sysop did not name.
#include <gtest/gtest.h>

#include <pty.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <regex>

#include "tests/host_launcher.h"
#include "tests/program_harness.h"

using harness::DoorsTmpRecord;
using harness::ReadFile;
using harness::UsersDat;
using harness::WriteFile;
using host::Inherited;
using host::Launch;
using host::Outcome;
using host::Running;
using host::Stdio;
namespace fs = std::filesystem;

namespace {

constexpr const char* kRegularAnsi = "\x1b[1;32mREGULAR-ANSI screen\x1b[0m\r\nA=files\r\n";
constexpr const char* kRegularPlain = "REGULAR-PLAIN screen\r\nA=files\r\n";
constexpr const char* kSysopAnsi = "\x1b[1;33mSYSOP-ANSI screen\x1b[0m\r\nA=files S=sysop\r\n";

std::string WithAction(std::string rec, int16_t code) {
  rec[8] = static_cast<char>(code & 0xFF);
  rec[9] = static_cast<char>((code >> 8) & 0xFF);
  return rec;
}

std::string Lines(const std::vector<std::string>& lines, const std::string& eol = "\r\n") {
  std::string out;
  for (const auto& l : lines) out += l + eol;
  return out;
}

// DOOR.SYS of a caller on `port` ("COM1:", "COM0:"), security level on line 15.
std::string DoorSys(const std::string& port, bool ansi, const std::string& level = "10") {
  std::vector<std::string> l(20, "");
  l[0] = port;
  l[1] = "38400";
  l[2] = "8";
  l[3] = "1";
  l[4] = "N";
  l[9] = "JOHN CALLER";
  l[14] = level;
  l[18] = "60";
  l[19] = ansi ? "GR" : "NG";
  return Lines(l);
}

std::string Door32Sys(const std::string& type, const std::string& handle,
                      const std::string& minutes = "60", const std::string& eol = "\r\n") {
  return Lines({type, handle, "38400", "Host BBS 1.0", "7", "Jane Caller", "jane", "10", minutes,
                "1", "1"},
               eol);
}

std::string DorinfoDef() {
  return Lines({"Host BBS", "SAM", "SYSOP", "COM1", "38400 BAUD,N,8,1", "0", "JANE", "CALLER",
                "Town", "1", "10", "60", "-1"});
}

// A BBS folder: the four screens, nodes/N/NWORK/DOORS.TMP for user 1 on
// nodes 1 and 2, main/MWORK/USERS.DAT (user 1 level 10, user 2 level 200),
// and a configuration per node layout.
struct Bbs {
  harness::Node node;
  std::map<std::string, std::string> cfg;

  Bbs() {
    node.WriteScreens();
    for (int n : {1, 2}) WriteFile(doors_tmp(n), DoorsTmpRecord(1));
    WriteFile(node.root / "main" / "MWORK" / "USERS.DAT", UsersDat({10, 200}));
    cfg = {{"BBSNAME", "Host BBS"}, {"SYSOPF", "sam"},     {"SYSOPL", "sysop"},
           {"THISNODE", "nodes/%NODE%"}, {"MAINNODE", "main"}, {"MINSYSOP", "100"},
           {"ENABLESYSOP", "Y"}, {"KEY1", "A"},        {"KEY2", "B"},
           {"KEY3", "C"},        {"KEY4", "D"},        {"KEY5", "E"},
           {"KEY6", "S"},        {"DOORFILE", "nodes/%NODE%/door32.sys"}};
  }
  fs::path root() const { return node.root; }
  fs::path doors_tmp(int n) const { return node.root / "nodes" / std::to_string(n) / "NWORK" / "DOORS.TMP"; }
  fs::path drop(int n, const std::string& name) const {
    return node.root / "nodes" / std::to_string(n) / name;
  }
  void Config(const std::string& name = "welcomer.cfg") const {
    std::string text;
    for (const auto& [k, v] : cfg) text += k + "=" + v + "\r\n";
    WriteFile(node.root / name, text);
  }
  std::string ErrorFile() const {
    for (const auto& e : fs::directory_iterator(node.root)) {
      std::string name = e.path().filename().string();
      for (auto& ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      if (name == "WELCOMER.ERR") return ReadFile(e.path());
    }
    return {};
  }
  Launch Start(Stdio stdio, std::vector<std::string> args) const {
    Launch l;
    l.cwd = node.root;
    l.program = "welcomer";
    l.args = std::move(args);
    l.stdio = stdio;
    return l;
  }
};

// The menu's screen arrives on `channel`, then the caller presses `keys`.
std::function<void(Running&)> Press(std::string keys, int channel = -1) {
  return [keys = std::move(keys), channel](Running& r) {
    host::Channel& c = channel < 0 ? r.stdio : r.inherited.at(channel);
    EXPECT_TRUE(c.WaitFor("A=files")) << "no screen: " << c.received;
    r.sample();  // the door waits for the key with all it uses open
    c.Send(keys);
  };
}

void Nothing(Running&) {}

// Everything the caller receives on a run that reaches the menu: the
// remote clear screen, then the screen file, its last line end left out.
void ExpectScreen(const std::string& received, const std::string& screen) {
  EXPECT_EQ(received, "\f" + screen.substr(0, screen.size() - 2));
}

// No /dev/ttyS* was open while the door ran. `sampled`: the run lasted
// long enough (it reached the menu) for its descriptors to be seen.
void ExpectNoSerialDevice(const Outcome& o, bool sampled = true) {
  EXPECT_FALSE(host::OpenedSerialDevice(o));
  if (sampled) {
    EXPECT_FALSE(o.open_targets.empty()) << "the door's descriptors were never seen";
  }
}

// The carrier report of a run that found no usable line: the reason on
// its first line, the door's end text after it.
void ExpectCarrierReport(const std::string& log, const std::string& reason) {
  const size_t first_end = log.find("\r\n");
  ASSERT_NE(first_end, std::string::npos) << log;
  EXPECT_NE(log.substr(0, first_end).find(reason), std::string::npos) << log;
  EXPECT_NE(log.find("has dropped carrier or no carrier detected!"), std::string::npos) << log;
  // One report: the diagnostic block appears once.
  EXPECT_EQ(log.find("DEBUG INFO"), log.rfind("DEBUG INFO")) << log;
}

std::string CommandLine(const Launch& l) {
  std::string text = l.program;
  for (const auto& a : l.args) text += " " + a;
  return text;
}

}  // namespace

// (a) A pseudo-terminal host in raw mode with an empty environment; each
// node's folder holds the host's lower-case drop file; the node number is
// the one word that differs between nodes.
TEST(PtyHost, RawTerminalEveryDropFileEveryNode) {
  struct Kind {
    const char* file;
    std::function<std::string(bool ansi)> text;
  } kinds[] = {
      {"door.sys", [](bool ansi) { return DoorSys("COM1:", ansi); }},
      {"door32.sys",
       [](bool ansi) {
         return Lines({"2", "9", "38400", "Host BBS", "7", "Jane Caller", "jane", "10", "60",
                       ansi ? "1" : "0", "1"});
       }},
      {"dorinfo1.def",
       [](bool ansi) {
         std::string t = DorinfoDef();
         return ansi ? t : std::regex_replace(t, std::regex("\r\n1\r\n10\r\n"), "\r\n0\r\n10\r\n");
       }},
  };
  for (const Kind& kind : kinds) {
    Bbs bbs;
    bbs.cfg["DOORFILE"] = std::string("nodes/%NODE%/") + kind.file;
    bbs.Config();
    WriteFile(bbs.drop(1, kind.file), kind.text(true));
    WriteFile(bbs.drop(2, kind.file), kind.text(false));
    const std::string before = ReadFile(bbs.doors_tmp(1));
    for (int n : {1, 2}) {
      SCOPED_TRACE(std::string(kind.file) + " node " + std::to_string(n));
      Launch l = bbs.Start(Stdio::kPty, {"welcomer.cfg", std::to_string(n)});
      Outcome o = host::Run(l, Press(n == 1 ? "a" : "c"));
      ASSERT_FALSE(o.timed_out) << o.stdio;
      EXPECT_EQ(o.status, 57);
      ExpectScreen(o.stdio, n == 1 ? kRegularAnsi : kRegularPlain);
      EXPECT_EQ(o.stdio.find("REGULAR-ANSI") != std::string::npos, n == 1);
      // Raw: the screen's CR LF pairs arrive as written, never CR CR LF.
      EXPECT_EQ(o.stdio.find("\r\r\n"), std::string::npos);
      EXPECT_EQ(ReadFile(bbs.doors_tmp(n)), WithAction(before, n == 1 ? 4 : 5));
      EXPECT_EQ(bbs.ErrorFile(), "");
      ExpectNoSerialDevice(o);
      ASSERT_TRUE(o.pty_after.has_value());
      EXPECT_EQ(std::memcmp(&*o.pty_before, &*o.pty_after, sizeof(termios)), 0);
    }
  }
}

// (b) A host that leaves its pseudo-terminal in line mode with echo: the
// hot key acts without Enter and is not echoed, the caller's Ctrl-C,
// Ctrl-\ and Ctrl-Z are plain bytes, and the terminal is as it was after.
TEST(PtyHost, LineModeTerminalIsRawForTheRunAndRestoredAfter) {
  Bbs bbs;
  bbs.cfg["DOORFILE"] = "nodes/%NODE%/door.sys";
  bbs.Config();
  WriteFile(bbs.drop(1, "door.sys"), DoorSys("COM1:", true));
  const std::string before = ReadFile(bbs.doors_tmp(1));
  Launch l = bbs.Start(Stdio::kPty, {"welcomer.cfg", "1"});
  l.pty_raw = false;
  // The host's speed, not the drop file's (38400), holds during the run.
  l.pty_speed = B115200;
  std::string after_screen;
  Outcome o = host::Run(l, [&](Running& r) {
    ASSERT_TRUE(r.stdio.WaitFor("A=files")) << r.stdio.received;
    r.sample();
    const size_t mark = r.stdio.received.size();
    r.stdio.Send("\x03\x1c\x1a");
    usleep(300000);
    r.stdio.WaitFor("never", 200);
    after_screen = r.stdio.received.substr(mark);
    r.stdio.Send("b");
  });
  ASSERT_FALSE(o.timed_out) << o.stdio;
  EXPECT_EQ(o.status, 57) << "a caller's key ended the door by signal";
  EXPECT_EQ(after_screen, "") << "echoed";
  ExpectScreen(o.stdio, kRegularAnsi);
  EXPECT_EQ(o.stdio.find("\r\r\n"), std::string::npos);
  EXPECT_EQ(o.stdio.find("b", o.stdio.find("A=files")), std::string::npos) << "the hot key was echoed";
  EXPECT_EQ(ReadFile(bbs.doors_tmp(1)), WithAction(before, 6));
  EXPECT_EQ(bbs.ErrorFile(), "");
  ExpectNoSerialDevice(o);
  ASSERT_TRUE(o.pty_after.has_value());
  EXPECT_NE(o.pty_before->c_lflag & ICANON, 0u);
  EXPECT_EQ(std::memcmp(&*o.pty_before, &*o.pty_after, sizeof(termios)), 0);
  ASSERT_TRUE(o.pty_during.has_value());
  EXPECT_EQ(o.pty_during->c_lflag & (ICANON | ECHO), 0u);
  EXPECT_EQ(cfgetospeed(&*o.pty_during), B115200);
  EXPECT_EQ(cfgetispeed(&*o.pty_during), B115200);
}

// (c) DOOR32.SYS of each comm type, with a pipe or socket on standard input
// so that the handle decides where the caller is.
struct Door32Case {
  const char* what;
  Stdio stdio;
  std::vector<Inherited> inherited;
  std::string type, handle;
  int caller;      // -1: stdio; else the inherited descriptor the caller is on
  int status;      // 57, or 7 when no line can be used
  std::string why; // the carrier report's reason
  friend void PrintTo(const Door32Case& c, std::ostream* os) { *os << c.what; }
};

class Door32Host : public ::testing::TestWithParam<Door32Case> {};

TEST_P(Door32Host, TheHandleDecides) {
  const Door32Case& c = GetParam();
  Bbs bbs;
  bbs.Config();
  WriteFile(bbs.drop(1, "door32.sys"), Door32Sys(c.type, c.handle, "60", "\n"));
  const std::string before = ReadFile(bbs.doors_tmp(1));
  Launch l = bbs.Start(c.stdio, {"welcomer.cfg", "1"});
  l.inherited = c.inherited;
  Outcome o = host::Run(l, c.status == 57 ? Press("a", c.caller) : Nothing);
  ASSERT_FALSE(o.timed_out) << o.stdio;
  EXPECT_EQ(o.status, c.status);
  const std::string& caller = c.caller < 0 ? o.stdio : o.inherited[c.caller];
  if (c.status == 57) {
    ExpectScreen(caller, kRegularAnsi);
    EXPECT_EQ(ReadFile(bbs.doors_tmp(1)), WithAction(before, 4));
    EXPECT_EQ(bbs.ErrorFile(), "");
  } else {
    EXPECT_EQ(caller, "");
    EXPECT_EQ(ReadFile(bbs.doors_tmp(1)), before);
    ExpectCarrierReport(bbs.ErrorFile(), c.why);
  }
  // Whoever is not the caller hears nothing.
  if (c.caller >= 0) {
    EXPECT_EQ(o.stdio, "");
  }
  for (const auto& [fd, text] : o.inherited) {
    if (fd != c.caller) {
      EXPECT_EQ(text, "") << fd;
    }
  }
  ExpectNoSerialDevice(o, c.status == 57);
}

INSTANTIATE_TEST_SUITE_P(
    Host, Door32Host,
    ::testing::Values(
        Door32Case{"type0_no_handle_socket_stdio", Stdio::kSocket, {}, "0", "-1", -1, 57, ""},
        Door32Case{"type0_stale_socket_pipes", Stdio::kPipes, {}, "0", "7", -1, 57, ""},
        Door32Case{"type1_pty_handle", Stdio::kPipes, {{5, Inherited::Kind::kPty}}, "1", "5", 5,
                   57, ""},
        Door32Case{"type2_socket_handle", Stdio::kPipes, {{5, Inherited::Kind::kSocket}}, "2", "5",
                   5, 57, ""},
        Door32Case{"type2_no_handle_socket_stdio", Stdio::kSocket, {}, "2", "-1", -1, 57, ""},
        Door32Case{"type2_handle_not_open", Stdio::kPipes, {}, "2", "7", -1, 7,
                   "handle 7 (DOOR32.SYS) is not open"},
        Door32Case{"type2_handle_regular_file", Stdio::kPipes,
                   {{5, Inherited::Kind::kRegularFile}}, "2", "5", -1, 7,
                   "handle 5 (DOOR32.SYS) is a regular file"},
        Door32Case{"type2_handle_listening_socket", Stdio::kSocket,
                   {{5, Inherited::Kind::kListening}}, "2", "5", -1, 7,
                   "handle 5 (DOOR32.SYS) is a listening socket"}),
    [](const auto& p) { return std::string(p.param.what); });

// (c) Minutes far past what the door keeps: clamped to 32767, never wrapped
// into an instant time-out. The carrier report shows the minutes left.
TEST(Door32HostMinutes, HugeMinutesClampToTheLimit) {
  Bbs bbs;
  bbs.Config();
  WriteFile(bbs.drop(1, "door32.sys"), Door32Sys("2", "5", "99999999"));
  const std::string before = ReadFile(bbs.doors_tmp(1));
  Launch l = bbs.Start(Stdio::kPipes, {"welcomer.cfg", "1"});
  l.inherited = {{5, Inherited::Kind::kSocket}};
  Outcome o = host::Run(l, [](Running& r) {
    EXPECT_TRUE(r.inherited.at(5).WaitFor("A=files")) << r.inherited.at(5).received;
    r.sample();
    r.inherited.at(5).Close();
  });
  ASSERT_FALSE(o.timed_out);
  EXPECT_EQ(o.status, 7);
  ExpectScreen(o.inherited[5], kRegularAnsi);
  EXPECT_EQ(o.stdio, "");
  EXPECT_EQ(ReadFile(bbs.doors_tmp(1)), before);
  const std::string log = bbs.ErrorFile();
  EXPECT_TRUE(std::regex_search(log, std::regex(R"(TimeLeft: 3276[67]\r\n)"))) << log;
  EXPECT_NE(log.find("JANE CALLER"), std::string::npos) << log;
  ExpectNoSerialDevice(o);
}

// (d) One configuration for every node: --node picks the node's folder and
// drop file.
TEST(NodeOption, OneConfigurationServesTwoNodes) {
  Bbs bbs;
  bbs.Config("board.cfg");
  WriteFile(bbs.drop(1, "door32.sys"), Door32Sys("2", "-1"));
  WriteFile(bbs.drop(2, "door32.sys"), Door32Sys("2", "-1", "60", "\r"));
  const std::string before = ReadFile(bbs.doors_tmp(1));
  for (int n : {1, 2}) {
    SCOPED_TRACE(n);
    Launch l = bbs.Start(Stdio::kSocket, {"--node", std::to_string(n), "board.cfg"});
    l.env["NODE"] = "2";  // --node wins over the environment
    Outcome o = host::Run(l, Press(n == 1 ? "a" : "b"));
    ASSERT_FALSE(o.timed_out);
    EXPECT_EQ(o.status, 57);
    ExpectScreen(o.stdio, kRegularAnsi);
    EXPECT_EQ(bbs.ErrorFile(), "");
    ExpectNoSerialDevice(o);
  }
  EXPECT_EQ(ReadFile(bbs.doors_tmp(1)), WithAction(before, 4));
  EXPECT_EQ(ReadFile(bbs.doors_tmp(2)), WithAction(before, 6));

  // %NODE% in the configuration's own name; with no node, it expands to
  // nothing and that name is looked for.
  bbs.Config("node2.cfg");
  Outcome o = host::Run(bbs.Start(Stdio::kSocket, {"--node", "2", "node%NODE%.cfg"}), Press("c"));
  EXPECT_EQ(o.status, 57);
  EXPECT_EQ(ReadFile(bbs.doors_tmp(2)), WithAction(before, 5));
  o = host::Run(bbs.Start(Stdio::kSocket, {"--exit-action", "node%NODE%.cfg"}), Nothing);
  EXPECT_EQ(o.status, 4);
  EXPECT_NE(bbs.ErrorFile().find("node.cfg file not found."), std::string::npos) << bbs.ErrorFile();
}

// (e) A socket-mode host: /dev/null on stdio, the caller on an inherited
// socket named by --caller, while DOOR32.SYS names a second open socket the
// host reads itself.
TEST(SocketHost, NamedDescriptorWinsAndTheDropFilesSocketIsLeftAlone) {
  Bbs bbs;
  bbs.Config();
  WriteFile(bbs.drop(1, "door32.sys"), Door32Sys("2", "6"));
  const std::string before = ReadFile(bbs.doors_tmp(1));
  Launch l = bbs.Start(Stdio::kDevNull,
                       {"--caller", "5", "--dropfile", "nodes/1/door32.sys", "welcomer.cfg", "1"});
  l.inherited = {{5, Inherited::Kind::kSocket}, {6, Inherited::Kind::kQuietSocket}};
  EXPECT_LE(CommandLine(l).size(), 79u) << CommandLine(l);
  Outcome o = host::Run(l, Press("a", 5));
  ASSERT_FALSE(o.timed_out);
  EXPECT_EQ(o.status, 57);
  ExpectScreen(o.inherited[5], kRegularAnsi);
  EXPECT_EQ(o.inherited[6], "");
  EXPECT_EQ(o.quiet_left[6], host::kDecoy);
  EXPECT_EQ(o.stderr_text, "");
  EXPECT_EQ(ReadFile(bbs.doors_tmp(1)), WithAction(before, 4));
  EXPECT_EQ(bbs.ErrorFile(), "");
  ExpectNoSerialDevice(o);
}

// (f) A result a host can branch on, and the level from the drop file.
struct ResultCase {
  const char* what;
  std::vector<std::string> options;
  std::map<std::string, std::string> cfg;
  std::string key;
  int status;
  int16_t action;  // -1: DOORS.TMP untouched
  friend void PrintTo(const ResultCase& c, std::ostream* os) { *os << c.what; }
};

class ExitResult : public ::testing::TestWithParam<ResultCase> {};

TEST_P(ExitResult, StatusTellsTheAction) {
  const ResultCase& c = GetParam();
  Bbs bbs;
  for (const auto& [k, v] : c.cfg) bbs.cfg[k] = v;
  bbs.Config();
  WriteFile(bbs.drop(1, "door32.sys"), Door32Sys("2", "-1"));
  const std::string before = ReadFile(bbs.doors_tmp(1));
  std::vector<std::string> args = c.options;
  args.push_back("welcomer.cfg");
  args.push_back("1");
  Outcome o = host::Run(bbs.Start(Stdio::kSocket, args), Press(c.key));
  ASSERT_FALSE(o.timed_out);
  EXPECT_EQ(o.status, c.status);
  ExpectScreen(o.stdio, kRegularAnsi);
  EXPECT_EQ(ReadFile(bbs.doors_tmp(1)), c.action < 0 ? before : WithAction(before, c.action));
  EXPECT_EQ(bbs.ErrorFile(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Host, ExitResult,
    ::testing::Values(ResultCase{"option_key1", {"--exit-action"}, {}, "a", 104, 4},
                      ResultCase{"option_key5_writes_nothing", {"--exit-action"}, {}, "e", 57, -1},
                      ResultCase{"option_key4_code_0", {"--exit-action"}, {}, "d", 100, 0},
                      ResultCase{"config_key2", {}, {{"EXITACTION", "Y"}}, "b", 106, 6},
                      ResultCase{"config_key3", {}, {{"EXITACTION", "Y"}}, "c", 105, 5},
                      ResultCase{"off_by_default", {}, {}, "a", 57, 4}),
    [](const auto& p) { return std::string(p.param.what); });

TEST(DropFileLevel, LevelFromDoorSysNeedsNoUsersDat) {
  Bbs bbs;
  bbs.cfg["USERLEVEL"] = "DROPFILE";
  bbs.cfg.erase("MAINNODE");
  bbs.cfg["DOORFILE"] = "nodes/%NODE%/door.sys";
  bbs.Config();
  fs::remove_all(bbs.root() / "main");
  WriteFile(bbs.drop(1, "door.sys"), DoorSys("COM1:", true, "100"));
  WriteFile(bbs.drop(2, "door.sys"), DoorSys("COM1:", true, "99"));
  const std::string before = ReadFile(bbs.doors_tmp(1));
  for (int n : {1, 2}) {
    SCOPED_TRACE(n);
    Outcome o = host::Run(bbs.Start(Stdio::kSocket, {"welcomer.cfg", std::to_string(n)}),
                          Press(n == 1 ? "s" : "a"));
    ASSERT_FALSE(o.timed_out);
    EXPECT_EQ(o.status, 57);
    ExpectScreen(o.stdio, n == 1 ? kSysopAnsi : kRegularAnsi);
    EXPECT_EQ(ReadFile(bbs.doors_tmp(n)), WithAction(before, n == 1 ? 7 : 4));
    EXPECT_EQ(bbs.ErrorFile(), "");
  }
}

TEST(DropFileLevel, AFormatWithoutALevelIsError12) {
  Bbs bbs;
  bbs.cfg["USERLEVEL"] = "DROPFILE";
  bbs.cfg["DOORFILE"] = "nodes/%NODE%/sfdoors.dat";
  bbs.Config();
  WriteFile(bbs.drop(1, "sfdoors.dat"),
            Lines({"1", "JANE CALLER", "PASSWORD", "JANE", "38400", "1", "60", "", "", "1"}));
  const std::string before = ReadFile(bbs.doors_tmp(1));
  Outcome o = host::Run(bbs.Start(Stdio::kSocket, {"welcomer.cfg", "1"}), Nothing);
  ASSERT_FALSE(o.timed_out);
  EXPECT_EQ(o.status, 12);
  EXPECT_EQ(o.stdio.find("screen"), std::string::npos);
  EXPECT_EQ(ReadFile(bbs.doors_tmp(1)), before);
  EXPECT_TRUE(std::regex_match(
      bbs.ErrorFile(),
      // The nodes share the error file (%NODE%): the line names its node.
      std::regex(R"(node 1: Error 12 - drop file 'SFDOORS\.DAT' holds no security level\.)"
                 R"(\d\d-\d\d-\d{4}\d\d:\d\d:\d\d\r\n)")))
      << bbs.ErrorFile();
  ExpectNoSerialDevice(o, false);
}

// (g) A host that hands over its socket with /dev/null on standard input:
// a type 0 file's handle is where the caller is, and with nothing there the
// report names what standard input is.
TEST(HandOverHost, Type0HandleIsTheCallerWhenItIsASocket) {
  Bbs bbs;
  bbs.Config();
  WriteFile(bbs.drop(1, "door32.sys"), Door32Sys("0", "5"));
  const std::string before = ReadFile(bbs.doors_tmp(1));
  Launch l = bbs.Start(Stdio::kDevNull, {"welcomer.cfg", "1"});
  l.inherited = {{5, Inherited::Kind::kSocket}};
  Outcome o = host::Run(l, Press("a", 5));
  ASSERT_FALSE(o.timed_out);
  EXPECT_EQ(o.status, 57);
  ExpectScreen(o.inherited[5], kRegularAnsi);
  EXPECT_EQ(ReadFile(bbs.doors_tmp(1)), WithAction(before, 4));
  EXPECT_EQ(bbs.ErrorFile(), "");
  ExpectNoSerialDevice(o);

  Launch none = bbs.Start(Stdio::kDevNull, {"welcomer.cfg", "1"});
  o = host::Run(none, Nothing);
  ASSERT_FALSE(o.timed_out);
  EXPECT_EQ(o.status, 7);
  EXPECT_EQ(ReadFile(bbs.doors_tmp(1)), WithAction(before, 4));
  ExpectCarrierReport(bbs.ErrorFile(), "standard input is /dev/null");
  EXPECT_NE(bbs.ErrorFile().find("handle 5 (DOOR32.SYS) is not open"), std::string::npos);
  EXPECT_NE(bbs.ErrorFile().find("JANE CALLER"), std::string::npos);
  ExpectNoSerialDevice(o, false);
}

// (h) A relaying host: its pty on standard input while DOOR32.SYS names the
// socket it reads itself; run as a bare path with NODE HANDLE appended,
// SIGPIPE ignored, the terminal in line mode with ISTRIP and IXON.
TEST(RelayHost, CallerOnThePtyAndTheSocketUntouched) {
  struct Key {
    std::string typed;
    int16_t action;
  } keys[] = {{"\x84", 4}, {"\x13", 6}};
  for (const Key& key : keys) {
    Bbs bbs;
    bbs.cfg["KEY1"] = "\x84";  // an 8-bit key
    bbs.cfg["KEY2"] = "\x13";  // Ctrl-S
    bbs.Config("WELCOMER.CFG");
    WriteFile(bbs.drop(1, "door32.sys"), Door32Sys("2", "5"));
    const std::string before = ReadFile(bbs.doors_tmp(1));
    Launch l = bbs.Start(Stdio::kPty, {"1", "5"});
    l.program = "/opt/bbs/doors/welcomer";
    l.pty_raw = false;
    l.pty_extra_iflag = ISTRIP | IXON;
    l.ignore_sigpipe = true;
    l.ignore_sigchld = true;
    l.inherited = {{5, Inherited::Kind::kQuietSocket}};
    Outcome o = host::Run(l, Press(key.typed));
    ASSERT_FALSE(o.timed_out) << "the key never arrived whole";
    EXPECT_EQ(o.status, 57);
    ExpectScreen(o.stdio, kRegularAnsi);
    EXPECT_EQ(o.inherited[5], "");
    EXPECT_EQ(o.quiet_left[5], host::kDecoy);
    EXPECT_EQ(ReadFile(bbs.doors_tmp(1)), WithAction(before, key.action));
    EXPECT_EQ(bbs.ErrorFile(), "");
    ExpectNoSerialDevice(o);
    EXPECT_EQ(std::memcmp(&*o.pty_before, &*o.pty_after, sizeof(termios)), 0);
  }
}

// (i) A drop file that says local, with a line named for the run: remote on
// that line, and the log says so.
TEST(NamedLine, LocalDoorSysWithCallerIsRemoteAndLogged) {
  struct Case {
    std::vector<std::string> args;
    const char* named_by;
  } cases[] = {{{"--caller", "5", "welcomer.cfg", "1"}, "--caller"},
               {{"welcomer.cfg", "1", "5"}, "the command line"}};
  for (const Case& c : cases) [&] {
  SCOPED_TRACE(c.named_by);
  Bbs bbs;
  bbs.cfg["DOORFILE"] = "nodes/%NODE%/door.sys";
  bbs.Config();
  WriteFile(bbs.drop(1, "door.sys"), DoorSys("COM0:", true));
  const std::string before = ReadFile(bbs.doors_tmp(1));
  Launch l = bbs.Start(Stdio::kDevNull, c.args);
  l.inherited = {{5, Inherited::Kind::kSocket}};
  Outcome o = host::Run(l, Press("a", 5));
  ASSERT_FALSE(o.timed_out);
  EXPECT_EQ(o.status, 57);
  ExpectScreen(o.inherited[5], kRegularAnsi);
  EXPECT_EQ(ReadFile(bbs.doors_tmp(1)), WithAction(before, 4));
  const std::string log = bbs.ErrorFile();
  EXPECT_TRUE(std::regex_match(log, std::regex(R"(\d\d:\d\d:\d\d/\d\d-\d\d-\d{4} JOHN CALLER  .*)"
                                               R"(says local; the caller is on the line named by )" +
                                               std::string(c.named_by) + R"(\r\n)")))
      << log;
  ExpectNoSerialDevice(o);
  }();
}

// (j) A host that appends NODE HANDLE in its socket mode: the handle word is
// the caller with /dev/null on stdin, and with a terminal on stdin when the
// sysop says --caller offered. The file's own handle is stale either way.
TEST(AppendingHost, HandleWordIsTheCaller) {
  struct Case {
    Stdio stdio;
    std::vector<std::string> args;
  } cases[] = {{Stdio::kDevNull, {"WELCOMER.CFG", "1", "5"}},
               {Stdio::kPty, {"--caller", "offered", "WELCOMER.CFG", "1", "5"}}};
  for (const Case& c : cases) {
    Bbs bbs;
    bbs.Config("WELCOMER.CFG");
    WriteFile(bbs.drop(1, "door32.sys"), Door32Sys("2", "9"));
    const std::string before = ReadFile(bbs.doors_tmp(1));
    Launch l = bbs.Start(c.stdio, c.args);
    l.inherited = {{5, Inherited::Kind::kSocket}};
    SCOPED_TRACE(CommandLine(l));
    Outcome o = host::Run(l, Press("a", 5));
    ASSERT_FALSE(o.timed_out);
    EXPECT_EQ(o.status, 57);
    ExpectScreen(o.inherited[5], kRegularAnsi);
    // The terminal is the sysop's: whatever the console shows there, the
    // caller's bytes never go to it.
    EXPECT_EQ(o.stdio.find("\f\x1b[1;32m"), std::string::npos) << o.stdio;
    EXPECT_EQ(ReadFile(bbs.doors_tmp(1)), WithAction(before, 4));
    EXPECT_EQ(bbs.ErrorFile(), "");
    ExpectNoSerialDevice(o);
  }
}

// --caller offered with nothing offered, or an offer that is no socket:
// the carrier report, never standard input.
TEST(AppendingHost, OfferedWithoutASocketIsTheCarrierReport) {
  struct Case {
    std::vector<std::string> args;
    std::vector<Inherited> inherited;
    const char* why;
  } cases[] = {{{"--caller", "offered", "WELCOMER.CFG", "1"}, {}, "no handle is offered"},
               {{"--caller", "offered", "WELCOMER.CFG", "1", "5"},
                {{5, Inherited::Kind::kRegularFile}},
                "handle 5 (the command line) is a regular file"}};
  for (const Case& c : cases) {
    Bbs bbs;
    bbs.Config("WELCOMER.CFG");
    WriteFile(bbs.drop(1, "door32.sys"), Door32Sys("2", "-1"));
    const std::string before = ReadFile(bbs.doors_tmp(1));
    Launch l = bbs.Start(Stdio::kPty, c.args);
    l.inherited = c.inherited;
    Outcome o = host::Run(l, Nothing);
    ASSERT_FALSE(o.timed_out);
    EXPECT_EQ(o.status, 7);
    EXPECT_EQ(o.stdio.find("screen"), std::string::npos) << o.stdio;
    EXPECT_EQ(ReadFile(bbs.doors_tmp(1)), before);
    ExpectCarrierReport(bbs.ErrorFile(), c.why);
    ExpectNoSerialDevice(o, false);
  }
}

// Every end before the menu leaves one line in WELCOMER.ERR saying why, for
// a sysop whose host logs only the exit status.
TEST(Traces, EndsBeforeTheMenuWriteOneLine) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    const char* drop;  // written as nodes/1/<drop>; DOORFILE names it
    int status;
    const char* why;
  } cases[] = {
      {"unknown_drop_file", {"welcomer.cfg", "1"}, "exitinfo.bbs", 2, "of no known kind"},
      {"local_word", {"LOCAL"}, "door.sys", 3, "no console to answer the local name prompt"},
      {"empty_command_line", {}, "door.sys", 3, "no console to answer the local name prompt"},
      {"local_door_sys", {"welcomer.cfg", "1"}, "door.sys", 3,
       "no console to answer the local name prompt"},
  };
  for (const Case& c : cases) [&] {
    SCOPED_TRACE(c.what);
    Bbs bbs;
    bbs.cfg["DOORFILE"] = std::string("nodes/%NODE%/") + c.drop;
    bbs.Config();
    // A DOOR.SYS for a local caller with no name: the prompt asks for one.
    std::string text = DoorSys("COM0:", true);
    text = std::regex_replace(text, std::regex("JOHN CALLER"), "");
    WriteFile(bbs.drop(1, c.drop), text);
    const std::string before = ReadFile(bbs.doors_tmp(1));
    Outcome o = host::Run(bbs.Start(Stdio::kDevNull, c.args), Nothing);
    ASSERT_FALSE(o.timed_out);
    EXPECT_EQ(o.status, c.status);
    EXPECT_EQ(ReadFile(bbs.doors_tmp(1)), before);
    const std::string log = bbs.ErrorFile();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log.find("\r\n"), log.size() - 2) << "not one line: " << log;
    EXPECT_NE(log.find(c.why), std::string::npos) << log;
    ExpectNoSerialDevice(o, false);
  }();
}

// DEBUG with no console takes the sysop as the caller, as NONE does, then
// writes the diagnostic block and ends with status 7.
TEST(Traces, DebugWithoutAConsoleWritesTheDiagnosticBlock) {
  Bbs bbs;
  bbs.Config();
  Outcome o = host::Run(bbs.Start(Stdio::kDevNull, {"DEBUG"}), Nothing);
  ASSERT_FALSE(o.timed_out);
  EXPECT_EQ(o.status, 7);
  const std::string log = bbs.ErrorFile();
  EXPECT_NE(log.find("  DEBUG INFO\r\n  ----------\r\n    Comport: 0\r\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("name prompt"), std::string::npos) << log;
}

// A bad option is one line for the sysop and status 64, and the same line in
// the working folder's error file, before any other file is looked at;
// --help is the usage on standard output.
TEST(CommandLine, BadOptionIsStatus64AndHelpIsStatus0) {
  Bbs bbs;
  bbs.Config();
  Outcome o = host::Run(bbs.Start(Stdio::kPipes, {"--nodes", "1", "welcomer.cfg"}), Nothing);
  ASSERT_FALSE(o.timed_out);
  EXPECT_EQ(o.status, 64);
  EXPECT_EQ(o.stderr_text,
            "welcomer: unknown option '--nodes' (welcomer --help lists the options)\n");
  EXPECT_EQ(o.stdio, "");
  EXPECT_TRUE(std::regex_match(
      bbs.ErrorFile(), std::regex(R"(\d\d:\d\d:\d\d/\d\d-\d\d-\d{4}  unknown option '--nodes' )"
                                  R"(\(welcomer --help lists the options\): status 64\r\n)")))
      << bbs.ErrorFile();
  fs::remove(bbs.root() / "WELCOMER.ERR");

  o = host::Run(bbs.Start(Stdio::kPipes, {"--help"}), Nothing);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.stdio.rfind("Usage: welcomer [OPTION]...", 0), 0u) << o.stdio;
  EXPECT_EQ(o.stderr_text, "");
  EXPECT_EQ(bbs.ErrorFile(), "");
}

// The line named by --caller, WELCOMER_FOSSIL or CALLER=, in that order; a
// named descriptor that is not open is the carrier report with its errno,
// never a fall-back to a device.
TEST(NamedLine, PrecedenceAndADescriptorThatIsNotOpen) {
  struct Case {
    const char* what;
    std::vector<std::string> options;
    std::map<std::string, std::string> env;
    std::string caller_key;  // CALLER= in the configuration
    int status;
    std::string why;
  } cases[] = {
      {"environment", {}, {{"WELCOMER_FOSSIL", "5"}}, "", 57, ""},
      {"configuration", {}, {}, "5", 57, ""},
      {"option_wins_over_environment", {"--caller", "5"}, {{"WELCOMER_FOSSIL", "9"}}, "", 57, ""},
      {"environment_wins_over_configuration", {}, {{"WELCOMER_FOSSIL", "5"}}, "9", 57, ""},
      {"environment_not_open", {}, {{"WELCOMER_FOSSIL", "9"}}, "", 7,
       "line '9' (WELCOMER_FOSSIL): descriptor is not open"},
      {"configuration_not_open", {}, {}, "9", 7, "line '9' (CALLER=): descriptor is not open"},
  };
  for (const Case& c : cases) [&] {
    SCOPED_TRACE(c.what);
    Bbs bbs;
    if (!c.caller_key.empty()) bbs.cfg["CALLER"] = c.caller_key;
    bbs.cfg["DOORFILE"] = "nodes/%NODE%/door.sys";
    bbs.Config();
    WriteFile(bbs.drop(1, "door.sys"), DoorSys("COM1:", true));
    const std::string before = ReadFile(bbs.doors_tmp(1));
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"welcomer.cfg", "1"});
    Launch l = bbs.Start(Stdio::kPipes, args);
    l.env = c.env;
    l.inherited = {{5, Inherited::Kind::kSocket}};
    Outcome o = host::Run(l, c.status == 57 ? Press("a", 5) : Nothing);
    ASSERT_FALSE(o.timed_out);
    EXPECT_EQ(o.status, c.status);
    EXPECT_EQ(o.stdio, "");
    if (c.status == 57) {
      ExpectScreen(o.inherited[5], kRegularAnsi);
      EXPECT_EQ(ReadFile(bbs.doors_tmp(1)), WithAction(before, 4));
      EXPECT_EQ(bbs.ErrorFile(), "");
    } else {
      EXPECT_EQ(o.inherited[5], "");
      EXPECT_EQ(ReadFile(bbs.doors_tmp(1)), before);
      ExpectCarrierReport(bbs.ErrorFile(), c.why);
      EXPECT_NE(bbs.ErrorFile().find("JOHN CALLER  Error#: 9  "), std::string::npos)
          << bbs.ErrorFile();
    }
    ExpectNoSerialDevice(o, c.status == 57);
  }();
}

// The two detectors the tests above rely on see a device the door opens:
// here a pseudo-terminal the sysop names as port 1's device (never the
// machine's own serial port).
TEST(HostLauncher, SeesADeviceTheSysopNames) {
  for (const char* drop : {"door.sys", "door32.sys"}) [&] {
  SCOPED_TRACE(drop);
  int master = -1;
  int slave = -1;
  char name[256];
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  termios t{};
  tcgetattr(slave, &t);
  cfmakeraw(&t);
  tcsetattr(slave, TCSANOW, &t);
  Bbs bbs;
  bbs.cfg["DOORFILE"] = std::string("nodes/%NODE%/") + drop;
  bbs.Config();
  // DOOR32.SYS counts as port 1, whatever its type and handle.
  WriteFile(bbs.drop(1, drop), std::string(drop) == "door.sys" ? DoorSys("COM1:", true)
                                                                : Door32Sys("2", "-1"));
  const std::string before = ReadFile(bbs.doors_tmp(1));
  Launch l = bbs.Start(Stdio::kDevNull, {"welcomer.cfg", "1"});
  l.env["WELCOMER_COM1"] = name;
  l.watched_devices = name;
  Outcome o = host::Run(l, [&](Running& r) {
    host::Channel c;
    c.read_fd = c.write_fd = master;
    EXPECT_TRUE(c.WaitFor("A=files")) << c.received;
    r.sample();
    c.Send("a");
  });
  ASSERT_FALSE(o.timed_out);
  EXPECT_EQ(o.status, 57);
  EXPECT_EQ(ReadFile(bbs.doors_tmp(1)), WithAction(before, 4));
  EXPECT_EQ(o.open_targets.count(name), 1u);
  EXPECT_GE(o.serial_opens, 1);
  close(master);
  close(slave);
  }();
}

// A bare-path host: with only NODE HANDLE words the configuration is
// WELCOMER.CFG in the program's own folder when the door's folder (where the
// screens are) has none. The host's odd signal state (SIGTERM, SIGHUP and
// SIGINT ignored and blocked) does not keep the door from ending on them,
// and every end, a crash included, gives the terminal back as it was.
TEST(RelayHost, ConfigurationBesideTheProgramAndInheritedSignalState) {
  struct Case {
    int sig;
    int status;
  } cases[] = {{0, 57}, {SIGTERM, 128 + SIGTERM}, {SIGHUP, 7}, {SIGSEGV, 128 + SIGSEGV}};
  for (const Case& c : cases) [&] {
    SCOPED_TRACE(c.sig);
    Bbs bbs;
    // Paths as absolute as a sysop would write them beside the program.
    bbs.cfg["THISNODE"] = (bbs.root() / "nodes" / "%NODE%").string();
    bbs.cfg["MAINNODE"] = (bbs.root() / "main").string();
    bbs.cfg["DOORFILE"] = (bbs.root() / "nodes" / "%NODE%" / "door32.sys").string();
    bbs.Config("bin/WELCOMER.CFG");
    fs::copy_file(WELCOMER_BIN, bbs.root() / "bin" / "welcomer");
    fs::permissions(bbs.root() / "bin" / "welcomer", fs::perms::owner_all);
    WriteFile(bbs.drop(1, "door32.sys"), Door32Sys("2", "5"));
    // The door's folder holds the screens but no configuration.
    fs::create_directories(bbs.root() / "run");
    for (const char* screen : {"sysop.ans", "sysop.asc", "regular.ans", "regular.asc"}) {
      fs::copy_file(bbs.root() / screen, bbs.root() / "run" / screen);
    }
    const std::string before = ReadFile(bbs.doors_tmp(1));
    Launch l = bbs.Start(Stdio::kPty, {"1", "5"});
    l.cwd = bbs.root() / "run";
    l.executable = (bbs.root() / "bin" / "welcomer").string();
    l.program = l.executable;
    l.pty_raw = false;
    l.inherited = {{5, Inherited::Kind::kQuietSocket}};
    l.ignored_and_blocked = {SIGTERM, SIGHUP, SIGINT};
    Outcome o = host::Run(l, [&](Running& r) {
      ASSERT_TRUE(r.stdio.WaitFor("A=files")) << r.stdio.received;
      if (c.sig == 0) {
        r.stdio.Send("a");
      } else {
        kill(r.pid, c.sig);
      }
    });
    ASSERT_FALSE(o.timed_out) << "the door did not end on " << c.sig;
    EXPECT_EQ(o.status, c.status);
    EXPECT_EQ(ReadFile(bbs.doors_tmp(1)), c.sig == 0 ? WithAction(before, 4) : before);
    EXPECT_EQ(o.quiet_left[5], host::kDecoy);
    EXPECT_EQ(o.inherited[5], "");
    ExpectNoSerialDevice(o, false);
    EXPECT_EQ(std::memcmp(&*o.pty_before, &*o.pty_after, sizeof(termios)), 0);
  }();
}

// A DOOR32.SYS whose comm type or handle cannot be used: a report naming
// the line and its text, status 2, nothing sent anywhere.
TEST(Door32HostUnusable, BadTypeOrHandleIsStatus2) {
  struct Case {
    std::string type, handle, named;
  } cases[] = {{"3", "5", "line 1 (comm type) is '3', not 0, 1 or 2"},
               {"2", "socket", "line 2 (comm handle) is 'socket', not a number"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.named);
    Bbs bbs;
    bbs.Config();
    WriteFile(bbs.drop(1, "door32.sys"), Door32Sys(c.type, c.handle));
    const std::string before = ReadFile(bbs.doors_tmp(1));
    Launch l = bbs.Start(Stdio::kSocket, {"welcomer.cfg", "1"});
    l.inherited = {{5, Inherited::Kind::kSocket}};
    Outcome o = host::Run(l, Nothing);
    ASSERT_FALSE(o.timed_out);
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.stdio, "");
    EXPECT_EQ(o.inherited[5], "");
    EXPECT_EQ(ReadFile(bbs.doors_tmp(1)), before);
    // The drop file's name as the configuration writes it.
    EXPECT_EQ(bbs.ErrorFile(), "Error #2 occured within the DoorInfo FN.\r\n      * "
                               "nodes/1/door32.sys: " + c.named + "\r\n");
    ExpectNoSerialDevice(o, false);
  }
}
