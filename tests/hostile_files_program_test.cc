// The real program against files that are not what they should be (FIFOs,
// devices, huge and sparse files), outside text that tries to forge or
// colour the error file, limits too large for the clocks, and the two
// spellings of the error file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <ostream>
#include <string>

#include "tests/program_harness.h"

using namespace harness;

namespace {

const std::vector<std::string> kCfgArg = {"welcomer.cfg"};
// Long enough for a report, far shorter than the ten tries of a failed open.
constexpr int kPromptly = 6000;

// The caller (record 2, level 200) sees the sysop screen.
const char* kShownScreen = "sysop.ans";

void MakeSparse(const fs::path& path, off_t size) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, size), 0);
  close(fd);
}

// Resident and peak resident memory of a process in KiB (VmRSS, VmHWM).
std::pair<long, long> MemoryKib(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  long rss = -1, hwm = -1;
  std::string key;
  while (in >> key) {
    if (key == "VmRSS:") in >> rss;
    if (key == "VmHWM:") in >> hwm;
  }
  return {rss, hwm};
}

// No control byte in the error file but the CR LF pairs its own lines end with.
bool OnlyItsOwnLineEnds(const std::string& log) {
  for (size_t i = 0; i < log.size(); ++i) {
    const auto c = static_cast<unsigned char>(log[i]);
    if (c == '\r' && i + 1 < log.size() && log[i + 1] == '\n') {
      ++i;
      continue;
    }
    if (c < 0x20 || c == 0x7F) return false;
  }
  return true;
}

struct OddFileCase {
  const char* what;
  std::function<void(Node&)> place;  // puts the odd file where a file belongs
  std::vector<std::string> args;
  int status;
  std::string logged;
  friend void PrintTo(const OddFileCase& c, std::ostream* os) { *os << c.what; }
};

class OddFiles : public ::testing::TestWithParam<OddFileCase> {};

// A FIFO, a device or a file far too large in a file's place is the failed
// open of its place, reported at once: nothing waits for a writer, nothing
// reads a device or a huge file into memory.
TEST_P(OddFiles, AreTheFailedOpenOfTheirPlaceAtOnce) {
  const OddFileCase& c = GetParam();
  Node node;
  node.Standard();
  c.place(node);
  RunResult r = RunDoor(node, c.args, LineKind::kSocket, [](Caller&) {}, {}, kPromptly);
  ASSERT_FALSE(r.timed_out) << c.what;
  EXPECT_EQ(r.status, c.status) << c.what;
  const std::string log = ReadFile(node.root / "WELCOMER.ERR");
  EXPECT_NE(log.find(c.logged), std::string::npos) << c.what << ": " << log;
}

void Fifo(const fs::path& path) {
  fs::remove(path);
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
}
void Device(const fs::path& path) {
  fs::remove(path);
  fs::create_symlink("/dev/zero", path);
}

const std::string kOpenFailure = "  Error#: " + std::to_string(EINVAL) + "\r\n      * File sharing timeout error.";
const std::string kTooLarge = "  Error#: " + std::to_string(EFBIG) + "\r\n      * File sharing timeout error.";

INSTANTIATE_TEST_SUITE_P(
    Program, OddFiles,
    ::testing::Values(
        OddFileCase{"fifo_configuration", [](Node& n) { Fifo(n.root / "board.cfg"); }, {"BOARD.CFG"}, 1,
                    ("DoorInit SUB." + kOpenFailure)},
        OddFileCase{"fifo_drop_file", [](Node& n) { Fifo(n.root / "DOOR.SYS"); }, kCfgArg, 1,
                    ("DoorInfo FN." + kOpenFailure)},
        OddFileCase{"fifo_screen", [](Node& n) { Fifo(n.root / kShownScreen); }, kCfgArg, 1,
                    ("PrintFile SUB." + kOpenFailure)},
        OddFileCase{"dev_zero_drop_file", [](Node& n) { Device(n.root / "DOOR.SYS"); }, kCfgArg, 1,
                    ("DoorInfo FN." + kOpenFailure)},
        OddFileCase{"dev_zero_screen", [](Node& n) { Device(n.root / kShownScreen); }, kCfgArg, 1,
                    ("PrintFile SUB." + kOpenFailure)},
        OddFileCase{"sparse_2gib_configuration",
                    [](Node& n) { MakeSparse(n.root / "welcomer.cfg", off_t{2} << 30); }, kCfgArg, 1,
                    ("DoorInit SUB." + kTooLarge)},
        OddFileCase{"drop_file_over_1mib",
                    [](Node& n) {
                      WriteFile(n.root / "DOOR.SYS",
                                DoorSys("JOHN CALLER", true, 60) + std::string(1 << 20, ' '));
                    },
                    kCfgArg, 1, ("DoorInfo FN." + kTooLarge)}),
    [](const auto& p) { return std::string(p.param.what); });

