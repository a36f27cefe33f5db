// --check against a run: each configuration below is checked with
// `welcomer --check`, then run for a caller who presses a hot key. The
// check is 0 exactly when the run reaches the menu (shows the caller a
// screen) or fails only on what the host or the run itself provides (the
// drop file of the call, the node number), and the run ends with the
// status the row names. A screen the check names is the one the run shows.
//
// A new configuration is one row in kCases: what it is, how it changes the
// standard node, the run's status, whether the host provides what the run
// lacks, and (when it needs them) the extra environment, the kind of
// caller's line, whether the run is a local logon at a console, whether it
// asks a name first and the words the host appends to the command line
// (both ways get them).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/program_harness.h"

using namespace harness;

namespace {

// A DOOR32.SYS for a telnet caller (handle 3, where the harness puts the
// caller's socket) with record 2 and level 200.
std::string Door32Sys() {
  return "2\r\n3\r\n38400\r\nTest BBS\r\n2\r\nJohn Caller\r\njohnny\r\n200\r\n60\r\n1\r\n1\r\n";
}

// The caller's level from the drop file: DOOR32.SYS, no MAINNODE.
void LevelFromDropFile(Node& n) {
  WriteFile(n.root / "door32.sys", Door32Sys());
  n.cfg["DOORFILE"] = (n.root / "door32.sys").string();
  n.cfg["USERLEVEL"] = "DROPFILE";
  n.cfg.erase("MAINNODE");
}

// A DOOR.SYS saying the call is local (COM0), naming the caller.
std::string LocalDoorSys(int minutes) {
  std::string text = DoorSys("JOHN CALLER", true, minutes);
  return text.replace(0, 5, "COM0:");
}

// A PCBOARD.SYS whose port byte is no digit: it names no port, and the door
// reads the port in its place.
std::string PcboardSysNamingNoPort() {
  std::string bytes(128, ' ');
  bytes[11] = 'Y';
  bytes.replace(84, 11, "JOHN CALLER");
  bytes[109] = 60;
  bytes[110] = 0;
  return bytes;
}

// The sysop's console for a local logon: a terminal of 80 x 25 whose
// other end the test reads and types on.
class Console {
 public:
  Console() {
    char name[256];
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    if (openpty(&master_, &slave_, name, nullptr, &size) != 0) return;
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    fcntl(slave_, F_SETFD, FD_CLOEXEC);
    name_ = name;
  }
  ~Console() {
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
  }
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;
  int fd() const { return master_; }
  const std::string& name() const { return name_; }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string name_;
};

struct AgreeCase {
  const char* what;
  std::function<void(Node&)> change;  // applied to the standard node
  int run_status;                     // 57: the menu was reached, a key pressed
  bool host_provides = false;         // the run fails only on what the host gives a call
  std::map<std::string, std::string> env = {};
  LineKind kind = LineKind::kSocket;
  bool at_console = false;  // a local logon: the run shows the menu at the console
  bool asks_name = false;   // the run asks the caller's name (at the console, the sysop's) first
  std::vector<std::string> words = {};  // after the configuration's name, both ways: NODE [HANDLE]
  friend void PrintTo(const AgreeCase& c, std::ostream* os) { *os << c.what; }
};

const AgreeCase kCases[] = {
    {"standard_node", [](Node&) {}, 57},
    {"screen_missing", [](Node& n) { fs::remove(n.root / "regular.asc"); }, 4},
    {"thisnode_missing", [](Node& n) { n.cfg["THISNODE"] = "nowhere"; }, 5},
    {"mainnode_unset", [](Node& n) { n.cfg.erase("MAINNODE"); }, 6},
    {"minsysop_garbled", [](Node& n) { n.cfg["MINSYSOP"] = "0x64"; }, 7},
    {"doors_tmp_missing", [](Node& n) { fs::remove(n.doors_tmp()); }, 9},
    // Before the first call: the host makes the call's folder and its drop file.
    {"drop_file_missing", [](Node& n) { n.cfg["DOORFILE"] = (n.root / "temp" / "1" / "door.sys").string(); }, 2,
     true},
    {"drop_file_fixed_path_missing", [](Node& n) { n.cfg["DOORFILE"] = "missing.sys"; }, 2},
    // Over the run's read limit: the run ends with status 1, and the check says so.
    {"configuration_over_the_read_limit",
     [](Node& n) { n.extra_cfg_lines.push_back("REM=" + std::string(size_t{1} << 20, 'x')); }, 1},
    {"drop_file_over_the_read_limit",
     [](Node& n) { WriteFile(n.root / "DOOR.SYS", DoorSys("JOHN CALLER", true, 60) + std::string(size_t{1} << 20, ' ')); },
     1},
    // A drop file the door cannot use as written: the run ends with status 2.
    {"drop_file_unusable",
     [](Node& n) {
       WriteFile(n.root / "door32.sys", "x\r\n3\r\n");
       n.cfg["DOORFILE"] = (n.root / "door32.sys").string();
     },
     2},
    // A host that writes seconds: 30 seconds are no zero minutes.
    {"drop_file_thirty_seconds",
     [](Node& n) {
       WriteFile(n.root / "door32.sys", "2\r\n3\r\n38400\r\nWWIV 5.7\r\n2\r\nJohn Caller\r\njohnny\r\n200\r\n30\r\n1\r\n1\r\n");
       n.cfg["DOORFILE"] = (n.root / "door32.sys").string();
     },
     57},
    // No time at all: the run ends at its first time check.
    {"drop_file_zero_minutes", [](Node& n) { WriteFile(n.root / "DOOR.SYS", DoorSys("JOHN CALLER", true, 0)); }, 3},
    // Minutes past any limit are the longest limit the door keeps, not none.
    {"kbtime_beyond_any_limit", [](Node& n) { n.cfg["KBTIME"] = "1E999"; }, 57},
    {"configuration_missing", [](Node& n) { fs::remove(n.root / "welcomer.cfg"); }, 4},
    {"level_from_drop_file_no_mainnode", LevelFromDropFile, 57},
    {"level_from_drop_file_no_doors_tmp",
     [](Node& n) { LevelFromDropFile(n), fs::remove(n.doors_tmp()); }, 57},
    {"level_from_drop_file_no_nwork",
     [](Node& n) { LevelFromDropFile(n), fs::remove_all(n.root / "node1" / "NWORK"); }, 57},
    // The door's own folder as the node's: the run makes NWORK/DOORS.TMP in it.
    {"level_from_drop_file_thisnode_the_door_folder",
     [](Node& n) { LevelFromDropFile(n), n.cfg["THISNODE"] = "."; }, 57},
    // A file where the run would make the node's folder or its NWORK: it
    // cannot make DOORS.TMP (error 11).
    {"level_from_drop_file_thisnode_a_file",
     [](Node& n) { LevelFromDropFile(n), WriteFile(n.root / "nodefile", "x"), n.cfg["THISNODE"] = "nodefile"; }, 11},
    {"level_from_drop_file_nwork_a_file",
     [](Node& n) {
       LevelFromDropFile(n), fs::remove_all(n.root / "node1" / "NWORK");
       WriteFile(n.root / "node1" / "NWORK", "x");
     },
     11},
    {"level_from_a_drop_file_without_one",
     [](Node& n) {
       LevelFromDropFile(n);
       WriteFile(n.root / "SFDOORS.DAT", "1\r\nJANE CALLER\r\nPW\r\nJANE\r\n38400\r\n1\r\n60\r\n\r\n\r\n1\r\n");
       n.cfg["DOORFILE"] = "SFDOORS.DAT";
     },
     12},
    {"node_from_environment",
     [](Node& n) { n.cfg["THISNODE"] = "node%NODE%"; }, 57, false, {{"NODE", "1"}}},
    // No node given: the check takes node 1, the run has none.
    {"node_empty", [](Node& n) { n.cfg["THISNODE"] = "node%NODE%"; }, 5, true, {{"NODE", ""}}},
    // FOSSIL=Y on a COM device without modem lines: carrier until the
    // caller hangs up, as without FOSSIL.
    {"fossil_on_a_com_device", [](Node& n) { n.cfg["FOSSIL"] = "Y"; }, 57, false, {}, LineKind::kPty},
    // A link in a work file's place is never written through: DOORS.TMP is
    // read through it and the action not written back (error 11 after the
    // menu); a USERS.DAT link to nowhere is not created (error 13).
    {"doors_tmp_a_link",
     [](Node& n) {
       fs::rename(n.doors_tmp(), n.root / "doors.real");
       fs::create_symlink(n.root / "doors.real", n.doors_tmp());
     },
     11},
    // A work file that is there and cannot be read: DOORS.TMP could not
    // take the caller's choice (error 11), the caller's level is unknown
    // (error 13).
    {"doors_tmp_a_fifo",
     [](Node& n) { fs::remove(n.doors_tmp()), mkfifo(n.doors_tmp().c_str(), 0600); }, 11},
    {"users_dat_a_fifo",
     [](Node& n) {
       const fs::path users = n.root / "main" / "MWORK" / "USERS.DAT";
       fs::remove(users), mkfifo(users.c_str(), 0600);
     },
     13},
    // A local logon at the console with the level from the drop file and no
    // MAINNODE counts as the sysop, whatever user DOORS.TMP names.
    {"local_logon_counted_as_the_sysop",
     [](Node& n) {
       n.cfg.erase("DOORFILE"), n.cfg.erase("MAINNODE"), n.cfg["USERLEVEL"] = "DROPFILE";
       WriteFile(n.doors_tmp(), DoorsTmpRecord(0));
     },
     57, false, {}, LineKind::kSocket, true, true},
    // A PCBOARD.SYS naming no port: the port is read, and it holds no level.
    // The line named for the run makes the call remote whatever the port says.
    {"level_from_a_drop_file_naming_no_port",
     [](Node& n) {
       WriteFile(n.root / "PCBOARD.SYS", PcboardSysNamingNoPort());
       n.cfg["DOORFILE"] = (n.root / "PCBOARD.SYS").string(), n.cfg["USERLEVEL"] = "DROPFILE";
     },
     12, false, {{"WELCOMER_FOSSIL", "3"}}, LineKind::kSocket, false, true},
    // A drop file saying LOCAL with a line named for the run is a call: no
    // time ends it at once.
    {"drop_file_local_line_named_for_the_run_zero_minutes",
     [](Node& n) { WriteFile(n.root / "DOOR.SYS", LocalDoorSys(0)); }, 3, false, {{"WELCOMER_FOSSIL", "3"}}},
    // A local logon keeps the time of a drop file that names the caller.
    {"drop_file_local_naming_the_caller_zero_minutes",
     [](Node& n) { WriteFile(n.root / "DOOR.SYS", LocalDoorSys(0)); }, 3, false, {{"WELCOMER_FOSSIL", ""}}},
    // The host's HANDLE word without DOORFILE: the port is read as for
    // DIRECT on the handle offered, and the caller is asked a name there.
    {"handle_word_without_doorfile", [](Node& n) { n.cfg.erase("DOORFILE"); }, 57, false,
     {{"WELCOMER_FOSSIL", ""}}, LineKind::kSocket, false, true, {"1", "3"}},
    // ... and the port holds no level: with the level from the drop file
    // the call ends with error 12, with MAINNODE or without.
    {"handle_word_without_doorfile_level_from_drop_file",
     [](Node& n) { n.cfg.erase("DOORFILE"), n.cfg["USERLEVEL"] = "DROPFILE"; }, 12, false,
     {{"WELCOMER_FOSSIL", ""}}, LineKind::kSocket, false, true, {"1", "3"}},
    {"handle_word_without_doorfile_level_from_drop_file_no_mainnode",
     [](Node& n) { n.cfg.erase("DOORFILE"), n.cfg.erase("MAINNODE"), n.cfg["USERLEVEL"] = "DROPFILE"; }, 12, false,
     {{"WELCOMER_FOSSIL", ""}}, LineKind::kSocket, false, true, {"1", "3"}},
    {"users_dat_a_link_to_nowhere",
     [](Node& n) {
       fs::remove(n.root / "main" / "MWORK" / "USERS.DAT");
       fs::create_symlink(n.root / "nowhere.dat", n.root / "main" / "MWORK" / "USERS.DAT");
     },
     13},
};

// The screen a --check output names for the caller ("" when none).
std::string ScreenNamed(const std::string& output) {
  if (output.find("gets the sysop screen") != std::string::npos) return "SYSOP";
  if (output.find("gets the regular screen") != std::string::npos) return "REGULAR";
  return "";
}

// The screen a run showed ("" when none).
std::string ScreenShown(const std::string& received) {
  if (received.find("SYSOP-") != std::string::npos) return "SYSOP";
  if (received.find("REGULAR-") != std::string::npos) return "REGULAR";
  return "";
}

class CheckAgreesWithARun : public ::testing::TestWithParam<AgreeCase> {};

TEST_P(CheckAgreesWithARun, CheckSaysWhetherTheRunReachesTheMenu) {
  const AgreeCase& c = GetParam();
  Node node;
  node.Standard();
  c.change(node);
  if (fs::exists(node.root / "welcomer.cfg")) node.WriteConfig();

  std::vector<std::string> check_args = {"--check", "welcomer.cfg"};
  std::vector<std::string> run_args = {"welcomer.cfg"};
  check_args.insert(check_args.end(), c.words.begin(), c.words.end());
  run_args.insert(run_args.end(), c.words.begin(), c.words.end());
  const CheckResult check = RunCheck(node, check_args, c.env);
  Console console;
  std::map<std::string, std::string> env = c.env;
  if (c.at_console) {
    ASSERT_FALSE(console.name().empty());
    env["WELCOMER_CONSOLE"] = console.name();
  }
  std::string at_console;
  RunResult run = RunDoor(node, run_args, c.kind, [&](Caller& line) {
    Caller sysop{console.fd(), &at_console, line.pid};
    Caller& caller = c.at_console ? sysop : line;
    // At the console Enter takes the sysop's name.
    if (c.asks_name && caller.WaitFor(c.at_console ? "Default=" : "last name: ", 5000)) {
      caller.Send(c.at_console ? "\r" : "JOHN CALLER\r");
    }
    // The door closes the line when it ends before the menu.
    if (caller.WaitFor("screen", 5000)) caller.Send("a");
  }, env);
  ASSERT_FALSE(run.timed_out);
  const std::string& shown = c.at_console ? at_console : run.received;
  const bool menu = shown.find("screen") != std::string::npos;
  EXPECT_EQ(run.status, c.run_status) << "error file: " << ErrorFile(node);
  EXPECT_EQ(check.status, menu || c.host_provides ? 0 : 1)
      << "the run " << (menu ? "reached" : "did not reach") << " the menu; --check said:\n"
      << check.output;
  if (menu && !ScreenNamed(check.output).empty()) {
    EXPECT_EQ(ScreenNamed(check.output), ScreenShown(shown)) << "--check said:\n" << check.output;
  }
}

INSTANTIATE_TEST_SUITE_P(Program, CheckAgreesWithARun, ::testing::ValuesIn(kCases),
                         [](const auto& p) { return std::string(p.param.what); });

}  // namespace
