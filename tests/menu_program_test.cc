// The real program on a real node: exit status, what the caller received,
// DOORS.TMP byte for byte and WELCOMER.ERR.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <csignal>
#include <cstdio>
#include <regex>

#include "tests/program_harness.h"

using namespace harness;

namespace {

// The name is relative, and the runs hand it over in the case it is written in; the notes the door
// logs about this file begin with the same lower-case name.
const std::vector<std::string> kCfgArg = {"welcomer.cfg"};

// The action field of a DOORS.TMP record changed to `code`, all else kept.
std::string WithAction(std::string rec, int16_t code) {
  // The action is a 16-bit number, low byte first, at offsets 8 and 9: 4 becomes 04 00 and -1
  // becomes FF FF. The record passed in must hold at least ten bytes, as the indexing does not
  // check.
  rec[8] = static_cast<char>(code & 0xFF);
  rec[9] = static_cast<char>((code >> 8) & 0xFF);
  return rec;
}

// One ordinary visit: wait for the word "screen", then send all of `keys` in a single write. The
// EXPECT does not leave the callback, so the keys go out even when the screen never came, and the
// caller of this helper still gets a result to check. `env` adds to the door's environment.
RunResult PressKeys(const Node& node, const std::string& keys, LineKind kind = LineKind::kSocket,
                    const std::map<std::string, std::string>& env = {}) {
  return RunDoor(node, kCfgArg, kind, [&](Caller& c) {
    EXPECT_TRUE(c.WaitFor("screen")) << "screen never arrived: " << *c.received;
    c.Send(keys);
  }, env);
}

}  // namespace

// One way to break a good node. `spoil` may change files on disk or the settings in node.cfg.
// `message` is a regular expression, so its dots are escaped, and it stops where the time stamp
// begins.
struct SetupErrorCase {
  const char* what;
  std::function<void(Node&)> spoil;
  int code;
  const char* message;
  friend void PrintTo(const SetupErrorCase& c, std::ostream* os) { *os << c.what; }
};

class SetupErrors : public ::testing::TestWithParam<SetupErrorCase> {};

// The order matters: spoil runs before WriteConfig, so its changes to node.cfg reach the file, and
// `before` is read after both, so the cases that damage DOORS.TMP itself are compared with the
// damaged state.
TEST_P(SetupErrors, AreLoggedAndBecomeTheExitStatus) {
  const auto& c = GetParam();
  Node node;
  node.Standard();
  c.spoil(node);
  node.WriteConfig();
  std::string before = ReadFile(node.doors_tmp());
  // A stale line from an earlier run must go.
  WriteFile(node.root / "WELCOMER.ERR", "old line\r\n");

  // The caller does nothing at all: a set-up error has to end the run without waiting for a key.
  RunResult r = RunDoor(node, kCfgArg, LineKind::kSocket, [](Caller&) {});
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, c.code);
  std::string log = ErrorFile(node);
  // The date and then the time follow the message with no blank between any of them. regex_match
  // must cover the whole file, so a stale line left in front or a second line behind fails the
  // test, which a mere search would let through.
  std::regex line(std::string(c.message) + R"(\d\d-\d\d-\d{4}\d\d:\d\d:\d\d\r\n)");
  EXPECT_TRUE(std::regex_match(log, line)) << log;
  EXPECT_EQ(ReadFile(node.doors_tmp()), before);
  // The error has to be found before any screen goes out, not after the caller has seen the menu.
  EXPECT_EQ(r.received.find("screen"), std::string::npos);
}

