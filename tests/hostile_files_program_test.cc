// The real program against files that are not what they should be (FIFOs,
// devices, huge and sparse files), outside text that tries to forge or
// colour the error file, limits too large for the clocks, and the two
// spellings of the error file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <map>
#include <ostream>
#include <sstream>
#include <string>

#include "tests/host_launcher.h"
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

struct UnreadableDoorsTmpCase {
  const char* what;
  std::function<void(Node&)> place;
  bool shown;  // the menu is shown (the file reads as record 0)
  friend void PrintTo(const UnreadableDoorsTmpCase& c, std::ostream* os) { *os << c.what; }
};

class UnreadableDoorsTmp : public ::testing::TestWithParam<UnreadableDoorsTmpCase> {};

// A DOORS.TMP that is there but cannot be read could not take the caller's
// choice either: the run ends before the menu with error 11, never waiting
// on a FIFO. An empty or short file is record 0, and the caller chooses.
TEST_P(UnreadableDoorsTmp, EndsBeforeTheMenuWithError11) {
  const UnreadableDoorsTmpCase& c = GetParam();
  Node node;
  node.Standard();
  c.place(node);
  RunResult r = RunDoor(node, kCfgArg, LineKind::kSocket, [&](Caller& caller) {
    if (!c.shown) return;
    ASSERT_TRUE(caller.WaitFor("A=files")) << c.what;
    caller.Send("a");
  }, {}, kPromptly);
  ASSERT_FALSE(r.timed_out) << c.what;
  const std::string log = ReadFile(node.root / "WELCOMER.ERR");
  if (c.shown) {
    EXPECT_EQ(r.status, 57) << c.what << ": " << log;
    EXPECT_EQ(ReadFile(node.doors_tmp()).substr(0, 10), std::string(8, '\0') + "\x04" + '\0') << c.what;
  } else {
    EXPECT_EQ(r.status, 11) << c.what;
    EXPECT_EQ(r.received.find("screen"), std::string::npos) << c.what << ": the menu was shown";
    EXPECT_EQ(log.rfind("Error 11 - file 'DOORS.TMP' could not be written.", 0), 0u) << c.what << ": " << log;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Program, UnreadableDoorsTmp,
    ::testing::Values(
        UnreadableDoorsTmpCase{"fifo", [](Node& n) { Fifo(n.doors_tmp()); }, false},
        UnreadableDoorsTmpCase{"device", [](Node& n) { Device(n.doors_tmp()); }, false},
        UnreadableDoorsTmpCase{"empty_file", [](Node& n) { WriteFile(n.doors_tmp(), ""); }, true},
        UnreadableDoorsTmpCase{"short_file", [](Node& n) { WriteFile(n.doors_tmp(), std::string(16, '\0')); }, true}),
    [](const auto& p) { return std::string(p.param.what); });

// WELCOMER.ERR as a FIFO loses the line, and the run still ends with its
// status at once.
TEST(OddWorkFiles, AFifoForTheErrorFileNeverHoldsTheRun) {
  Node node;
  node.Standard();
  fs::remove(node.root / "sysop.ans");  // error 1
  Fifo(node.root / "WELCOMER.ERR");
  RunResult r = RunDoor(node, kCfgArg, LineKind::kSocket, [](Caller&) {}, {}, kPromptly);
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(fs::is_fifo(node.root / "WELCOMER.ERR"));
}

// A configuration value holds every byte of its line but the line end,
// FFh (CP437 ÿ) included: the node folder named with one is the one used.
TEST(ConfigurationBytes, ByteFFhStaysInsideTheValue) {
  Node node;
  node.Standard();
  const fs::path folder = node.root / "node\xff" "1";
  fs::create_directories(folder / "NWORK");
  WriteFile(folder / "NWORK" / "DOORS.TMP", DoorsTmpRecord(2));
  fs::create_directories(node.root / "node" / "NWORK");
  WriteFile(node.root / "node" / "NWORK" / "DOORS.TMP", DoorsTmpRecord(2));
  const std::string before = ReadFile(node.root / "node" / "NWORK" / "DOORS.TMP");
  node.cfg["THISNODE"] = "node\xff" "1";
  node.WriteConfig();
  RunResult r = RunDoor(node, kCfgArg, LineKind::kSocket, [](Caller& c) {
    ASSERT_TRUE(c.WaitFor("A=files"));
    c.Send("a");
  }, {}, kPromptly);
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 57) << ReadFile(node.root / "WELCOMER.ERR");
  EXPECT_EQ(ReadFile(folder / "NWORK" / "DOORS.TMP")[8], 4);
  EXPECT_EQ(ReadFile(node.root / "node" / "NWORK" / "DOORS.TMP"), before);
}

