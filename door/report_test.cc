/*
 * Drives the door's ends (reports, plain exits and the tidy-up after an internal failure) on a
 * fixture door and checks what each leaves behind: the error file, the local screen, the exit
 * status, the bytes sent to a fake line and the COM port table. ReportError and DoorExit never
 * return but throw DoorEnded, so the tests run them inside ExitStatusOf and compare the status it
 * hands back. Screen, port and clock are read after the end, because the door object outlives it.
 * The last group covers FileFound and OpenWithRetry, whose failure to open a file ends in the same
 * kind of report.
 */
#include "door/local_screen.h"
#include "door/report.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "door/door_files.h"
#include "door/door_state.h"
#include "door/door_test_fixture.h"
#include "door/local_ansi.h"
#include "door/output.h"
#include "platform/clock.h"
#include "platform/signals.h"
#include "serial/serial.h"

namespace {

class ReportTest : public DoorTest {
 protected:
  // BbsName is quoted by the report screen's closing line and CallerName by ReportHead; expected
  // texts below contain both. The base SetUp runs first, so these values stand over whatever it
  // leaves in the door.
  void SetUp() override {
    DoorTest::SetUp();
    door.mutable_config().BbsName = "My BBS";
    door.mutable_caller().CallerName = "JOHN DOE";
  }
  // Every row of the local screen, trailing blanks removed, one per line.
  std::string Screen() const {
    std::string all;
    // Rows count from 1. The line end after each keeps a search from matching text that runs from
    // one row into the next.
    for (int row = 1; row <= 25; ++row) all += ScreenText(row) + "\n";
    return all;
  }
};

// One report and its expected traces. `logged` leaves out the final line end, which AppendReport
// adds to every message and the test adds back when comparing.
struct MessageCase {
  ReportCode code;
  std::string text;
  std::string logged;  // the file after one report
  int status;
};

// Pins the exact bytes of each wording in ReportMessage. The cases with control bytes show
// CaretText at work: 1Bh becomes ^[, 07h ^G, CR LF ^M^J and 7Fh ^?, while 84h and a plain ^ pass
// unchanged.
TEST_F(ReportTest, MessagesAndExitCodes) {
  const std::string end = "\r\n";
  const std::vector<MessageCase> cases = {
      {ReportCode::kSharingTimeout, "DoorInit SUB.  Error#: 2",
       "Error #1 occured within the DoorInit SUB.  Error#: 2\r\n      * File sharing timeout error.", 1},
      {ReportCode::kDropFileMissing, "C:\\BBS\\DOOR.SYS", "Error #2 occured within the DoorInfo FN.\r\n      * C:\\BBS\\DOOR.SYS not found.", 2},
      {ReportCode::kOutOfTime, "now * ME", "Error #3 occured within the CheckTime SUB.\r\n      * now * ME ran out of time.", 3},
      {ReportCode::kConfigMissing, "WELCOMER.CFG", "Error #4 occured within the DoorInit SUB.\r\n      * WELCOMER.CFG file not found.", 4},
      {ReportCode::kHelpFileMissing, "WELCOMER.HLP", "Error #5 occured within the Help SUB.\r\n      * WELCOMER.HLP file not found.", 5},
      {ReportCode::kScreenFileMissing, "sysop.ans", "Error #8 occured within the PrintFile SUB.\r\n      * sysop.ans was not found.", 8},
      // Outside text never brings an escape sequence or a line of its own.
      {ReportCode::kOutOfTime, "now * \x1b]0;owned\x07\r\nError 9 - forged^",
       "Error #3 occured within the CheckTime SUB.\r\n      * now * ^[]0;owned^G^M^JError 9 - forged^ ran out of time.", 3},
      {ReportCode::kDropFileMissing, "DOOR\x7f\x84.SYS", "Error #2 occured within the DoorInfo FN.\r\n      * DOOR^?\x84.SYS not found.", 2},
      {ReportCode::kNoCarrier, "12:00:00/12-22-2026 EVE\x1b[2J\x1b[H  Error#: 0",
       "12:00:00/12-22-2026 EVE^[[2J^[[H  Error#: 0\r\n       * has dropped carrier or no carrier detected!\r\n"
       "  DEBUG INFO\r\n  ----------\r\n    Comport: 0\r\n   CommFNum: 0\r\n    ComInit: ^[]2;x^G\r\n"
       "    Fossil?: 0\r\n   FossPort: 0\r\n   TimeLeft: 0\r\n   DropFile: D^M^J.SYS\r\n"
       " CallerLine: none\r\n    Framing: none\r\n       Host: none recognised\r\n    Console: none\r\n",
       7},
  };
  for (const MessageCase& c : cases) {
    SCOPED_TRACE(ReportNumber(c.code));
    FreshDoor();
    // Set for every case, though only the kNoCarrier report prints them: its diagnostic block must
    // put the port string and the drop file name through CaretText too.
    door.mutable_port().ComInit = "\x1b]2;x\x07";
    door.mutable_config().DropFile = "D\r\n.SYS";
    // An end time equal to the clock makes TimeLeft 0 whatever time the fixture's clock shows.
    door.times.EndTime = ClockSeconds(*door.clock);
    // Reports are appended, so a file left from the previous case would break the whole-file
    // comparison.
    std::filesystem::remove("WELCOMER.ERR");
    EXPECT_EQ(ExitStatusOf([&] { ReportError(door, c.code, c.text); }), c.status);
    EXPECT_EQ(ReadFile("WELCOMER.ERR"), c.logged + end);
  }
}

// NumberText puts a blank where a minus sign would stand, hence " 2" beside "-1", and a true
// Fossil prints as -1. TimeLeft is a whole-number division: 179 / 60 = 2, the remaining 59 seconds
// dropped. The empty text leaves the first line blank, and the block's own line end plus
// AppendReport's gives the blank line at the close.
TEST_F(ReportTest, DebugBlockByteForByte) {
  door.mutable_port().Comport = 2;
  door.mutable_port().CommFNum = -1;
  door.mutable_port().ComInit = "COM2:2400,N,8,1";
  door.mutable_port().Fossil = true;
  door.mutable_port().FossPort = 1;
  door.times.EndTime = ClockSeconds(*door.clock) + 179;  // two whole minutes
  door.mutable_config().DropFile = "C:\\BBS\\DOOR.SYS";
  EXPECT_EQ(ExitStatusOf([&] { ReportError(door, ReportCode::kNoCarrier, ""); }), 7);
  // CallerLine says plain "none", not "none (a local run)", because the message is built before
  // EndDoorStatus switches LocalMode on.
  EXPECT_EQ(ReadFile("WELCOMER.ERR"),
            "\r\n"
            "       * has dropped carrier or no carrier detected!\r\n"
            "  DEBUG INFO\r\n"
            "  ----------\r\n"
            "    Comport: 2\r\n"
            "   CommFNum:-1\r\n"
            "    ComInit: COM2:2400,N,8,1\r\n"
            "    Fossil?:-1\r\n"
            "   FossPort: 1\r\n"
            "   TimeLeft: 2\r\n"
            "   DropFile: C:\\BBS\\DOOR.SYS\r\n"
            " CallerLine: none\r\n"
            "    Framing: none\r\n"
            "       Host: none recognised\r\n"
            "    Console: none\r\n"
            "\r\n");
}

TEST_F(ReportTest, ReportsAreAppendedInOrder) {
  WriteFile("WELCOMER.ERR", "older line\r\n");
  ExitStatusOf([&] { ReportError(door, ReportCode::kConfigMissing, "FIRST.CFG"); });
  FreshDoor();
  ExitStatusOf([&] { ReportError(door, ReportCode::kHelpFileMissing, "SECOND.HLP"); });
  std::string log = ReadFile("WELCOMER.ERR");
  size_t first = log.find("FIRST.CFG");
  size_t second = log.find("SECOND.HLP");
  // A search backwards limited to position 0 is a starts-with check: the older content must still
  // open the file.
  EXPECT_EQ(log.rfind("older line\r\n", 0), 0u);
  // Both must be found before they are compared: npos is the largest size_t, so a missing second
  // report would pass the less-than check.
  ASSERT_NE(first, std::string::npos);
  ASSERT_NE(second, std::string::npos);
  EXPECT_LT(first, second);
}

// Follows the layout ShowReport prints: nine banner rows, a blank, the two-line message on rows 11
// and 12, a blank, then the hint on 14 and 15. The banner's rows start with 14 blanks, so column
// 15 is the first one with a block.
TEST_F(ReportTest, LocalScreenShowsBannerMessageAndHint) {
  ExitStatusOf([&] { ReportError(door, ReportCode::kDropFileMissing, "DOOR.SYS"); });
  for (int row = 1; row <= 9; ++row) {
    EXPECT_NE(ScreenText(row).find('\xdb'), std::string::npos) << "banner row " << row;
  }
  EXPECT_EQ(ScreenText(10), "");
  EXPECT_EQ(ScreenText(11), "Error #2 occured within the DoorInfo FN.");
  EXPECT_EQ(ScreenText(12), "      * DOOR.SYS not found.");
  EXPECT_EQ(door.screen.At(11, 1).attr, 14);
  EXPECT_EQ(ScreenText(13), "");
  EXPECT_EQ(ScreenText(14), "Check WELCOMER.ERR for more details on error that has occured.");
  EXPECT_EQ(ScreenText(15), "Returning to the My BBS");
  EXPECT_EQ(door.screen.At(14, 1).attr, 15);
  EXPECT_EQ(door.screen.At(1, 15).attr, 12);
}

// The sleep total runs on across both reports: the first adds nothing without an attached console,
// the second adds one kReadingPauseMs. The same door can be used twice because Report does not
// look at Exiting.
TEST_F(ReportTest, PauseOnlyWhenASysopCanRead) {
  ExitStatusOf([&] { ReportError(door, ReportCode::kConfigMissing, "X.CFG"); });
  EXPECT_EQ(clock.slept_ms(), 0);
  console.set_attached(true);
  ExitStatusOf([&] { ReportError(door, ReportCode::kConfigMissing, "X.CFG"); });
  EXPECT_EQ(clock.slept_ms(), 5000);
}

// Report ignores AppendReport's result, so a failed write changes neither the screen nor the
// status. The missing directory must not be created on the way.
TEST_F(ReportTest, UnwritableErrorFileStillShowsAndEnds) {
  door.mutable_identity().ErrorFile = "missing_dir/WELCOMER.ERR";
  EXPECT_EQ(ExitStatusOf([&] { ReportError(door, ReportCode::kConfigMissing, "X.CFG"); }), 4);
  EXPECT_NE(Screen().find("      * X.CFG file not found."), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists("missing_dir"));
}

// The line has a caller, yet the closing banner stays local: a report ends with
// Closing::kLocalBanner, for which EndDoorStatus sets LocalMode before it prints anything.
TEST_F(ReportTest, CallerSeesNothingOfAReport) {
  FakeLine& line = ConnectComCaller();
  EXPECT_EQ(ExitStatusOf([&] { ReportError(door, ReportCode::kScreenFileMissing, "sysop.ans"); }), 8);
  EXPECT_EQ(line.send_calls(), 0);
  EXPECT_EQ(door.port().LocalMode, true);
}

// The two status rows must end as 80 blanks with attribute 0, with or without a banner. ScreenRow
// is compared untrimmed, so the full width counts.
TEST_F(ReportTest, ExitBannerAndStatusRows) {
  LocalAnsiWrite(door, "menu\r\n");
  LocalPrintAt(door, 24, 1, "status", 0x1E);
  LocalPrintAt(door, 25, 1, "keys", 0x1E);
  EXPECT_EQ(ExitStatusOf([&] { DoorExit(door, 0); }), 0);
  std::string shown = Screen();
  EXPECT_NE(shown.find("Welcomer"), std::string::npos);
  EXPECT_EQ(ScreenRow(24), std::string(80, ' '));
  EXPECT_EQ(ScreenRow(25), std::string(80, ' '));
  EXPECT_EQ(door.screen.At(24, 1).attr, 0);

  FreshDoor();
  LocalPrintAt(door, 24, 1, "status", 0x1E);
  // 12345 is kNormalEnd, which suppresses the banner. The status keeps only its low byte: 12345 -
  // 48 * 256 = 57.
  EXPECT_EQ(ExitStatusOf([&] { DoorExit(door, 12345); }), 57);
  EXPECT_EQ(Screen().find("Welcomer"), std::string::npos);
  EXPECT_EQ(ScreenRow(24), std::string(80, ' '));
}

// The sysop's console at the end: where its restore brings the sysop's own
// screen back, it is given back before the closing picture, which nobody
// would see; elsewhere the closing picture is drawn, then the console given
// back. The local screen ends the same either way.
TEST_F(ReportTest, ClosingPictureIsDrawnOnlyWhereTheRestoreLeavesItShown) {
  // Records the order of Present and Restore calls in a list the test owns.
  class LoggingConsole : public FakeConsole {
   public:
    LoggingConsole(std::vector<std::string>* log, bool hides) : log_(log), hides_(hides) {
      set_attached(true);
    }
    void Present(const ScreenBuffer& screen) override {
      FakeConsole::Present(screen);
      log_->push_back("present");
    }
    void Restore() override { log_->push_back("restore"); }
    bool RestoreHidesPicture() const override { return hides_; }

   private:
    std::vector<std::string>* log_;
    bool hides_;
  };
  struct Case {
    bool hides;
    // Where the restore hides the picture, TidyUp gives the console back before it blanks the
    // rows, so nothing is presented. StopSysopConsole runs a second time at the end of TidyUp, yet
    // only one restore may appear.
    std::vector<std::string> at_the_end;
  } cases[] = {{true, {"restore"}}, {false, {"present", "present", "present", "restore"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hides ? "restore hides the picture" : "restore leaves it shown");
    FreshDoor();
    std::vector<std::string> log;
    door.sysop_console = std::make_unique<LoggingConsole>(&log, c.hides);
    // The door owns the console through sysop_console and reaches it through the plain pointer
    // `console`, so both have to be set.
    door.console = door.sysop_console.get();
    LocalPrintAt(door, 24, 1, "status", 0x1E);
    // Drops whatever the setup's own drawing logged, leaving only the calls made by the exit.
    log.clear();
    EXPECT_EQ(ExitStatusOf([&] { DoorExit(door, 0); }), 0);
    EXPECT_EQ(log, c.at_the_end);
    EXPECT_EQ(ScreenRow(24), std::string(80, ' '));
    // The pointer must no longer lead to the console that was given back.
    EXPECT_EQ(door.console, &Door::NoConsole());
  }
}

// Covers both branches of CallerStillThere, FossilCarrier and UartCarrier. Without carrier the
// exit turns local before the banner, so no send is even tried, while the local screen shows the
// banner in all four cases.
TEST_F(ReportTest, ExitBannerReachesTheCallerOnlyWithCarrier) {
  for (bool fossil : {false, true}) {
    for (bool carrier : {true, false}) {
      SCOPED_TRACE(std::string(fossil ? "fossil" : "com") + (carrier ? " with carrier" : " without"));
      FreshDoor();
      FakeLine& line = fossil ? ConnectFossilCaller() : ConnectComCaller();
      if (!carrier) line.DropCarrier();
      EXPECT_EQ(ExitStatusOf([&] { DoorExit(door, 0); }), 0);
      if (carrier) {
        EXPECT_NE(line.sent().find("Welcomer"), std::string::npos);
      } else {
        EXPECT_EQ(line.send_calls(), 0);
      }
      EXPECT_NE(Screen().find("Welcomer"), std::string::npos);
    }
  }
}

// The closing send waits for a caller who reads, however slowly, and gives
// up on one who stopped reading after three seconds of the door's clock.
TEST_F(ReportTest, TheClosingSendWaitsAtMostThreeSeconds) {
  struct Case {
    const char* what;
    size_t bytes_per_second;
    int64_t least_ms;
    int64_t most_ms;
  };
  // The banner text is 56 bytes: at 50 a second it needs a little over one second, inside the
  // bound, but at 1 a second it would need nearly a minute, so kExitSendMs cuts it off at 3000. A
  // smaller WELCOMER_TEST_EXIT_SEND_MS in the environment would make the second case end too early
  // and fail.
  const Case cases[] = {
      {"a slow reader gets it all", 50, 500, 2900},
      {"a caller who stopped reading is given up", 1, 3000, 3100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FreshDoor();
    FakeLine& line = ConnectComCaller();
    line.TakeOutputSlowly(clock, c.bytes_per_second, 4096);
    const int64_t start = clock.MonotonicMs();
    EXPECT_EQ(ExitStatusOf([&] { DoorExit(door, 0); }), 0);
    const int64_t spent = clock.MonotonicMs() - start;
    EXPECT_GE(spent, c.least_ms);
    EXPECT_LE(spent, c.most_ms);
    EXPECT_NE(line.sent().find("Welcomer"), std::string::npos);
  }
}

TEST_F(ReportTest, ExitClosesThePortAndRestoresTheComTable) {
  ConnectComCaller();
  door.serial.SetBiosComBase(1, 0x3F0);  // as the H form of COMPORT would
  // Two bytes a port, low byte first: F8h 03h is 3F8h for port 1 and F8h 02h is 2F8h for port 2.
  // Ports 3 and 4 are not saved but set from StandardComBase, which is why the 1111h below must
  // vanish.
  door.mutable_port().SavedComTable = {0xF8, 0x03, 0xF8, 0x02};
  door.serial.SetBiosComBase(3, 0x1111);
  EXPECT_EQ(ExitStatusOf([&] { DoorExit(door, 3); }), 3);
  EXPECT_FALSE(door.serial.ComIsOpen());
  EXPECT_EQ(door.serial.BiosComBase(1), 0x3F8);
  EXPECT_EQ(door.serial.BiosComBase(2), 0x2F8);
  EXPECT_EQ(door.serial.BiosComBase(3), 0x3E8);
  EXPECT_EQ(door.serial.BiosComBase(4), 0x2E8);
}

// Four zero bytes mean nothing was saved. Writing them back would set ports 1 and 2 to address 0,
// so port 1 must keep the 3E8h given here.
TEST_F(ReportTest, ExitBeforeTheTableWasSavedLeavesItAlone) {
  door.mutable_port().SavedComTable = {0, 0, 0, 0};
  door.serial.SetBiosComBase(1, 0x3E8);
  ExitStatusOf([&] { DoorExit(door, 1); });
  EXPECT_EQ(door.serial.BiosComBase(1), 0x3E8);
  EXPECT_EQ(door.serial.BiosComBase(2), 0x2F8);
}

// A failure of the program itself: noted in the error file, the same
// tidy-up as every end, nothing more sent to the caller, and only once.
TEST_F(ReportTest, TidyUpAfterFailureClosesWithoutBanner) {
  FakeLine& line = ConnectComCaller();
  door.serial.SetBiosComBase(3, 0x1111);
  // Returns normally instead of throwing DoorEnded, so it needs no ExitStatusOf.
  DoorTidyUpAfterFailure(door, "bad_alloc\x1b[2J");
  EXPECT_FALSE(door.serial.ComIsOpen());
  EXPECT_EQ(door.serial.BiosComBase(3), 0x3E8);
  EXPECT_EQ(line.send_calls(), 0);
  EXPECT_EQ(Screen().find("Welcomer"), std::string::npos);
  EXPECT_EQ(ReadFile("WELCOMER.ERR"),
            "12:00:00/12-22-2026 JOHN DOE  Error#: 0  internal error: bad_alloc^[[2J\r\n");

  // A marker that RestoreComTable would overwrite. Exiting is set by the first call, so the second
  // only adds its note and gives the terminals back, and the marker survives.
  door.serial.SetBiosComBase(3, 0x1111);
  DoorTidyUpAfterFailure(door, "again");  // the failure came from the end itself
  EXPECT_EQ(door.serial.BiosComBase(3), 0x1111);  // not tidied twice
  EXPECT_NE(ReadFile("WELCOMER.ERR").find("internal error: again"), std::string::npos);
}

// An F8 that took effect would end the door with kChosenEnd, status 0. Getting 12 shows that the
// exit already under way kept its own status.
TEST_F(ReportTest, F8DuringTheExitBannerDoesNotRestartTheExit) {
  console.PushExtended(0x42);
  EXPECT_EQ(ExitStatusOf([&] { DoorExit(door, 12); }), 12);
}

class DoorFilesTest : public DoorTest {};

// Matching ignores case and takes wildcards, a directory counts as found, and an empty name does
// not.
TEST_F(DoorFilesTest, FileFound) {
  WriteFile("WELCOMER.CFG", "x");
  std::filesystem::create_directory("NWORK");
  EXPECT_EQ(FileFound("WELCOMER.CFG"), true);
  EXPECT_EQ(FileFound("welcomer.cfg"), true);
  EXPECT_EQ(FileFound("*.CFG"), true);
  EXPECT_EQ(FileFound("NWORK"), true);
  EXPECT_EQ(FileFound("OTHER.CFG"), false);
  EXPECT_EQ(FileFound(""), false);
}

TEST_F(DoorFilesTest, OpenWithRetryOpensAtOnce) {
  WriteFile("A.TXT", "abc");
  // The descriptor belongs to the caller, who has to close it.
  int fd = OpenWithRetry(door, "A.TXT", "Test SUB.");
  EXPECT_GE(fd, 0);
  close(fd);
  EXPECT_EQ(clock.slept_ms(), 0);
}

TEST_F(DoorFilesTest, OpenWithRetryGivesUpAfterTenTries) {
  EXPECT_EQ(ExitStatusOf([&] { OpenWithRetry(door, "MISSING.TXT", "DoorInit SUB."); }), 1);
  // Nine pauses lie between ten tries, 9 * 1000 ms. The report adds no reading pause of its own,
  // since no console is attached.
  EXPECT_EQ(clock.slept_ms(), 9000);  // ten tries, a second between each
  EXPECT_EQ(LastErrorNumber(door), ENOENT);
  EXPECT_EQ(ReadFile("WELCOMER.ERR"),
            "Error #1 occured within the DoorInit SUB.  Error#: " + std::to_string(ENOENT) +
                "\r\n      * File sharing timeout error.\r\n");
}

TEST_F(DoorFilesTest, OpenWithRetryEndsAtOnceOnATerminationSignal) {
  // Must come before the raise: the default action of SIGTERM would end the test process.
  InstallSignalHandlers();
  std::raise(SIGTERM);
  EXPECT_EQ(ExitStatusOf([&] { OpenWithRetry(door, "MISSING.TXT", "DoorInit SUB."); }), 128 + SIGTERM);
  EXPECT_EQ(clock.slept_ms(), 0);
  // The pending signal has to be used up by the end, or it would still be waiting for whatever the
  // process runs next.
  EXPECT_EQ(PendingSignal(), 0);
}

// Opening a FIFO can block until a writer comes, and /dev/zero never reaches an end of file. Both
// are refused with EINVAL on the first try, without the ten-try wait, and the link shows that its
// target is what counts. The report still uses the sharing timeout's wording, so only the error
// number tells the cases apart.
TEST_F(DoorFilesTest, OpenWithRetryRefusesAFifoOrADeviceAtOnce) {
  ASSERT_EQ(mkfifo("FIFO.TXT", 0600), 0);
  std::filesystem::create_symlink("/dev/zero", "ZERO.TXT");
  for (const char* name : {"FIFO.TXT", "ZERO.TXT"}) {
    std::filesystem::remove("WELCOMER.ERR");
    EXPECT_EQ(ExitStatusOf([&] { OpenWithRetry(door, name, "DoorInit SUB."); }), 1) << name;
    EXPECT_EQ(ReadFile("WELCOMER.ERR"),
              "Error #1 occured within the DoorInit SUB.  Error#: " + std::to_string(EINVAL) +
                  "\r\n      * File sharing timeout error.\r\n");
  }
  EXPECT_EQ(clock.slept_ms(), 0);
}

}  // namespace