// The messages are pinned letter for letter, "invaild" included, so correcting the door's text
// means changing these too. The large MINSYSOP values differ in kind: 70000 cut to 16 bits would
// be 4464, which is below the refused 10000, and 1E400 is beyond what a double can hold. All must
// end in the same error 7.
INSTANTIATE_TEST_SUITE_P(
    Menu, SetupErrors,
    ::testing::Values(
        SetupErrorCase{"sysop_ans", [](Node& n) { fs::remove(n.root / "sysop.ans"); }, 1,
                       "Error 1 - file 'SYSOP\\.ANS' not found\\."},
        SetupErrorCase{"sysop_asc", [](Node& n) { fs::remove(n.root / "sysop.asc"); }, 2,
                       "Error 2 - file 'SYSOP\\.ASC' not found\\."},
        SetupErrorCase{"regular_ans", [](Node& n) { fs::remove(n.root / "regular.ans"); }, 3,
                       "Error 3 - file 'REGULAR\\.ANS' not found\\."},
        SetupErrorCase{"regular_asc", [](Node& n) { fs::remove(n.root / "regular.asc"); }, 4,
                       "Error 4 - file 'REGULAR\\.ASC' not found\\."},
        SetupErrorCase{"thisnode", [](Node& n) { n.cfg["THISNODE"] = "nowhere"; }, 5,
                       "Error 5 - variable THISNODE invalid in CFG file\\."},
        SetupErrorCase{"mainnode", [](Node& n) { n.cfg.erase("MAINNODE"); }, 6,
                       "Error 6 - variable MAINNODE invalid in CFG file\\."},
        SetupErrorCase{"minsysop", [](Node& n) { n.cfg["MINSYSOP"] = "10000"; }, 7,
                       "Error 7 - variable MINSYSOP invaild in CFG file\\."},
        SetupErrorCase{"minsysop_16bit", [](Node& n) { n.cfg["MINSYSOP"] = "70000"; }, 7,
                       "Error 7 - variable MINSYSOP invaild in CFG file\\."},
        SetupErrorCase{"minsysop_overflow", [](Node& n) { n.cfg["MINSYSOP"] = "1E400"; }, 7,
                       "Error 7 - variable MINSYSOP invaild in CFG file\\."},
        SetupErrorCase{"enablesysop", [](Node& n) { n.cfg["ENABLESYSOP"] = "YES"; }, 8,
                       "Error 8 - variable ENABLESYSOP invalid in CFG file\\."},
        SetupErrorCase{"doors_tmp", [](Node& n) { fs::remove(n.doors_tmp()); }, 9,
                       "Error 9 - file 'DOORS\\.TMP' not found\\."},
        SetupErrorCase{"user_record", [](Node& n) { WriteFile(n.doors_tmp(), DoorsTmpRecord(70000)); },
                       10, "Error 10 - user record in 'DOORS\\.TMP' invalid\\."},
        // A MINSYSOP that would make every caller a sysop.
        SetupErrorCase{"minsysop_absent", [](Node& n) { n.cfg.erase("MINSYSOP"); }, 7,
                       "Error 7 - variable MINSYSOP invaild in CFG file\\."},
        SetupErrorCase{"minsysop_empty", [](Node& n) { n.cfg["MINSYSOP"] = ""; }, 7,
                       "Error 7 - variable MINSYSOP invaild in CFG file\\."},
        SetupErrorCase{"minsysop_letter_l", [](Node& n) { n.cfg["MINSYSOP"] = "l00"; }, 7,
                       "Error 7 - variable MINSYSOP invaild in CFG file\\."},
        SetupErrorCase{"minsysop_letter", [](Node& n) { n.cfg["MINSYSOP"] = "x"; }, 7,
                       "Error 7 - variable MINSYSOP invaild in CFG file\\."},
        SetupErrorCase{"minsysop_c_hex", [](Node& n) { n.cfg["MINSYSOP"] = "0x64"; }, 7,
                       "Error 7 - variable MINSYSOP invaild in CFG file\\."},
        SetupErrorCase{"minsysop_zero_junk", [](Node& n) { n.cfg["MINSYSOP"] = "0abc"; }, 7,
                       "Error 7 - variable MINSYSOP invaild in CFG file\\."},
        // USERS.DAT that cannot be opened or read: the level is unknown.
        SetupErrorCase{"users_dat_no_mwork", [](Node& n) { fs::remove_all(n.root / "main" / "MWORK"); }, 13,
                       "Error 13 - file 'USERS\\.DAT' could not be read\\."},
        SetupErrorCase{"users_dat_not_a_file",
                       [](Node& n) {
                         // The file has to go first, since a directory cannot be made where a file
                         // of that name stands.
                         fs::remove(n.root / "main" / "MWORK" / "USERS.DAT");
                         // The name exists but cannot be read as a file. That must be error 13,
                         // unlike a USERS.DAT that is merely missing from its folder, which the
                         // door creates empty.
                         fs::create_directory(n.root / "main" / "MWORK" / "USERS.DAT");
                       },
                       13, "Error 13 - file 'USERS\\.DAT' could not be read\\."}),
    [](const auto& p) { return std::string(p.param.what); });

// The two choices that pick a screen: `ansi` goes into DOOR.SYS, and `user` goes into DOORS.TMP,
// from where it leads to a level in USERS.DAT. Level 200 reaches the MINSYSOP of 100 and level 10
// does not.
struct ScreenCase {
  const char* what;
  bool ansi;
  int32_t user;  // record 1 is level 10, record 2 level 200 (MINSYSOP 100)
  const char* shown;
  friend void PrintTo(const ScreenCase& c, std::ostream* os) { *os << c.what; }
};

class Screens : public ::testing::TestWithParam<ScreenCase> {};

// Writes a fresh drop file and user record over the standard ones, presses A, and checks both the
// screen that was sent and the record handed back.
TEST_P(Screens, OneScreenIsShownAndTheHotKeyIsHandedBack) {
  const auto& c = GetParam();
  Node node;
  node.Standard();
  WriteFile(node.root / "DOOR.SYS", DoorSys("JOHN CALLER", c.ansi, 60));
  WriteFile(node.doors_tmp(), DoorsTmpRecord(c.user));
  std::string before = ReadFile(node.doors_tmp());

  RunResult r = PressKeys(node, "a");
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 57);
  EXPECT_NE(r.received.find(c.shown), std::string::npos) << r.received;
  // The three other screens must be absent, so a door that sent two screens, the right one among
  // them, would still fail.
  for (const char* other : {"SYSOP-ANSI", "SYSOP-PLAIN", "REGULAR-ANSI", "REGULAR-PLAIN"}) {
    if (std::string(other) != c.shown) {
      EXPECT_EQ(r.received.find(other), std::string::npos) << other;
    }
  }
  // Works both ways: an ANSI caller must get at least one escape byte, and a plain caller must get
  // none in the whole session, not just in the screen.
  EXPECT_EQ(r.received.find('\x1b') != std::string::npos, c.ansi);
  // A is slot 1, whose action is 4. The comparison covers the whole record, so a changed byte
  // outside offsets 8 and 9 fails too.
  EXPECT_EQ(ReadFile(node.doors_tmp()), WithAction(before, 4));
  EXPECT_EQ(ErrorFile(node), "");
}

