/*
 * Builds a small but complete node on disk, runs the configuration check on it and compares the
 * exit status and report text with what is expected. The fixture writes the files and keeps the
 * settings in a map. A test edits the map or the files, calls WriteConfig, then Check, and
 * searches the returned text. The current directory and the environment belong to the whole
 * process, so the fixture or the test has to put them back. Listings of the tree taken before and
 * after a check show that it wrote nothing there.
 */
#include "startup/check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <ostream>
#include <sstream>

#include "platform/dosfs.h"
#include "startup/options.h"
#include "startup/startup.h"

namespace {

namespace fs = std::filesystem;

// Replaces a file that already exists, since the stream truncates on opening. Tests lean on this
// to spoil a file that SetUp wrote.
void Write(const fs::path& path, const std::string& bytes) {
  // A bare name such as "DOOR.SYS" has no parent part, and there is then no folder to create.
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  // Binary mode keeps the CR LF pairs and zero bytes exactly as given. The temporary stream closes
  // at the end of the statement, so the bytes are on disk before the caller goes on.
  std::ofstream(path, std::ios::binary) << bytes;
}

// Makes a 42-byte record, all zero but for the user's record number in bytes 16 to 19.
std::string DoorsTmp(int32_t user) {
  std::string rec(42, '\0');
  // Stores the lowest byte first. User 70000 is 0x11170 and becomes 70 11 01 00, so a reader
  // taking only two bytes would see 4464. The cast to unsigned keeps the shift well defined for a
  // negative number.
  for (size_t i = 0; i < 4; ++i) rec[16 + i] = static_cast<char>((static_cast<uint32_t>(user) >> (8 * i)) & 0xFF);
  return rec;
}

// Joins one 1024-byte record per level. Records count from 1, so Users({10, 200}) gives record 1
// level 10 and record 2 level 200.
std::string Users(std::initializer_list<int16_t> levels) {
  std::string all;
  for (int16_t level : levels) {
    std::string rec(1024, '\0');
    // The level is a 16-bit number at bytes 408 and 409, low byte first: 200 is stored as C8 00.
    rec[408] = static_cast<char>(level & 0xFF);
    rec[409] = static_cast<char>((level >> 8) & 0xFF);
    all += rec;
  }
  return all;
}

std::string DoorSys(const std::string& graphics, int minutes) {
  std::string lines[20] = {"COM1:", "2400", "8", "1", "N"};
  lines[9] = "JOHN CALLER";
  lines[18] = std::to_string(minutes);
  lines[19] = graphics;
  std::string text;
  for (const std::string& l : lines) text += l + "\r\n";
  return text;
}

// A node in a scratch directory that is the current directory, as a run
// sees it: screens, node1/NWORK/DOORS.TMP for user 2, main/MWORK/USERS.DAT
// with levels 10 and 200, a DOOR.SYS and a configuration naming them all.
class ConfigCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // One folder per test, named without the "/" of a parameterised
    // test's name, so that removing it leaves nothing behind.
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '_');
    dir_ = fs::temp_directory_path() / ("check_" + std::to_string(getpid()) + "_" + name);
    // Clears what an interrupted earlier run with the same process id and test name may have left.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // Has to be read before the directory changes, or TearDown would have nowhere to return to.
    // From the next line on, relative paths in the tests lead into the scratch directory.
    old_dir_ = fs::current_path();
    fs::current_path(dir_);
    for (const char* screen : {"sysop.ans", "sysop.asc", "regular.ans", "regular.asc"}) Write(screen, "screen\r\n");
    Write("node1/NWORK/DOORS.TMP", DoorsTmp(2));
    // DOORS.TMP names user 2, so the caller is the second record here, level 200, which is above
    // the MINSYSOP of 100 set below. A test that writes DoorsTmp(1) gets the level 10 caller
    // instead.
    Write("main/MWORK/USERS.DAT", Users({10, 200}));
    Write("DOOR.SYS", DoorSys("GR", 60));
    cfg_ = {{"DOORFILE", "DOOR.SYS"}, {"THISNODE", "node1"}, {"MAINNODE", "main"}, {"MINSYSOP", "100"},
            {"ENABLESYSOP", "Y"},     {"KEY1", "A"},         {"KEY2", "B"},        {"KEY3", "C"},
            {"KEY4", "D"},            {"KEY5", "E"},         {"KEY6", "S"}};
  }
  void TearDown() override {
    dosfs::ForgetWrittenNames();
    // Comes before the removal, so that the process does not stand in a directory that is gone
    // when the next test asks for its current path.
    fs::current_path(old_dir_);
    // Gives the owner full rights on the top folder again, without which a test that took them
    // away would make the removal fail.
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(dir_);
  }

  void WriteConfig(const std::string& extra = "") {
    std::string text;
    for (const auto& [k, v] : cfg_) text += k + "=" + v + "\r\n";
    Write("welcomer.cfg", text + extra);
  }

  // Runs the check (with `line_check` for the caller's line); its output
  // in *text.
  int Check(const std::string& name, std::string* text, const CallerLineCheck& line_check = {}) {
    // An unnamed temporary file that vanishes on closing; it lies outside the node and does not
    // show up in Tree().
    std::FILE* out = std::tmpfile();
    int status = RunConfigCheck(name, out, line_check);
    // A stream that was written must be repositioned before it is read, and the reading has to
    // start at the first byte.
    std::rewind(out);
    // Tests pass the same string to several checks, so the old report must go or its messages
    // would satisfy a later search.
    text->clear();
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, out)) > 0) text->append(buf, n);
    std::fclose(out);
    return status;
  }

  // Every entry under the node: path, size, mode and modification time.
  std::string Tree() const {
    std::ostringstream out;
    // The walk's order is whatever the file system gives, so a listing is good only for comparing
    // with another walk of the same tree.
    for (const auto& e : fs::recursive_directory_iterator(dir_)) {
      struct stat st;
      // Describes the entry itself and does not follow a link or open anything, so the FIFO of one
      // fault case can be listed without blocking.
      lstat(e.path().c_str(), &st);
      // Contents are not compared. A rewrite with the same size shows through the modification
      // time, which is why the nanoseconds are included.
      out << e.path().string() << " " << st.st_size << " " << st.st_mode << " " << st.st_mtim.tv_sec << "."
          << st.st_mtim.tv_nsec << "\n";
    }
    return out.str();
  }

  fs::path dir_, old_dir_;
  // The settings as key and value without "=". Tests change them before WriteConfig; a later
  // change has no effect on the file.
  std::map<std::string, std::string> cfg_;
};

