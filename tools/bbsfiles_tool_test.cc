/*
 * Exercises the tool on a scratch BBS directory and checks exit status, both output streams and
 * the raw bytes on disk. Most tests call Run in-process through Tool, often preparing a file with
 * ScratchBbs::Write and comparing it with ScratchBbs::Read afterwards. Each test gets its own
 * fixture object, so files last across the Tool calls of one test but not into the next. The last
 * test starts the built program through a shell, which also covers main and path translation.
 */
#include "tools/bbsfiles_tool.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bbsfiles/scratch_bbs.h"
#include "welcomer_version.h"

namespace {

namespace fs = std::filesystem;

struct Result {
  int status;
  std::string out, err;
};

// Starts with empty strings on each call, because Run appends to them.
Result Tool(const std::vector<std::string>& args) {
  Result r;
  r.status = bbsfiles_tool::Run(args, r.out, r.err);
  return r;
}

class BbsfilesToolTest : public ::testing::Test {
 protected:
  std::string dir() const { return bbs_.dir().string(); }
  ScratchBbs bbs_;
};

TEST_F(BbsfilesToolTest, DoorsPrintsEveryFieldInRecordOrder) {
  // Numbers are little-endian. Byte 8 is the low byte of the fifth 16-bit integer,
  // DoorsActionCode; byte 16 follows the eight integers and starts DoorsUserRecord. The flags are
  // bits from byte 32 on: value 1 there is DoorsFlag1, and value 4 in byte 33 is bit 2 of the
  // second byte, 8 + 3 = DoorsFlag11.
  Bytes rec(42, 0);
  rec[8] = 4;
  rec[16] = 2;
  rec[32] = 1;
  rec[33] = 4;
  ScratchBbs::Write(bbs_.doors_tmp(), rec);
  Result r = Tool({"doors", dir()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "DoorsInt1=0\nDoorsInt2=0\nDoorsInt3=0\nDoorsInt4=0\nDoorsActionCode=4\nDoorsInt6=0\nDoorsInt7=0\n"
            "DoorsInt8=0\nDoorsUserRecord=2\nDoorsLong2=0\nDoorsLong3=0\nDoorsLong4=0\nDoorsFlag1=1\n"
            "DoorsFlag2=0\nDoorsFlag3=0\nDoorsFlag4=0\nDoorsFlag5=0\nDoorsFlag6=0\nDoorsFlag7=0\nDoorsFlag8=0\n"
            "DoorsFlag9=0\nDoorsFlag10=0\nDoorsFlag11=1\n");
  r = Tool({"--json", "doors", dir()});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.substr(0, 15), "{\"DoorsInt1\":0,");
  EXPECT_NE(r.out.find("\"DoorsUserRecord\":2,"), std::string::npos);
  EXPECT_EQ(r.out.substr(r.out.size() - 17), "\"DoorsFlag11\":1}\n");
}

TEST_F(BbsfilesToolTest, ReadingAMissingFileIsAnErrorAndCreatesNothing) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"doors", dir()}, {"user", dir(), "1"}, {"users", dir()}, {"network", dir(), "1"}}) {
    Result r = Tool(args);
    EXPECT_EQ(r.status, 1) << args[0];
    EXPECT_NE(r.err.find(dir()), std::string::npos) << r.err;
    // One newline means one message: a missing file must not also bring up the usage text.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.out, "");
  }
  EXPECT_TRUE(fs::is_empty(bbs_.dir() / "NWORK"));
  EXPECT_TRUE(fs::is_empty(bbs_.dir() / "MWORK"));
}

TEST_F(BbsfilesToolTest, SettingCreatesAMissingFileButNeverADirectory) {
  Result r = Tool({"doors", dir(), "DoorsUserRecord=3", "DoorsActionCode=-1"});
  ASSERT_EQ(r.status, 0) << r.err;
  Bytes expected(42, 0);
  // A created file starts as zeros, and -1 is stored as two 0xFF bytes in the 16-bit
  // DoorsActionCode.
  expected[8] = 0xFF, expected[9] = 0xFF, expected[16] = 3;
  EXPECT_EQ(ScratchBbs::Read(bbs_.doors_tmp()), expected);
  EXPECT_NE(r.out.find("DoorsUserRecord=3\n"), std::string::npos);

  // Without MWORK the open cannot create USERS.DAT, and the tool must report that instead of
  // making the directory.
  fs::remove_all(bbs_.dir() / "MWORK");
  r = Tool({"user", dir(), "1", "UserSecurityLevel=10"});
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(fs::exists(bbs_.dir() / "MWORK"));
}