// Lines of the error file, each with its CR LF.
std::vector<std::string> LogLines(const std::string& log) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < log.size();) {
    size_t end = log.find("\r\n", at);
    end = end == std::string::npos ? log.size() : end + 2;
    lines.push_back(log.substr(at, end - at));
    at = end;
  }
  return lines;
}

// A failing run names at most 20 unusable configuration lines, then counts
// the rest in one line.
TEST(ErrorFileBound, AFailingRunNamesTwentyUnusableLinesThenCountsTheRest) {
  struct Case {
    int unknown;
    size_t named;
    const char* counted;  // the last line's start, "" when none counts
  } cases[] = {{5, 5, ""}, {20, 20, ""}, {21, 20, "welcomer.cfg: 1 more line the door cannot use"},
               {50000, 20, "welcomer.cfg: 49980 more lines"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.unknown);
    Node node;
    node.Standard();
    for (int i = 0; i < c.unknown; ++i) node.extra_cfg_lines.push_back("UNKNOWN" + std::to_string(i) + "=x");
    node.WriteConfig();
    fs::remove(node.root / "sysop.ans");  // error 1
    RunResult r = RunDoor(node, kCfgArg, LineKind::kSocket, [](Caller&) {}, {}, kPromptly);
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 1);
    const std::vector<std::string> lines = LogLines(ReadFile(node.root / "WELCOMER.ERR"));
    const size_t counted = *c.counted ? 1 : 0;
    ASSERT_EQ(lines.size(), 1 + c.named + counted);
    for (size_t i = 1; i <= c.named; ++i) EXPECT_NE(lines[i].find("UNKNOWN"), std::string::npos) << lines[i];
    if (counted) {
      EXPECT_EQ(lines.back().rfind(c.counted, 0), 0u) << lines.back();
    }
  }
}

// The menu's own last step ending badly (the caller's action cannot be
// written back: error 11) names the unusable configuration lines too, as
// an end before the menu does.
TEST(ErrorFileBound, AFailedWriteBackAfterTheKeyNamesTheUnusableLines) {
  Node node;
  node.Standard();
  node.extra_cfg_lines = {"UNKNOWN1=x", "UNKNOWN2=y"};
  node.WriteConfig();
  // DOORS.TMP read through a link still names the caller; the action is
  // never written through it.
  const fs::path target = node.root / "private" / "DOORS.TMP";
  fs::create_directories(target.parent_path());
  WriteFile(target, DoorsTmpRecord(2));
  fs::remove(node.doors_tmp());
  fs::create_symlink(target, node.doors_tmp());
  RunResult r = RunDoor(node, kCfgArg, LineKind::kSocket, [](Caller& caller) {
    ASSERT_TRUE(caller.WaitFor("A=files"));
    caller.Send("a");
  }, {}, kPromptly);
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 11);
  const std::vector<std::string> lines = LogLines(ReadFile(node.root / "WELCOMER.ERR"));
  ASSERT_EQ(lines.size(), 3u) << ReadFile(node.root / "WELCOMER.ERR");
  EXPECT_EQ(lines[0].rfind("Error 11", 0), 0u) << lines[0];
  EXPECT_NE(lines[1].find("UNKNOWN1"), std::string::npos) << lines[1];
  EXPECT_NE(lines[2].find("UNKNOWN2"), std::string::npos) << lines[2];
}

// Past 1 MiB the error file keeps its newest half, whole lines only, with
// the line just written; the file itself (never a link's target) stays.
TEST(ErrorFileBound, PastOneMebibyteTheNewestHalfStays) {
  Node node;
  node.Standard();
  std::string old;
  for (int i = 0; old.size() < (1u << 20) - 100; ++i) old += "earlier report " + std::to_string(i) + "\r\n";
  WriteFile(node.root / "WELCOMER.ERR", old);
  const std::string last_old = LogLines(old).back();
  // The caller hangs up: the carrier report is appended.
  RunResult r = RunDoor(node, kCfgArg, LineKind::kSocket, [](Caller& c) {
    ASSERT_TRUE(c.WaitFor("A=files"));
    c.Close();
  }, {}, kPromptly);
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 7);
  const std::string log = ReadFile(node.root / "WELCOMER.ERR");
  EXPECT_LE(log.size(), (1u << 20) / 2);
  EXPECT_GT(log.size(), (1u << 20) / 2 - 100);
  EXPECT_EQ(log.rfind("earlier report ", 0), 0u) << log.substr(0, 40);
  EXPECT_TRUE(old.find("\r\n" + LogLines(log).front()) != std::string::npos);  // a whole line of the old file
  const size_t kept_last = log.find(last_old);
  ASSERT_NE(kept_last, std::string::npos);
  EXPECT_NE(log.find("has dropped carrier", kept_last), std::string::npos);
  EXPECT_EQ(log.substr(log.size() - 2), "\r\n");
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