TEST_F(ConfigCheckTest, AGoodNodePassesAndTellsWhatARunWouldFind) {
  WriteConfig();
  // Taken after the configuration is written, so that a difference at the end can only come from
  // the check.
  const std::string before = Tree();
  std::string text;
  EXPECT_EQ(Check("welcomer.cfg", &text), 0) << text;
  // Notes are allowed in a good report, but no errors or warnings. The whole report is streamed
  // into each assertion so that a failure shows what was said instead.
  EXPECT_EQ(text.find("error:"), std::string::npos) << text;
  EXPECT_EQ(text.find("warning:"), std::string::npos) << text;
  EXPECT_NE(text.find("note: screen: the caller (record 2, level 200) gets the sysop screen (MINSYSOP 100)"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("'DOOR.SYS' (DOOR.SYS): caller 'JOHN CALLER', 60 minutes, ANSI, line COM1:2400"),
            std::string::npos)
      << text;
  // The final line break is part of the search, so the verdict must end there, without an error
  // count.
  EXPECT_NE(text.find("welcomer.cfg: a run would reach the menu.\n"), std::string::npos) << text;
  EXPECT_EQ(Tree(), before);
}

// One row of the fault table: how to spoil the node, the status expected and a piece of the
// report. `config` and `files` may be null, and then that side of the node stays good.
struct FaultCase {
  const char* what;
  // Gets the settings map and the text to be added after it, both before the file is written.
  std::function<void(std::map<std::string, std::string>&, std::string& extra)> config;
  std::function<void()> files;  // spoils the node's files
  int status;
  const char* said;
  // Found by googletest through the argument's type; a failing case is printed by its label and
  // not as raw bytes.
  friend void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.what; }
};

