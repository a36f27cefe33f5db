#include <gtest/gtest.h>

#include <string>

#include "door/door.h"
#include "door/startup.h"

namespace {

// Stores the lines the way the start-up does, then looks keys up.
void Configure(std::initializer_list<const char*> lines) {
  ResetDoorState();
  for (const char* line : lines) ApplyConfigLine(line);
}

TEST(CfgVar, LookupRules) {
  Configure({"THISNODE=C:\\BBS\\NODE1", "thisnode=C:\\OTHER", "mainnode = c:\\bbs\\Main",
             "BBSNAME=My BBS", "KEY1=A=B", "MINSYSOP=10 \t ", "a line without an equals sign",
             "NOTKEY2=X", "KEY2=Y", "enablesysop=N", "EnableSysop=n", "ENABLESYSOP=Y",
             "KEY5=\t \t"});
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
      {"a line without an equals sign", ""},
      {"KEY2", "X"},                   // found inside NOTKEY2=X, which comes first
      {"MISSING", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(CfgVar(c.key), c.value) << c.key;
}

TEST(CfgVar, SkipsEmptyEntriesAndFindsNothingBeforeStartUp) {
  ResetDoorState();
  EXPECT_EQ(CfgVar("THISNODE"), "");
  door.ConfigText = std::string("\xff\xff") + "KEY1=A" + "\xff\xff" + "KEY3=C \xff   ";
  EXPECT_EQ(CfgVar("KEY1"), "A");
  EXPECT_EQ(CfgVar("KEY3"), "C");
  EXPECT_EQ(CfgVar("KEY2"), "");
}

}  // namespace
