/*
 * Runs ParseDoorOptions on tables of argument lists and compares the resulting fields or the exact
 * error text, then checks the layout of DoorUsage. The parser looks names up on disk, so the
 * fixture moves the whole process into a temporary folder with known files, and the expected words
 * depend on what is there.
 */
#include "startup/options.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Each case runs in a fresh folder holding these regular files.
const std::vector<std::string> kFiles = {"board.cfg", "my board.cfg", "board 1", "12"};

// The current folder belongs to the process, so cases using this fixture must not run side by side
// in threads of one process.
class DoorOptionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = std::filesystem::current_path();
    std::string tmpl = (std::filesystem::temp_directory_path() / "options_test_XXXXXX").string();
    // mkdtemp writes the final name into tmpl itself, so dir_ can be set only afterwards.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    std::filesystem::current_path(dir_);
    // Only the presence of these files matters to the parser; it does not read their contents.
    for (const auto& f : kFiles) std::ofstream(dir_ / f) << "BBSNAME=x\r\n";
    // Has the joined form of the words 1 and 5, to show that a folder by that name does not become
    // the configuration.
    std::filesystem::create_directory(dir_ / "1 5");
  }
  void TearDown() override {
    // Back to the old folder first, so the process is not standing in the one being removed.
    std::filesystem::current_path(old_);
    std::filesystem::remove_all(dir_);
  }
  std::filesystem::path old_, dir_;
};

// The fields compared for each case; the handle's -1 means that no such word was given.
struct Parsed {
  std::string word;
  std::string node;
  int handle = -1;
  bool any = false;
  std::string caller;
};

// Brackets keep word borders visible in a failure: [my][board.cfg] differs from [my board.cfg].
std::string Show(const std::vector<std::string>& words) {
  std::string s;
  for (const auto& w : words) s += "[" + w + "]";
  return s;
}

}  // namespace