class ConfigCheckFaults : public ConfigCheckTest, public ::testing::WithParamInterface<FaultCase> {};

// One fault of each kind: each is named, and an error fails the check while
// a warning (something a run copes with) does not. Nothing is written.
TEST_P(ConfigCheckFaults, AreNamed) {
  const FaultCase& c = GetParam();
  std::string extra;
  // Settings are spoiled before WriteConfig and files after it. The listing comes last, so that
  // the spoiling itself is not taken for something the check wrote.
  if (c.config) c.config(cfg_, extra);
  WriteConfig(extra);
  if (c.files) c.files();
  const std::string before = Tree();
  std::string text;
  EXPECT_EQ(Check("welcomer.cfg", &text), c.status) << text;
  EXPECT_NE(text.find(c.said), std::string::npos) << text;
  EXPECT_EQ(Tree(), before);
}

using Cfg = std::map<std::string, std::string>;
// The lambdas of these helpers run long after the helper has returned. They copy the pointers, not
// the text, so the arguments must outlive the table, as string literals do.
auto Set(const char* key, const char* value) {
  return [=](Cfg& cfg, std::string&) { cfg[key] = value; };
}
auto Drop(const char* key) {
  return [=](Cfg& cfg, std::string&) { cfg.erase(key); };
}
auto Lines(const char* lines) {
  return [=](Cfg&, std::string& extra) { extra = lines; };
}
// The key's line goes; other lines are added at the end.
auto Moved(const char* key, const char* lines) {
  return [=](Cfg& cfg, std::string& extra) {
    cfg.erase(key);
    extra = lines;
  };
}