// The last case uses record 3, level 20, so a second level below MINSYSOP is seen to get the
// regular screen.
INSTANTIATE_TEST_SUITE_P(Menu, Screens,
                         ::testing::Values(ScreenCase{"ansi_sysop", true, 2, "SYSOP-ANSI"},
                                           ScreenCase{"ansi_regular", true, 1, "REGULAR-ANSI"},
                                           ScreenCase{"plain_sysop", false, 2, "SYSOP-PLAIN"},
                                           ScreenCase{"plain_regular", false, 3, "REGULAR-PLAIN"}),
                         [](const auto& p) { return std::string(p.param.what); });

// `typed` is sent in one write and may hold bytes that must be passed over before the key that
// counts. `kind` comes last with a default, so only the pty cases need to name it.
struct HotKeyCase {
  const char* what;
  std::map<std::string, std::string> keys;  // configuration overrides
  int32_t user;
  std::string typed;
  int16_t action;  // -1: DOORS.TMP untouched
  LineKind kind = LineKind::kSocket;
  friend void PrintTo(const HotKeyCase& c, std::ostream* os) { *os << c.what; }
};

class HotKeys : public ::testing::TestWithParam<HotKeyCase> {};

// Overrides are laid over the standard keys, so slots a case does not mention keep theirs. Every
// case ends in a match, because the door goes on waiting after a key it does not know; a time-out
// therefore means that nothing matched.
TEST_P(HotKeys, PickTheRightSlot) {
  const auto& c = GetParam();
  Node node;
  node.Standard();
  for (auto& [k, v] : c.keys) node.cfg[k] = v;
  node.WriteConfig();
  WriteFile(node.doors_tmp(), DoorsTmpRecord(c.user));
  std::string before = ReadFile(node.doors_tmp());

  RunResult r = PressKeys(node, c.typed, c.kind);
  ASSERT_FALSE(r.timed_out) << "no key matched";
  EXPECT_EQ(r.status, 57);
  // With -1 the file must be the same as before the run, which is stricter than finding -1 in the
  // action field.
  EXPECT_EQ(ReadFile(node.doors_tmp()), c.action == -1 ? before : WithAction(before, c.action));
}

// Each wrong reading would give another action. With Q on KEY2 and KEY5, slot 2 would write 6,
// while slot 5 leaves the file alone. In "SA" a regular caller's S would write 7 if it counted,
// but A gives 4. In "XYA" a match on KEY4 would write 0. Bytes 84 and 8E are the small and capital
// a-umlaut of code page 437, so folding has to go beyond ASCII.
INSTANTIATE_TEST_SUITE_P(
    Menu, HotKeys,
    ::testing::Values(
        HotKeyCase{"equal_keys_highest_slot_wins", {{"KEY2", "Q"}, {"KEY5", "Q"}}, 2, "Q", -1},
        HotKeyCase{"each_slot_code_2", {}, 2, "b", 6},
        HotKeyCase{"each_slot_code_3", {}, 2, "C", 5},
        HotKeyCase{"each_slot_code_4", {}, 2, "d", 0},
        HotKeyCase{"sysop_slot_for_sysop", {}, 2, "S", 7},
        HotKeyCase{"sysop_slot_ignored_for_regular", {}, 1, "SA", 4},
        HotKeyCase{"lower_case_config_matches_upper_key", {{"KEY1", "x"}}, 2, "X", 4},
        HotKeyCase{"cp437_letters_fold", {{"KEY3", "\x84"}}, 2, "\x8e", 5},
        HotKeyCase{"two_letter_value_never_matches_one_key", {{"KEY1", "AB"}}, 2, "ABb", 6},
        // Bytes in one write reach a COM device in one read: each is a key.
        HotKeyCase{"com_device_key_after_a_stray_one", {}, 1, "zA", 4, LineKind::kPty},
        HotKeyCase{"com_device_key_after_cr_lf", {}, 1, "\r\nA", 4, LineKind::kPty},
        HotKeyCase{"com_device_key_after_an_arrow_key", {}, 1, "\x1b[AA", 4, LineKind::kPty},
        HotKeyCase{"com_device_two_letter_value_never_matches",
                   {{"KEY1", "A"}, {"KEY4", "XY"}}, 2, "XYA", 4, LineKind::kPty},
        HotKeyCase{"pty_caller", {}, 1, "a", 4, LineKind::kPty}),
    [](const auto& p) { return std::string(p.param.what); });

