/*
 * Checks the user-file module against raw bytes: a test builds a file in a scratch BBS directory
 * or fills the record directly, calls the module, then compares getters, record bytes or the file
 * read back from disk. The in-memory record and the open file belong to the process, not to an
 * object, so they would carry over from one test to the next; the fixture resets them. Offsets are
 * mostly written as plain numbers, so a changed layout constant shows up as a failure. The network
 * list tests add a NETWORK.DAT and drive it through the membership flags in the same record.
 */
#include "bbsfiles/users_dat.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "bbsfiles/network_dat.h"
#include "bbsfiles/scratch_bbs.h"

namespace {

// Returns a copy, so a record saved here survives the next read into the module's memory.
Bytes Memory() { return Bytes(UsersDatRecordBytes(), UsersDatRecordBytes() + users_dat::kRecordSize); }

class UsersDatTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Bytes zero(users_dat::kRecordSize, 0);
    SetUsersDatRecordBytes(zero.data());
  }
  void TearDown() override {
    // Several tests end with a file still open. This runs before bbs_ is destroyed, and closing
    // with nothing open is harmless.
    UsersDatClose();
    NetworkDatClose();
  }
  // Two records: 1 the pattern, 2 with a security level of 250.
  void WriteTwoUsers() {
    Bytes file = Pattern(2048);
    // Little-endian: 250 + 0 * 256 = 250. The high byte must be set too, or the pattern's byte
    // there would become part of the level.
    file[1024 + 408] = 250;
    file[1024 + 409] = 0;
    ScratchBbs::Write(bbs_.users_dat(), file);
  }
  ScratchBbs bbs_;
};

TEST_F(UsersDatTest, UserNumberZeroOpensNothing) {
  // A marker value: if any call below read or cleared the record, 42 would be gone.
  SetUserSecurityLevel(42);
  EXPECT_TRUE(UsersDatOpenRead(bbs_.path(), 0));
  EXPECT_EQ(GetUserSecurityLevel(), 42);
  EXPECT_TRUE(UsersDatClose());
  EXPECT_TRUE(UsersDatLoad(bbs_.path(), 0));
  EXPECT_TRUE(UsersDatSave(bbs_.path(), 0));
  EXPECT_TRUE(UsersDatClear(0));
  // Nothing done is a success with no error, even with no file open.
  for (bool (*operation)(uint16_t, int*) : {UsersDatRead, UsersDatWrite, UsersDatWriteClose, UsersDatClear}) {
    // Starts at -1 so that the 0 checked below must have been stored by the operation itself.
    int error = -1;
    EXPECT_TRUE(operation(0, &error));
    EXPECT_EQ(error, 0);
  }
  EXPECT_EQ(GetUserSecurityLevel(), 42);
  EXPECT_FALSE(std::filesystem::exists(bbs_.users_dat()));
}

TEST_F(UsersDatTest, MissingFileIsCreatedEmptyAndReadsZero) {
  SetUserSecurityLevel(42);
  ASSERT_TRUE(UsersDatOpenRead(bbs_.path(), 1));
  EXPECT_EQ(GetUserSecurityLevel(), 0);
  EXPECT_EQ(GetUserText1(), "");
  EXPECT_EQ(UsersDatCount(), 0);
  ASSERT_TRUE(UsersDatClose());
  // Reading past the end must not extend the file.
  EXPECT_EQ(std::filesystem::file_size(bbs_.users_dat()), 0u);
}