// Each row expects status 1 for an error and 0 for a warning or note, and `said` may be just the
// start or middle of a message. Small details decide some rows. A DOORS.TMP cut to 20 bytes still
// holds bytes 16 to 19, so user 2 is found and the check passes. DOORFILE=temp/door.sys names a
// folder that SetUp does not make and gives a note, while a missing door.sys in the current
// directory is an error. The labels become test names, so they must be unique and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Check, ConfigCheckFaults,
    ::testing::Values(
        FaultCase{"screen", nullptr, [] { fs::remove("regular.asc"); }, 1,
                  "error: screens: regular.asc is not in the current directory (a run logs \"Error 4 - file "
                  "'REGULAR.ASC' not found.\", status 4)"},
        FaultCase{"thisnode", Set("THISNODE", "nowhere"), nullptr, 1, "error: THISNODE: 'nowhere' is not found"},
        FaultCase{"doors_tmp_missing", nullptr, [] { fs::remove("node1/NWORK/DOORS.TMP"); }, 1,
                  "error: DOORS.TMP: 'node1/NWORK/DOORS.TMP' is not found"},
        FaultCase{"doors_tmp_short", nullptr, [] { Write("node1/NWORK/DOORS.TMP", DoorsTmp(2).substr(0, 20)); },
                  0, "warning: DOORS.TMP: is 20 bytes, not 42: the missing bytes read as 0"},
        FaultCase{"doors_tmp_not_a_file", nullptr,
                  [] {
                    fs::remove("node1/NWORK/DOORS.TMP");
                    // Opening a FIFO for reading normally waits for a writer, so a check that
                    // simply opened this path would hang the test.
                    mkfifo("node1/NWORK/DOORS.TMP", 0600);
                  },
                  1,
                  "error: DOORS.TMP: 'node1/NWORK/DOORS.TMP' cannot be read: not a regular file (a run logs \"Error "
                  "11 - file 'DOORS.TMP' could not be written.\", status 11)"},
        FaultCase{"user_record_range", nullptr, [] { Write("node1/NWORK/DOORS.TMP", DoorsTmp(70000)); }, 1,
                  "error: DOORS.TMP: user record 70000 cannot be a USERS.DAT record"},
        FaultCase{"mainnode", Drop("MAINNODE"), nullptr, 1, "error: MAINNODE: not set"},
        FaultCase{"no_mwork", nullptr, [] { fs::remove_all("main/MWORK"); }, 1,
                  "error: USERS.DAT: there is no MWORK folder in 'main' (a run logs \"Error 13 - file "
                  "'USERS.DAT' could not be read.\", status 13)"},
        FaultCase{"users_dat_not_a_file", nullptr,
                  [] {
                    fs::remove("main/MWORK/USERS.DAT");
                    // A directory with the file's name exists but has no bytes to read, a
                    // different fault from the missing file, which only warns.
                    fs::create_directory("main/MWORK/USERS.DAT");
                  },
                  1, "error: USERS.DAT: 'main/MWORK/USERS.DAT' cannot be read: not a regular file"},
        FaultCase{"users_dat_missing", nullptr, [] { fs::remove("main/MWORK/USERS.DAT"); }, 0,
                  "warning: USERS.DAT: 'main/MWORK/USERS.DAT' is missing: a run creates it empty"},
        FaultCase{"user_record_missing", nullptr, [] { Write("node1/NWORK/DOORS.TMP", DoorsTmp(5)); }, 0,
                  "warning: USERS.DAT: has 2 records, so record 5 is missing: the caller's level is 0"},
        // A run reads the caller's record wherever it lies in USERS.DAT.
        FaultCase{"user_record_far_in", nullptr,
                  [] {
                    std::string users = Users({10, 200});
                    // Grows the file to 1100 records, about 1.07 MiB, with zeros in between. That
                    // is more than the 1 MiB allowed for a drop file, a limit that must not apply
                    // here.
                    users.resize(1100 * 1024, '\0');
                    // Record 1100 starts at 1099 * 1024, as records count from 1. The high byte at
                    // 409 stays zero, so the level is 200.
                    users[1099 * 1024 + 408] = static_cast<char>(200);
                    Write("main/MWORK/USERS.DAT", users);
                    Write("node1/NWORK/DOORS.TMP", DoorsTmp(1100));
                  },
                  0, "note: screen: the caller (record 1100, level 200) gets the sysop screen"},
        FaultCase{"regular_caller", nullptr, [] { Write("node1/NWORK/DOORS.TMP", DoorsTmp(1)); }, 0,
                  "note: screen: the caller (record 1, level 10) gets the regular screen (MINSYSOP 100)"},
        FaultCase{"minsysop_absent", Drop("MINSYSOP"), nullptr, 1,
                  "error: MINSYSOP: is not set, which would make every caller a sysop"},
        FaultCase{"minsysop_garbled", Set("MINSYSOP", "0x64"), nullptr, 1,
                  "error: MINSYSOP: '0x64' reads as 0, which would make every caller a sysop"},
        FaultCase{"minsysop_range", Set("MINSYSOP", "10000"), nullptr, 1,
                  "error: MINSYSOP: '10000' is not 0 to 9999"},
        FaultCase{"minsysop_junk", Set("MINSYSOP", "12abc"), nullptr, 0,
                  "warning: MINSYSOP: 'abc' after the number is not read: '12abc' reads as 12"},
        FaultCase{"enablesysop", Set("ENABLESYSOP", "YES"), nullptr, 1,
                  "error: ENABLESYSOP: 'YES' is neither Y nor N"},
        FaultCase{"key_duplicate", Set("KEY5", "a"), nullptr, 0, "warning: KEY5: is 'A' as KEY1 is: KEY5 wins"},
        FaultCase{"key_duplicate_sysops", Set("KEY6", "a"), nullptr, 0,
                  "warning: KEY6: is 'A' as KEY1 is: KEY6 wins for sysops"},
        FaultCase{"sysop_key_unoffered", Set("ENABLESYSOP", "N"), nullptr, 0,
                  "note: KEY6: is offered to sysops only, and ENABLESYSOP=N"},
        FaultCase{"key_two_letters", Set("KEY2", "BB"), nullptr, 0,
                  "warning: KEY2: 'BB' is 2 characters: no single key press gives it"},
        FaultCase{"key_missing", Drop("KEY3"), nullptr, 0, "warning: KEY3: is not set: slot 3 cannot be chosen"},
        // A fixed path in a folder that is there: no host writes it there per call.
        FaultCase{"drop_file_missing", Set("DOORFILE", "door.sys"), [] { fs::remove("DOOR.SYS"); }, 1,
                  "error: drop file: 'door.sys' is not found (a run ends with status 2)"},
        FaultCase{"drop_file_of_the_call", Set("DOORFILE", "temp/door.sys"), nullptr, 0,
                  "note: drop file: 'temp/door.sys' not there now: the host writes it at each call; a run without "
                  "it ends with status 2"},
        FaultCase{"drop_file_over_the_read_limit", nullptr,
                  [] { Write("DOOR.SYS", DoorSys("GR", 60) + std::string(size_t{1} << 20, ' ')); }, 1,
                  "error: drop file: 'DOOR.SYS' cannot be read: it is larger than 1 MiB, the most a run reads (a "
                  "run ends with status 1)"},
        FaultCase{"drop_file_no_time", nullptr, [] { Write("DOOR.SYS", DoorSys("GR", 0)); }, 1,
                  "error: drop file: gives 0 minutes: a run ends at once (status 3)"},
        FaultCase{"drop_file_no_ansi", nullptr, [] { Write("DOOR.SYS", DoorSys("NG", 30)); }, 0,
                  "caller 'JOHN CALLER', 30 minutes, no ANSI"},
        FaultCase{"door32_unusable", Set("DOORFILE", "DOOR32.SYS"), [] { Write("DOOR32.SYS", "x\r\n3\r\n"); },
                  1, "error: drop file: 'DOOR32.SYS': line 1 (comm type) is 'x', not 0, 1 or 2 (a run ends "
                     "with status 2)"},
        FaultCase{"pcboard_names_no_port", Set("DOORFILE", "PCBOARD.SYS"),
                  [] { Write("PCBOARD.SYS", std::string(128, ' ')); }, 0,
                  "note: drop file: 'PCBOARD.SYS' (PCBOARD.SYS) names no port: the door reads COMPORT's "
                  "device as for DIRECT"},
        FaultCase{"lower_case_door_key", Moved("DOORFILE", "doorfile=DOOR.SYS\r\n"), nullptr, 0,
                  "'doorfile=' is not in upper case (read as DOORFILE=)"},
        FaultCase{"lower_case_door_key_loses", Lines("doorfile=OTHER.SYS\r\n"), nullptr, 0,
                  "'doorfile=' is not in upper case and is ignored: DOORFILE= stands on line 1"},
        FaultCase{"trailing_blank", Set("THISNODE", "node1 "), nullptr, 0,
                  "blanks or tabs after the value (dropped)"},
        FaultCase{"number_junk", Lines("KBTIME=5min\r\n"), nullptr, 0,
                  "warning: KBTIME: 'min' after the number is not read: '5min' reads as 5"},
        FaultCase{"fossil_value", Lines("FOSSIL=maybe\r\n"), nullptr, 0,
                  "warning: FOSSIL: 'maybe' is neither Y nor N: read as N"},
        FaultCase{"key_inside_another", Moved("KEY2", "NOTKEY2=X\r\n"), nullptr, 0,
                  "warning: KEY2: taken from line 11 'NOTKEY2=X', where KEY2= stands inside another key"},
        FaultCase{"duplicate_program_key", Lines("THISNODE=other\r\n"), nullptr, 0,
                  "THISNODE= again: line 11 counts, this one is not used"},
        FaultCase{"unknown_key", Lines("THISNOD=node1\r\n"), nullptr, 0,
                  "'THISNOD=' is no key of this door (not used)"},
        FaultCase{"key_without_equals", Lines("MAXTIME 30\r\n"), nullptr, 0,
                  "'MAXTIME 30' has no '=': the line is ignored"}),
    [](const auto& p) { return std::string(p.param.what); });