class CarrierLoss : public ::testing::TestWithParam<LineKind> {};

// The caller hangs up after the first lines of about 108 KiB, so the loss is met while sending,
// not at the key wait. DOORS.TMP must stay untouched, as no key was chosen.
TEST_P(CarrierLoss, DuringTheScreenEndsWithSeven) {
  Node node;
  node.Standard();
  std::string big;
  for (int i = 0; i < 4000; ++i) big += "line " + std::to_string(i) + " of a long screen\r\n";
  WriteFile(node.root / "sysop.ans", big);
  std::string before = ReadFile(node.doors_tmp());
  RunResult r = RunDoor(node, kCfgArg, GetParam(), [](Caller& c) {
    EXPECT_TRUE(c.WaitFor("line 10 "));
    c.Close();
  });
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 7);
  // Status 7 is also what a bad MINSYSOP gives, so the log has to show that it was the carrier,
  // and whose call it was.
  EXPECT_NE(ErrorFile(node).find("has dropped carrier or no carrier detected!"), std::string::npos);
  EXPECT_NE(ErrorFile(node).find("JOHN CALLER"), std::string::npos);
  EXPECT_EQ(ReadFile(node.doors_tmp()), before);
}

INSTANTIATE_TEST_SUITE_P(Menu, CarrierLoss, ::testing::Values(LineKind::kSocket, LineKind::kPty),
                         [](const auto& p) { return p.param == LineKind::kSocket ? "fossil_socket" : "com_pty"; });

// The name is given in capitals while the directory is in lower case, so the lookup that ignores
// case has to find it and then fail on what it is. Status 1 is shared with a missing SYSOP.ANS;
// only the logged text tells the two apart.
TEST(MenuProgram, AConfigurationNameThatIsADirectoryFailsAtOnce) {
  Node node;
  node.Standard();
  fs::create_directory(node.root / "board.cfg");
  RunResult r = RunDoor(node, {"BOARD.CFG"}, LineKind::kSocket, [](Caller&) {});
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(ErrorFile(node).find("DoorInit SUB.  Error#: 21"), std::string::npos) << ErrorFile(node);
}

// SIGTERM and SIGINT end with 128 plus the signal's number, 143 and 130, and log nothing. SIGHUP
// is taken as the caller hanging up, so it has the status and the log line of a lost carrier.
// DOORS.TMP stays as it was in all three.
TEST(MenuProgram, TerminationSignalsEndThroughTheDoorExit) {
  struct Case {
    int sig;
    int status;
    const char* logged;  // "" when nothing is logged
  } cases[] = {{SIGTERM, 128 + SIGTERM, ""}, {SIGINT, 128 + SIGINT, ""},
               {SIGHUP, 7, "has dropped carrier or no carrier detected!"}};
  for (const auto& c : cases) {
    Node node;
    node.Standard();
    std::string before = ReadFile(node.doors_tmp());
    RunResult r = RunDoor(node, kCfgArg, LineKind::kSocket, [&](Caller& caller) {
      // Waiting for the screen makes sure the door is past its start-up when the signal comes, so
      // it is the running door's handling that is tested.
      EXPECT_TRUE(caller.WaitFor("screen"));
      kill(caller.pid, c.sig);
    });
    ASSERT_FALSE(r.timed_out) << c.sig;
    EXPECT_EQ(r.status, c.status) << c.sig;
    EXPECT_EQ(ReadFile(node.doors_tmp()), before) << c.sig;
    if (*c.logged) {
      EXPECT_NE(ErrorFile(node).find(c.logged), std::string::npos) << c.sig;
    } else {
      EXPECT_EQ(ErrorFile(node), "") << c.sig;
    }
  }
}

// The caller never types. 0.02 minutes is 1.2 seconds, so the run is short, and the end must show
// in three places: the status, the text sent to the caller, and the log.
TEST(MenuProgram, IdleCallerTimesOut) {
  Node node;
  node.Standard();
  node.cfg["KBTIME"] = "0.02";  // rounds to one second
  node.WriteConfig();
  RunResult r = RunDoor(node, kCfgArg, LineKind::kSocket, [](Caller&) {});
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.received.find("Time limit exceeded!\r\n"), std::string::npos);
  EXPECT_NE(ErrorFile(node).find(" ran out of time."), std::string::npos);
}

TEST(MenuProgram, DosPathsReachTheNodeThroughTheDriveSetting) {
  Node node;
  node.Standard();
  // After this the folder on disk matches neither the standard lower-case name nor the NODE1 of
  // the configuration, so it can only be found by ignoring case.
  fs::rename(node.root / "node1", node.root / "Node1");
  node.cfg["THISNODE"] = "C:\\NODE1";
  // A small drive letter here and a capital one in THISNODE: both must lead to the one
  // WELCOMER_DRIVE_C setting passed below.
  node.cfg["MAINNODE"] = "c:\\main";
  node.cfg["DOORFILE"] = "C:\\DOOR.SYS";
  node.WriteConfig();
  // Spelled out because the folder was renamed above.
  fs::path doors = node.root / "Node1" / "NWORK" / "DOORS.TMP";
  std::string before = ReadFile(doors);
  RunResult r = PressKeys(node, "b", LineKind::kSocket, {{"WELCOMER_DRIVE_C", node.root.string()}});
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 57);
  EXPECT_EQ(ReadFile(doors), WithAction(before, 6));
}

