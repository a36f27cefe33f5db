/*
 * Tests the set-up rules with GoogleTest, mostly through tables of cases that name the expected
 * finding. Rules that read the configuration run on a FakeDoor, and rules that read node files run
 * in a ScratchNode, a temporary folder made anew for each case. The two tests on DOORS.TMP and
 * USERS.DAT call a step first with look_only and then as a run on the same folder; that order
 * matters, because the run may make the file whose absence the look has to report.
 */
#include "startup/setup_rules.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "bbsfiles/doors_tmp.h"
#include "bbsfiles/users_dat.h"
#include "door/door_test_fixture.h"
#include "startup/cfgvar.h"
#include "startup/dropfile.h"

// 0 and 14 lie just outside the table and must give the empty text.
TEST(SetupErrorTexts, AreTheFixedTexts) {
  FakeDoor fake;
  Door& door = fake.door;
  EXPECT_EQ(MenuErrorMessage(door, 7), "Error 7 - variable MINSYSOP invaild in CFG file.");
  EXPECT_EQ(MenuErrorMessage(door, 5), "Error 5 - variable THISNODE invalid in CFG file.");
  EXPECT_EQ(MenuErrorMessage(door, 0), "");
  EXPECT_EQ(MenuErrorMessage(door, 14), "");
}

namespace {

namespace fs = std::filesystem;

// A node's folder with NWORK and MWORK for the life of the object.
class ScratchNode {
 public:
  ScratchNode() {
    // mkdtemp writes the folder's real name over the six X's, so it needs a string of its own that
    // it may change.
    std::string name = (fs::temp_directory_path() / "setup_rules_XXXXXX").string();
    dir_ = mkdtemp(name.data());
    fs::create_directory(dir_ / "NWORK");
    fs::create_directory(dir_ / "MWORK");
  }
  ~ScratchNode() {
    std::error_code ignored;
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    fs::remove_all(dir_, ignored);
  }
  // A copy would remove the same folder a second time, while the other object may still be using
  // it.
  ScratchNode(const ScratchNode&) = delete;
  ScratchNode& operator=(const ScratchNode&) = delete;
  fs::path dir() const { return dir_; }
  std::string path() const { return dir_.string(); }
  fs::path doors_tmp() const { return dir_ / "NWORK" / "DOORS.TMP"; }
  fs::path users_dat() const { return dir_ / "MWORK" / "USERS.DAT"; }
  static void Write(const fs::path& path, const std::string& bytes) {
    // The stream is a temporary that closes at the end of the statement, so the bytes are in the
    // file before the step under test opens it. Binary mode keeps them unchanged.
    std::ofstream(path, std::ios::binary) << bytes;
  }

 private:
  fs::path dir_;
};

TEST(NodeStep, EndsARunOnlyOnANodeNoPathCanUse) {
  FakeDoor fake;
  Door& door = fake.door;
  EXPECT_FALSE(NodeStep(door));
  // The trouble is set directly, so the test covers the step alone and not how a configuration
  // comes to have it.
  door.mutable_config().NodeTrouble = "NODE 'x' is no node number";
  const SetupStop bad = NodeStep(door);
  ASSERT_TRUE(bad);
  // The bare number pins the exit status itself; a changed kUsageStatus would show here.
  EXPECT_EQ(bad->error, 64);
  EXPECT_EQ(bad->end, RunEnd::kBadNode);
  EXPECT_EQ(bad->detail, door.config().NodeTrouble);
}

// Where the caller's level comes from, and whether MAINNODE must then be
// found: it names a folder that is not there in every case.
TEST(MainNodeStep, TheLevelsSourceDecidesWhetherMainNodeMustBeThere) {
  struct Case {
    bool level_from_drop_file, local_run, mainnode_set;
    LevelSource source;
  } cases[] = {
      {false, false, true, LevelSource::kUsersDat}, {false, true, false, LevelSource::kUsersDat},
      {true, false, true, LevelSource::kDropFile},  {true, true, true, LevelSource::kUsersDat},
      {true, true, false, LevelSource::kSysop},     {true, false, false, LevelSource::kDropFile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.level_from_drop_file ? "DROPFILE" : "USERS.DAT") + (c.local_run ? ", local" : "") +
                 (c.mainnode_set ? ", MAINNODE set" : ""));
    FakeDoor fake;
    Door& door = fake.door;
    if (c.level_from_drop_file) ApplyConfigLine(door, "USERLEVEL=DROPFILE");
    if (c.mainnode_set) ApplyConfigLine(door, "MAINNODE=no-such-folder");
    std::string dir;
    // Starts on a value that four of the six cases do not expect, so that a source left unset
    // shows in them.
    LevelSource source = LevelSource::kSysop;
    const SetupStop stop = MainNodeStep(door, c.local_run, &dir, &source);
    EXPECT_EQ(source, c.source);
    // The folder is missing in every case, so a finding must appear exactly when the level comes
    // from USERS.DAT; the other sources do not need the folder.
    ASSERT_EQ(stop.has_value(), c.source == LevelSource::kUsersDat);
    if (stop) {
      EXPECT_EQ(stop->error, kBadMainNode);
      // Covers both wordings of FolderMissing, the quoted name and the empty one.
      EXPECT_EQ(stop->detail, c.mainnode_set ? "'no-such-folder' is not found" : "not set");
    }
  }
}