// Several faults in one node: every one is named, not only the first a
// run would stop at.
TEST_F(ConfigCheckTest, EveryFaultOfANodeIsNamed) {
  cfg_["THISNODE"] = "nowhere";
  cfg_["ENABLESYSOP"] = "maybe";
  cfg_["KEY2"] = "A";
  cfg_["DOORFILE"] = "gone.sys";
  // KBTIME=x counts twice, as a warning that it is no number and as an error because the 0 it
  // reads as gives no time.
  WriteConfig("doorfile=gone.sys\r\nKBTIME=x\r\n");
  fs::remove("sysop.ans");
  fs::remove_all("main/MWORK");
  std::string text;
  // The five errors are the screen, THISNODE, ENABLESYSOP, the drop file and KBTIME. The missing
  // MWORK is expected as a warning here, though it is an error in the no_mwork case, where
  // THISNODE is good; the count in the last message depends on that.
  EXPECT_EQ(Check("welcomer.cfg", &text), 1);
  for (const char* named :
       {"error: screens: sysop.ans is not in the current directory", "error: THISNODE: 'nowhere' is not found",
        "warning: USERS.DAT: there is no MWORK folder in 'main'", "error: ENABLESYSOP: 'maybe' is neither Y nor N",
        "warning: KEY2: is 'A' as KEY1 is: KEY2 wins", "error: drop file: 'gone.sys' is not found",
        "'doorfile=' is not in upper case and is ignored: DOORFILE= stands on line 1",
        "warning: KBTIME: 'x' is no number: read as 0", "error: KBTIME: gives no keyboard time",
        "welcomer.cfg: a run would not reach the menu (5 errors)."}) {
    EXPECT_NE(text.find(named), std::string::npos) << named << "\n" << text;
  }
}