// Three runs on one node. The second error must replace the first one's line, and the normal third
// run must leave the second one's line in place.
TEST(MenuProgram, ErrorRunsKeepOnlyTheLastLineAndNormalRunsKeepIt) {
  Node node;
  node.Standard();
  node.cfg["THISNODE"] = "nowhere";
  node.WriteConfig();
  EXPECT_EQ(RunDoor(node, kCfgArg, LineKind::kSocket, [](Caller&) {}).status, 5);
  node.cfg["THISNODE"] = "node1";
  node.cfg["ENABLESYSOP"] = "";
  node.WriteConfig();
  EXPECT_EQ(RunDoor(node, kCfgArg, LineKind::kSocket, [](Caller&) {}).status, 8);
  std::string log = ErrorFile(node);
  // rfind with position 0 can match only at the very start, so this reads as "begins with".
  EXPECT_EQ(log.rfind("Error 8 - ", 0), 0u) << log;
  EXPECT_EQ(log.find("Error 5"), std::string::npos);
  node.cfg["ENABLESYSOP"] = "y";
  node.WriteConfig();
  EXPECT_EQ(PressKeys(node, "E").status, 57);
  // The whole text is compared, so a normal run may neither clear the file nor add to it.
  EXPECT_EQ(ErrorFile(node), log);
}

// Configuration files as sysops write them; every case reaches the menu and
// shows the screen its values ask for.
struct WrittenConfigCase {
  const char* what;
  std::function<std::string(std::string)> edit;  // the configuration text
  int32_t user;          // record 1 level 10, 2 level 200, 3 level 20
  const char* shown;
  std::string typed;
  int16_t action;
  friend void PrintTo(const WrittenConfigCase& c, std::ostream* os) { *os << c.what; }
};

class WrittenConfigs : public ::testing::TestWithParam<WrittenConfigCase> {};

// Changes the first occurrence only. Text that is not there counts as a failure; otherwise an edit
// that touched nothing would leave a good configuration and the case would pass without testing
// anything.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Builds the text by hand instead of calling WriteConfig, because the cases depend on the exact
// bytes and on which line comes first.
TEST_P(WrittenConfigs, ReachTheMenu) {
  const auto& c = GetParam();
  Node node;
  node.Standard();
  // DOORFILE on the first line, where a byte-order mark lands.
  std::string text = "DOORFILE=" + (node.root / "DOOR.SYS").string() + "\r\n";
  for (auto& [k, v] : node.cfg) {
    // DOORFILE is already on the first line; a second one here would hide whether the first had
    // been understood.
    if (k != "DOORFILE") text += k + "=" + v + "\r\n";
  }
  WriteFile(node.root / "welcomer.cfg", c.edit(text));
  WriteFile(node.doors_tmp(), DoorsTmpRecord(c.user));
  std::string before = ReadFile(node.doors_tmp());

  RunResult r = RunDoor(node, kCfgArg, LineKind::kSocket, [&](Caller& caller) {
    // Keys are sent only once the screen is there, and what did arrive is shown when it is not.
    if (caller.WaitFor("screen")) {
      caller.Send(c.typed);
    } else {
      ADD_FAILURE() << "screen never arrived: " << *caller.received;
    }
  });
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 57) << ErrorFile(node);
  EXPECT_NE(r.received.find(c.shown), std::string::npos) << r.received;
  EXPECT_EQ(ReadFile(node.doors_tmp()), WithAction(before, c.action));
  EXPECT_EQ(ErrorFile(node), "");
}

