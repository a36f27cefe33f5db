#include "startup/startup.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "door/door_state.h"
#include "door/report.h"
#include "door/watch.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/dosfs.h"
#include "platform/dostext.h"
#include "serial/serial.h"
#include "startup/cfgvar.h"
#include "startup/dropfile.h"
#include "startup/expand_names.h"
#include "startup/local_logon.h"
#include "startup/text_file.h"
#include "tests/fakes/fake_clock.h"
#include "tests/fakes/fake_console.h"
#include "tests/fakes/fake_serial.h"

namespace {

namespace fs = std::filesystem;

// A door about to start in a scratch directory of its own (the start-up
// looks for *.CFG and writes WELCOMER.ERR in the current directory), with a
// fake clock, keyboard and serial system.
class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FreshDoor();
    door.mutable_identity().ProgName = "Welcomer";
    door.mutable_identity().HelpFile = "WELCOMER.HLP";
    door.mutable_identity().ErrorFile = "WELCOMER.ERR";
    clock_.SetTime(12, 0, 0);
    console_.set_attached(true);
    dir_ = fs::temp_directory_path() /
           ("startup_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    old_dir_ = fs::current_path();
    fs::current_path(dir_);
  }
  void TearDown() override {
    fs::current_path(old_dir_);
    fs::remove_all(dir_);
  }