TEST_F(BbsfilesToolTest, ReadModifyWriteChangesOnlyTheNamedFields) {
  // Eight bytes longer than the 42-byte record, to show that a write keeps whatever follows the
  // record.
  Bytes doors = Pattern(50);
  ScratchBbs::Write(bbs_.doors_tmp(), doors);
  ASSERT_EQ(Tool({"doors", dir(), "DoorsActionCode=7"}).status, 0);
  doors[8] = 7, doors[9] = 0;
  EXPECT_EQ(ScratchBbs::Read(bbs_.doors_tmp()), doors);

  // Three records of 1024 bytes, so user 2 begins at offset 1024 and the neighbours on both sides
  // must stay unchanged.
  Bytes users = Pattern(3 * 1024);
  ScratchBbs::Write(bbs_.users_dat(), users);
  Result r = Tool({"user", bbs_.dir().string(), "2", "UserSecurityLevel=300", "UserNetwork9=1"});
  ASSERT_EQ(r.status, 0) << r.err;
  // 300 is 0x012C, stored low byte first as 0x2C and 0x01.
  users[1024 + 408] = 300 & 0xFF, users[1024 + 409] = 300 >> 8;
  // Networks are packed eight to a byte, so UserNetwork9 is the lowest bit of the second byte. The
  // OR keeps the other seven bits of the pattern.
  users[1024 + 457] = static_cast<uint8_t>(users[1024 + 457] | 1);
  EXPECT_EQ(ScratchBbs::Read(bbs_.users_dat()), users);
  EXPECT_NE(r.out.find("\nUserSecurityLevel=300\n"), std::string::npos);
  EXPECT_NE(r.out.find("\nUserNetwork9=1\n"), std::string::npos);
  EXPECT_FALSE(fs::exists(bbs_.network_dat()));  // the list does not create it
}