// A report quotes no more of a bad line than it needs: a drop file or a
// configuration linked to a private file puts at most 40 bytes of its line
// into the error file, the cut marked "...".
TEST(ErrorFileText, ABadLineFromAFileIsQuotedOnlyInPart) {
  const std::string secret = "root:$y$j9T$SALTSALTSALTSALTSALT$" + std::string(60, 'H') + "TAIL";
  struct Case {
    const char* what;
    std::function<void(Node&)> place;
    int status;
    std::string quoted;  // as the error file shows it
  } cases[] = {
      {"door32_first_line",
       [&](Node& n) {
         WriteFile(n.root / "private" / "shadow", secret + "\n2\n");
         fs::create_symlink(n.root / "private" / "shadow", n.root / "door32.sys");
         n.cfg["DOORFILE"] = (n.root / "door32.sys").string();
         n.WriteConfig();
       },
       2, "line 1 (comm type) is '" + secret.substr(0, 40) + "...'"},
      {"configuration_line",
       [&](Node& n) {
         n.extra_cfg_lines = {"KEY1 " + secret};
         n.WriteConfig();
         fs::remove(n.root / "sysop.ans");  // a run that ends badly names the line
       },
       1, "'" + ("KEY1 " + secret).substr(0, 40) + "...' has no '='"},
  };
  for (const Case& c : cases) {
    Node node;
    node.Standard();
    c.place(node);
    RunResult r = RunDoor(node, kCfgArg, LineKind::kSocket, [](Caller&) {}, {}, kPromptly);
    ASSERT_FALSE(r.timed_out) << c.what;
    EXPECT_EQ(r.status, c.status) << c.what;
    const std::string log = ErrorFile(node);
    EXPECT_NE(log.find(c.quoted), std::string::npos) << c.what << ": " << log;
    EXPECT_EQ(log.find("HHHHHHHHHHHHHHHHHHHHHHHHHHHHHH"), std::string::npos) << c.what << ": " << log;
    EXPECT_EQ(log.find("TAIL"), std::string::npos) << c.what << ": " << log;
  }
}

struct HugeLimitCase {
  const char* what;
  std::string value;
  friend void PrintTo(const HugeLimitCase& c, std::ostream* os) { *os << c.what; }
};

class HugeLimits : public ::testing::TestWithParam<HugeLimitCase> {};

// The largest numbers a configuration text can hold are no practical
// limit: the menu waits for its key as with any generous limit.
TEST_P(HugeLimits, LetTheMenuRunAsNoPracticalLimit) {
  const std::string& value = GetParam().value;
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

INSTANTIATE_TEST_SUITE_P(
    Config, HugeLimits,
    ::testing::Values(HugeLimitCase{"nines_300", std::string(300, '9')}, HugeLimitCase{"1e308", "1E308"},
                      HugeLimitCase{"hex_300", "&H" + std::string(300, 'F')},
                      HugeLimitCase{"47436767", "47436767"}, HugeLimitCase{"99999999", "99999999"}),
    [](const auto& p) { return std::string(p.param.what); });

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

// The door run the way a host runs it: on `stdio`, with the caller on the
// pty (kPty) or on an inherited socket, descriptor 3 (kDevNull, stderr kept
// apart from the caller).
host::Launch HostRun(const Node& node, host::Stdio stdio) {
  host::Launch l;
  l.cwd = node.root;
  l.program = "welcomer";
  l.args = kCfgArg;
  l.stdio = stdio;
  if (stdio == host::Stdio::kDevNull) {
    l.env = {{"WELCOMER_FOSSIL", "3"}};
    l.inherited = {{3, host::Inherited::Kind::kSocket}};
  }
  return l;
}

host::Channel& CallerOf(host::Running& r) { return r.stdio.read_fd >= 0 ? r.stdio : r.inherited.at(3); }

const char kPrivate[] = "private first line: not for the error file\n";

struct LinkCase {
  const char* what;
  fs::path (*link)(const Node&);  // where the link stands
  bool dangling;                  // leads nowhere (else to a private file)
  std::function<void(Node&)> setup;
  std::function<void(host::Channel&)> caller;
  int status;
  const char* named;  // the file the message on standard error names
  friend void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.what; }
};