// With no seconds beside the record the minutes count, 60 of them making 3600. Seconds of 0 or
// more take their place, so 5 minutes beside 0 seconds leave no time.
TEST(CallTimeStep, NoTimeEndsARunWithoutAnAllowanceOfItsOwn) {
  struct Case {
    int16_t minutes;
    int32_t seconds;  // beside the record; -1: none
    bool own_allowance;
    int32_t call_seconds;
    const char* stop;  // the finding's detail; nullptr: none
  } cases[] = {
      {60, -1, false, 3600, nullptr},
      {0, 30, false, 30, nullptr},  // the drop file's own seconds win
      {5, 0, false, 0, "gives 5 minutes"},
      {0, -1, false, 0, "gives 0 minutes"},
      {-5, -1, false, -300, "gives -5 minutes"},
      {0, -1, true, 0, nullptr},  // a local logon with an allowance of its own
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.minutes) + " minutes, " + std::to_string(c.seconds) + " s");
    // No case expects 1, so a step that forgot to write the seconds would be caught.
    int32_t call_seconds = 1;
    const SetupStop stop =
        CallTimeStep(PackDropInfo("JOHN CALLER", "Y", c.minutes, "COM1:2400"), c.seconds, c.own_allowance, &call_seconds);
    EXPECT_EQ(call_seconds, c.call_seconds);
    ASSERT_EQ(stop.has_value(), c.stop != nullptr);
    if (!stop) continue;
    EXPECT_EQ(stop->detail, c.stop);
    EXPECT_EQ(stop->error, 3);
    EXPECT_EQ(stop->end, RunEnd::kNoTime);
  }
}

// The cases sit on the limit: level 100 of 100 gets the sysop screen, 99 does not. The last one
// counts as sysop and meets the minimum, yet gets the regular screen because the sysop's is off.
TEST(SysopScreen, GoesToSysopsOnlyWhileItIsOn) {
  struct Case {
    bool on, counts_as_sysop;
    int16_t min_level;
    int level;
    bool ansi;
    const char* screen;
  } cases[] = {
      {true, false, 100, 200, true, "sysop.ans"},   {true, false, 100, 100, false, "sysop.asc"},
      {true, false, 100, 99, true, "regular.ans"},  {false, false, 100, 200, false, "regular.asc"},
      {true, true, 100, 0, true, "sysop.ans"},      {false, true, 0, 0, true, "regular.ans"},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(ScreenFor(GetsSysopScreen(c.on, c.counts_as_sysop, c.min_level, c.level), c.ansi), c.screen)
        << "on " << c.on << ", level " << c.level << " of " << c.min_level;
  }
}

