// --check against a run: each configuration below is checked with
// `welcomer --check`, then run for a caller who presses a hot key. The
// check is 0 exactly when the run reaches the menu (shows the caller a
// screen) or fails only on what the host or the run itself provides (the
// drop file of the call, the node number), and the run ends with the
// status the row names.
//
// A new configuration is one row in kCases: what it is, how it changes the
// standard node, the run's status, whether the host provides what the run
// lacks, and (when it needs them) the extra environment and the kind of
// caller's line.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <map>
#include <string>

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

struct AgreeCase {
  const char* what;
  std::function<void(Node&)> change;  // applied to the standard node
  int run_status;                     // 57: the menu was reached, a key pressed
  bool host_provides = false;         // the run fails only on what the host gives a call
  std::map<std::string, std::string> env = {};
  LineKind kind = LineKind::kSocket;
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
    {"users_dat_a_link_to_nowhere",
     [](Node& n) {
       fs::remove(n.root / "main" / "MWORK" / "USERS.DAT");
       fs::create_symlink(n.root / "nowhere.dat", n.root / "main" / "MWORK" / "USERS.DAT");
     },
     13},
};

class CheckAgreesWithARun : public ::testing::TestWithParam<AgreeCase> {};

TEST_P(CheckAgreesWithARun, CheckSaysWhetherTheRunReachesTheMenu) {
  const AgreeCase& c = GetParam();
  Node node;
  node.Standard();
  c.change(node);
  if (fs::exists(node.root / "welcomer.cfg")) node.WriteConfig();

  const CheckResult check = RunCheck(node, {"--check", "welcomer.cfg"}, c.env);
  RunResult run = RunDoor(node, {"welcomer.cfg"}, c.kind, [](Caller& caller) {
    // The door closes the line when it ends before the menu.
    if (caller.WaitFor("screen", 5000)) caller.Send("a");
  }, c.env);
  ASSERT_FALSE(run.timed_out);
  const bool menu = run.received.find("screen") != std::string::npos;
  EXPECT_EQ(run.status, c.run_status) << "error file: " << ErrorFile(node);
  EXPECT_EQ(check.status, menu || c.host_provides ? 0 : 1)
      << "the run " << (menu ? "reached" : "did not reach") << " the menu; --check said:\n"
      << check.output;
}

INSTANTIATE_TEST_SUITE_P(Program, CheckAgreesWithARun, ::testing::ValuesIn(kCases),
                         [](const auto& p) { return std::string(p.param.what); });

}  // namespace
