// The real program started as each Linux BBS host starts a door, with the
// door entry taken from README's row for that host: the process tree above
// the door, who is on which descriptor, the host's own quirks. Each run
// checks the caller's bytes (telnet-decoded where the line is telnet), the
// exit status, DOORS.TMP byte for byte, WELCOMER.ERR, and that a terminal
// which is neither the caller's nor the console is left as it was: nothing
// written on it, its settings unchanged, a key typed on it unread and
// stopping nothing.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>

#include "tests/host_launcher.h"
#include "tests/program_harness.h"

using harness::ReadFile;
using harness::WriteFile;
using host::Inherited;
using host::Launch;
using host::Outcome;
using host::Running;
using host::Stdio;
using host::Tree;
namespace fs = std::filesystem;

namespace {

// The regular screen holds FFh, the byte each framing treats differently.
const std::string kRegularAnsi = "\x1b[1;32mREGULAR-ANSI screen \xff\x1b[0m\r\nA=files\r\n";
// What a caller on a raw line receives: the remote clear screen, then the
// screen file without its last line end.
const std::string kShown = "\f" + kRegularAnsi.substr(0, kRegularAnsi.size() - 2);
constexpr int kUserRecord = 7;  // DOOR32.SYS line 5

std::string DoubledFF(std::string text) {
  for (size_t at = text.find('\xff'); at != std::string::npos; at = text.find('\xff', at + 2)) {
    text.insert(at, 1, '\xff');
  }
  return text;
}

// A telnet stream taken apart: the data (FFh un-doubled) and every command.
struct Telnet {
  std::string data;
  std::vector<std::string> commands;
};

Telnet DecodeTelnet(const std::string& in) {
  Telnet t;
  for (size_t i = 0; i < in.size();) {
    if (in[i] != '\xff' || i + 1 == in.size()) {
      t.data += in[i++];
      continue;
    }
    const auto verb = static_cast<unsigned char>(in[i + 1]);
    if (verb == 0xFF) {
      t.data += '\xff';
      i += 2;
    } else if (verb >= 0xFB && verb <= 0xFE) {
      t.commands.push_back(in.substr(i, 3));
      i += 3;
    } else if (verb == 0xFA) {
      const size_t end = in.find("\xff\xf0", i);
      const size_t next = end == std::string::npos ? in.size() : end + 2;
      t.commands.push_back(in.substr(i, next - i));
      i = next;
    } else {
      t.commands.push_back(in.substr(i, 2));
      i += 2;
    }
  }
  return t;
}

// The DOORS.TMP the door makes for a DROPFILE set-up, as the hot key leaves
// it: every field zero but the caller's record and the action code.
std::string MadeDoorsTmp(int16_t action) {
  std::string rec(42, '\0');
  rec[8] = static_cast<char>(action & 0xFF);
  rec[9] = static_cast<char>((action >> 8) & 0xFF);
  rec[16] = static_cast<char>(kUserRecord);
  return rec;
}

std::string Door32Sys(const std::string& line4, const std::string& minutes) {
  std::string out;
  for (const std::string& l : {std::string("2"), std::string("5"), std::string("38400"), line4,
                               std::to_string(kUserRecord), std::string("Jane Caller"),
                               std::string("jane"), std::string("10"), minutes, std::string("1"),
                               std::string("1")}) {
    out += l + "\r\n";
  }
  return out;
}

// README's row for a host: its door entry and the start-up folder to set
// ("" for none).
struct ReadmeRow {
  std::string entry;
  std::string startup;
};

std::map<std::string, ReadmeRow> ReadmeHostRows() {
  std::ifstream in(fs::path(SOURCE_DIR) / "README.md");
  std::map<std::string, ReadmeRow> rows;
  bool inside = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("### ", 0) == 0) inside = line == "### Host families";
    if (!inside || line.rfind("| ", 0) != 0 || line.rfind("| Host", 0) == 0) continue;
    std::vector<std::string> cells;
    std::stringstream split(line.substr(1));
    for (std::string cell; std::getline(split, cell, '|');) cells.push_back(cell);
    if (cells.size() < 5) continue;
    auto quoted = [](const std::string& cell) {
      const size_t open = cell.find('`');
      const size_t close = cell.find('`', open + 1);
      return open == std::string::npos || close == std::string::npos
                 ? std::string()
                 : cell.substr(open + 1, close - open - 1);
    };
    const std::string host = cells[0].substr(1, cells[0].size() - 2);
    rows[host] = ReadmeRow{quoted(cells[1]), cells[2].find(" `") == 0 ? quoted(cells[2]) : ""};
  }
  return rows;
}

