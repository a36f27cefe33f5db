// The door's folder under a host that sets no start-up folder: the door
// starts in a folder of the host's (no screens there), finds its
// configuration beside the program or by the name given, and works from
// the configuration's folder; paths the host gives are taken from the
// folder it started the door in.
#include <gtest/gtest.h>

#include "tests/program_harness.h"

using namespace harness;

namespace {

// The standard node in node.root (the door's folder), started from an
// empty folder of the host's.
void HostFolderNode(Node& node) {
  node.Standard();
  node.start = node.root / "host";
  fs::create_directories(node.start);
}

RunResult PressA(const Node& node, const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& env = {}) {
  return RunDoor(node, args, LineKind::kSocket, [](Caller& c) {
    if (c.WaitFor("screen")) c.Send("a");
  }, env);
}

// The action field of the standard DOORS.TMP set to KEY1's code.
std::string ActionWritten() {
  std::string rec = DoorsTmpRecord(2);
  rec[8] = 4;
  rec[9] = 0;
  return rec;
}

}  // namespace

TEST(DoorFolder, ABareProgramPathWithTheNodeNumberFindsTheConfigurationBesideIt) {
  Node node;
  HostFolderNode(node);
  fs::copy_file(WELCOMER_BIN, node.root / "welcomer");
  node.program = (node.root / "welcomer").string();
  fs::remove(node.root / "welcomer.cfg");
  node.cfg["DOORFILE"] = "DOOR.SYS";
  node.cfg["THISNODE"] = "node%NODE%";
  node.WriteConfig("WELCOMER.CFG");

  RunResult r = PressA(node, {"1"});
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 57) << ErrorFile(node);
  EXPECT_NE(r.received.find("SYSOP-ANSI"), std::string::npos) << r.received;
  EXPECT_EQ(ReadFile(node.doors_tmp()), ActionWritten());
  EXPECT_TRUE(fs::is_empty(node.start));
}

TEST(DoorFolder, AConfigurationNamedElsewhereIsTheFolderAndTheDropFileComesFromTheStart) {
  Node node;
  HostFolderNode(node);
  // The host's own drop file, named relative to where it starts the door:
  // a plain caller, where the configuration's DOOR.SYS is an ANSI one.
  WriteFile(node.start / "temp" / "DOOR.SYS", DoorSys("JOHN CALLER", false, 60));

  RunResult r = PressA(node, {"--dropfile", "temp/DOOR.SYS", (node.root / "welcomer.cfg").string()});
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 57) << ErrorFile(node);
  EXPECT_NE(r.received.find("SYSOP-PLAIN"), std::string::npos) << r.received;
  EXPECT_EQ(ReadFile(node.doors_tmp()), ActionWritten());
}

TEST(DoorFolder, EndsAreLoggedInTheDoorsFolderOnceTheConfigurationIsFound) {
  Node node;
  HostFolderNode(node);
  node.cfg["THISNODE"] = "nowhere";
  node.WriteConfig();
  RunResult r = PressA(node, {(node.root / "welcomer.cfg").string()});
  EXPECT_EQ(r.status, 5);
  EXPECT_EQ(ErrorFile(node).rfind("Error 5 - variable THISNODE invalid in CFG file.", 0), 0u) << ErrorFile(node);
  EXPECT_TRUE(fs::is_empty(node.start));

  // Not found: the report stays in the folder the door was started in.
  fs::remove(node.root / "WELCOMER.ERR");
  r = PressA(node, {"missing.cfg"});
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(ReadFile(node.start / "WELCOMER.ERR").rfind("Error #4 occured within the DoorInit SUB.", 0), 0u)
      << ReadFile(node.start / "WELCOMER.ERR");
  EXPECT_EQ(ErrorFile(node), "");
}
