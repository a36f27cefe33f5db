// The first call on a node laid out as README's shared configuration shows
// it: one configuration for every node through %NODE%, the level from the
// drop file, and nothing made by hand. The node's folder and its hand-over
// file are the door's to make; doors started together on one node all reach
// the menu; the nodes' set-up errors stand side by side in the one error
// file they share.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "tests/program_harness.h"

#ifndef WELCOMER_BIN
#define WELCOMER_BIN "build/welcomer"
#endif

using namespace harness;

namespace {

const std::vector<std::string> kCfgArg = {"welcomer.cfg"};

// README's layout: the node folder named through %NODE%, the caller's level
// from the drop file, no USERS.DAT, and no node folder yet.
void SharedLayout(Node& n) {
  n.Standard();
  // The host's DOOR32.SYS in a folder of its own: user record 5, level 50.
  WriteFile(n.root / "host" / "1" / "door32.sys",
            "2\r\n3\r\n38400\r\nHost BBS\r\n5\r\nJohn Caller\r\nJOHN\r\n50\r\n60\r\n1\r\n1\r\n");
  n.cfg["DOORFILE"] = (n.root / "host" / "%NODE%" / "door32.sys").string();
  n.cfg["THISNODE"] = (n.root / "node%NODE%").string();
  n.cfg["USERLEVEL"] = "DROPFILE";
  n.cfg.erase("MAINNODE");
  n.WriteConfig();
  fs::remove_all(n.root / "node1");
}

mode_t ModeOf(const fs::path& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

struct FirstCallCase {
  const char* what;
  std::function<void(Node&)> setup;  // after SharedLayout
  int status;
  bool made;  // node1/NWORK/DOORS.TMP made by the run
  friend void PrintTo(const FirstCallCase& c, std::ostream* os) { *os << c.what; }
};

class FirstCall : public ::testing::TestWithParam<FirstCallCase> {};

// With the level from the drop file the first call makes the node folder,
// its NWORK folder and DOORS.TMP, and the caller chooses; without it, or
// where the folder cannot be made as itself, it is Error 5 and nothing is
// made.
TEST_P(FirstCall, MakesTheNodeFolderOnlyWhereTheDoorMayMakeIt) {
  const FirstCallCase& c = GetParam();
  Node node;
  SharedLayout(node);
  c.setup(node);
  RunResult r = RunDoor(node, kCfgArg, LineKind::kSocket, [&](Caller& caller) {
    if (c.status != 57) return;
    ASSERT_TRUE(caller.WaitFor("A=files")) << caller.received;
    caller.Send("a");
  }, {{"NODE", "1"}}, 8000);
  ASSERT_FALSE(r.timed_out) << c.what;
  EXPECT_EQ(r.status, c.status) << c.what << ": " << ErrorFile(node);
  EXPECT_EQ(fs::exists(node.doors_tmp()), c.made) << c.what;
  if (c.made) {
    std::string expected(42, '\0');
    expected[8] = 4;  // KEY1's action
    expected[16] = 5;  // the user record DOOR32.SYS names
    EXPECT_EQ(ReadFile(node.doors_tmp()), expected) << c.what;
    // The node folder is made as its NWORK folder is.
    EXPECT_EQ(ModeOf(node.root / "node1"), ModeOf(node.root / "node1" / "NWORK")) << c.what;
    EXPECT_EQ(ModeOf(node.root / "node1") & 0700, 0700u) << c.what;
    EXPECT_EQ(ErrorFile(node), "") << c.what;
  } else {
    EXPECT_TRUE(std::regex_match(ErrorFile(node),
                                 std::regex(R"(node 1: Error 5 - variable THISNODE invalid in CFG file\..*\r\n)")))
        << c.what << ": " << ErrorFile(node);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Program, FirstCall,
    ::testing::Values(
        FirstCallCase{"node_folder_made", [](Node&) {}, 57, true},
        FirstCallCase{"without_dropfile_level",
                      [](Node& n) {
                        n.cfg.erase("USERLEVEL");
                        n.cfg["MAINNODE"] = "main";
                        n.WriteConfig();
                      },
                      5, false},
        FirstCallCase{"parent_missing",
                      [](Node& n) {
                        n.cfg["THISNODE"] = (n.root / "nodes" / "node%NODE%").string();
                        n.WriteConfig();
                      },
                      5, false},
        FirstCallCase{"link_to_nowhere_in_its_place",
                      [](Node& n) { fs::create_symlink(n.root / "elsewhere", n.root / "node1"); }, 5, false}),
    [](const auto& p) { return std::string(p.param.what); });

// A door started by hand on a test's own socket, held at the start until
// every door of the round is ready, so that all of them look for the
// node's files at once.
struct Started {
  int pid = -1;
  int caller = -1;
  std::string received;
};

Started StartHeld(const Node& node, int go) {
  Started s;
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return s;
  s.pid = fork();
  if (s.pid == 0) {
    // Out of the way of descriptor 3 first, which may be its number now.
    go = fcntl(go, F_DUPFD, 10);
    dup2(pair[1], 3);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    char byte;
    if (read(go, &byte, 1) != 1) _exit(120);
    if (chdir(node.root.c_str()) != 0) _exit(121);
    char* const argv[] = {const_cast<char*>("welcomer"), const_cast<char*>("welcomer.cfg"), nullptr};
    char* const envp[] = {const_cast<char*>("WELCOMER_FOSSIL=3"), const_cast<char*>("NODE=1"), nullptr};
    execve(WELCOMER_BIN, argv, envp);
    _exit(127);
  }
  close(pair[1]);
  s.caller = pair[0];
  return s;
}

// Reads what the door sends until `text` arrives or the door hangs up.
bool ReadUntil(Started& s, const std::string& text, std::chrono::steady_clock::time_point end) {
  while (s.received.find(text) == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{s.caller, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buf[4096];
    const ssize_t n = read(s.caller, buf, sizeof buf);
    if (n <= 0) return false;
    s.received.append(buf, static_cast<size_t>(n));
  }
  return true;
}

// Doors started together on a node with no DOORS.TMP (a host restarting a
// node, two callers on one node folder): one of them makes it, every other
// reads the one made, and each reaches the menu.
TEST(FirstCallTogether, EveryDoorOnTheNodeReachesTheMenu) {
  constexpr int kDoors = 40;
  constexpr int kRounds = 3;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    Node node;
    SharedLayout(node);
    int go[2];
    ASSERT_EQ(pipe2(go, O_CLOEXEC), 0);
    std::vector<Started> doors;
    for (int i = 0; i < kDoors; ++i) doors.push_back(StartHeld(node, go[0]));
    close(go[0]);
    const std::string bytes(kDoors, 'g');
    ASSERT_EQ(write(go[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(go[1]);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int reached = 0;
    for (Started& s : doors) {
      // KEY5 ends the menu without writing.
      if (ReadUntil(s, "A=files", end)) {
        ++reached;
        (void)!write(s.caller, "e", 1);
      }
    }
    std::vector<int> statuses;
    for (Started& s : doors) {
      // A door that showed the menu ends on its key (the caller's end then
      // reads its hang-up); one still running after that is ended.
      if (s.received.find("A=files") != std::string::npos) ReadUntil(s, "\x01never", end);
      int status = 0;
      int waited = 0;
      for (int tries = 0; (waited = waitpid(s.pid, &status, WNOHANG)) == 0 && tries < 200; ++tries) usleep(10000);
      if (waited == 0) {
        kill(s.pid, SIGKILL);
        waitpid(s.pid, &status, 0);
      }
      close(s.caller);
      statuses.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    }
    EXPECT_EQ(reached, kDoors);
    EXPECT_EQ(statuses, std::vector<int>(kDoors, 57));
    EXPECT_EQ(ErrorFile(node), "");
    std::string made(42, '\0');
    made[8] = static_cast<char>(0xFF);
    made[9] = static_cast<char>(0xFF);  // nothing chosen
    made[16] = 5;
    EXPECT_EQ(ReadFile(node.doors_tmp()), made);
  }
}

struct SharedErrorFileCase {
  const char* what;
  const char* thisnode;      // below the door's folder
  std::string expected;      // the error file after node 1's run, then node 2's
  friend void PrintTo(const SharedErrorFileCase& c, std::ostream* os) { *os << c.what; }
};

class SharedErrorFile : public ::testing::TestWithParam<SharedErrorFileCase> {};

// Two nodes end with a set-up error in turn. Where the configuration's
// paths use %NODE% the nodes share its error file: each line is appended
// and names its node. A configuration of one node keeps the file to the
// last run's line.
TEST_P(SharedErrorFile, KeepsEveryNodesLineWhereTheNodesShareIt) {
  const SharedErrorFileCase& c = GetParam();
  Node node;
  node.Standard();
  fs::create_directories(node.root / "node2" / "NWORK");
  WriteFile(node.root / "node2" / "NWORK" / "DOORS.TMP", DoorsTmpRecord(2));
  node.cfg["THISNODE"] = c.thisnode;
  node.cfg["MINSYSOP"] = "-1";  // Error 7
  node.WriteConfig();
  for (const char* number : {"1", "2"}) {
    RunResult r = RunDoor(node, kCfgArg, LineKind::kSocket, [](Caller&) {}, {{"NODE", number}}, 8000);
    ASSERT_FALSE(r.timed_out) << c.what;
    EXPECT_EQ(r.status, 7) << c.what;
  }
  EXPECT_TRUE(std::regex_match(ErrorFile(node), std::regex(c.expected))) << c.what << ": " << ErrorFile(node);
}

const std::string kError7 = R"(Error 7 - variable MINSYSOP invaild in CFG file\.\d\d-\d\d-\d{4}\d\d:\d\d:\d\d\r\n)";

INSTANTIATE_TEST_SUITE_P(
    Program, SharedErrorFile,
    ::testing::Values(SharedErrorFileCase{"shared_through_node", "node%NODE%",
                                          "node 1: " + kError7 + "node 2: " + kError7},
                      SharedErrorFileCase{"one_node", "node1", kError7}),
    [](const auto& p) { return std::string(p.param.what); });

}  // namespace