// No WELCOMER.CFG is created, so the bare name is expected as the fallback; one lying beside the
// test program would change that result. The last case has six digits, one more than a host number
// may have, so it stays part of the word.
TEST_F(DoorOptionsTest, WordsOptionsAndHostNumbers) {
  struct Case {
    std::vector<std::string> args;
    Parsed want;
  } cases[] = {
      // The one word of old, as it always was.
      {{}, {"", "", -1, false, ""}},
      {{"board.cfg"}, {"board.cfg", "", -1, false, ""}},
      {{"LOCAL"}, {"LOCAL", "", -1, false, ""}},
      {{"?"}, {"?", "", -1, false, ""}},
      // Options before it.
      {{"--node", "3", "board.cfg"}, {"board.cfg", "3", -1, true, ""}},
      {{"--node=3", "board.cfg"}, {"board.cfg", "3", -1, true, ""}},
      {{"--caller", "5", "board.cfg"}, {"board.cfg", "", -1, true, "5"}},
      {{"--caller=tcp:[::1]:2323,raw", "board.cfg"}, {"board.cfg", "", -1, true, "tcp:[::1]:2323,raw"}},
      // Options alone run the default configuration, never the empty
      // command line's local logon.
      {{"--exit-action"}, {"WELCOMER.CFG", "", -1, true, ""}},
      {{"--"}, {"WELCOMER.CFG", "", -1, true, ""}},
      {{"--", "--odd.cfg"}, {"--odd.cfg", "", -1, true, ""}},
      // NODE [HANDLE] words a host appends.
      {{"1"}, {"WELCOMER.CFG", "1", -1, true, ""}},
      {{"1", "5"}, {"WELCOMER.CFG", "1", 5, true, ""}},
      {{"board.cfg", "2", "7"}, {"board.cfg", "2", 7, true, ""}},
      {{"board.cfg", "2"}, {"board.cfg", "2", -1, true, ""}},
      {{"my", "board.cfg", "2", "7"}, {"my board.cfg", "2", 7, true, ""}},
      {{"9", "2", "7"}, {"9", "2", 7, true, ""}},
      {{"--caller", "offered", "board.cfg", "1", "5"}, {"board.cfg", "1", 5, true, "offered"}},
      // --node wins over the NODE word.
      {{"--node", "4", "board.cfg", "1", "5"}, {"board.cfg", "4", 5, true, ""}},
      // Words that name a regular file are the configuration, numbers or not.
      {{"board", "1"}, {"board 1", "", -1, false, ""}},
      {{"12"}, {"12", "", -1, false, ""}},
      // A folder is no configuration: its name's numbers are host words.
      {{"1", "5"}, {"WELCOMER.CFG", "1", 5, true, ""}},
      {{"board.cfg", "123456"}, {"board.cfg 123456", "", -1, false, ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Show(c.args));
    DoorOptions o;
    std::string error;
    // A failed parse stops the test here, since the fields would then be only partly filled.
    ASSERT_TRUE(ParseDoorOptions(c.args, &o, &error)) << error;
    EXPECT_EQ(o.word, c.want.word);
    EXPECT_EQ(o.node, c.want.node);
    EXPECT_EQ(o.offered_handle, c.want.handle);
    EXPECT_EQ(o.any, c.want.any);
    EXPECT_EQ(o.caller, c.want.caller);
  }
}

// Gives each value option a different value, so one stored in the wrong field would show. The
// %NODE% in the path must come through unexpanded.
TEST_F(DoorOptionsTest, EveryOptionLandsInItsField) {
  DoorOptions o;
  std::string error;
  ASSERT_TRUE(ParseDoorOptions({"--caller", "stdio", "--dropfile", "nodes/%NODE%/door32.sys",
                                "--node", "2", "--console", "none", "--charset", "utf-8",
                                "--exit-action", "board.cfg"},
                               &o, &error))
      << error;
  EXPECT_EQ(o.caller, "stdio");
  EXPECT_EQ(o.dropfile, "nodes/%NODE%/door32.sys");
  EXPECT_EQ(o.node, "2");
  EXPECT_EQ(o.console, "none");
  EXPECT_EQ(o.charset, "utf-8");
  EXPECT_TRUE(o.exit_action);
  // The three flags not given must stay off, which also shows that --exit-action sets no other
  // flag.
  EXPECT_FALSE(o.help || o.version || o.check);
  EXPECT_EQ(o.word, "board.cfg");

  ASSERT_TRUE(ParseDoorOptions({"--help"}, &o, &error));
  EXPECT_TRUE(o.help);
  ASSERT_TRUE(ParseDoorOptions({"--version"}, &o, &error));
  EXPECT_TRUE(o.version);
  ASSERT_TRUE(ParseDoorOptions({"--check"}, &o, &error));
  EXPECT_TRUE(o.check);
  // With no value for --check the default name is used; the next parse takes the following word as
  // the value and must yield it as the configuration.
  EXPECT_EQ(o.word, "WELCOMER.CFG");
  ASSERT_TRUE(ParseDoorOptions({"--check", "board.cfg"}, &o, &error));
  EXPECT_EQ(o.word, "board.cfg");
  // A parse starts from nothing: nothing of the last one is kept.
  ASSERT_TRUE(ParseDoorOptions({"board.cfg"}, &o, &error));
  EXPECT_FALSE(o.check);
  EXPECT_FALSE(o.any);
}

// An empty expected error marks a case that must succeed. For "--node -1" the word is taken as the
// value first and then refused for its sign, so the message quotes it.
TEST_F(DoorOptionsTest, BadOptionsAreOneLine) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"--bogus"}, "unknown option '--bogus' (welcomer --help lists the options)"},
      {{"--bogus=1", "board.cfg"}, "unknown option '--bogus' (welcomer --help lists the options)"},
      {{"board.cfg", "--node"}, ""},  // after the word, an option is a word
      {{"--node"}, "option '--node' needs a value: --node N"},
      {{"--caller"}, "option '--caller' needs a value: --caller LINE"},
      {{"--caller="}, "option '--caller' needs a value: --caller LINE"},
      {{"--node", "x", "board.cfg"}, "option '--node' needs a node number, not 'x'"},
      {{"--node", "-1", "board.cfg"}, "option '--node' needs a node number, not '-1'"},
      {{"--help=yes"}, "option '--help' takes no value"},
      {{"--exit-action=Y"}, "option '--exit-action' takes no value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Show(c.args));
    DoorOptions o;
    // Declared anew for each case because the parser writes the text only on failure and does not
    // clear it on success.
    std::string error;
    EXPECT_EQ(ParseDoorOptions(c.args, &o, &error), c.error.empty());
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(error.find('\n'), std::string::npos);
  }
}

TEST(DoorUsage, ListsEveryOptionInLinesThatFit) {
  const std::string usage = DoorUsage();
  for (const char* name : {"--caller", "--dropfile", "--node", "--console", "--charset",
                           "--exit-action", "--check", "--help", "--version"}) {
    // The line break and two blanks in front, with a blank behind, demand the name at the start of
    // an entry; a mention inside another option's help would not count.
    EXPECT_NE(usage.find(std::string("\n  ") + name + " "), std::string::npos) << name;
  }
  // Read line by line so that the limit of 79 characters applies to continuation lines and the
  // closing text as well.
  std::istringstream in(usage);
  std::string line;
  while (std::getline(in, line)) EXPECT_LE(line.size(), 79u) << line;
}