TEST_F(ConfigCheckTest, TheConfigurationItself) {
  std::string text;
  EXPECT_EQ(Check("missing.cfg", &text), 1);
  EXPECT_NE(text.find("error: missing.cfg: not found (a run ends with status 4)"), std::string::npos) << text;
  // An empty name makes the check look for a configuration itself. This has to come before the
  // test creates any .cfg entry, and WriteConfig is not called for the same reason.
  EXPECT_EQ(Check("", &text), 1);
  EXPECT_NE(text.find("no *.CFG in the current directory"), std::string::npos) << text;
  fs::create_directory("board.cfg");
  EXPECT_EQ(Check("board.cfg", &text), 1);
  EXPECT_NE(text.find("error: board.cfg: cannot be read: not a regular file"), std::string::npos) << text;
  // A byte-order mark, and the name found as written beside its twin.
  std::string good;
  for (const auto& [k, v] : cfg_) good += k + "=" + v + "\r\n";
  Write("welcomer.cfg", "\xEF\xBB\xBF" + good);
  // The twin leads to a node that does not exist, so status 0 below proves that the name was
  // matched exactly as written. The two names are separate files only where the file system tells
  // case apart.
  Write("WELCOMER.CFG", "THISNODE=nowhere\r\n");
  EXPECT_EQ(Check("welcomer.cfg", &text), 0) << text;
  EXPECT_NE(text.find("warning: welcomer.cfg:1: a UTF-8 byte-order mark stands before the first key"),
            std::string::npos)
      << text;
}

