/*
 * Exercises the NETWORK.DAT functions against a scratch BBS directory and compares whole records
 * and files byte for byte. The module's record and open file are static and outlive each test, so
 * the fixture loads a known record before each test and closes the file after it.
 */
#include "bbsfiles/network_dat.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "bbsfiles/scratch_bbs.h"

namespace {

Bytes Memory() { return Bytes(NetworkDatRecordBytes(), NetworkDatRecordBytes() + network_dat::kRecordSize); }

class NetworkDatTest : public ::testing::Test {
 protected:
  // Seed 3 differs from the default seed 1 used for file contents, so a record left alone can be
  // told from one read from disk.
  void SetUp() override { SetNetworkDatRecordBytes(Pattern(256, 3).data()); }
  void TearDown() override { NetworkDatClose(); }
  ScratchBbs bbs_;
};

TEST_F(NetworkDatTest, RecordNumbersOutsideOneToSixteenDoNothing) {
  for (int16_t n : {int16_t{0}, int16_t{17}, int16_t{-1}}) {
    EXPECT_TRUE(NetworkDatOpenRead(bbs_.path(), n));
    EXPECT_TRUE(NetworkDatLoad(bbs_.path(), n));
    EXPECT_TRUE(NetworkDatSave(bbs_.path(), n));
    EXPECT_TRUE(NetworkDatRead(n));
    EXPECT_TRUE(NetworkDatClear(n));
    for (bool (*operation)(int16_t, int*) : {NetworkDatRead, NetworkDatWrite, NetworkDatWriteClose, NetworkDatClear}) {
      // Starts at -1 so that the 0 expected below shows the operation really stored a success.
      int error = -1;
      EXPECT_TRUE(operation(n, &error)) << n;
      EXPECT_EQ(error, 0) << n;
    }
  }
  EXPECT_EQ(Memory(), Pattern(256, 3));
  // The open, load and save calls above would create the file for a valid number; the range check
  // has to come before the open.
  EXPECT_FALSE(std::filesystem::exists(bbs_.network_dat()));
}

TEST_F(NetworkDatTest, MissingFileIsCreatedEmpty) {
  ASSERT_TRUE(NetworkDatOpen(bbs_.path()));
  EXPECT_EQ(NetworkDatCount(), 0);
  ASSERT_TRUE(NetworkDatRead(1));
  EXPECT_EQ(Memory(), Bytes(256, 0));
  EXPECT_EQ(GetNetworkName(), "");
  ASSERT_TRUE(NetworkDatClose());
  EXPECT_EQ(std::filesystem::file_size(bbs_.network_dat()), 0u);
}

TEST_F(NetworkDatTest, CountIsNotLimitedButRecordsPastSixteenAreOutOfReach) {
  ScratchBbs::Write(bbs_.network_dat(), Pattern(20 * 256));
  ASSERT_TRUE(NetworkDatOpen(bbs_.path()));
  EXPECT_EQ(NetworkDatCount(), 20);
  ASSERT_TRUE(NetworkDatRead(16));
  Bytes file = Pattern(20 * 256);
  // Record 16 covers bytes 3840 to 4095.
  EXPECT_EQ(Memory(), Bytes(file.begin() + 15 * 256, file.begin() + 16 * 256));
  // Succeeds without writing, although the file does have a seventeenth record; the comparison
  // below would show a change.
  ASSERT_TRUE(NetworkDatWrite(17));
  ASSERT_TRUE(NetworkDatClose());
  EXPECT_EQ(ScratchBbs::Read(bbs_.network_dat()), file);
}

TEST_F(NetworkDatTest, NameRuleAndCut) {
  Bytes rec(256, ' ');
  // Leading spaces are dropped on reading and the text ends at the NUL, whatever follows it.
  std::string stored = std::string("  Word") + '\0' + "   ";
  std::copy(stored.begin(), stored.end(), rec.begin());
  SetNetworkDatRecordBytes(rec.data());
  EXPECT_EQ(GetNetworkName(), "Word");
  std::string name(45, 'n');
  SetNetworkName(name);
  EXPECT_EQ(name, std::string(40, 'n'));
  EXPECT_EQ(GetNetworkName(), std::string(40, 'n'));
  // Forty characters fill offsets 0 to 39, which leaves the last byte of the field for the NUL.
  EXPECT_EQ(NetworkDatRecordBytes()[40], 0);
  EXPECT_EQ(NetworkDatRecordBytes()[41], ' ');  // the spare area is not ours
}

TEST_F(NetworkDatTest, ClearAndWriteCloseKeepOtherRecords) {
  ScratchBbs::Write(bbs_.network_dat(), Pattern(3 * 256));
  ASSERT_TRUE(NetworkDatOpen(bbs_.path()));
  ASSERT_TRUE(NetworkDatClear(2));
  ASSERT_TRUE(NetworkDatClose());
  Bytes file = ScratchBbs::Read(bbs_.network_dat());
  Bytes expected = Pattern(3 * 256);
  // Record 2 starts at byte 256. The name field and the spare area, which starts at 297, each
  // become a NUL followed by spaces, while records 1 and 3 keep their pattern.
  expected[256] = 0;
  for (size_t i = 257; i < 256 + 41; ++i) expected[i] = ' ';
  expected[256 + 41] = 0;
  for (size_t i = 256 + 42; i < 512; ++i) expected[i] = ' ';
  EXPECT_EQ(file, expected);
}

TEST_F(NetworkDatTest, EveryTruncatedPrefixReadsAsZeroFilled) {
  Bytes full = Pattern(256);
  // Includes both ends: an empty file and a complete record.
  for (size_t len = 0; len <= full.size(); ++len) {
    Bytes prefix(full.begin(), full.begin() + static_cast<long>(len));
    ScratchBbs::Write(bbs_.network_dat(), prefix);
    ASSERT_TRUE(NetworkDatLoad(bbs_.path(), 1)) << len;
    Bytes expected = prefix;
    expected.resize(256, 0);
    ASSERT_EQ(Memory(), expected) << len;
    (void)GetNetworkName();
  }
}

}  // namespace
