// A node set up as README's host rows lay it out, checked before its first
// call, and the node number a run takes for %NODE%.
//
// `welcomer --check` before the first call: the drop file the host writes
// at each call and the node folders a run makes are notes, and the check
// passes; what the sysop must mend stays an error. Nothing is written.
//
// The node number: whatever gives it (--node, the host's NODE word, the
// environment's NODE), %NODE% in a path takes only a decimal number of at
// most five digits; anything else ends the run with status 64, logged, and
// --check says so. A NODE no path uses is never looked at.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/program_harness.h"

using namespace harness;

namespace {

// Every entry under the node: path, size and modification time.
std::string Tree(const fs::path& root) {
  std::ostringstream out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    struct stat st;
    lstat(e.path().c_str(), &st);
    out << e.path().string() << " " << st.st_size << " " << st.st_mtim.tv_sec << "." << st.st_mtim.tv_nsec << "\n";
  }
  return out.str();
}

// README's layout for the hosts that write DOOR32.SYS: one configuration
// for every node, the drop file in the host's per-node folder, the level
// from the drop file, and no node folder made by hand.
void ReadmeLayout(Node& n) {
  fs::remove_all(n.root / "node1");
  n.cfg["DOORFILE"] = (n.root / "temp" / "%NODE%" / "door32.sys").string();
  n.cfg["THISNODE"] = (n.root / "node%NODE%").string();
  n.cfg["USERLEVEL"] = "DROPFILE";
  n.cfg.erase("MAINNODE");
}

struct FirstCallCase {
  const char* what;
  std::function<void(Node&)> change;  // applied to the standard node
  std::vector<std::string> args;      // after --check welcomer.cfg
  int status;
  std::vector<std::string> said;      // lines of the output, each in full or in part
  friend void PrintTo(const FirstCallCase& c, std::ostream* os) { *os << c.what; }
};

const FirstCallCase kFirstCallCases[] = {
    {"readme_layout",
     ReadmeLayout,
     {},
     0,
     {"note: NODE: no node number is given (--node, the host's NODE word or NODE): node 1 is checked (--node N "
      "checks another)",
      "/node1' missing: a run makes it (USERLEVEL=DROPFILE)",
      "/node1/NWORK/DOORS.TMP' is not found: a run makes it (USERLEVEL=DROPFILE), user record 0",
      "/temp/1/door32.sys' not there now: the host writes it at each call; a run without it ends with status 2",
      "welcomer.cfg: a run would reach the menu once the host has written the drop file.\n"}},
    {"readme_layout_for_node_2",
     ReadmeLayout,
     {"--node", "2"},
     0,
     {"/node2' missing: a run makes it", "/temp/2/door32.sys' not there now",
      "a run would reach the menu once the host has written the drop file."}},
    {"drop_file_named_for_the_call",
     [](Node& n) { n.cfg["DOORFILE"] = (n.root / "drop%NODE%.sys").string(); },
     {"--node", "1"},
     0,
     {"/drop1.sys' not there now: the host writes it at each call"}},
    {"drop_file_folder_not_made_yet",
     [](Node& n) { n.cfg["DOORFILE"] = (n.root / "temp" / "door.sys").string(); },
     {},
     0,
     {"/temp/door.sys' not there now: the host writes it at each call"}},
    // What a host never makes stays an error.
    {"drop_file_fixed_path_missing",
     [](Node& n) { n.cfg["DOORFILE"] = (n.root / "gone.sys").string(); },
     {},
     1,
     {"/gone.sys' is not found (a run ends with status 2)", "a run would not reach the menu (1 error)."}},
    {"node_folder_without_dropfile",
     [](Node& n) { n.cfg["THISNODE"] = (n.root / "node7").string(); },
     {},
     1,
     {"/node7' is not found"}},
    {"node_folder_in_a_missing_folder",
     [](Node& n) {
       ReadmeLayout(n);
       n.cfg["THISNODE"] = (n.root / "nodes" / "node%NODE%").string();
     },
     {},
     1,
     {"/nodes/node1' is not found"}},
    {"node_folder_a_link_to_nowhere",
     [](Node& n) {
       ReadmeLayout(n);
       fs::create_directory_symlink(n.root / "elsewhere", n.root / "node1");
     },
     {},
     1,
     {"/node1' is not found"}},
};

class FirstCallCheck : public ::testing::TestWithParam<FirstCallCase> {};