// DOORS.TMP as a FIFO is never waited on: the record reads as empty (a
// caller of level 0) and the write-back fails with error 11. WELCOMER.ERR as
// a FIFO loses the line, and the run still ends with its status at once.
TEST(OddWorkFiles, AFifoForDoorsTmpOrTheErrorFileNeverHoldsTheRun) {
  {
    Node node;
    node.Standard();
    Fifo(node.doors_tmp());
    RunResult r = RunDoor(node, kCfgArg, LineKind::kSocket, [](Caller& c) {
      EXPECT_TRUE(c.WaitFor("REGULAR-ANSI screen"));
      c.Send("a");
    }, {}, kPromptly);
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 11);
    EXPECT_EQ(ReadFile(node.root / "WELCOMER.ERR").rfind("Error 11 - file 'DOORS.TMP' could not be written.", 0),
              0u);
  }
  {
    Node node;
    node.Standard();
    fs::remove(node.root / "sysop.ans");  // error 1
    Fifo(node.root / "WELCOMER.ERR");
    RunResult r = RunDoor(node, kCfgArg, LineKind::kSocket, [](Caller&) {}, {}, kPromptly);
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(fs::is_fifo(node.root / "WELCOMER.ERR"));
  }
}

// A 2 GiB screen of one endless line is sent piece by piece as it is read:
// the caller gets its bytes at once and the door's memory stays flat until
// the caller hangs up.
TEST(HugeScreen, IsShownInPiecesWithFlatMemoryUntilTheCallerHangsUp) {
  Node node;
  node.Standard();
  MakeSparse(node.root / kShownScreen, off_t{2} << 30);
  constexpr size_t kFirst = 64 << 10;
  constexpr size_t kEnough = 1 << 20;
  long rss_start = -1, hwm_end = -1;
  RunResult r = RunDoor(node, kCfgArg, LineKind::kSocket, [&](Caller& c) {
    // Reads until `n` bytes came (the screen is all zero bytes, so the
    // awaited byte never comes) or some 20 s passed.
    auto read_until = [&](size_t n) {
      for (int i = 0; i < 400 && c.received->size() < n; ++i) c.WaitFor("\x01", 50);
    };
    read_until(kFirst);
    rss_start = MemoryKib(c.pid).first;
    read_until(kEnough);
    hwm_end = MemoryKib(c.pid).second;
    c.Close();
  }, {}, 30000);
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 7);
  EXPECT_GE(r.received.size(), kEnough);
  ASSERT_GT(rss_start, 0);
  ASSERT_GT(hwm_end, 0);
  if (!kAddressSanitizer) {
    EXPECT_LT(hwm_end - rss_start, 1024)
        << "resident memory grew from " << rss_start << " KiB to a peak of " << hwm_end << " KiB";
  }
  EXPECT_NE(ReadFile(node.root / "WELCOMER.ERR").find("has dropped carrier"), std::string::npos);
}

// PCBOARD.SYS holds the name as 25 bytes of its own, so any byte can stand
// in it.
std::string PcboardSys(const std::string& name) {
  std::string bytes(128, ' ');
  bytes[11] = 'Y';                   // ANSI
  bytes.replace(13, 5, "2400 ");     // speed
  bytes.replace(18, 5, "     ");     // not local
  bytes.replace(84, 25, (name + std::string(25, ' ')).substr(0, 25));
  bytes[109] = 60;                   // minutes
  bytes[110] = 0;
  bytes[125] = '1';                  // COM1
  return bytes;
}

// Outside text reaches the error file with its control bytes in caret
// notation: printing the log sends no escape sequence, and a name holding
// CR LF cannot forge a line of its own.
TEST(ErrorFileText, ADropFileNameCannotForgeOrColourTheLog) {
  Node node;
  node.Standard();
  WriteFile(node.root / "PCBOARD.SYS", PcboardSys("EV\x1b]0;OWN\x07\r\nError 9 - x^"));
  node.cfg["DOORFILE"] = (node.root / "PCBOARD.SYS").string();
  node.WriteConfig();
  RunResult r = RunDoor(node, kCfgArg, LineKind::kSocket, [](Caller& c) {
    EXPECT_TRUE(c.WaitFor("screen"));
    c.Close();
  });
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 7);
  const std::string log = ReadFile(node.root / "WELCOMER.ERR");
  EXPECT_NE(log.find(" EV^[]0;OWN^G^M^JERROR 9 - X^  Error#: "), std::string::npos) << log;
  EXPECT_TRUE(OnlyItsOwnLineEnds(log)) << log;
  EXPECT_EQ(log.find("\r\nError 9"), std::string::npos) << log;
}