  void Write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ / name, std::ios::binary) << text;
  }
  std::string Read(const std::string& name) {
    std::ifstream in(dir_ / name, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
  bool Exists(const std::string& name) { return fs::exists(dir_ / name); }

  // A fresh door on the test's clock, keyboard and serial system.
  void FreshDoor() { door = Door(clock_, serial_, &console_); }

  // DoorInit; the exit status when it ended the run, -1 when it returned.
  int Start(std::string command_line) {
    try {
      DoorInit(door, DoorOptions{}, command_line);
      used_config_ = command_line;
    } catch (const DoorEnded& end) {
      return end.status;
    }
    return -1;
  }

  // Everything on the local screen, rows joined by "|", trailing blanks cut.
  std::string Screen() const {
    std::string all;
    for (int r = 1; r <= ScreenBuffer::kRows; ++r) {
      std::string row;
      for (int c = 1; c <= ScreenBuffer::kCols; ++c) row += static_cast<char>(door.screen.At(r, c).ch);
      all += TrimRight(row) + "|";
    }
    return all;
  }

  static std::string DoorSys(const std::string& port, const std::string& name, int minutes) {
    std::string lines[20];
    for (auto& l : lines) l = 'x';
    lines[0] = port;
    lines[1] = "2400";
    lines[2] = "8";
    lines[4] = "N";
    lines[9] = name;
    lines[18] = std::to_string(minutes);
    lines[19] = "GR";
    std::string text;
    for (auto& l : lines) text += l + "\r\n";
    return text;
  }

  FakeClock clock_;
  FakeConsole console_;
  FakeSerialSystem serial_;
  Door door{clock_, serial_, &console_};
  fs::path dir_;
  fs::path old_dir_;
  std::string used_config_;
};

TEST_F(StartupTest, TwoWordsAreOneMissingConfigurationFile) {
  Write("WELCOMER.CFG", "BBSNAME=X\r\n");
  EXPECT_EQ(Start("WELCOMER.CFG LOCAL"), 4);
  EXPECT_NE(Read("WELCOMER.ERR").find("WELCOMER.CFG LOCAL file not found."), std::string::npos);
}

// The door upper-cases its command line; its report names the file as the
// sysop wrote it.
TEST_F(StartupTest, Error4NamesTheConfigurationAsWritten) {
  dosfs::NoteWrittenName("Sub/NoSuch.cfg");
  EXPECT_EQ(Start("SUB/NOSUCH.CFG"), 4);
  EXPECT_NE(Read("WELCOMER.ERR").find("* Sub/NoSuch.cfg file not found."), std::string::npos)
      << Read("WELCOMER.ERR");
  dosfs::ForgetWrittenNames();
}

// A NODE that is set must be a node number once a path uses %NODE%, the
// empty text included; unset, %NODE% expands to nothing as before.
TEST_F(StartupTest, ANodeNumberInAPathIsOneToFiveDigits) {
  Write("DOOR.SYS", DoorSys("COM0:", "Local Larry", 30));
  Write("W.CFG", "DOORFILE=DOOR.SYS%NODE%\r\nTHISNODE=node%NODE%\r\n");
  setenv("NODE", "", 1);
  EXPECT_EQ(Start("W.CFG"), 64);
  EXPECT_NE(Read("WELCOMER.ERR").find("%NODE%: the environment variable NODE is '', not a node number (one to "
                                      "five decimal digits): status 64"),
            std::string::npos)
      << Read("WELCOMER.ERR");
  // Set, it is no empty name: the run's log says only why it is refused.
  EXPECT_TRUE(door.config().EmptyNames.empty());
  unsetenv("NODE");
  FreshDoor();
  door.mutable_identity().ErrorFile = "WELCOMER.ERR";
  EXPECT_EQ(Start("W.CFG"), -1) << Read("WELCOMER.ERR");
  EXPECT_EQ(CfgVar(door, "THISNODE"), "node%NODE%");
}

TEST_F(StartupTest, NoConfigurationFileInTheDirectoryIsError4) {
  EXPECT_EQ(Start(""), 4);
  EXPECT_NE(Read("WELCOMER.ERR").find(" file not found."), std::string::npos);
}

TEST_F(StartupTest, ConfigurationKeysAndProgramLines) {
  Write("B.CFG", "second file, never read=1\r\n");
  Write("A.CFG",
        "\xEF\xBB\xBF" "BBSNAME = My BBS\r\n"
        "bbsname=lower case loses to upper case\n"
        "SYSOPF=jOHN\r"
        "SYSOPL=  SYSOP\r\n"
        "KBTIME=2\r\n"
        "KBTIME=10\r\n"
        "IRQ=5\r\n"
        "EXTRA=kept\r\n"
        "; a comment\r\n"
        "THISNODE = c:\\bbs\\node1\r\n"
        "\r\n"
        "KEY1=" + std::string(300, 'k') + "\r\n");
  EXPECT_EQ(Start("NONE"), -1);
  EXPECT_EQ(used_config_, "A.CFG");
  EXPECT_EQ(door.config().BbsName, "My BBS");
  EXPECT_EQ(door.config().SysopName, "JOHN SYSOP");
  EXPECT_EQ(door.config().SysopFirst, "John");
  EXPECT_EQ(door.config().SysopLast, "Sysop");
  EXPECT_EQ(door.config().Irq, "5");
  EXPECT_EQ(door.config().Extra, "kept");
  EXPECT_EQ(door.config().ConfigText, "THISNODE=c:\\bbs\\node1\n"
                             "KEY1=" + std::string(300, 'k') + "\n");
  EXPECT_EQ(CfgVar(door, "THISNODE"), "c:\\bbs\\node1");
  // NONE: the sysop is the caller, with no time check and 999 minutes.
  EXPECT_EQ(door.caller().CallerName, "JOHN SYSOP");
  EXPECT_EQ(door.caller().FirstName, "John");
  EXPECT_EQ(door.times.TimeCheckOff, true);
  EXPECT_EQ(door.times.KbTimeout, 59940);
  EXPECT_EQ(door.port().LocalMode, true);
  EXPECT_EQ(door.port().ModeWord, "NONE");
  // Ports 3 and 4 have their standard addresses, ports 1 and 2 were saved.
  EXPECT_EQ(door.serial.BiosComBase(3), 0x3E8);
  EXPECT_EQ(door.serial.BiosComBase(4), 0x2E8);
  EXPECT_EQ(door.port().SavedComTable[0] | door.port().SavedComTable[1] << 8, door.serial.BiosComBase(1));
}

TEST_F(StartupTest, DoorKeysOneLineAtATime) {
  FreshDoor();
  door.times.StartTime = 1000;
  ApplyConfigLine(door, "KBTIME=1.5");
  EXPECT_EQ(door.times.KbTimeout, 90);
  ApplyConfigLine(door, "MAXTIME=30");
  EXPECT_EQ(door.times.EndTime, 1000 + 1800);
  ApplyConfigLine(door, "FOSSIL=yes");
  EXPECT_EQ(door.port().Fossil, true);
  ApplyConfigLine(door, "FOSSIL=N");
  EXPECT_EQ(door.port().Fossil, false);
  ApplyConfigLine(door, "COMPORT = 2");
  EXPECT_EQ(door.port().Comport, 2);
  ApplyConfigLine(door, "COMPORT=H1016");
  EXPECT_EQ(door.port().Comport, 1);
  EXPECT_EQ(door.serial.BiosComBase(1), 1016);
  setenv("STARTUP_TEST_NODE", "NODE7", 1);
  ApplyConfigLine(door, "DOORFILE=C:\\BBS\\%STARTUP_TEST_NODE%\\DOOR.SYS");
  EXPECT_EQ(door.config().DropFile, "C:\\BBS\\NODE7\\DOOR.SYS");
  EXPECT_EQ(door.config().ConfigText, "");
}

// Blanks around "=" collapse as if " = ", "= " and " =" were replaced until
// none is left; blanks elsewhere stay.
TEST(CollapseBlankEquals, DropsEveryBlankRunTouchingAnEquals) {
  struct Case {
    const char* line;
    const char* collapsed;
  } cases[] = {
      {"KEY1 = A", "KEY1=A"},       {"KEY1   =    A B", "KEY1=A B"},  {"A= =B", "A==B"},
      {" =x= ", "=x="},             {"  ", "  "},                     {"no equals here", "no equals here"},
      {"a  b =  c  d", "a  b=c  d"}, {"=", "="},                      {"x =", "x="},
  };
  for (const Case& c : cases) EXPECT_EQ(CollapseBlankEquals(c.line), c.collapsed) << c.line;
  // A long run costs its length, not its length squared.
  EXPECT_EQ(CollapseBlankEquals("A=" + std::string(1 << 20, ' ') + "=B"), "A==B");
}

// Configuration files as sysops write them: the door's keys in any case
// (upper case winning), invisible trailing blanks and tabs, a byte-order
// mark from the editor.
TEST_F(StartupTest, DoorKeysAsSysopsWriteThem) {
  struct Case {
    const char* what;
    std::vector<std::string> lines;
    std::string RunConfig::*field;
    const char* value;
  } cases[] = {
      {"lower_case_key", {"doorfile=door.sys"}, &RunConfig::DropFile, "door.sys"},
      {"mixed_case_key", {"DoorFile = door.sys"}, &RunConfig::DropFile, "door.sys"},
      {"upper_wins_after", {"bbsname=low", "BBSNAME=Up"}, &RunConfig::BbsName, "Up"},
      {"upper_wins_before", {"BBSNAME=Up", "bbsname=low"}, &RunConfig::BbsName, "Up"},
      {"last_upper_wins", {"BBSNAME=One", "bbsname=low", "BBSNAME=Two"}, &RunConfig::BbsName, "Two"},
      {"trailing_blanks", {"DOORFILE=door.sys  "}, &RunConfig::DropFile, "door.sys"},
      {"trailing_tabs", {"IRQ=5\t \t"}, &RunConfig::Irq, "5"},
      {"inner_blanks_stay", {"BBSNAME=My  BBS \t"}, &RunConfig::BbsName, "My  BBS"},
      {"leading_tab_stays", {"EXTRA=\tx"}, &RunConfig::Extra, "\tx"},
  };
  for (const Case& c : cases) {
    FreshDoor();
    for (const std::string& line : c.lines) ApplyConfigLine(door, line);
    EXPECT_EQ(door.config().*c.field, c.value) << c.what;
    EXPECT_EQ(door.config().ConfigText, "") << c.what;
  }
  FreshDoor();
  ApplyConfigLine(door, "comport=h1016");
  EXPECT_EQ(door.port().Comport, 1);
  EXPECT_EQ(door.serial.BiosComBase(1), 1016);
  ApplyConfigLine(door, "fossil=y ");
  EXPECT_EQ(door.port().Fossil, true);
  ApplyConfigLine(door, "kbtime=2\t");
  EXPECT_EQ(door.times.KbTimeout, 120);
  // A byte-order mark goes only where an editor puts it: before the first line.
  EXPECT_EQ(SplitTextLines("\xEF\xBB\xBF" "DOORFILE=x\r\nA=\xEF\xBB\xBF"),
            (std::vector<std::string>{"DOORFILE=x", "A=\xEF\xBB\xBF"}));
}

TEST(ExpandEnv, ReplacesEveryPairedName) {
  setenv("EXPAND_A", "aa", 1);
  unsetenv("EXPAND_UNSET");
  EXPECT_EQ(ExpandEnv("x%EXPAND_A%y%EXPAND_A%"), "xaayaa");
  EXPECT_EQ(ExpandEnv("%EXPAND_UNSET%z"), "z");
  EXPECT_EQ(ExpandEnv("100% sure"), "100% sure");
  EXPECT_EQ(ExpandEnv("%%"), "%%");
}

TEST_F(StartupTest, MaxTimeCapsTheDropFileTime) {
  struct Case {
    int drop_minutes;
    int32_t expected_seconds;
  } cases[] = {{60, 30 * 60}, {20, 20 * 60}};
  for (const Case& c : cases) {
    FreshDoor();
    door.mutable_identity().ErrorFile = "WELCOMER.ERR";
    Write("DOOR.SYS", DoorSys("COM0:", "Local Larry", c.drop_minutes));
    Write("W.CFG", "MAXTIME=30\r\nDOORFILE=DOOR.SYS\r\n");
    ASSERT_EQ(Start("W.CFG"), -1) << Read("WELCOMER.ERR");
    // A drop file that says LOCAL and names the caller keeps its time.
    EXPECT_EQ(door.times.TimeLeft, c.expected_seconds);
    EXPECT_EQ(door.times.EndTime, door.times.StartTime + c.expected_seconds);
    EXPECT_EQ(door.caller().CallerName, "LOCAL LARRY");
    EXPECT_EQ(door.caller().LastName, "Larry");
    EXPECT_EQ(door.port().LocalMode, true);
    EXPECT_EQ(door.times.TimeCheckOff, false);
  }
}

// Numbers too large for the clocks mean "no practical limit": the call
// neither ends at once nor wraps round, at noon or just before midnight.
TEST_F(StartupTest, HugeMaxTimeAndKbTimeAreNoPracticalLimit) {
  const std::string huge_hex = "&H" + std::string(300, 'F');
  const std::string huge_digits(400, '9');
  const char* values[] = {"47436767", "35791394", "99999999", "2147483647", "1E308", "-1E308"};
  std::vector<std::string> all(std::begin(values), std::end(values));
  all.push_back(huge_hex);
  all.push_back(huge_digits);
  for (int hour : {12, 23}) {
    for (const std::string& value : all) {
      FreshDoor();
      door.mutable_identity().ErrorFile = "WELCOMER.ERR";
      clock_.SetTime(hour, hour == 23 ? 59 : 0, 0);
      const bool negative = value[0] == '-';
      Write("DOOR.SYS", DoorSys("COM0:", "Local Larry", 32767));
      Write("W.CFG", "MAXTIME=" + (negative ? std::string("5") : value) + "\r\nKBTIME=" + value +
                         "\r\nDOORFILE=DOOR.SYS\r\n");
      ASSERT_EQ(Start("W.CFG"), -1) << value << Read("WELCOMER.ERR");
      if (negative) {
        // A negative limit has passed already: it is the earliest one.
        EXPECT_LT(door.times.KbTimeout, -1000000) << value;
        continue;
      }
      EXPECT_EQ(door.times.TimeLeft, 32767 * 60) << value;  // the drop file's time is the shorter
      EXPECT_GE(door.times.KbTimeout, 35791394) << value;
      EXPECT_GT(door.times.EndTime, door.times.StartTime) << value;
      CheckTime(door);  // neither ends the call nor overflows
      EXPECT_GT(door.times.KbDeadline, ClockSeconds(*door.clock)) << value;
      clock_.AdvanceSeconds(120);  // across midnight for the late start
      CheckTime(door);
      EXPECT_GT(door.times.TimeLeft, 0) << value;
    }
  }
  EXPECT_FALSE(Exists("WELCOMER.ERR"));
}

TEST_F(StartupTest, LocalDropFileWithoutANameAsksAtTheKeyboard) {
  Write("DORINFO1.DEF", "B\r\nS\r\nL\r\nCOM0\r\n0 BAUD,N,8,1\r\n0\r\n\r\n\r\nX\r\n1\r\n10\r\n45\r\n");
  Write("W.CFG", "DOORFILE=DORINFO1.DEF\r\nSYSOPF=Sy\r\nSYSOPL=Op\r\n");
  console_.PushText("ann annson\r");
  ASSERT_EQ(Start("W.CFG"), -1) << Read("WELCOMER.ERR");
  EXPECT_EQ(door.caller().CallerName, "ANN ANNSON");
  EXPECT_EQ(door.caller().FirstName, "Ann");
  EXPECT_EQ(door.caller().LastName, "Son");
  EXPECT_EQ(door.times.TimeLeft, 59940);
  EXPECT_NE(Screen().find("Enter First & Last name to use (Default=SY OP): ann annson"),
            std::string::npos);
}

// A drop file's LOCAL is a local logon unless the run's own line or HANDLE
// word makes the call remote; the configuration's CALLER= does not. A
// local logon keeps the time of a drop file that names the caller, and any
// other has an allowance of its own.
TEST_F(StartupTest, WhatMakesADropFilesLocalACallAndWhatTimeItKeeps) {
  struct Case {
    const char* what;
    const char* caller;      // --caller; "" none
    const char* fossil;      // WELCOMER_FOSSIL; nullptr unset
    const char* configured;  // CALLER=; "" none
    int handle;              // the HANDLE word; -1 none
    const char* com_init;
    const char* name;        // the record's name field; "*" asks the caller
    bool remote_whatever;
    bool local_logon;
    bool own_allowance;
  } cases[] = {
      {"local, caller named", "", nullptr, "", -1, "LOCAL", "JOHN CALLER", false, true, false},
      {"local, no name", "", nullptr, "", -1, "LOCAL", "", false, true, true},
      {"local, name asked", "", nullptr, "", -1, "LOCAL", "*", false, true, true},
      {"--caller", "3", nullptr, "", -1, "LOCAL", "", true, false, false},
      {"WELCOMER_FOSSIL", "", "3", "", -1, "LOCAL", "", true, false, false},
      {"CALLER=", "", nullptr, "3", -1, "LOCAL", "", false, true, true},
      {"HANDLE word", "", nullptr, "", 3, "LOCAL", "", true, false, false},
      {"a port", "", nullptr, "", -1, "COM1:2400", "", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FreshDoor();
    unsetenv("WELCOMER_FOSSIL");
    if (c.fossil != nullptr) setenv("WELCOMER_FOSSIL", c.fossil, 1);
    ApplyConfigLine(door, std::string("CALLER=") + c.configured);
    DoorOptions options;
    options.caller = c.caller;
    options.offered_handle = c.handle;
    CallerLineRequest request;
    NamedCallerLine(door, options, &request);
    unsetenv("WELCOMER_FOSSIL");
    const bool remote_whatever = RemoteWhateverDropFile(request, options);
    EXPECT_EQ(remote_whatever, c.remote_whatever);
    EXPECT_EQ(DropFileLocalLogon(c.com_init, remote_whatever), c.local_logon);
    const CallFacts call = ReadCallFacts(PackDropInfo(c.name, "Y", 0, c.com_init));
    EXPECT_EQ(OwnAllowance(call, remote_whatever), c.own_allowance);
  }
}

// The fixtures beside this file, found from the directory the tests start
// in (each test moves to a scratch directory of its own).
const fs::path kTestData = fs::absolute(fs::path(__FILE__).parent_path() / "testdata");

TEST_F(StartupTest, DoorInfoChoosesTheReaderByName) {
  const fs::path& data = kTestData;
  auto fixture = [&](const char* name) {
    std::ifstream in(data / name, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  };
  // A configured USERS.SYS is read as the PCBOARD.SYS beside it.
  Write("PCBOARD.SYS", fixture("PCBOARD.SYS"));
  std::string name = "users.sys";
  EXPECT_EQ(DoorInfo(door, name), ReadPcboardSys(fixture("PCBOARD.SYS")));
  EXPECT_EQ(name, "PCBOARD.SYS");

  const std::string deep = "bbs/a-rather-long-directory-name/another-long-one/node1";
  fs::create_directories(dir_ / deep);
  Write(deep + "/DORINFO1.DEF", fixture("DORINFO1.DEF"));
  name = ReplaceAll(deep, "/", "\\") + "\\DORINFO1.DEF";
  EXPECT_EQ(DoorInfo(door, name), ReadDorinfoDef(fixture("DORINFO1.DEF")));

  // A file of no known format: the port is asked (none here: local).
  Write("MYDROP.TXT", "whatever\r\n");
  name = "MYDROP.TXT";
  EXPECT_EQ(Trim(DoorInfo(door, name)), std::string("*") + std::string(29, ' ') + "Y\x1e" + '\0' + "LOCAL");

  name = "C:\\NO-SUCH-BBS\\DOOR.SYS";
  try {
    DoorInfo(door, name);
    ADD_FAILURE() << "a missing drop file was read";
  } catch (const DoorEnded& end) {
    EXPECT_EQ(end.status, 2);
  }
  EXPECT_NE(Read("WELCOMER.ERR").find("Error #2 occured within the DoorInfo FN.\r\n"
                                      "      * C:\\NO-SUCH-BBS\\DOOR.SYS not found."),
            std::string::npos)
      << Read("WELCOMER.ERR");
}

TEST_F(StartupTest, ComportOverridesTheDropFilePort) {
  Write("DOOR.SYS", DoorSys("COM1:", "Bob Jones", 25));
  Write("W.CFG", "DOORFILE=DOOR.SYS\r\nCOMPORT=2\r\nIRQ=5\r\n");
  serial_.AddDevice(2);
  ASSERT_EQ(Start("W.CFG"), -1) << Read("WELCOMER.ERR");
  EXPECT_EQ(door.port().ComInit, "COM2:2400,N,8,1,CS,DS,CD,PE,DT,ME,FE,IR5");
  EXPECT_EQ(door.port().BaudRate, 2400);
  EXPECT_EQ(door.port().LocalMode, false);
  EXPECT_EQ(door.port().Fossil, false);
  EXPECT_EQ(door.caller().Ansi, true);
  EXPECT_EQ(door.times.TimeLeft, 25 * 60);
  EXPECT_EQ(door.caller().FirstName, "Bob");
  EXPECT_TRUE(door.serial.ComIsOpen());
  ASSERT_TRUE(serial_.last_open().has_value());
  EXPECT_EQ(serial_.last_open()->port, 2);
}

// A device that cannot be opened, whether as the COM device or as the one
// the FOSSIL driver drives, is the carrier report with the open's error.
TEST_F(StartupTest, ComDeviceThatCannotBeOpenedIsACarrierReport) {
  for (const char* config : {"DOORFILE=DOOR.SYS\r\n", "DOORFILE=DOOR.SYS\r\nFOSSIL=Y\r\n"}) {
    SCOPED_TRACE(config);
    FreshDoor();
    door.mutable_identity().ProgName = "Welcomer";
    door.mutable_identity().ErrorFile = "WELCOMER.ERR";
    Write("DOOR.SYS", DoorSys("COM1:", "Bob Jones", 25));
    Write("W.CFG", config);
    std::filesystem::remove("WELCOMER.ERR");
    serial_.AddDevice(1);  // the sysop named port 1's device
    serial_.set_open_error(EACCES);
    EXPECT_EQ(Start("W.CFG"), 7);
    const std::string log = Read("WELCOMER.ERR");
    EXPECT_NE(log.find("BOB JONES  Error#: " + std::to_string(EACCES)), std::string::npos) << log;
  }
}

TEST_F(StartupTest, FossilDriverIsUsedEvenWhenNotAskedFor) {
  Write("DOOR.SYS", DoorSys("COM1:", "Bob Jones", 25));
  Write("W.CFG", "DOORFILE=DOOR.SYS\r\nFOSSIL=N\r\nCOMPORT=1\r\n");
  serial_.InstallFossil();
  ASSERT_EQ(Start("W.CFG"), -1) << Read("WELCOMER.ERR");
  EXPECT_EQ(door.port().Fossil, true);
  EXPECT_EQ(door.port().CommFNum, -1);
  EXPECT_EQ(door.port().FossPort, 0);
  EXPECT_FALSE(door.serial.ComIsOpen());
}

TEST_F(StartupTest, DirectCallerWithoutANameIsAskedOnTheLine) {
  Write("W.CFG", "DOORFILE=DIRECT\r\nCOMPORT=1\r\nFOSSIL=Y\r\n");
  // The port's settings and the ANSI answer come from the device; the
  // caller types the name through the driver, one byte at a time.
  FakeLine& device = serial_.AddDevice(1);
  device.set_settings(LineSettings{9600, 8, 0, 1});
  device.AnswerOn("\x1b[6n", "\x1b[1;1R");
  FakeLine& caller = serial_.InstallFossil();
  caller.AnswerOn("first and last name: ", "bob smith\r");
  ASSERT_EQ(Start("W.CFG"), -1) << Read("WELCOMER.ERR");
  EXPECT_EQ(door.caller().CallerName, "BOB SMITH");
  EXPECT_EQ(door.caller().FirstName, "Bob");
  EXPECT_EQ(door.caller().LastName, "Smith");
  EXPECT_EQ(door.port().ComInit, "COM1:9600,N,8,1,CS,DS,CD,PE,DT,ME,FE");
  EXPECT_EQ(door.port().BaudRate, 9600);
  EXPECT_EQ(door.caller().Ansi, true);
  EXPECT_EQ(door.times.TimeLeft, 30 * 60);
  EXPECT_EQ(door.port().CommFNum, -1);
  EXPECT_NE(caller.sent().find("In order to continue you MUST supply your FULL name."), std::string::npos);
  EXPECT_EQ(device.sent(), "\x1b[6n");
}

TEST_F(StartupTest, DebugReportsThePortAndEndsWith7) {
  Write("W.CFG", "SYSOPF=A\r\nSYSOPL=B\r\n");
  console_.PushKey("\r");
  EXPECT_EQ(Start("DEBUG"), 7);
  const std::string log = Read("WELCOMER.ERR");
  EXPECT_NE(log.find("  DEBUG INFO"), std::string::npos) << log;
}

TEST_F(StartupTest, HelpThenNoEndsWith0AndWritesNothing) {
  Write("W.CFG", "BBSNAME=X\r\n");
  Write("WELCOMER.HLP", "Welcomer help\r\n");
  console_.PushKey("n");
  EXPECT_EQ(Start("?"), 0);
  EXPECT_FALSE(Exists("WELCOMER.ERR"));
  EXPECT_NE(Screen().find("Would you like to enter program in LOCAL mode? (y/N): N"), std::string::npos);
}

TEST_F(StartupTest, HelpPagesEvery23LinesThenYesGoesOnLocally) {
  std::string help;
  for (int i = 1; i <= 30; ++i) help += "help line " + std::to_string(i) + "\r\n";
  Write("WELCOMER.HLP", help);
  Write("W.CFG", "SYSOPF=Sy\r\n");
  // One key for the page, "y" for the question, Enter for the name.
  console_.PushKey(" ");
  console_.PushKey("y");
  console_.PushKey("\r");
  EXPECT_EQ(Start("?"), -1);
  EXPECT_EQ(console_.pending(), 0u);
  EXPECT_EQ(door.port().LocalMode, true);
  EXPECT_EQ(door.port().ModeWord, "");
  EXPECT_EQ(door.caller().CallerName, "SY ");
}

TEST_F(StartupTest, MissingHelpFileIsError5) {
  Write("W.CFG", "BBSNAME=X\r\n");
  EXPECT_EQ(Start("?"), 5);
  EXPECT_NE(Read("WELCOMER.ERR").find("WELCOMER.HLP file not found."), std::string::npos);
}

// The local name prompt on its own.
class LocalPromptTest : public StartupTest {
 protected:
  int Logon() {
    try {
      LocalLogon(door);
    } catch (const DoorEnded& end) {
      return end.status;
    }
    return -1;
  }
};

TEST_F(LocalPromptTest, EditsAndEndsAt20Characters) {
  console_.PushText("ab");
  console_.PushKey("\x08");
  console_.PushExtended(0x48);  // not a name character
  console_.PushText("cdefghijklmnopqrstuvwxyz");
  EXPECT_EQ(Logon(), -1);
  EXPECT_EQ(door.caller().CallerName, "ACDEFGHIJKLMNOPQRSTU");
  EXPECT_EQ(console_.pending(), 5u);  // the rest was never read
}

// The local backspace moves the cursor left, blanks the letter and moves
// left again: the erased letters are gone from the screen, no glyph stands.
TEST_F(LocalPromptTest, BackspaceErasesOnTheLocalScreen) {
  door.mutable_config().SysopName = "SY OP";
  console_.PushText("ab");
  console_.PushKey("\x08");
  console_.PushKey("\x08");
  console_.PushText("z");
  const std::string prompt = "Enter First & Last name to use (Default=SY OP): ";
  console_.PushKey("\r");
  EXPECT_EQ(Logon(), -1);
  EXPECT_EQ(door.caller().CallerName, "Z");
  EXPECT_EQ(Screen().find(prompt + "z|"), 0u) << Screen();
  EXPECT_EQ(Screen().find('\x1d'), std::string::npos) << Screen();
}

TEST_F(LocalPromptTest, HelpQuestionCursorRestsOnItsN) {
  Write("WELCOMER.HLP", "help\r\n");
  console_.PushKey("n");
  try {
    Help(door, "WELCOMER.HLP");
  } catch (const DoorEnded&) {
  }
  // The answer is printed over the N: nothing follows it, no glyph before it.
  EXPECT_NE(Screen().find("Would you like to enter program in LOCAL mode? (y/N): N|"), std::string::npos)
      << Screen();
  EXPECT_EQ(Screen().find('\x1d'), std::string::npos) << Screen();
}

TEST_F(LocalPromptTest, EmptyAnswerMeansTheSysop) {
  door.mutable_config().SysopName = "SY OP";
  door.mutable_config().SysopFirst = "Sy";
  door.mutable_config().SysopLast = "Op";
  console_.PushKey("\r");
  EXPECT_EQ(Logon(), -1);
  EXPECT_EQ(door.caller().CallerName, "SY OP");
  EXPECT_EQ(door.caller().LastName, "Op");
  EXPECT_EQ(door.times.TimeCheckOff, false);
}

TEST_F(LocalPromptTest, EscapeAndTimeOutEndAtOnce) {
  console_.PushText("jo\x1b");
  EXPECT_EQ(Logon(), 0);

  // Three minutes without a key from the last one.
  console_.PushText("j");
  EXPECT_EQ(Logon(), 3);
  EXPECT_GE(clock_.MonotonicMs(), 180 * 1000);
  EXPECT_LT(clock_.MonotonicMs(), 182 * 1000);
  EXPECT_NE(Screen().find("Timeout!"), std::string::npos);
}

// Both ends of the prompt leave through the door's one tidy-up (the port
// table put back here), and neither shows the closing banner.
TEST_F(LocalPromptTest, EscapeAndTimeOutTidyUpWithoutTheBanner) {
  for (const char* typed : {"jo\x1b", "j"}) {
    FreshDoor();
    door.screen = ScreenBuffer();
    door.serial.SetBiosComBase(3, 0);
    console_.PushText(typed);
    EXPECT_GE(Logon(), 0) << typed;
    EXPECT_EQ(door.report.Exiting, true) << typed;
    EXPECT_EQ(door.serial.BiosComBase(3), 0x3E8) << typed;
    EXPECT_EQ(Screen().find("Returning you to the BBS"), std::string::npos) << typed;
  }
}

}  // namespace