TEST_P(FirstCallCheck, PassesOnWhatTheHostOrTheRunProvides) {
  const FirstCallCase& c = GetParam();
  Node node;
  node.Standard();
  c.change(node);
  node.WriteConfig();
  const std::string before = Tree(node.root);
  std::vector<std::string> args = {"--check", "welcomer.cfg"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  const CheckResult check = RunCheck(node, args, {{"NODE", ""}});
  EXPECT_EQ(check.status, c.status) << check.output;
  for (const std::string& said : c.said) EXPECT_NE(check.output.find(said), std::string::npos) << said << "\n" << check.output;
  EXPECT_EQ(Tree(node.root), before);
}

INSTANTIATE_TEST_SUITE_P(Program, FirstCallCheck, ::testing::ValuesIn(kFirstCallCases),
                         [](const auto& p) { return std::string(p.param.what); });

// A bad command line with --check is status 64 on standard error only:
// the check writes nothing, WELCOMER.ERR included.
TEST(FirstCallCheck, ABadOptionWritesNothing) {
  Node node;
  node.Standard();
  const std::string before = Tree(node.root);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--check", "--no-such-option"}, {"--node", "x", "--check", "welcomer.cfg"},
        {"--caller", "3", "--check", "--charset"}}) {
    const CheckResult check = RunCheck(node, args);
    EXPECT_EQ(check.status, 64) << args[1];
    EXPECT_EQ(Tree(node.root), before) << args[1];
  }
  // Without --check the same mistake is logged, as README says.
  EXPECT_EQ(RunCheck(node, {"--no-such-option"}).status, 64);
  EXPECT_NE(ErrorFile(node).find("unknown option '--no-such-option'"), std::string::npos) << ErrorFile(node);
}

struct NodeCase {
  const char* what;
  std::string node;               // the environment's NODE
  bool in_path;                   // THISNODE=node%NODE%, else node1
  std::vector<std::string> args;  // the run's; --check goes before them
  int run_status;                 // 57: the menu was reached, a key pressed
  friend void PrintTo(const NodeCase& c, std::ostream* os) { *os << c.what; }
};

const NodeCase kNodeCases[] = {
    {"a_number", "1", true, {"welcomer.cfg"}, 57},
    {"five_digits_at_most", "000001", true, {"welcomer.cfg"}, 64},
    {"out_of_the_folder", "1/../outside", true, {"welcomer.cfg"}, 64},
    {"no_number", "one", true, {"welcomer.cfg"}, 64},
    {"blanks_around", " 1", true, {"welcomer.cfg"}, 64},
    // npm exports NODE as the path of node itself.
    {"no_path_uses_it", "/usr/local/bin/node", false, {"welcomer.cfg"}, 57},
    {"node_option_wins", "1/../outside", true, {"--node", "1", "welcomer.cfg"}, 57},
    {"host_word_wins", "1/../outside", true, {"welcomer.cfg", "1"}, 57},
};

class NodeNumber : public ::testing::TestWithParam<NodeCase> {};

TEST_P(NodeNumber, InAPathIsADecimalNumberOfAtMostFiveDigits) {
  const NodeCase& c = GetParam();
  Node node;
  node.Standard();
  // Another node's folder where a NODE out of the node's folder leads.
  WriteFile(node.root / "outside" / "NWORK" / "DOORS.TMP", DoorsTmpRecord(2));
  if (c.in_path) node.cfg["THISNODE"] = "node%NODE%";
  node.WriteConfig();
  const std::map<std::string, std::string> env = {{"NODE", c.node}};

  std::vector<std::string> check_args = {"--check"};
  check_args.insert(check_args.end(), c.args.begin(), c.args.end());
  const CheckResult check = RunCheck(node, check_args, env);
  EXPECT_EQ(ErrorFile(node), "") << "--check wrote the error file";
  RunResult run = RunDoor(node, c.args, LineKind::kSocket, [](Caller& caller) {
    if (caller.WaitFor("screen", 5000)) caller.Send("a");
  }, env);
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.status, c.run_status) << ErrorFile(node);
  EXPECT_EQ(check.status, c.run_status == 57 ? 0 : 1) << check.output;
  EXPECT_EQ(ReadFile(node.root / "outside" / "NWORK" / "DOORS.TMP"), DoorsTmpRecord(2));
  if (c.run_status == 64) {
    const std::string why = "%NODE%: the environment variable NODE is '" + c.node +
                            "', not a node number (one to five decimal digits)";
    EXPECT_NE(ErrorFile(node).find(why + ": status 64"), std::string::npos) << ErrorFile(node);
    EXPECT_NE(check.output.find("error: NODE: " + why + " (a run ends with status 64)"), std::string::npos)
        << check.output;
    // Nothing was shown to the caller, nothing read or made for the node.
    EXPECT_EQ(run.received, "");
  }
}

INSTANTIATE_TEST_SUITE_P(Program, NodeNumber, ::testing::ValuesIn(kNodeCases),
                         [](const auto& p) { return std::string(p.param.what); });

}  // namespace