class LinkInPlace : public ::testing::TestWithParam<LinkCase> {};

// A symbolic link in the place of a file the door writes is never written
// through: its target stays as it was byte for byte (a link to nowhere
// creates nothing), one line on standard error says so, and the run ends
// as it would with an unwritable file there.
TEST_P(LinkInPlace, IsNeverWrittenThroughAndSaysSoOnce) {
  const LinkCase& c = GetParam();
  Node node;
  node.Standard();
  c.setup(node);
  const fs::path link = c.link(node);
  const fs::path target = node.root / "private" / "target";
  fs::create_directories(target.parent_path());
  if (!c.dangling) {
    // A DOORS.TMP read through its link still names the caller.
    WriteFile(target, link.filename() == "DOORS.TMP" ? DoorsTmpRecord(2) : kPrivate);
  }
  const std::string before = ReadFile(target);
  fs::remove(link);
  fs::create_symlink(target, link);
  host::Outcome o = host::Run(HostRun(node, host::Stdio::kDevNull), [&](host::Running& r) { c.caller(CallerOf(r)); });
  ASSERT_FALSE(o.timed_out) << c.what;
  EXPECT_EQ(o.status, c.status) << c.what;
  EXPECT_TRUE(fs::is_symlink(link)) << c.what;
  if (c.dangling) {
    EXPECT_FALSE(fs::exists(target)) << c.what;
  } else {
    EXPECT_EQ(ReadFile(target), before) << c.what;
  }
  size_t lines = 0;
  size_t at = 0;
  for (size_t found; (found = o.stderr_text.find("symbolic link", at)) != std::string::npos; at = found + 1) ++lines;
  EXPECT_EQ(lines, 1u) << o.stderr_text;
  EXPECT_NE(o.stderr_text.find(std::string(c.named) + " is a symbolic link"), std::string::npos) << o.stderr_text;
}

fs::path ErrorFileLink(const Node& n) { return n.root / "WELCOMER.ERR"; }
fs::path DoorsTmpLink(const Node& n) { return n.doors_tmp(); }
fs::path UsersDatLink(const Node& n) { return n.root / "main" / "MWORK" / "USERS.DAT"; }

void HangsUp(host::Channel& c) {
  EXPECT_TRUE(c.WaitFor("screen"));
  c.Close();
}
void PressesA(host::Channel& c) {
  EXPECT_TRUE(c.WaitFor("A=files"));
  c.Send("a");
}
void Waits(host::Channel&) {}
void NoSysopScreen(Node& n) { fs::remove(n.root / "sysop.ans"); }
void AsIs(Node&) {}
// The door makes DOORS.TMP where it is missing, the caller's level from
// DOOR.SYS line 15.
void LevelFromDropFile(Node& n) {
  n.cfg["USERLEVEL"] = "DROPFILE";
  n.WriteConfig();
  std::string door_sys;
  std::stringstream lines(DoorSys("JOHN CALLER", true, 60));
  int number = 0;
  for (std::string line; std::getline(lines, line);) door_sys += (++number == 15 ? "50\r" : line) + "\n";
  WriteFile(n.root / "DOOR.SYS", door_sys);
  fs::remove(n.doors_tmp());
}

INSTANTIATE_TEST_SUITE_P(
    Program, LinkInPlace,
    ::testing::Values(
        // The carrier report appends; the menu's error line empties the file first.
        LinkCase{"error_file_report", ErrorFileLink, false, AsIs, HangsUp, 7, "WELCOMER.ERR"},
        LinkCase{"error_file_menu_line", ErrorFileLink, false, NoSysopScreen, Waits, 1, "WELCOMER.ERR"},
        LinkCase{"error_file_to_nowhere", ErrorFileLink, true, NoSysopScreen, Waits, 1, "WELCOMER.ERR"},
        // The action is never written back through the link: error 11.
        LinkCase{"doors_tmp", DoorsTmpLink, false, AsIs, PressesA, 11, "node1/NWORK/DOORS.TMP"},
        // Nor is one made through a link that leads nowhere: error 11 before the menu.
        LinkCase{"doors_tmp_to_nowhere_made_by_the_door", DoorsTmpLink, true, LevelFromDropFile, Waits, 11,
                 "node1/NWORK/DOORS.TMP"},
        // USERS.DAT is created when missing, never through a link: error 13.
        LinkCase{"users_dat_to_nowhere", UsersDatLink, true, AsIs, Waits, 13, "main/MWORK/USERS.DAT"}),
    [](const auto& p) { return std::string(p.param.what); });