size_t Utf8Length(const std::string& text) {
  size_t n = 0;
  for (char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// The machine of README's examples under a temporary root: the program in
// /opt/welcomer, the configuration of README's recipe and the four screens
// in /bbs/welcomer (or beside the program for a bare-path entry), the
// host's drop file in /bbs/temp/1, and /bbs/host, the host's own folder.
// Nothing is made by hand for the node: the first call makes its folder
// /bbs/welcomer/node1 with NWORK/DOORS.TMP.
struct Machine {
  harness::Node tmp;
  fs::path root = tmp.root;
  fs::path program = root / "opt" / "welcomer" / "welcomer";
  fs::path host_folder = root / "bbs" / "host";

  explicit Machine(bool beside_program, const std::string& door32) {
    const fs::path door_folder = beside_program ? program.parent_path() : root / "bbs" / "welcomer";
    fs::create_directories(program.parent_path());
    fs::copy_file(WELCOMER_BIN, program);
    fs::permissions(program, fs::perms::owner_all);
    fs::create_directories(host_folder);
    fs::create_directories(root / "bbs" / "welcomer");
    WriteFile(root / "bbs" / "temp" / "1" / "door32.sys", door32);
    WriteFile(door_folder / "sysop.ans", "\x1b[1;33mSYSOP-ANSI screen\x1b[0m\r\nA=files S=sysop\r\n");
    WriteFile(door_folder / "sysop.asc", "SYSOP-PLAIN screen\r\nA=files S=sysop\r\n");
    WriteFile(door_folder / "regular.ans", kRegularAnsi);
    WriteFile(door_folder / "regular.asc", "REGULAR-PLAIN screen\r\nA=files\r\n");
    std::string cfg = "BBSNAME=Wild BBS\r\n";
    cfg += "DOORFILE=" + (root / "bbs" / "temp").string() + "/%NODE%/door32.sys\r\n";
    cfg += "THISNODE=" + (root / "bbs" / "welcomer").string() + "/node%NODE%\r\n";
    cfg += "USERLEVEL=DROPFILE\r\nEXITACTION=Y\r\nMINSYSOP=100\r\nENABLESYSOP=Y\r\n";
    cfg += "KEY1=A\r\nKEY2=B\r\nKEY3=C\r\nKEY4=D\r\nKEY5=E\r\nKEY6=S\r\n";
    WriteFile(door_folder / (beside_program ? "WELCOMER.CFG" : "welcomer.cfg"), cfg);
  }
  fs::path doors_tmp() const { return root / "bbs" / "welcomer" / "node1" / "NWORK" / "DOORS.TMP"; }
  // README's path under this root.
  std::string Path(std::string text) const {
    for (const char* top : {"/opt/", "/bbs/"}) {
      const size_t step = root.string().size() + std::strlen(top);
      for (size_t at = text.find(top); at != std::string::npos; at = text.find(top, at + step)) {
        text.insert(at, root.string());
      }
    }
    return text;
  }
};

// The error file in `dir` ("" when there is none).
std::string ErrorFileIn(const fs::path& dir) {
  for (const auto& e : fs::directory_iterator(dir)) {
    std::string name = e.path().filename().string();
    for (auto& ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    if (name == "WELCOMER.ERR") return ReadFile(e.path());
  }
  return {};
}

// The words of README's entry for `host`, its codes replaced, then the words
// the host appends.
std::vector<std::string> EntryWords(const Machine& m, const ReadmeRow& row,
                                    const std::map<std::string, std::string>& codes,
                                    const std::vector<std::string>& appended) {
  std::string text = m.Path(row.entry);
  for (const auto& [code, value] : codes) {
    for (size_t at = text.find(code); at != std::string::npos; at = text.find(code, at)) {
      text.replace(at, code.size(), value);
    }
  }
  std::vector<std::string> words;
  std::stringstream split(text);
  for (std::string w; split >> w;) words.push_back(w);
  words.insert(words.end(), appended.begin(), appended.end());
  return words;
}

enum class Caller { kStdio, kHandle5, kConnectBack };
enum class Framing { kRaw, kTelnet, kFFDoubled };

struct HostMode {
  const char* what;
  const char* readme_row;
  Tree tree;
  Stdio stdio;
  bool pty_raw;                       // the kPty stdio's settings: raw, or line mode with echo
  std::vector<Inherited> inherited;
  Caller caller;
  std::string line4;                  // DOOR32.SYS line 4, the BBS software
  std::string minutes;                // DOOR32.SYS line 9
  std::map<std::string, std::string> env;
  std::vector<std::string> appended;  // the words the host adds to the entry
  Framing framing;
  friend void PrintTo(const HostMode& c, std::ostream* os) { *os << c.what; }
};

bool SysopTerminal(const HostMode& c) {
  return c.tree == Tree::kBbsForeground || c.tree == Tree::kBbsBackground;
}

class WildHost : public ::testing::TestWithParam<HostMode> {};

TEST_P(WildHost, ReadmeEntryReachesTheCallerAndLeavesTheRestAlone) {
  const HostMode& c = GetParam();
  const auto rows = ReadmeHostRows();
  ASSERT_EQ(rows.count(c.readme_row), 1u) << "README has no row '" << c.readme_row << "'";
  const ReadmeRow& row = rows.at(c.readme_row);
  const bool bare = row.entry.find(' ') == std::string::npos;
  Machine m(bare, Door32Sys(c.line4, c.minutes));
  int port = -1;
  const int listener = c.caller == Caller::kConnectBack ? host::ListenLoopback(&port) : -1;
  Launch l;
  const std::map<std::string, std::string> codes = {
      {"%#", "1"}, {"%N", "1"}, {"%H", "5"}, {"{node}", "1"}, {"{srvPort}", std::to_string(port)}};
  const std::vector<std::string> words = EntryWords(m, row, codes, c.appended);
  ASSERT_FALSE(words.empty());
  l.executable = l.program = words[0];
  l.args.assign(words.begin() + 1, words.end());
  l.cwd = row.startup.empty() ? m.host_folder : fs::path(m.Path(row.startup));
  l.tree = c.tree;
  l.stdio = c.stdio;
  l.pty_raw = c.pty_raw;
  if (!c.pty_raw) l.pty_extra_iflag = ISTRIP | IXON;
  l.inherited = c.inherited;
  l.env = {{"TERM", "xterm"}};
  for (const auto& [k, v] : c.env) l.env[k] = v;
  l.timeout_ms = 8000;
  host::Channel connected;
  const std::string typed = "x\n";  // typed on the sysop's terminal while the door waits
  Outcome o = host::Run(l, [&](Running& r) {
    if (c.caller == Caller::kConnectBack) connected = host::AcceptCaller(listener);
    host::Channel& caller = c.caller == Caller::kStdio       ? r.stdio
                            : c.caller == Caller::kConnectBack ? connected
                                                               : r.inherited.at(5);
    ASSERT_TRUE(caller.WaitFor("A=files")) << ::testing::PrintToString(caller.received);
    if (SysopTerminal(c)) {
      r.stdio.Send(typed);
      usleep(200000);
    }
    r.sample();
    caller.Send("a");
  });
  connected.ReadToEnd();
  if (listener >= 0) close(listener);
  SCOPED_TRACE(::testing::PrintToString(words));
  ASSERT_FALSE(o.timed_out);
  EXPECT_FALSE(o.stopped) << "a job-control signal stopped the door";
  EXPECT_EQ(o.status, 104);

  const std::string& received = c.caller == Caller::kStdio       ? o.stdio
                                : c.caller == Caller::kConnectBack ? connected.received
                                                                   : o.inherited[5];
  connected.Close();
  switch (c.framing) {
    case Framing::kRaw:
      EXPECT_EQ(received, kShown) << ::testing::PrintToString(received);
      break;
    case Framing::kFFDoubled:
      EXPECT_EQ(received, DoubledFF(kShown)) << ::testing::PrintToString(received);
      break;
    case Framing::kTelnet: {
      const Telnet t = DecodeTelnet(received);
      EXPECT_EQ(t.data, kShown) << ::testing::PrintToString(received);
      EXPECT_EQ(t.commands, (std::vector<std::string>{"\xff\xfb\x01", "\xff\xfb\x03"}))
          << ::testing::PrintToString(received);
      break;
    }
  }
  EXPECT_EQ(ReadFile(m.doors_tmp()), MadeDoorsTmp(4));
  const fs::path door_folder = bare ? m.program.parent_path() : m.root / "bbs" / "welcomer";
  EXPECT_EQ(ErrorFileIn(door_folder), "");
  if (l.cwd != door_folder) {
    EXPECT_TRUE(fs::is_empty(l.cwd)) << "the door left a file in the host's folder";
  }
  for (const auto& [fd, text] : o.inherited) {
    if (!(c.caller == Caller::kHandle5 && fd == 5)) {
      EXPECT_EQ(text, "") << "descriptor " << fd << " is not the caller's";
    }
  }
  for (const auto& [fd, left] : o.quiet_left) EXPECT_EQ(left, host::kDecoy) << fd;
  EXPECT_FALSE(host::OpenedSerialDevice(o));

  if (c.stdio == Stdio::kPty) {
    ASSERT_TRUE(o.pty_before && o.pty_during && o.pty_after);
    EXPECT_EQ(std::memcmp(&*o.pty_before, &*o.pty_after, sizeof(termios)), 0)
        << "the terminal's settings were left changed";
  }
  if (SysopTerminal(c)) {
    // Only the line discipline's echo of the typed key, which nobody read.
    EXPECT_EQ(o.stdio, "x\r\n") << ::testing::PrintToString(o.stdio);
    EXPECT_EQ(std::memcmp(&*o.pty_before, &*o.pty_during, sizeof(termios)), 0)
        << "the sysop's terminal was changed while the door ran";
    EXPECT_EQ(o.pty_unread, static_cast<int>(typed.size())) << "the door read the sysop's terminal";
  }
}

const std::vector<Inherited> kTcpOn5 = {{5, Inherited::Kind::kTcpCaller}};
const std::vector<Inherited> kHostsOwnSocketOn5 = {{5, Inherited::Kind::kQuietSocket}};

INSTANTIATE_TEST_SUITE_P(
    Hosts, WildHost,
    ::testing::Values(
        // Synchronet's loopback relay, recognised by its environment or by
        // DOOR32.SYS line 4: raw, FFh as it is.
        HostMode{"synchronet_by_sbbsnode", "Synchronet, socket I/O", Tree::kDirect, Stdio::kDevNull,
                 true, kTcpOn5, Caller::kHandle5, "Wild BBS", "60", {{"SBBSNODE", "/sbbs/node1/"}},
                 {}, Framing::kRaw},
        HostMode{"synchronet_by_line4", "Synchronet, socket I/O", Tree::kDirect, Stdio::kDevNull, true,
                 kTcpOn5, Caller::kHandle5, "Synchronet BBS for Linux Version 3.20", "60", {}, {},
                 Framing::kRaw},
        // WWIV's pty relay passes FFh as it is: the door doubles it and
        // negotiates nothing. Line 9 is in seconds.
        HostMode{"wwiv_stdio_forkpty", "WWIV 5, STDIO", Tree::kDirect, Stdio::kPty, true, {},
                 Caller::kStdio, "WWIV 5.7.2", "3600", {}, {}, Framing::kFFDoubled},
        // The caller's own socket through a gateway on this machine, the BBS
        // in the background of the sysop's terminal.
        HostMode{"wwiv_socket_bbs_in_background", "WWIV 5, socket", Tree::kBbsBackground, Stdio::kPty,
                 false, kTcpOn5, Caller::kHandle5, "WWIV 5.7.2", "3600", {}, {}, Framing::kTelnet},
        HostMode{"enigma_stdio_leader_then_door", "ENiGMA½, `stdio`", Tree::kPtyLeader, Stdio::kPty,
                 true, {}, Caller::kStdio, "Wild BBS", "60", {}, {}, Framing::kRaw},
        HostMode{"enigma_stdio_leader_sh_c_line_mode", "ENiGMA½, `stdio`", Tree::kPtyLeaderShell,
                 Stdio::kPty, false, {}, Caller::kStdio, "Wild BBS", "60", {}, {}, Framing::kRaw},
        HostMode{"enigma_socket_connect_back", "ENiGMA½, `socket`", Tree::kDirect, Stdio::kDevNull,
                 true, {}, Caller::kConnectBack, "Wild BBS", "60", {}, {}, Framing::kRaw},
        // A bare program path run in the folder the BBS was started in, NODE
        // HANDLE appended, the handle the host's own socket.
        HostMode{"magicka_stdio_bare_path", "Magicka, stdio", Tree::kPtyLeader, Stdio::kPty, false,
                 kHostsOwnSocketOn5, Caller::kStdio, "Wild BBS", "60", {}, {"1", "5"},
                 Framing::kRaw},
        // The BBS in the foreground of the sysop's terminal hands over the
        // caller's socket as the HANDLE word.
        HostMode{"magicka_socket_bbs_in_foreground", "Magicka, socket", Tree::kBbsForeground,
                 Stdio::kPty, false, kTcpOn5, Caller::kHandle5, "Wild BBS", "60", {}, {"1", "5"},
                 Framing::kTelnet},
        HostMode{"envy_bare_path_node_word", "Envy", Tree::kDirect, Stdio::kPty, true, {},
                 Caller::kStdio, "Wild BBS", "60", {}, {"1"}, Framing::kRaw}),
    [](const auto& p) { return std::string(p.param.what); });

// README's host table: a row for each of the five hosts, every entry short
// enough for a 79-character door editor.
TEST(ReadmeHostTable, EveryHostHasARowThatFitsTheDoorEditor) {
  const auto rows = ReadmeHostRows();
  for (const char* host : {"Synchronet", "WWIV 5", "ENiGMA½", "Magicka", "Envy"}) {
    bool found = false;
    for (const auto& [name, row] : rows) found |= name.rfind(host, 0) == 0;
    EXPECT_TRUE(found) << host;
  }
  for (const auto& [name, row] : rows) {
    EXPECT_FALSE(row.entry.empty()) << name;
    EXPECT_LE(Utf8Length(row.entry), 79u) << name << ": " << row.entry;
  }
}

// WWIV writes line 9 in seconds; any other host's line 9 is minutes. The
// time left shows in the report of a caller who hangs up; under a minute of
// it is still time to choose, not an end at once.
TEST(WildHostTime, WwivLineNineIsSeconds) {
  struct Case {
    std::string line4;
    const char* line9;
    const char* left;  // minutes the report may show (a minute may pass)
  } cases[] = {{"WWIV 5.7.2", "1200", "(19|20)"}, {"Wild BBS", "1200", "(1199|1200)"}, {"WWIV 5.7.2", "59", "0"}};
  const ReadmeRow row = ReadmeHostRows()["WWIV 5, STDIO"];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line4 + " " + c.line9);
    Machine m(false, Door32Sys(c.line4, c.line9));
    const std::vector<std::string> words = EntryWords(m, row, {{"%N", "1"}}, {});
    ASSERT_FALSE(words.empty()) << "README has no WWIV STDIO row";
    Launch l;
    l.executable = l.program = words[0];
    l.args.assign(words.begin() + 1, words.end());
    l.cwd = m.host_folder;
    l.stdio = Stdio::kPty;
    Outcome o = host::Run(l, [](Running& r) {
      ASSERT_TRUE(r.stdio.WaitFor("A=files")) << r.stdio.received;
      r.stdio.Close();
    });
    ASSERT_FALSE(o.timed_out);
    EXPECT_EQ(o.status, 7);
    EXPECT_EQ(ReadFile(m.doors_tmp()), MadeDoorsTmp(-1));
    const std::string log = ErrorFileIn(m.root / "bbs" / "welcomer");
    EXPECT_TRUE(std::regex_search(log, std::regex(std::string("TimeLeft: ") + c.left + "\r\n")))
        << log;
    EXPECT_TRUE(fs::is_empty(m.host_folder));
  }
}

// A door started by hand as a foreground job of the sysop's shell takes
// that terminal as its console: drawn there, its keys read (F8 ends the
// door), the terminal given back as it was.
TEST(WildHostConsole, ForegroundJobOfTheShellTakesTheConsole) {
  struct Case {
    const char* what;
    bool sysop_ends;  // F8 on the console instead of the caller's key
    int status;
    int16_t action;
  } cases[] = {{"caller_chooses", false, 104, 4}, {"sysop_presses_f8", true, 0, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Machine m(false, Door32Sys("Wild BBS", "60"));
    Launch l;
    l.executable = l.program = m.program.string();
    l.args = {"--caller", "5", "--node", "1", "welcomer.cfg"};
    l.cwd = m.root / "bbs" / "welcomer";
    l.tree = Tree::kShellJob;
    l.stdio = Stdio::kPty;
    l.pty_raw = false;
    l.inherited = {{5, Inherited::Kind::kSocket}};
    l.env = {{"TERM", "xterm"}};
    l.timeout_ms = 8000;
    Outcome o = host::Run(l, [&](Running& r) {
      ASSERT_TRUE(r.inherited.at(5).WaitFor("A=files")) << r.inherited.at(5).received;
      ASSERT_TRUE(r.stdio.WaitFor("A=files"))
          << "no console: " << ::testing::PrintToString(r.stdio.received);
      r.sample();
      if (c.sysop_ends) {
        r.stdio.Send("\x1b[19~");
      } else {
        r.inherited.at(5).Send("a");
      }
    });
    ASSERT_FALSE(o.timed_out);
    EXPECT_FALSE(o.stopped);
    EXPECT_EQ(o.status, c.status);
    EXPECT_EQ(o.inherited[5].substr(0, kShown.size()), kShown);
    EXPECT_EQ(ReadFile(m.doors_tmp()), MadeDoorsTmp(c.action));
    EXPECT_EQ(ErrorFileIn(l.cwd), "");
    EXPECT_NE(o.stdio.find("\x1b[?1049h"), std::string::npos) << "the console was never drawn";
    ASSERT_TRUE(o.pty_before && o.pty_during && o.pty_after);
    EXPECT_EQ(o.pty_during->c_lflag & ICANON, 0u) << "the console's keyboard is not raw";
    EXPECT_EQ(std::memcmp(&*o.pty_before, &*o.pty_after, sizeof(termios)), 0);
  }
}

}  // namespace