TEST(ErrorFileText, ADirectAnswerCannotForgeOrColourTheLog) {
  struct Case {
    std::string answer;
    std::string shown;  // the name as the log shows it
  } cases[] = {
      // A key at a time: the ESC ends an answer, the editor takes printable
      // keys only, 30 of them, and a ';' stacks what follows.
      {"\x1b\r\nError 9 - file 'DOORS.TMP' not found.12-22-202612:00:00\r\n",
       " ERROR 9 - FILE 'DOORS.TMP' NOT  Error#: "},
      {"\x1b]0;OWNED\x07\r\n", " ]0  Error#: "},
  };
  for (const Case& c : cases) {
    Node node;
    node.Standard();
    node.cfg["DOORFILE"] = "DIRECT";
    node.cfg["COMPORT"] = "1";
    node.WriteConfig();
    RunResult r = RunDoor(node, kCfgArg, LineKind::kPty, [&](Caller& caller) {
      EXPECT_TRUE(caller.WaitFor("\x1b[6n"));
      caller.Send("\x1b[1;1R");
      EXPECT_TRUE(caller.WaitFor("first and last name: ")) << *caller.received;
      caller.Send(c.answer);
      EXPECT_TRUE(caller.WaitFor("screen")) << *caller.received;
      caller.Close();
    });
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 7);
    const std::string log = ReadFile(node.root / "WELCOMER.ERR");
    EXPECT_TRUE(OnlyItsOwnLineEnds(log)) << log;
    EXPECT_NE(log.find(c.shown), std::string::npos) << log;
    EXPECT_EQ(log.find("\r\nError 9"), std::string::npos) << log;
  }
}

// The largest numbers a configuration text can hold are no practical
// limit: the menu waits for its key as with any generous limit.
TEST(HugeLimits, LetTheMenuRunAsNoPracticalLimit) {
  for (const std::string& value : {std::string(300, '9'), std::string("1E308"), "&H" + std::string(300, 'F'),
                                   std::string("47436767"), std::string("99999999")}) {
    Node node;
    node.Standard();
    node.cfg["MAXTIME"] = value;
    node.cfg["KBTIME"] = value;
    node.WriteConfig();
    RunResult r = RunDoor(node, kCfgArg, LineKind::kSocket, [](Caller& c) {
      EXPECT_TRUE(c.WaitFor("screen"));
      usleep(1200 * 1000);  // past a whole second of watching time and keys
      c.Send("a");
    });
    ASSERT_FALSE(r.timed_out) << value;
    EXPECT_EQ(r.status, 57) << value;
    EXPECT_EQ(r.received.find("Time limit exceeded!"), std::string::npos) << value;
    EXPECT_EQ(ReadFile(node.root / "WELCOMER.ERR"), "") << value;
  }
}

// With "welcomer.err" and "WELCOMER.ERR" both present the menu's line and
// the door's reports go to one of them, the same one every time.
TEST(ErrorFileNames, BothSpellingsPresentStillOneErrorFile) {
  Node node;
  node.Standard();
  WriteFile(node.root / "welcomer.err", "lower\r\n");
  WriteFile(node.root / "WELCOMER.ERR", "upper\r\n");

  // The door's report: the caller hangs up during the screen.
  RunResult r = RunDoor(node, kCfgArg, LineKind::kSocket, [](Caller& c) {
    EXPECT_TRUE(c.WaitFor("screen"));
    c.Close();
  });
  ASSERT_EQ(r.status, 7);
  std::string upper = ReadFile(node.root / "WELCOMER.ERR");
  EXPECT_EQ(upper.rfind("upper\r\n", 0), 0u) << upper;
  EXPECT_NE(upper.find("has dropped carrier"), std::string::npos) << upper;

  // The menu's line: DOORS.TMP gone is error 9, in the same file.
  fs::remove(node.doors_tmp());
  r = RunDoor(node, kCfgArg, LineKind::kSocket, [](Caller&) {});
  ASSERT_EQ(r.status, 9);
  upper = ReadFile(node.root / "WELCOMER.ERR");
  EXPECT_EQ(upper.rfind("Error 9 - file 'DOORS.TMP' not found.", 0), 0u) << upper;
  EXPECT_EQ(ReadFile(node.root / "welcomer.err"), "lower\r\n");
}

}  // namespace