// The level is chosen so that a misread MINSYSOP shows the other screen. &H64 is 100, so level 20
// stays regular, where a value read as 0 would make him a sysop. 12abc counts as 12, so level 20
// is a sysop. 1e2 is 100, which level 200 reaches. A written 0 is accepted and lets level 10 in.
// In upper_case_wins the small-letter lines would name a missing drop file and switch the sysop
// screen off, yet the capital ones hold.
INSTANTIATE_TEST_SUITE_P(
    Menu, WrittenConfigs,
    ::testing::Values(
        WrittenConfigCase{"byte_order_mark", [](std::string conf) { return "\xEF\xBB\xBF" + conf; }, 2,
                          "SYSOP-ANSI", "a", 4},
        WrittenConfigCase{"lower_case_door_key",
                          [](std::string conf) { return Replaced(conf, "DOORFILE=", "doorfile="); }, 2, "SYSOP-ANSI",
                          "a", 4},
        WrittenConfigCase{"lower_case_program_keys",
                          [](std::string conf) {
                            // One key all in small letters and one in mixed case, so both
                            // spellings are covered in a single run.
                            return Replaced(Replaced(conf, "THISNODE=", "thisnode="), "KEY2=", "Key2=");
                          },
                          2, "SYSOP-ANSI", "b", 6},
        WrittenConfigCase{"upper_case_wins",
                          [](std::string conf) { return "doorfile=nowhere.sys\r\nenablesysop=N\r\n" + conf; }, 2,
                          "SYSOP-ANSI", "a", 4},
        WrittenConfigCase{"trailing_blanks",
                          [](std::string conf) {
                            // Blanks or a tab go behind a folder name, a Y/N value, a file name
                            // and a hot key; any of them kept as part of its value would stop the
                            // run from ending as expected.
                            conf = Replaced(conf, "THISNODE=node1", "THISNODE=node1  ");
                            conf = Replaced(conf, "ENABLESYSOP=Y", "ENABLESYSOP=Y\t");
                            conf = Replaced(conf, "DOOR.SYS\r\n", "DOOR.SYS \r\n");
                            // With the blank kept this would be a two-character value, which never
                            // matches a single key, and the M would go unanswered.
                            return Replaced(conf, "KEY1=A", "KEY1=M ");
                          },
                          2, "SYSOP-ANSI", "m", 4},
        WrittenConfigCase{"minsysop_plain_zero",
                          [](std::string conf) { return Replaced(conf, "MINSYSOP=100", "MINSYSOP=0"); }, 1,
                          "SYSOP-ANSI", "s", 7},
        WrittenConfigCase{"minsysop_hex",
                          [](std::string conf) { return Replaced(conf, "MINSYSOP=100", "MINSYSOP=&H64"); }, 3,
                          "REGULAR-ANSI", "a", 4},
        WrittenConfigCase{"minsysop_exponent",
                          [](std::string conf) { return Replaced(conf, "MINSYSOP=100", "MINSYSOP=1e2"); }, 2,
                          "SYSOP-ANSI", "s", 7},
        WrittenConfigCase{"minsysop_leading_number",
                          [](std::string conf) { return Replaced(conf, "MINSYSOP=100", "MINSYSOP=12abc"); }, 3,
                          "SYSOP-ANSI", "s", 7},
        WrittenConfigCase{"minsysop_unused_without_sysop_screen",
                          [](std::string conf) {
                            // The whole MINSYSOP line goes, its line end included. A missing
                            // MINSYSOP is error 7 elsewhere, but with the sysop screen off it is
                            // not needed, and even level 200 gets the regular screen.
                            return Replaced(Replaced(conf, "MINSYSOP=100\r\n", ""), "ENABLESYSOP=Y", "ENABLESYSOP=N");
                          },
                          2, "REGULAR-ANSI", "a", 4}),
    [](const auto& p) { return std::string(p.param.what); });

// If the blank made the field differ from GR, the caller would be given SYSOP-PLAIN instead.
TEST(MenuProgram, DoorSysGraphicsFieldWithTrailingBlankIsAnsi) {
  Node node;
  node.Standard();
  std::string drop = DoorSys("JOHN CALLER", true, 60);
  size_t at = drop.find("GR\r\n");
  // Without the field the replace below would throw, so the test stops here first.
  ASSERT_NE(at, std::string::npos);
  drop.replace(at, 4, "GR \r\n");
  WriteFile(node.root / "DOOR.SYS", drop);
  RunResult r = PressKeys(node, "a");
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 57);
  EXPECT_NE(r.received.find("SYSOP-ANSI"), std::string::npos) << r.received;
}

// Only the file is missing, not its folder; without MWORK the same run ends in error 13. Having no
// record, the caller counts as level 0, below the MINSYSOP of 100.
TEST(MenuProgram, MissingUsersDatInAnExistingMworkIsCreatedEmpty) {
  Node node;
  node.Standard();
  fs::path users = node.root / "main" / "MWORK" / "USERS.DAT";
  fs::remove(users);
  RunResult r = PressKeys(node, "a");
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 57);
  EXPECT_NE(r.received.find("REGULAR-ANSI"), std::string::npos);  // no record: level 0
  ASSERT_TRUE(fs::exists(users));
  EXPECT_EQ(fs::file_size(users), 0u);
}