// The probe foresees UsersDatOpenRead: the same outcome and record, with
// nothing made or left open; a file it would make reads as length -1.
TEST_F(UsersDatTest, ProbeGivesWhatOpenReadGivesAndMakesNothing) {
  namespace fs = std::filesystem;
  struct Case {
    const char* what;
    void (*setup)(const ScratchBbs& bbs);
    int64_t length;  // the probe's, when it reads (-1: it would make the file)
  };
  // In the short case record 2 starts at 1024, so 1500 - 1024 = 476 of its bytes exist and the
  // rest must read as zero. The length column is compared only when the probe succeeds.
  const Case cases[] = {
      {"two_records",
       [](const ScratchBbs& b) {
         Bytes file = Pattern(2048);
         file[1024 + 408] = 250;
         ScratchBbs::Write(b.users_dat(), file);
       },
       2048},
      {"short", [](const ScratchBbs& b) { ScratchBbs::Write(b.users_dat(), Pattern(1500)); }, 1500},
      {"missing", [](const ScratchBbs&) {}, -1},
      {"no_mwork", [](const ScratchBbs& b) { fs::remove(b.dir() / "MWORK"); }, 0},
      {"link_to_nowhere", [](const ScratchBbs& b) { fs::create_symlink(b.dir() / "elsewhere", b.users_dat()); }, 0},
      {"a_folder", [](const ScratchBbs& b) { fs::create_directory(b.users_dat()); }, 0},
      {"a_fifo", [](const ScratchBbs& b) { mkfifo(b.users_dat().c_str(), 0600); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Two directories with the same setup, so a file created by the real open cannot influence
    // what the probe sees.
    ScratchBbs probed, opened;
    c.setup(probed);
    c.setup(opened);
    SetUserSecurityLevel(42);
    // symlink_status does not follow links, so a dangling link counts as a link here and not as a
    // missing file.
    const fs::file_type before = fs::symlink_status(probed.users_dat()).type();
    int64_t length = 0;
    const bool probe = UsersDatProbe(probed.path(), 2, &length);
    const Bytes probe_record = Memory();
    EXPECT_FALSE(fs::exists(probed.dir() / "elsewhere"));
    EXPECT_EQ(fs::symlink_status(probed.users_dat()).type(), before) << "the probe made or changed the file";
    // The same starting value as before the probe. When both calls fail and leave the record
    // alone, the two records still compare equal.
    SetUserSecurityLevel(42);
    const bool open = UsersDatOpenRead(opened.path(), 2);
    UsersDatClose();
    EXPECT_EQ(probe, open);
    EXPECT_EQ(probe_record, Memory());
    if (probe) {
      EXPECT_EQ(length, c.length);
    }
  }
}

TEST_F(UsersDatTest, MissingWorkDirectoryIsAnError) {
  std::filesystem::remove(bbs_.dir() / "MWORK");
  SetUserSecurityLevel(42);
  int error = 0;
  EXPECT_FALSE(UsersDatOpenRead(bbs_.path(), 1, &error));
  EXPECT_EQ(error, ENOENT);
  EXPECT_EQ(GetUserSecurityLevel(), 42);
  EXPECT_FALSE(UsersDatRead(1, &error));  // nothing open
  EXPECT_EQ(error, EBADF);
  EXPECT_EQ(UsersDatCount(), -1);
}

TEST_F(UsersDatTest, RecordsAtTheirOffsetsAndPastTheEnd) {
  WriteTwoUsers();
  ASSERT_TRUE(UsersDatOpenRead(bbs_.path(), 2));
  EXPECT_EQ(GetUserSecurityLevel(), 250);
  EXPECT_EQ(UsersDatCount(), 2);
  ASSERT_TRUE(UsersDatRead(1));
  EXPECT_EQ(Memory(), Pattern(1024));
  // Record 3 would start at 2048, exactly the end of the file.
  ASSERT_TRUE(UsersDatRead(3));
  EXPECT_EQ(Memory(), Bytes(1024, 0));
  ASSERT_TRUE(UsersDatClose());
  // 2500 bytes are two whole records and 452 bytes over; the partial one is not counted.
  ScratchBbs::Write(bbs_.users_dat(), Pattern(2500));
  ASSERT_TRUE(UsersDatOpen(bbs_.path()));
  EXPECT_EQ(UsersDatCount(), 2);
}

TEST_F(UsersDatTest, WriteReplacesOnlyItsRecordAndGrowsTheFile) {
  WriteTwoUsers();
  Bytes before = ScratchBbs::Read(bbs_.users_dat());
  ASSERT_TRUE(UsersDatLoad(bbs_.path(), 2));
  SetUserSecurityLevel(-3);
  ASSERT_TRUE(UsersDatSave(bbs_.path(), 2));
  Bytes after = ScratchBbs::Read(bbs_.users_dat());
  // -3 is 0xFFFD as a 16-bit word, stored low byte first. The rest of the file must match what was
  // there before.
  before[1024 + 408] = 0xFD;
  before[1024 + 409] = 0xFF;
  EXPECT_EQ(after, before);
  // Record 4 covers bytes 3072 to 4095, so the file grows past the absent record 3 to 4096.
  ASSERT_TRUE(UsersDatSave(bbs_.path(), 4));
  EXPECT_EQ(std::filesystem::file_size(bbs_.users_dat()), 4096u);
}

TEST_F(UsersDatTest, EveryTruncatedPrefixReadsAsZeroFilled) {
  Bytes full = Pattern(1024);
  // The bound is inclusive, so both the empty file and the complete record are tried.
  for (size_t len = 0; len <= full.size(); ++len) {
    Bytes prefix(full.begin(), full.begin() + static_cast<long>(len));
    ScratchBbs::Write(bbs_.users_dat(), prefix);
    ASSERT_TRUE(UsersDatLoad(bbs_.path(), 1)) << len;
    Bytes expected = prefix;
    expected.resize(1024, 0);
    ASSERT_EQ(Memory(), expected) << len;
    (void)GetUserNetworkList(bbs_.path());
  }
}

TEST_F(UsersDatTest, FixedTextFieldRule) {
  struct Case {
    const char* name;
    std::string field;  // the 61 bytes of UserText1
    std::string text;
  };
  // Surrounding blanks go, and so does a NUL with only blanks after it, but a NUL followed by more
  // text stays. Strings holding a NUL need an explicit length, since a literal would end at it.
  // Each field must come to 61 bytes for the copy below, as in 2 + 3 + 1 + 55.
  const Case cases[] = {
      {"blanks, word, NUL, blanks", "  abc" + std::string(1, '\0') + std::string(55, ' '), "abc"},
      {"full width, no NUL", std::string(61, 'x'), std::string(61, 'x')},
      {"NUL inside kept", std::string("abc\0def", 7) + std::string(54, ' '), std::string("abc\0def", 7)},
      {"all NUL", std::string(61, '\0'), ""},
  };
  for (const Case& c : cases) {
    Bytes rec(1024, 0);
    std::memcpy(rec.data(), c.field.data(), 61);
    SetUsersDatRecordBytes(rec.data());
    EXPECT_EQ(GetUserText1(), c.text) << c.name;
  }
}

TEST_F(UsersDatTest, TextSettersCutTheCallersString) {
  std::string seventy(70, 'a');
  SetUserText1(seventy);
  // The setter takes a reference and shortens the caller's variable: width 61 less one byte for
  // the NUL leaves 60.
  EXPECT_EQ(seventy, std::string(60, 'a'));
  EXPECT_EQ(GetUserText1(), std::string(60, 'a'));
  EXPECT_EQ(UsersDatRecordBytes()[60], 0);
  EXPECT_EQ(UsersDatRecordBytes()[61], 0);  // UserText2 untouched
  std::string fifteen = "123456789012345";
  SetUserText15(fifteen);
  EXPECT_EQ(fifteen, "12345678901234");
  EXPECT_EQ(UsersDatRecordBytes()[391 + 14], 0);
  EXPECT_EQ(UsersDatRecordBytes()[406], 0);  // UserInt1 untouched
  std::string nine = "AB";
  SetUserText9(nine);
  // An 11-byte field holding two characters: the text, one NUL, then eight spaces of padding.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(UsersDatRecordBytes()) + 313, 11),
            std::string("AB\0        ", 11));
}

TEST_F(UsersDatTest, RangeLimitedAndFlagSetters) {
  struct Case {
    void (*set)(int16_t);
    int16_t (*get)();
    int16_t value;
    int16_t expect;  // starting from 1
  };
  const Case cases[] = {
      {SetUserInt1, GetUserInt1, 3, 1},     {SetUserInt1, GetUserInt1, -1, 1},
      {SetUserInt1, GetUserInt1, 2, 2},     {SetUserInt1, GetUserInt1, 0, 0},
      {SetUserInt7, GetUserInt7, 255, 255}, {SetUserInt7, GetUserInt7, 256, 1},
      {SetUserInt7, GetUserInt7, -5, 1},    {SetUserFlag3, GetUserFlag3, 2, 1},
      {SetUserFlag3, GetUserFlag3, -1, 1},  {SetUserFlag3, GetUserFlag3, 0, 0},
      {SetUserFlag10, GetUserFlag10, 0, 0}, {SetUserSecurityLevel, GetUserSecurityLevel, -7, -7},
  };
  for (const Case& c : cases) {
    // 1 is accepted by every setter in the table, so a refused value shows as 1 and not as a
    // leftover from the row before.
    c.set(1);
    c.set(c.value);
    EXPECT_EQ(c.get(), c.expect) << c.value;
  }
  Bytes zero(1024, 0);
  SetUsersDatRecordBytes(zero.data());
  SetUserFlag10(1);
  SetUserFlag1(1);
  SetUserInt13(0x0102);
  SetUserLong6(0x01020304);
  // Flag 10 is bit 1 of its byte, hence 2. The integers below are checked for byte order: 0x0102
  // puts 2 first, and 0x01020304 runs from 4 at 452 to 1 at 455.
  EXPECT_EQ(UsersDatRecordBytes()[459], 2);
  EXPECT_EQ(UsersDatRecordBytes()[458], 1);
  EXPECT_EQ(UsersDatRecordBytes()[430], 2);
  EXPECT_EQ(UsersDatRecordBytes()[452], 4);
  EXPECT_EQ(UsersDatRecordBytes()[455], 1);
}

TEST_F(UsersDatTest, NetworkMembershipFlags) {
  EXPECT_EQ(GetUserNetwork(0), 0);
  EXPECT_EQ(GetUserNetwork(17), 0);
  SetUserNetwork(9, 1);
  // Flag 9 is bit 8 of the word, which is bit 0 of the high byte at 457. Flag 16 then adds 0x80,
  // giving 0x81.
  EXPECT_EQ(UsersDatRecordBytes()[457], 1);
  SetUserNetwork(16, 1);
  EXPECT_EQ(UsersDatRecordBytes()[457], 0x81);
  SetUserNetwork(17, 1);
  SetUserNetwork(0, 1);
  // Neither 0 nor 1, so the flag set earlier must stay set.
  SetUserNetwork(9, 5);
  EXPECT_EQ(GetUserNetwork(9), 1);
  EXPECT_EQ(UsersDatRecordBytes()[456], 0);
  // The byte after the word, where a flag 17 would land if it were not refused.
  EXPECT_EQ(UsersDatRecordBytes()[458], 0);
}

TEST_F(UsersDatTest, ClearEmptiesEveryFieldAndWrites) {
  ScratchBbs::Write(bbs_.users_dat(), Pattern(1024));
  ASSERT_TRUE(UsersDatOpenRead(bbs_.path(), 1));
  ASSERT_TRUE(UsersDatClear(1));
  ASSERT_TRUE(UsersDatClose());
  // Read back from disk after closing, so this proves the cleared record was written and not just
  // emptied in memory.
  Bytes rec = ScratchBbs::Read(bbs_.users_dat());
  ASSERT_EQ(rec.size(), 1024u);
  for (const users_dat::TextField& f : users_dat::kTexts) {
    EXPECT_EQ(rec[f.offset], 0);
    for (size_t i = 1; i < f.width; ++i) ASSERT_EQ(rec[f.offset + i], ' ') << f.offset;
  }
  // Integers, longs, network word, flag bytes and the first spare area, 406 to 467, are all zero;
  // the second spare area follows the pattern of an empty text.
  for (size_t i = 406; i < 468; ++i) ASSERT_EQ(rec[i], 0) << i;
  EXPECT_EQ(rec[468], 0);
  for (size_t i = 469; i < 1024; ++i) ASSERT_EQ(rec[i], ' ') << i;
}

class NetworkListTest : public UsersDatTest {
 protected:
  // Builds 256-byte records with the name at offset 0 and zeros after it. The first name becomes
  // record 1, matched by membership flag 1.
  void WriteNetworks(const std::vector<std::string>& names) {
    Bytes file;
    for (const std::string& n : names) {
      Bytes rec(256, 0);
      std::memcpy(rec.data(), n.data(), std::min<size_t>(n.size(), 41));
      file.insert(file.end(), rec.begin(), rec.end());
    }
    ScratchBbs::Write(bbs_.network_dat(), file);
  }
};

TEST_F(NetworkListTest, SeparatorsAndBlankNames) {
  WriteNetworks({"FidoNet", "  DoorNet", "RelayNet", "", "Zone 5  "});
  struct Case {
    std::vector<int16_t> flags;
    std::string list;
  };
  // Flags 1, 4 and 5 show that the blank fourth name leaves no doubled separator, and 4 with 5
  // that it leaves no leading one.
  const Case cases[] = {
      {{}, ""},
      {{2, 3}, "DoorNet, RelayNet"},
      {{1}, "FidoNet"},
      {{4}, ""},
      {{1, 4, 5}, "FidoNet, Zone 5"},
      {{4, 5}, "Zone 5"},
      {{6, 16}, ""},  // no such records
  };
  for (const Case& c : cases) {
    Bytes zero(1024, 0);
    // Flags would otherwise add up from row to row.
    SetUsersDatRecordBytes(zero.data());
    for (int16_t f : c.flags) SetUserNetwork(f, 1);
    EXPECT_EQ(GetUserNetworkList(bbs_.path()), c.list);
  }
}

TEST_F(NetworkListTest, MissingNetworkFileGivesEmptyListAndLeavesEmptyFile) {
  SetUserNetwork(1, 1);
  EXPECT_EQ(GetUserNetworkList(bbs_.path()), "");
  ASSERT_TRUE(std::filesystem::exists(bbs_.network_dat()));
  EXPECT_EQ(std::filesystem::file_size(bbs_.network_dat()), 0u);
  // The flags come from the in-memory record, so building the list must not create the user file.
  EXPECT_FALSE(std::filesystem::exists(bbs_.users_dat()));
}

}  // namespace
