#include "startup/cfgvar.h"

#include <gtest/gtest.h>

#include <string>

#include "door/door_state.h"
#include "door/door_test_fixture.h"

namespace {

// Stores the lines the way the start-up does, then looks keys up.
void Configure(Door& door, std::initializer_list<const char*> lines) {
  for (const char* line : lines) ApplyConfigLine(door, line);
}

TEST(CfgVar, LookupRules) {
  FakeDoor fake;
  Door& door = fake.door;
  Configure(door, {"THISNODE=C:\\BBS\\NODE1", "thisnode=C:\\OTHER", "mainnode = c:\\bbs\\Main",
             "BBSNAME=My BBS", "KEY1=A=B", "MINSYSOP=10 \t ", "a line without an equals sign",
             "NOTKEY2=X", "KEY2=Y", "enablesysop=N", "EnableSysop=n", "ENABLESYSOP=Y",
             "KEY5=\t \t", "KEY3=x\xffy\xff", "notkey4=q", "KEY\x84\x87=\x84"});
  struct Case {
    const char* key;
    const char* value;
  } cases[] = {
      {"THISNODE", "C:\\BBS\\NODE1"},  // the first occurrence wins
      {"MainNode", "c:\\bbs\\Main"},   // case-blind, blanks gone, value keeps its case
      {"BBSNAME", ""},                 // consumed by the start-up
      {"KEY1", "A=B"},                 // the value may hold "="
      {"MINSYSOP", "10"},              // trailing blanks and tabs go
      {"ENABLESYSOP", "Y"},            // the key in upper case wins, wherever it stands
      {"KEY5", ""},                    // nothing but blanks is empty
      {"KEY3", "x\xffy\xff"},            // FFh is a byte of the value like any other
      {"a line without an equals sign", ""},
      {"KEY2", "X"},                   // found inside NOTKEY2=X, which comes first
      {"Key4", "q"},                   // case-blind inside an entry too
      {"key\x84\x87", "\x84"},           // the code page's letters fold as well
      {"MISSING", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(CfgVar(door, c.key), c.value) << c.key;
}

TEST(CfgVar, SkipsEmptyEntriesAndFindsNothingBeforeStartUp) {
  FakeDoor fake;
  Door& door = fake.door;
  EXPECT_EQ(CfgVar(door, "THISNODE"), "");
  door.mutable_config().ConfigText = std::string("\n\n") + "KEY1=A" + "\n\n" + "KEY3=C \n   ";
  EXPECT_EQ(CfgVar(door, "KEY1"), "A");
  EXPECT_EQ(CfgVar(door, "KEY3"), "C");
  EXPECT_EQ(CfgVar(door, "KEY2"), "");
}

}  // namespace
