#include "serial/host_facts.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(HostFactsTest, HostsAreRecognisedByLineFourOrSbbsnode) {
  struct Case {
    const char* line4;
    bool sbbsnode;
    BbsHost host;
  } cases[] = {
      {"Synchronet", false, BbsHost::kSynchronet},
      {"  SYNCHRONET BBS 3.19", false, BbsHost::kSynchronet},
      {"WWIV 5.7.2", false, BbsHost::kWwiv},
      {"wwiv", false, BbsHost::kWwiv},
      {"", true, BbsHost::kSynchronet},
      {"Mystic BBS", true, BbsHost::kSynchronet},  // SBBSNODE alone still tells
      {"WWIV 5.7", true, BbsHost::kWwiv},          // line 4 names the host of this run
      {"Mystic BBS", false, BbsHost::kUnknown},
      {"A WWIV clone", false, BbsHost::kUnknown},  // the name must start the line
      {"", false, BbsHost::kUnknown},
  };
  for (const Case& c : cases) {
    // The flag is passed in, so an SBBSNODE set on the machine that runs the tests cannot change
    // the outcome.
    RecognisedHost r = RecogniseHost(c.line4, c.sbbsnode);
    EXPECT_EQ(r.host, c.host) << c.line4 << " " << c.sbbsnode;
    // Name and how are filled together: a known host has both, an unknown one neither.
    EXPECT_EQ(r.name.empty(), c.host == BbsHost::kUnknown) << c.line4;
    EXPECT_EQ(r.how.empty(), c.host == BbsHost::kUnknown) << c.line4;
  }
  EXPECT_EQ(RecogniseHost("WWIV 5.7", true).how, "DOOR32.SYS line 4 is 'WWIV 5.7'");
  EXPECT_EQ(RecogniseHost("", true).how, "SBBSNODE is set");
}

TEST(HostFactsTest, EachQuirkBelongsToItsHostOnly) {
  struct Case {
    BbsHost host;
    HostQuirk quirk;
    bool has;
  } cases[] = {
      {BbsHost::kSynchronet, HostQuirk::kRawSocketRelay, true},
      {BbsHost::kSynchronet, HostQuirk::kMinutesInSeconds, false},
      {BbsHost::kSynchronet, HostQuirk::kPtyPassesFFh, false},
      {BbsHost::kWwiv, HostQuirk::kRawSocketRelay, false},
      {BbsHost::kWwiv, HostQuirk::kMinutesInSeconds, true},
      {BbsHost::kWwiv, HostQuirk::kPtyPassesFFh, true},
      {BbsHost::kUnknown, HostQuirk::kRawSocketRelay, false},
      {BbsHost::kUnknown, HostQuirk::kPtyPassesFFh, false},
  };
  for (const Case& c : cases) {
    // Scoped enums do not print by themselves, so a failure shows their numbers: 2/1 is kWwiv with
    // kMinutesInSeconds.
    EXPECT_EQ(HostHas(c.host, c.quirk), c.has)
        << static_cast<int>(c.host) << "/" << static_cast<int>(c.quirk);
  }
  // Every row says all four things README lists.
  for (const HostFact& f : HostFactTable()) {
    // Each text is turned into a std::string so that contents are compared, not pointers; that
    // also means a row may not hold a null pointer.
    for (const char* text : {f.name, f.recognised, f.does, f.door_does, f.source}) {
      EXPECT_NE(std::string(text), "") << f.name;
    }
  }
}

}  // namespace