// %NODE% with no node given: node 1 is checked and the note says so; the
// environment is the host's again afterwards. An empty NODE is given, and
// no node number.
TEST_F(ConfigCheckTest, TheNodeNumberOfThePaths) {
  cfg_["THISNODE"] = "node%NODE%";
  WriteConfig();
  // The shell that starts the tests may have NODE set, which would hide the case with no node
  // number.
  unsetenv("NODE");
  std::string text;
  EXPECT_EQ(Check("welcomer.cfg", &text), 0) << text;
  EXPECT_NE(text.find("note: NODE: no node number is given (--node, the host's NODE word or NODE): node 1 is "
                      "checked (--node N checks another)"),
            std::string::npos)
      << text;
  // The check runs in this process, so a value it had left in the environment would still be
  // visible here.
  EXPECT_EQ(std::getenv("NODE"), nullptr);
  setenv("NODE", "", 1);
  EXPECT_EQ(Check("welcomer.cfg", &text), 1) << text;
  EXPECT_NE(text.find("error: NODE: %NODE%: the environment variable NODE is '', not a node number"),
            std::string::npos)
      << text;
  // With NODE=2 the path becomes node2, which SetUp does not create; the error naming it shows
  // that the variable was used.
  setenv("NODE", "2", 1);
  EXPECT_EQ(Check("welcomer.cfg", &text), 1) << text;
  EXPECT_NE(text.find("error: THISNODE: 'node2' is not found"), std::string::npos) << text;
  EXPECT_EQ(text.find("note: NODE"), std::string::npos) << text;
  // TearDown leaves the environment alone, so later tests in the same process would otherwise
  // inherit node 2.
  unsetenv("NODE");
}

TEST_F(ConfigCheckTest, ControlBytesFromTheFilesAreShownNeverSent) {
  // A line of the configuration and a drop file's name line carrying a
  // terminal's escape sequences.
  cfg_["DOORFILE"] = "door32.sys";
  WriteConfig("NOTAKEY\x1b]0;owned\x07=1\r\n");
  // The sixth line is the caller's name, with a clear-screen sequence in the middle of it.
  Write("door32.sys", "2\r\n5\r\n38400\r\nHost BBS\r\n1\r\nJane\x1b[2J Caller\r\njane\r\n10\r\n60\r\n1\r\n1\r\n");
  std::string text;
  // The status is left unasserted, since only the text sent out matters to this test.
  Check("welcomer.cfg", &text);
  EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
  EXPECT_EQ(text.find('\x07'), std::string::npos) << text;
  // Control bytes appear in caret form, ESC as ^[ and BEL as ^G, so the sysop can still see what
  // stands in the file.
  EXPECT_NE(text.find("NOTAKEY^[]0;owned^G"), std::string::npos) << text;
}

TEST_F(ConfigCheckTest, TheCallerLineHookIsAskedWithTheDropFilesLine) {
  WriteConfig();
  std::string seen;
  // Stands in for the real line check: it records the line it is given and returns one error,
  // which alone must turn a good node's status into 1.
  auto line_check = [&seen](Door&, const std::string& com_init, const HostOffer&) {
    seen = com_init;
    return std::vector<CheckFinding>{{CheckLevel::kError, "caller's line", "no such device"}};
  };
  std::string text;
  EXPECT_EQ(Check("welcomer.cfg", &text, line_check), 1);
  // rfind with position 0 matches only at the start of the string, so text after the prefix is
  // free to vary. COM1: and 2400 are the first two lines that DoorSys writes.
  EXPECT_EQ(seen.rfind("COM1:2400,N,8,1", 0), 0u) << seen;
  EXPECT_NE(text.find("error: caller's line: no such device"), std::string::npos) << text;
}

// The run's own hook: a line value that cannot be parsed fails the check,
// a good one is named.
TEST_F(ConfigCheckTest, TheNamedCallerLineIsChecked) {
  struct Case {
    const char* line;
    int status;
    const char* said;
  } cases[] = {
      {"CALLER=banana\r\n", 1, "error: caller's line: line 'banana' is not stdio"},
      {"CALLER=tcp:localhost\r\n", 1, "error: caller's line: line 'tcp:localhost': expected tcp:HOST:PORT"},
      {"CALLER=3,telnet\r\n", 0, "note: caller's line: '3,telnet' named by CALLER="},
  };
  // Default options name no line of their own, so the value under test is the CALLER= line of the
  // configuration.
  const CallerLineCheck line_check = CallerLineCheckFor(DoorOptions{});
  for (const Case& c : cases) {
    // Replaces the previous case's file, so just one CALLER= line is present at a time.
    WriteConfig(c.line);
    std::string text;
    EXPECT_EQ(Check("welcomer.cfg", &text, line_check), c.status) << text;
    EXPECT_NE(text.find(c.said), std::string::npos) << text;
  }
}

}  // namespace