TEST(DropFileLevelStep, NamesTheDropFilesKindInTheLoggedError) {
  FakeDoor fake;
  Door& door = fake.door;
  ApplyConfigLine(door, "USERLEVEL=DROPFILE");
  EXPECT_FALSE(DropFileLevelStep(door, false, 200, "DOOR32.SYS"));
  // The level is missing here too, but a local logon does not need one from the drop file.
  EXPECT_FALSE(DropFileLevelStep(door, true, -1, "SFDOORS.DAT"));
  const SetupStop none = DropFileLevelStep(door, false, -1, "SFDOORS.DAT");
  ASSERT_TRUE(none);
  EXPECT_EQ(none->error, kNoDropFileLevel);
  // The finding's log must already name the kind, since the step, not the caller, builds the text.
  EXPECT_EQ(none->log, "Error 12 - drop file 'SFDOORS.DAT' holds no security level.");
  EXPECT_EQ(MenuErrorText(kNoDropFileLevel, ""), "Error 12 - drop file 'DIRECT' holds no security level.");
}

// Builds a USERS.DAT with one record per level, zero but for the level, so {10, 200} makes user 1
// level 10 and user 2 level 200.
std::string UsersWithLevels(std::initializer_list<int16_t> levels) {
  std::string all;
  for (int16_t level : levels) {
    std::string record(users_dat::kRecordSize, '\0');
    // The level is stored low byte first: 200 becomes C8 00, and 300 would become 2C 01.
    record[users_dat::kSecurityLevel] = static_cast<char>(level & 0xFF);
    record[users_dat::kSecurityLevel + 1] = static_cast<char>((level >> 8) & 0xFF);
    all += record;
  }
  return all;
}