struct SizeLimitCase {
  const char* what;
  unsigned long limit;  // bytes
  std::function<void(Node&)> setup;
  std::function<void(host::Channel&)> caller;
  int status;
  std::string logged;  // the error file's start when it is written whole; "" when absent
  size_t logged_size;
  std::map<std::string, std::string> env = {};
  friend void PrintTo(const SizeLimitCase& c, std::ostream* os) { *os << c.what; }
};

class FileSizeLimit : public ::testing::TestWithParam<SizeLimitCase> {};

// Under a file-size limit the door is never killed halfway through a write:
// a report or a record that would pass the limit is not written at all, one
// that fits is written whole, the run ends with its own status, and the
// caller's terminal (a pty in line mode, raw for the run) is given back.
TEST_P(FileSizeLimit, WritesWholeOrNotAtAllAndEndsTidily) {
  const SizeLimitCase& c = GetParam();
  Node node;
  node.Standard();
  c.setup(node);
  const std::string doors_before = ReadFile(node.doors_tmp());
  host::Launch l = HostRun(node, host::Stdio::kPty);
  l.pty_raw = false;
  l.file_size_limit = c.limit;
  for (const auto& [k, v] : c.env) l.env[k] = v;
  host::Outcome o = host::Run(l, [&](host::Running& r) { c.caller(CallerOf(r)); });
  ASSERT_FALSE(o.timed_out) << c.what;
  EXPECT_EQ(o.status, c.status) << c.what;
  const std::string log = ErrorFile(node);
  if (c.logged.empty()) {
    EXPECT_EQ(log, "") << c.what;
  } else {
    EXPECT_EQ(log.rfind(c.logged, 0), 0u) << c.what << ": " << log;
    EXPECT_EQ(log.size(), c.logged_size) << c.what << ": " << log;
  }
  EXPECT_EQ(ReadFile(node.doors_tmp()), doors_before) << c.what;
  ASSERT_TRUE(o.pty_before && o.pty_after);
  EXPECT_EQ(std::memcmp(&*o.pty_before, &*o.pty_after, sizeof(termios)), 0) << c.what;
}

constexpr const char* kEarlierLine = "earlier report\r\n";
void EarlierLineAndNoSysopScreen(Node& n) {
  WriteFile(n.root / "WELCOMER.ERR", kEarlierLine);
  NoSysopScreen(n);
}
void SharedAndNoSysopScreen(Node& n) {
  n.cfg["THISNODE"] = "node%NODE%";
  n.WriteConfig();
  EarlierLineAndNoSysopScreen(n);
}

void NoKeyboardTime(Node& n) {
  n.cfg["KBTIME"] = "0.02";  // one second
  n.WriteConfig();
}

INSTANTIATE_TEST_SUITE_P(
    Program, FileSizeLimit,
    ::testing::Values(
        // The menu's line (message, date, time, CR LF) fits in 64 bytes.
        SizeLimitCase{"menu_line_fits", 64, NoSysopScreen, Waits, 1, "Error 1 - file 'SYSOP.ANS' not found.", 57},
        // One that does not fit leaves the lines already there.
        SizeLimitCase{"menu_line_refused", 50, EarlierLineAndNoSysopScreen, Waits, 1, kEarlierLine, 16},
        // Where the nodes share the file the line is appended, naming the node.
        SizeLimitCase{"shared_menu_line_fits", 100, SharedAndNoSysopScreen, Waits, 1,
                      std::string(kEarlierLine) + "node 1: Error 1 - file 'SYSOP.ANS' not found.", 16 + 8 + 57,
                      {{"NODE", "1"}}},
        SizeLimitCase{"shared_menu_line_refused", 64, SharedAndNoSysopScreen, Waits, 1, kEarlierLine, 16,
                      {{"NODE", "1"}}},
        // The time-out report does not.
        SizeLimitCase{"report_too_long", 64, NoKeyboardTime, Waits, 3, "", 0},
        // Nor does the 42-byte record under 20 bytes, nor the error 11 line.
        SizeLimitCase{"doors_tmp_record", 20, AsIs, PressesA, 11, "", 0}),
    [](const auto& p) { return std::string(p.param.what); });

}  // namespace