// Names the door upper-cases are found as the sysop wrote them, beside an
// upper-case twin, and in folders named with UTF-8 letters.
TEST(MenuProgram, NamesAreFoundAsWritten) {
  // The first UTF-8 name is split into two literals because the "a" after \x87 is itself a hex
  // digit and would be taken into the escape.
  struct Case {
    const char* what;
    const char* config_dir;  // where the configuration is, "" for the node
    const char* drop_dir;    // where door.sys is
  } cases[] = {
      {"twins_in_the_node", "", ""},
      {"folder_twins", "cfg", "bbs/node1"},
      {"utf8_folders", "\xc3\x87" "a", "B\xc3\xa4r/\xc3\x84pfel"},
  };
  for (const Case& c : cases) {
    Node node;
    node.Standard();
    std::string cfg_dir = *c.config_dir ? std::string(c.config_dir) + "/" : "";
    std::string drop_dir = *c.drop_dir ? std::string(c.drop_dir) + "/" : "";
    // The fresh files as written; their upper-case twins hold an old caller
    // without ANSI and a configuration that cannot reach the menu.
    node.cfg["DOORFILE"] = drop_dir + "door.sys";
    node.WriteConfig(cfg_dir + "welcomer.cfg");
    std::string upper_cfg = cfg_dir + "WELCOMER.CFG", upper_drop = drop_dir + "DOOR.SYS";
    // In the C locale toupper changes ASCII letters only, so the UTF-8 bytes stay as they are
    // while the letters around them become capitals. The cast to unsigned char is needed because
    // those bytes can be negative as char, which toupper does not allow.
    for (char& ch : upper_cfg) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    for (char& ch : upper_drop) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    WriteFile(node.root / (drop_dir + "door.sys"), DoorSys("FRESH CALLER", true, 60));
    WriteFile(node.root / upper_drop, DoorSys("OLD CALLER", false, 5));
    WriteFile(node.root / upper_cfg, "THISNODE=nowhere\r\n");
    RunResult r = RunDoor(node, {cfg_dir + "welcomer.cfg"}, LineKind::kSocket, [&](Caller& caller) {
      if (caller.WaitFor("screen")) {
        caller.Send("a");
      } else {
        ADD_FAILURE() << c.what << ": screen never arrived";
      }
    });
    ASSERT_FALSE(r.timed_out) << c.what;
    EXPECT_EQ(r.status, 57) << c.what << ": " << ErrorFile(node);
    // This one text proves both lookups: the old drop file would have brought a plain screen, and
    // the twin configuration would have ended the run before the menu.
    EXPECT_NE(r.received.find("SYSOP-ANSI"), std::string::npos) << c.what;
  }
}

// `welcomer --check` on the demo node passes, and on a spoiled copy it names
// the fault and fails, writing nothing either way.
TEST(MenuProgram, CheckPassesTheDemoNodeAndNamesAFault) {
  Node node;
  fs::copy(fs::path(SOURCE_DIR) / "examples" / "demo", node.root, fs::copy_options::recursive);
  // Runs the check from inside the node, so relative names resolve there, and joins standard error
  // to the output so that a text is found whichever stream it was written to. The quotes keep a
  // path with blanks in one piece.
  auto check = [&](std::string* out) {
    std::string cmd = "cd '" + node.root.string() + "' && " + WELCOMER_BIN + " --check welcomer.cfg 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    char buf[4096];
    size_t n;
    out->clear();
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out->append(buf, n);
    int status = pclose(p);
    // pclose gives a wait status, not an exit code. A program ended by a signal yields -1, which
    // matches neither of the expected 0 and 1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  std::string out;
  EXPECT_EQ(check(&out), 0) << out;
  EXPECT_NE(out.find("welcomer.cfg: a run would reach the menu."), std::string::npos) << out;
  fs::remove(node.root / "main" / "MWORK" / "USERS.DAT");
  fs::create_directory(node.root / "main" / "MWORK" / "USERS.DAT");
  // The check fails with a plain 1, while the fault it names keeps the number a real run would
  // exit with, 13.
  EXPECT_EQ(check(&out), 1) << out;
  EXPECT_NE(out.find("Error 13 - file 'USERS.DAT' could not be read."), std::string::npos) << out;
  EXPECT_FALSE(fs::exists(node.root / "welcomer.err") || fs::exists(node.root / "WELCOMER.ERR"));
}

// What the door could not use as written is named in the error file when
// the run ends badly; a normal run leaves the file alone.
TEST(MenuProgram, UnusableConfigurationIsNamedInTheLog) {
  // ENABLESYSOP=YES is what ends the run; the three extra lines alone would not, and are there to
  // be reported behind that error.
  Node node;
  node.Standard();
  node.cfg["ENABLESYSOP"] = "YES";
  node.extra_cfg_lines = {"KBTIME=five", "THISNOD=node1", "FOSSIL=maybe"};
  node.WriteConfig();
  RunResult r = RunDoor(node, kCfgArg, LineKind::kSocket, [](Caller&) {});
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 8);
  std::string log = ErrorFile(node);
  EXPECT_EQ(log.rfind("Error 8 - variable ENABLESYSOP invalid in CFG file.", 0), 0u) << log;
  // The 16 is the line THISNOD lands on in the written file, so a setting added ahead of it in the
  // harness's standard configuration moves this number.
  for (const char* named : {"welcomer.cfg: KBTIME: 'five' is no number: read as 0\r\n",
                            "welcomer.cfg:16: 'THISNOD=' is no key of this door (not used)\r\n",
                            "welcomer.cfg: FOSSIL: 'maybe' is neither Y nor N: read as N\r\n"}) {
    EXPECT_NE(log.find(named), std::string::npos) << named << "\n" << log;
  }
  // The same configuration mended but for its unknown key: a normal end
  // writes nothing.
  fs::remove(node.root / "WELCOMER.ERR");
  node.cfg["ENABLESYSOP"] = "Y";
  node.extra_cfg_lines = {"THISNOD=node1"};
  node.WriteConfig();
  EXPECT_EQ(PressKeys(node, "a").status, 57);
  EXPECT_EQ(ErrorFile(node), "");
}