// The check looks at USERS.DAT without making it, the run opens it: both
// must come to the same level and the same error.
TEST(UsersDatLevelStep, TheCheckAndTheRunAgree) {
  using Kind = UsersDatOutcome::Kind;
  struct Case {
    const char* what;
    // Spoils the freshly written folder in the way the case is named for; an empty function leaves
    // it whole.
    std::function<void(const ScratchNode&)> change;
    int32_t record;
    Kind kind;  // as the check finds it
    int16_t error;
    int16_t level;
  } cases[] = {
      {"read", [](const ScratchNode&) {}, 2, Kind::kRead, 0, 200},
      {"past_the_end", [](const ScratchNode&) {}, 5, Kind::kPastTheEnd, 0, 0},
      {"missing", [](const ScratchNode& b) { fs::remove(b.users_dat()); }, 2, Kind::kMissing, 0, 0},
      {"no_mwork", [](const ScratchNode& b) { fs::remove_all(b.dir() / "MWORK"); }, 2, Kind::kNoWorkFolder,
       kUsersDatUnread, 0},
      {"no_mwork_no_user", [](const ScratchNode& b) { fs::remove_all(b.dir() / "MWORK"); }, 0, Kind::kNoWorkFolder,
       0, 0},
      {"link_to_nothing",
       [](const ScratchNode& b) {
         // The file has to go first, as a symbolic link cannot be made over an existing name.
         fs::remove(b.users_dat());
         fs::create_symlink(b.dir() / "nowhere.dat", b.users_dat());
       },
       2, Kind::kLinkToNothing, kUsersDatUnread, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchNode bbs;
    ScratchNode::Write(bbs.users_dat(), UsersWithLevels({10, 200}));
    c.change(bbs);
    // The look comes before the run, which would make a missing file and so hide kMissing.
    const UsersDatOutcome checked = UsersDatLevelStep(bbs.path(), c.record, true);
    EXPECT_EQ(checked.kind, c.kind);
    EXPECT_EQ(checked.error, c.error);
    EXPECT_EQ(checked.level, c.level);
    // symlink_status looks at the link itself, so a link to nothing counts as there. fs::exists on
    // the plain path would follow it and say no.
    const bool there = fs::exists(fs::symlink_status(bbs.users_dat()));
    const UsersDatOutcome run = UsersDatLevelStep(bbs.path(), c.record, false);
    // The kinds are not compared: a run reports a missing file or a record past the end as kRead
    // with level 0, where the look tells them apart.
    EXPECT_EQ(run.error, c.error);
    // After an error the level is unknown, so there is nothing to compare.
    if (c.error == 0) {
      EXPECT_EQ(run.level, c.level);
    }
    // Only the run makes a missing file.
    EXPECT_EQ(fs::exists(fs::symlink_status(bbs.users_dat())), there || c.kind == Kind::kMissing);
  }
}

// Builds a DOORS.TMP record that is zero but for the user number, four bytes with the lowest
// first: 2 becomes 02 00 00 00. The shift works on the unsigned value, so a negative number gives
// its plain bit pattern.
std::string DoorsTmpNaming(int32_t user) {
  std::string record(doors_tmp::kRecordSize, '\0');
  for (size_t i = 0; i < 4; ++i) {
    record[doors_tmp::kUserRecord + i] = static_cast<char>((static_cast<uint32_t>(user) >> (8 * i)) & 0xFF);
  }
  return record;
}

// The check finds DOORS.TMP makeable where the run makes it, naming the
// same record.
TEST(DoorsTmpRecordStep, TheCheckAndTheRunAgree) {
  using Kind = DoorsTmpOutcome::Kind;
  struct Case {
    const char* what;
    // Removing only the file tests that it is made again; removing NWORK as a whole tests that the
    // folder is made as well.
    std::function<void(const ScratchNode&)> change;
    bool level_from_drop_file;
    int32_t drop_record;
    Kind kind;  // as the check finds it
    int16_t error;
    int32_t record;  // the caller's record (the check's: -1 unknown)
  } cases[] = {
      {"read", [](const ScratchNode&) {}, false, -1, Kind::kRead, 0, 2},
      {"missing", [](const ScratchNode& b) { fs::remove(b.doors_tmp()); }, false, 7, Kind::kMissing, 0, -1},
      {"made_naming_the_drop_files_record", [](const ScratchNode& b) { fs::remove(b.doors_tmp()); }, true, 7,
       Kind::kMade, 0, 7},
      {"made_naming_no_record", [](const ScratchNode& b) { fs::remove_all(b.dir() / "NWORK"); }, true, -1,
       Kind::kMade, 0, 0},
      {"nwork_a_file",
       [](const ScratchNode& b) {
         // A plain file takes the folder's name, so NWORK cannot be made and neither look nor run
         // can get a DOORS.TMP.
         fs::remove_all(b.dir() / "NWORK");
         ScratchNode::Write(b.dir() / "NWORK", "x");
       },
       true, 7, Kind::kNotMade, kDoorsTmpNotWritten, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchNode bbs;
    ScratchNode::Write(bbs.doors_tmp(), DoorsTmpNaming(2));
    c.change(bbs);
    const DoorsTmpOutcome checked = DoorsTmpRecordStep(bbs.path(), c.level_from_drop_file, c.drop_record, true);
    EXPECT_EQ(checked.kind, c.kind);
    EXPECT_EQ(checked.error, c.error);
    EXPECT_EQ(checked.record, c.record);
    if (c.kind == Kind::kRead) {
      // One whole record as DoorsTmpNaming wrote it; the bare number also pins
      // doors_tmp::kRecordSize.
      EXPECT_EQ(checked.length, 42);
    }
    EXPECT_EQ(fs::exists(bbs.doors_tmp()), c.kind == Kind::kRead);  // the check makes nothing
    const DoorsTmpOutcome run = DoorsTmpRecordStep(bbs.path(), c.level_from_drop_file, c.drop_record, false);
    // Here the kinds must match as well, because a run tells a missing, a made and a read file
    // apart just as the look does.
    EXPECT_EQ(run.kind, c.kind);
    EXPECT_EQ(run.error, c.error);
    // -1 marks a record the look cannot know. A run on a missing file returns whatever record is
    // in memory, so it is not compared.
    if (c.record >= 0) {
      EXPECT_EQ(run.record, c.record);
    }
  }
}

}  // namespace
