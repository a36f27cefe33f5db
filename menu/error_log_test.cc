#include "menu/error_log.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "door/door_test_fixture.h"
#include "platform/clock.h"
#include "platform/environment.h"

namespace {

LocalTime At(int y, int mo, int d, int h, int mi, int s, int hs) {
  LocalTime t;
  t.year = y;
  t.month = mo;
  t.day = d;
  t.hour = h;
  t.minute = mi;
  t.second = s;
  t.hundredths = hs;
  return t;
}

}  // namespace

TEST(MenuErrorLine, DateAndRoundedTimeFollowTheMessageWithoutSeparators) {
  // 49 hundredths leave the second alone and 50 add one; 09:59:59.99 carries through minute and
  // hour to 10:00:00.
  struct Case {
    LocalTime when;
    const char* stamp;
  } cases[] = {
      {At(1995, 12, 21, 14, 3, 7, 0), "12-21-199514:03:07"},
      {At(1995, 12, 21, 14, 3, 7, 49), "12-21-199514:03:07"},
      {At(1995, 12, 21, 14, 3, 7, 50), "12-21-199514:03:08"},
      {At(2026, 1, 2, 9, 59, 59, 99), "01-02-202610:00:00"},
      // Rounding past midnight keeps the date of the day that is ending.
      {At(2026, 12, 31, 23, 59, 59, 70), "12-31-202600:00:00"},
  };
  FakeDoor fake;
  for (const auto& c : cases) {
    // The stamp follows the message's full stop directly, and the date runs into the time without
    // a space.
    EXPECT_EQ(MenuErrorLine(fake.door, 9, c.when), std::string("Error 9 - file 'DOORS.TMP' not found.") + c.stamp + "\r\n");
  }
}

namespace {

class MenuErrorFile : public DoorScreenTest {};

// Nodes that share the error file through %NODE% append their line after
// "node N: "; a configuration of one node replaces the file with its line.
// Either way a line that cannot be written leaves the file as it was.
TEST_F(MenuErrorFile, SharedNodesAppendNamedLinesOneNodeReplacesTheFile) {
  const std::string line = "Error 7 - variable MINSYSOP invaild in CFG file.12-22-202612:00:00\r\n";
  struct Case {
    const char* thisnode;
    const char* node;
    std::string expected;
  } cases[] = {
      {"C:\\BBS\\NODE1", "3", line},
      {"C:\\BBS\\NODE%NODE%", "3", "earlier\r\nnode 3: " + line},
      {"C:\\BBS\\NODE%NODE%", "", "earlier\r\nnode : " + line},
  };
  const char* saved = EnvironmentValue("NODE");
  const std::string old_node = saved ? saved : "";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.thisnode);
    FreshDoor();
    door.mutable_config().ConfigText = std::string("THISNODE=") + c.thisnode + "\n";
    SetEnvironmentValue("NODE", c.node);
    WriteFile("WELCOMER.ERR", "earlier\r\n");
    EXPECT_TRUE(WriteMenuErrorLine(door, 7));
    EXPECT_EQ(ReadFile("WELCOMER.ERR"), c.expected);
  }
  if (saved) {
    SetEnvironmentValue("NODE", old_node);
  } else {
    unsetenv("NODE");
  }
}

}  // namespace