// DOOR.SYS with `level` on its level line (15).
std::string ReplaceDoorSysLevel(const std::string& door_sys, const std::string& level) {
  std::string out;
  size_t start = 0;
  for (int line = 1; start < door_sys.size(); ++line) {
    const size_t end = door_sys.find("\r\n", start);
    out += (line == 15 ? level : door_sys.substr(start, end - start)) + "\r\n";
    start = end + 2;
  }
  return out;
}

// A drop-file set-up whose host writes no DOORS.TMP: the door makes the
// record (action -1, the drop file's user record, all else zero), and the
// hot key then writes its action into it as into any other.
struct MadeDoorsTmpCase {
  // `drop_name` is both the file written and the value of DOORFILE, so the name also goes with the
  // format of `drop`. `user_record` is 0 where the drop file offers none.
  const char* what;
  std::string drop_name;
  std::string drop;
  bool nwork;          // the NWORK folder is there, empty
  std::string typed;
  int32_t user_record;
  int16_t action;      // in the file after the run
  friend void PrintTo(const MadeDoorsTmpCase& c, std::ostream* os) { *os << c.what; }
};

class MadeDoorsTmp : public ::testing::TestWithParam<MadeDoorsTmpCase> {};

// Takes away DOORS.TMP together with its folder, lets the door make the record, and compares the
// finished file with one built here byte by byte.
TEST_P(MadeDoorsTmp, IsTheRecordTheDoorMakes) {
  const auto& c = GetParam();
  Node node;
  node.Standard();
  fs::remove_all(node.root / "node1" / "NWORK");
  // Where the folder is not put back, the door has to make it as well, or there would be no file
  // to compare at the end.
  if (c.nwork) fs::create_directories(node.root / "node1" / "NWORK");
  WriteFile(node.root / c.drop_name, c.drop);
  node.cfg["DOORFILE"] = c.drop_name;
  node.cfg["USERLEVEL"] = "DROPFILE";
  // With the level taken from the drop file the main node is not needed, so leaving MAINNODE out
  // must not lead to error 6 here.
  node.cfg.erase("MAINNODE");
  node.WriteConfig();

  RunResult r = PressKeys(node, c.typed);
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 57);
  // The record is 42 bytes, all zero but for the action at 8 and 9 and the user record at 16 to
  // 19, both low byte first. Record 300 is 2C 01 00 00, and an action of -1 is FF FF.
  std::string expected(42, '\0');
  expected[8] = static_cast<char>(c.action & 0xFF);
  expected[9] = static_cast<char>((c.action >> 8) & 0xFF);
  for (int i = 0; i < 4; ++i) expected[16 + i] = static_cast<char>((c.user_record >> (8 * i)) & 0xFF);
  EXPECT_EQ(ReadFile(node.doors_tmp()), expected);
  EXPECT_EQ(ErrorFile(node), "");
}

// The fifth line is the user's record number and the eighth his security level: 200 is above the
// standard MINSYSOP of 100.
const std::string kDoor32Record300 =
    "2\r\n3\r\n38400\r\nTest BBS\r\n300\r\nJohn Caller\r\n\r\n200\r\n60\r\n1\r\n1\r\n";

INSTANTIATE_TEST_SUITE_P(
    Menu, MadeDoorsTmp,
    ::testing::Values(
        MadeDoorsTmpCase{"end_key_leaves_nothing_chosen", "door32.sys", kDoor32Record300, false, "e", 300, -1},
        MadeDoorsTmpCase{"hot_key_writes_its_action", "door32.sys", kDoor32Record300, true, "a", 300, 4},
        // DOOR.SYS holds the level (line 15) but no user record the door reads.
        MadeDoorsTmpCase{"no_record_in_the_drop_file", "DOOR.SYS",
                         ReplaceDoorSysLevel(DoorSys("JOHN CALLER", true, 60), "200"), false, "s", 0, 7}),
    [](const auto& p) { return std::string(p.param.what); });

// A path whose %NODE% expanded to nothing says why after the run's report.
TEST(MenuProgram, AnEmptyNodeNumberIsNamedAfterTheReport) {
  Node node;
  node.Standard();
  // With NODE set to an empty text this becomes plain "node", a folder the standard set-up does
  // not use, hence error 5.
  node.cfg["THISNODE"] = "node%NODE%";
  node.WriteConfig();
  RunResult r = RunDoor(node, kCfgArg, LineKind::kSocket, [](Caller&) {}, {{"NODE", ""}});
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 5);
  // Matching the whole file fixes the order, the report with its stamp first and the reason on the
  // next line, and allows nothing else in the log.
  EXPECT_TRUE(std::regex_match(
      ErrorFile(node),
      std::regex(R"(node : Error 5 - variable THISNODE invalid in CFG file\.\d\d-\d\d-\d{4}\d\d:\d\d:\d\d\r\n)"
                 R"(%NODE% is empty: no node number was given \(--node, NODE, or the host's NODE word\)\r\n)")))
      << ErrorFile(node);
}