TEST_F(BbsfilesToolTest, SetterRulesHoldAndAreReported) {
  // Gives UserInt1 a value other than zero, so that the refused 3 below shows the old value being
  // kept and not a reset.
  ASSERT_EQ(Tool({"user", dir(), "1", "UserInt1=1"}).status, 0);
  Result r = Tool({"user", dir(), "1", "UserInt1=3", "UserText3=" + std::string(20, 'q'), "UserFlag2=5"});
  // Kept or cut values are notes on err and not failures, so the status is still 0.
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\nUserInt1=1\n"), std::string::npos);
  EXPECT_NE(r.out.find("\nUserText3=" + std::string(15, 'q') + "\n"), std::string::npos);
  EXPECT_NE(r.err.find("UserInt1=3 ignored"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("UserText3 holds at most 15"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("UserFlag2=5 ignored"), std::string::npos) << r.err;
}

TEST_F(BbsfilesToolTest, BadFieldsAndValuesWriteNothing) {
  Bytes doors = Pattern(42);
  ScratchBbs::Write(bbs_.doors_tmp(), doors);
  struct Case {
    std::vector<std::string> args;
  };
  // The first case puts a valid assignment before a bad one, to show that nothing is applied
  // unless all arguments pass. Others sit just outside a limit: 0 and 65536 for users, 17 for
  // networks and for UserNetwork fields. The last has no arguments at all.
  const Case cases[] = {
      {{"doors", dir(), "DoorsActionCode=4", "NoSuchField=1"}},
      {{"doors", dir(), "DoorsActionCode=40000"}},
      {{"doors", dir(), "DoorsActionCode=4x"}},
      {{"doors", dir(), "DoorsActionCode="}},
      {{"doors", dir(), "DoorsActionCode"}},
      {{"user", dir(), "0", "UserInt3=1"}},
      {{"user", dir(), "65536"}},
      {{"user", dir(), "1", "UserNetworkList=x"}},
      {{"user", dir(), "1", "UserNetwork17=1"}},
      {{"network", dir(), "17", "NetworkName=x"}},
      {{"network", dir(), "1", "UserText1=x"}},
      {{"frobnicate", dir()}},
      {{}},
  };
  for (const Case& c : cases) {
    Result r = Tool(c.args);
    EXPECT_EQ(r.status, 2) << (c.args.empty() ? "" : c.args.back());
    EXPECT_FALSE(r.err.empty());
  }
  EXPECT_EQ(ScratchBbs::Read(bbs_.doors_tmp()), doors);
  // The user and network cases must fail before any open, since opening for an edit would create a
  // file here.
  EXPECT_TRUE(fs::is_empty(bbs_.dir() / "MWORK"));
}

TEST_F(BbsfilesToolTest, UsersListAndNetworkNames) {
  ASSERT_EQ(Tool({"user", dir(), "1", "UserText1=Sysop Sam", "UserSecurityLevel=255"}).status, 0);
  // Written while only record 1 exists, so the file has to grow past record 2, which is filled in
  // afterwards.
  ASSERT_EQ(Tool({"user", dir(), "3", "UserText1=Carol", "UserSecurityLevel=10", "UserNetwork2=1"}).status, 0);
  // Holds an escape sequence and a line break, which must reach the listing as visible characters
  // on a single row.
  ASSERT_EQ(Tool({"user", dir(), "2", "UserText1=\x1b[2J\r\nEve"}).status, 0);
  Result r = Tool({"users", dir()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "1\tSysop Sam\t255\n2\t^[[2J^M^JEve\t0\n3\tCarol\t10\n");
  r = Tool({"--json", "users", dir()});
  // The 58 characters end after the first digit of 255.
  EXPECT_EQ(r.out.substr(0, 58), "[{\"Record\":1,\"UserText1\":\"Sysop Sam\",\"UserSecurityLevel\":2");

  r = Tool({"network", dir(), "2", "NetworkName=DoorNet"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "NetworkName=DoorNet\n");
  EXPECT_EQ(fs::file_size(bbs_.network_dat()), 512u);
  r = Tool({"user", dir(), "3"});
  // User 3 joined network 2 above. The list can show its name now that NETWORK.DAT exists.
  EXPECT_NE(r.out.find("\nUserNetworkList=DoorNet\n"), std::string::npos) << r.out;
  r = Tool({"--json", "network", dir(), "2"});
  EXPECT_EQ(r.out, "{\"NetworkName\":\"DoorNet\"}\n");
}

TEST_F(BbsfilesToolTest, JsonEscapesEveryByteItCannotShowPlainly) {
  // Covers the separate cases of JsonString: a quote, a backslash, a control byte and a byte above
  // 0x7F.
  ASSERT_EQ(Tool({"network", dir(), "1", std::string("NetworkName=a\"b\\c\x01\x84")}).status, 0);
  Result r = Tool({"--json", "network", dir(), "1"});
  EXPECT_EQ(r.out, "{\"NetworkName\":\"a\\\"b\\\\c\\u0001\\u0084\"}\n");
  // As text a control byte is shown in caret notation; a "^" of its own and
  // the code page's letters stay as they are.
  r = Tool({"network", dir(), "1"});
  EXPECT_EQ(r.out, std::string("NetworkName=a\"b\\c^A\x84\n"));
  ASSERT_EQ(Tool({"network", dir(), "1", std::string("NetworkName=\x1b]0;X\x07^\r\n\x7f")}).status, 0);
  r = Tool({"network", dir(), "1"});
  EXPECT_EQ(r.out, "NetworkName=^[]0;X^G^^M^J^?\n");
  r = Tool({"--json", "network", dir(), "1"});
  EXPECT_EQ(r.out, "{\"NetworkName\":\"\\u001b]0;X\\u0007^\\u000d\\u000a\\u007f\"}\n");
}

TEST_F(BbsfilesToolTest, HelpAndVersionAnswerOnStandardOutputWithStatusZero) {
  Result help = Tool({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  for (const char* text : {"bbsfiles [--json] doors NODEDIR", "bbsfiles [--json] users MAINDIR",
                           "\n  --json ", "\n  --help ", "\n  --version "}) {
    EXPECT_NE(help.out.find(text), std::string::npos) << text;
  }
  // The --json option changes records only, so help must read the same with it.
  EXPECT_EQ(Tool({"--json", "--help"}).out, help.out);

  Result version = Tool({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.err, "");
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test.
  EXPECT_EQ(version.out.rfind(std::string("bbsfiles ") + WELCOMER_VERSION, 0), 0u) << version.out;
  // The first newline is also the last character, so the version takes exactly one line.
  EXPECT_EQ(version.out.find('\n'), version.out.size() - 1) << version.out;

  // Anything else still fails with the usage on standard error.
  Result bad = Tool({"--versions"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.out, "");
  EXPECT_NE(bad.err.find("usage: bbsfiles"), std::string::npos);
}

TEST_F(BbsfilesToolTest, TheBuiltProgramTranslatesDosPaths) {
  setenv("WELCOMER_DRIVE_D", bbs_.dir().parent_path().c_str(), 1);
  std::string dos_dir = "D:\\" + bbs_.dir().filename().string();
  // Single quotes stop the shell from treating the backslash as an escape. Joining standard error
  // to the pipe puts the tool's own message into a failed check.
  std::string cmd = std::string(BBSFILES_BIN) + " doors '" + dos_dir + "' DoorsActionCode=6 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[256];
  while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  int status = pclose(p);
  unsetenv("WELCOMER_DRIVE_D");
  // The exit code has meaning only if the program ended normally, so this is checked first.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << out;
  EXPECT_NE(out.find("DoorsActionCode=6\n"), std::string::npos) << out;
  Bytes expected(42, 0);
  expected[8] = 6;
  EXPECT_EQ(ScratchBbs::Read(bbs_.doors_tmp()), expected);

  // A host path with no such directory, to check that the status from Run becomes the exit code of
  // the process.
  cmd = std::string(BBSFILES_BIN) + " doors /no/such/node >/dev/null 2>&1";
  status = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
}

}  // namespace
