/*
 * Tests the DOORS.TMP record against real files in a scratch BBS folder: byte order and field
 * offsets, short and missing files, refused writes, and the making of a new hand-over file. The
 * code under test keeps one record and one open file for the whole process, so the fixture clears
 * the record before each of its tests and closes the file after it. Many tests fill the record or
 * the file with a known pattern first, so that a byte changed or left alone by mistake shows up.
 */
#include "bbsfiles/doors_tmp.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>

#include "bbsfiles/record_io.h"
#include "bbsfiles/scratch_bbs.h"

namespace {

// The record outlives a test, so without this a test could see fields set by an earlier one.
void ClearMemory() {
  uint8_t zero[doors_tmp::kRecordSize] = {};
  SetDoorsTmpRecordBytes(zero);
}

// Copies the record, so that it can be compared whole with the expected bytes.
Bytes Memory() { return Bytes(DoorsTmpRecordBytes(), DoorsTmpRecordBytes() + doors_tmp::kRecordSize); }

TEST(RecordBytes, LittleEndianByteOrder) {
  uint8_t b[4];
  // Four different bytes, so that a swapped order cannot pass.
  record_io::EncodeFixed32(b, 0x04030201);
  EXPECT_EQ(Bytes(b, b + 4), (Bytes{1, 2, 3, 4}));
  EXPECT_EQ(record_io::DecodeFixed32(b), 0x04030201);
  record_io::EncodeFixed16(b, -2);
  EXPECT_EQ(Bytes(b, b + 2), (Bytes{0xFE, 0xFF}));
  EXPECT_EQ(record_io::DecodeFixed16(b), -2);
  // The largest positive value: the low bytes are all 0xFF and must not turn the result negative.
  const uint8_t big[4] = {0xFF, 0xFF, 0xFF, 0x7F};
  EXPECT_EQ(record_io::DecodeFixed32(big), 0x7FFFFFFF);
}

TEST(RecordBytes, ReadOnlyFileIsNeverWritten) {
  ScratchBbs bbs;
  ScratchBbs::Write(bbs.doors_tmp(), Pattern(42));
  // The descriptor is open for reading only, and the EACCES given here is the error the refused
  // write must report.
  record_io::WorkFile file{open(bbs.doors_tmp().c_str(), O_RDONLY), false, EACCES};
  ASSERT_GE(file.fd, 0);
  uint8_t rec[42] = {};
  int error = 0;
  EXPECT_FALSE(record_io::WriteRecord(file, rec, sizeof rec, 0, &error));
  EXPECT_EQ(error, EACCES);
  EXPECT_TRUE(record_io::CloseWorkFile(file, nullptr));
  // After the close the same call fails with EBADF instead, so a closed file is told apart from a
  // read-only one.
  EXPECT_FALSE(record_io::WriteRecord(file, rec, sizeof rec, 0, &error));
  EXPECT_EQ(error, EBADF);
  EXPECT_EQ(ScratchBbs::Read(bbs.doors_tmp()), Pattern(42));
}

// GoogleTest builds a new fixture object for each test, so each one gets its own scratch folder.
class DoorsTmpTest : public ::testing::Test {
 protected:
  void SetUp() override { ClearMemory(); }
  // Closes what a test left open, also when an ASSERT ended it early.
  void TearDown() override { DoorsTmpClose(); }
  ScratchBbs bbs_;
};

TEST_F(DoorsTmpTest, AbsentFileChangesNothingAndIsNeverCreated) {
  // 77 is a marker: it must survive the open of an absent file, which may not touch the record.
  SetDoorsUserRecord(77);
  EXPECT_EQ(DoorsTmpOpenRead(bbs_.path()), 0);
  EXPECT_EQ(GetDoorsUserRecord(), 77);
  // Closing with no file open counts as success.
  EXPECT_TRUE(DoorsTmpClose());
  EXPECT_EQ(DoorsTmpLoad(bbs_.path()), 0);
  EXPECT_EQ(DoorsTmpSave(bbs_.path()), 0);
  int error = 0;
  EXPECT_FALSE(DoorsTmpWriteClose(&error));  // no open file: an error, nothing written
  EXPECT_EQ(error, EBADF);
  EXPECT_FALSE(std::filesystem::exists(bbs_.doors_tmp()));
}

TEST_F(DoorsTmpTest, EmptyFileReadsZeroAndWriteBackHoldsOnlyTheAction) {
  ScratchBbs::Write(bbs_.doors_tmp(), {});
  // Fills memory with other bytes first, so the zeros checked below must come from the read.
  SetDoorsTmpRecordBytes(Pattern(42).data());
  ASSERT_EQ(DoorsTmpOpenRead(bbs_.path()), 1);
  EXPECT_EQ(Memory(), Bytes(42, 0));
  EXPECT_EQ(GetDoorsActionCode(), 0);
  EXPECT_EQ(GetDoorsFlag11(), 0);
  SetDoorsActionCode(6);
  // Starts at -1 to show that success sets the error to 0.
  int error = -1;
  ASSERT_TRUE(DoorsTmpWriteClose(&error));
  EXPECT_EQ(error, 0);
  Bytes expected(42, 0);
  // The action code is the 16-bit integer at offset 8, so 6 goes into its low byte and byte 9
  // stays 0.
  expected[8] = 6;
  EXPECT_EQ(ScratchBbs::Read(bbs_.doors_tmp()), expected);
}

TEST_F(DoorsTmpTest, WriteBackChangesOnlyTheActionCodeBytes) {
  Bytes original = Pattern(50);  // longer than a record: the tail is not ours
  ScratchBbs::Write(bbs_.doors_tmp(), original);
  ASSERT_EQ(DoorsTmpOpenRead(bbs_.path()), 1);
  SetDoorsActionCode(7);
  ASSERT_TRUE(DoorsTmpWriteClose());
  Bytes expected = original;
  // Both bytes of the action code are replaced; the other 40 of the record go back as they were
  // read, and the 8 after it are not written.
  expected[8] = 7;
  expected[9] = 0;
  EXPECT_EQ(ScratchBbs::Read(bbs_.doors_tmp()), expected);
}

TEST_F(DoorsTmpTest, FieldsDecodeAtTheirOffsets) {
  Bytes rec(42, 0);
  rec[0] = 0x34, rec[1] = 0x12;                               // DoorsInt1
  rec[14] = 0xFF, rec[15] = 0xFF;                             // DoorsInt8 = -1
  // 0x70 + 0x11 * 256 + 0x01 * 65536 = 112 + 4352 + 65536 = 70000.
  rec[16] = 0x70, rec[17] = 0x11, rec[18] = 0x01, rec[19] = 0;  // 70000
  rec[28] = 0xFE, rec[29] = 0xFF, rec[30] = 0xFF, rec[31] = 0xFF;
  // 0x81 sets bits 0 and 7. 0xF8 sets bits 3 to 7, which belong to no flag and must not show in
  // flags 9 to 11.
  rec[32] = 0x81, rec[33] = 0xF8;  // flags 1 and 8; flags 9..11 clear, high bits set
  ScratchBbs::Write(bbs_.doors_tmp(), rec);
  ASSERT_EQ(DoorsTmpLoad(bbs_.path()), 1);
  EXPECT_EQ(GetDoorsInt1(), 0x1234);
  EXPECT_EQ(GetDoorsInt8(), -1);
  EXPECT_EQ(GetDoorsUserRecord(), 70000);  // above 65535, given back unchanged
  EXPECT_EQ(GetDoorsLong4(), -2);
  EXPECT_EQ(GetDoorsFlag1(), 1);
  EXPECT_EQ(GetDoorsFlag2(), 0);
  EXPECT_EQ(GetDoorsFlag8(), 1);
  EXPECT_EQ(GetDoorsFlag9(), 0);
  EXPECT_EQ(GetDoorsFlag11(), 0);
}

TEST_F(DoorsTmpTest, SixteenByteFileHasNoUserRecord) {
  // 16 bytes end just before the user record at offset 16; DoorsInt8 at offset 14 is the last
  // field the file holds.
  Bytes rec = Pattern(16);
  ScratchBbs::Write(bbs_.doors_tmp(), rec);
  // The 5 must be replaced by zero, not kept from before the load.
  SetDoorsUserRecord(5);
  ASSERT_EQ(DoorsTmpLoad(bbs_.path()), 1);
  EXPECT_EQ(GetDoorsUserRecord(), 0);
  EXPECT_EQ(GetDoorsInt8(), record_io::DecodeFixed16(&rec[14]));
}

TEST_F(DoorsTmpTest, EveryTruncatedPrefixReadsAsZeroFilled) {
  Bytes full = Pattern(42);
  // Runs from the empty file up to and including the full 42 bytes.
  for (size_t len = 0; len <= full.size(); ++len) {
    Bytes prefix(full.begin(), full.begin() + static_cast<long>(len));
    ScratchBbs::Write(bbs_.doors_tmp(), prefix);
    // Stale bytes in memory, so a load that left the missing tail alone would fail.
    SetDoorsTmpRecordBytes(Pattern(42, 9).data());
    ASSERT_EQ(DoorsTmpLoad(bbs_.path()), 1) << len;
    Bytes expected = prefix;
    expected.resize(42, 0);
    EXPECT_EQ(Memory(), expected) << len;
  }
}

TEST_F(DoorsTmpTest, FlagSettersTouchOnlyTheirBitAndIgnoreOtherValues) {
  using Get = int16_t (*)();
  using Set = void (*)(int16_t);
  // Gives each flag's place as plain numbers, so that the layout is checked apart from the
  // constants the accessors use.
  struct Flag {
    Get get;
    Set set;
    size_t byte;
    int bit;
  };
  const Flag flags[] = {
      {GetDoorsFlag1, SetDoorsFlag1, 32, 0},   {GetDoorsFlag2, SetDoorsFlag2, 32, 1},
      {GetDoorsFlag3, SetDoorsFlag3, 32, 2},   {GetDoorsFlag4, SetDoorsFlag4, 32, 3},
      {GetDoorsFlag5, SetDoorsFlag5, 32, 4},   {GetDoorsFlag6, SetDoorsFlag6, 32, 5},
      {GetDoorsFlag7, SetDoorsFlag7, 32, 6},   {GetDoorsFlag8, SetDoorsFlag8, 32, 7},
      {GetDoorsFlag9, SetDoorsFlag9, 33, 0},   {GetDoorsFlag10, SetDoorsFlag10, 33, 1},
      {GetDoorsFlag11, SetDoorsFlag11, 33, 2},
  };
  for (const Flag& f : flags) {
    ClearMemory();
    // -1 must not count as "set", although it is nonzero.
    f.set(-1);
    EXPECT_EQ(f.get(), 0);
    f.set(1);
    EXPECT_EQ(f.get(), 1);
    // Comparing the whole record shows a setter that touches a bit outside its own flag.
    Bytes expected(42, 0);
    expected[f.byte] = static_cast<uint8_t>(1 << f.bit);
    EXPECT_EQ(Memory(), expected) << f.byte << ":" << f.bit;
    // Tried again with the flag set: an ignored value must not clear it either.
    f.set(-1);
    f.set(2);
    EXPECT_EQ(f.get(), 1);
    f.set(0);
    EXPECT_EQ(f.get(), 0);
  }
}

TEST_F(DoorsTmpTest, VanishedBeforeWriteBackIsReportedNotCreated) {
  ScratchBbs::Write(bbs_.doors_tmp(), Pattern(42));
  ASSERT_EQ(DoorsTmpOpenRead(bbs_.path()), 1);
  ASSERT_TRUE(DoorsTmpClose());
  // The file goes away between the read and the write-back, as when the host removes it while the
  // door runs.
  std::filesystem::remove(bbs_.doors_tmp());
  // The second open finds nothing and leaves no file open, so the write below has nowhere to go.
  EXPECT_EQ(DoorsTmpOpenRead(bbs_.path()), 0);
  SetDoorsActionCode(4);
  EXPECT_FALSE(DoorsTmpWriteClose());
  EXPECT_FALSE(std::filesystem::exists(bbs_.doors_tmp()));
}

TEST_F(DoorsTmpTest, AFileSizeLimitIsAWriteFailureThatWritesNothing) {
  // A file-size limit below the record fails the write as a full disk does,
  // and no part of the record is written.
  ScratchBbs::Write(bbs_.doors_tmp(), Bytes{});
  ASSERT_EQ(DoorsTmpOpenRead(bbs_.path()), 1);
  SetDoorsActionCode(5);
  struct rlimit old_limit;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  struct rlimit small = old_limit;
  // Ten bytes are fewer than the 42 of a record. Just the soft limit is lowered, so that it can be
  // raised again afterwards.
  small.rlim_cur = 10;
  // By default SIGXFSZ ends the process; ignored, it lets the write fail with EFBIG. This has to
  // be done before the limit is set.
  void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  int error = 0;
  const bool written = DoorsTmpWriteClose(&error);
  // Limit and handler are put back before the checks, so that a failing check can still write its
  // report.
  setrlimit(RLIMIT_FSIZE, &old_limit);
  signal(SIGXFSZ, old_handler);
  EXPECT_FALSE(written);
  EXPECT_EQ(error, EFBIG);
  // POSIX allows a write to store the part that fits, so the size is checked as well as the error.
  EXPECT_EQ(std::filesystem::file_size(bbs_.doors_tmp()), 0u);
}

TEST_F(DoorsTmpTest, ADeviceOrFifoInItsPlaceIsNotOpened) {
  // A link to a device: refused for writing as a link, for reading as a device.
  std::filesystem::create_symlink("/dev/zero", bbs_.doors_tmp());
  int error = 0;
  EXPECT_EQ(DoorsTmpOpenRead(bbs_.path(), &error), -1);
  EXPECT_EQ(error, ELOOP);
  // The link must go first, since mkfifo fails when the name exists.
  std::filesystem::remove(bbs_.doors_tmp());
  ASSERT_EQ(mkfifo(bbs_.doors_tmp().c_str(), 0600), 0);
  EXPECT_EQ(DoorsTmpOpenRead(bbs_.path(), &error), -1);  // at once: nobody writes to the FIFO
  EXPECT_EQ(error, EINVAL);
}

// Exits 0 when a read-only DOORS.TMP reads but refuses the write-back. Run
// in a child that gives up root, since root may write any file, from inside
// the BBS folder: the folders above it (a TMPDIR of the owner's alone) need
// not be open to the user it becomes.
[[noreturn]] void ReadOnlyCheck(const ScratchBbs& bbs) {
  // The exit codes differ by step, so the status of the child tells which one failed.
  if (chdir(bbs.path().c_str()) != 0) _exit(2);
  // The groups are dropped before the user, because a process that has given up root may no longer
  // change them.
  if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
  if (DoorsTmpOpenRead(".") != 1) _exit(4);
  if (Memory() != Pattern(42)) _exit(5);
  SetDoorsActionCode(4);
  int error = 0;
  if (DoorsTmpWriteClose(&error)) _exit(6);
  if (error != EACCES) _exit(7);
  // The path is relative because the child now stands in the BBS folder.
  if (ScratchBbs::Read(std::filesystem::path("NWORK") / "DOORS.TMP") != Pattern(42)) _exit(8);
  _exit(0);
}

TEST_F(DoorsTmpTest, ReadOnlyFileReadsButWriteBackFails) {
  ScratchBbs::Write(bbs_.doors_tmp(), Pattern(42));
  namespace fs = std::filesystem;
  // After giving up root the child is neither owner nor in the group, so it needs the rights of
  // others to enter the folders and read the file.
  fs::permissions(bbs_.dir(), fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(bbs_.dir() / "NWORK", fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(bbs_.doors_tmp(), fs::perms::owner_read | fs::perms::others_read);
  // The check runs in a child process, so the test program keeps its own user and working folder.
  EXPECT_EXIT(ReadOnlyCheck(bbs_), ::testing::ExitedWithCode(0), "");
}

TEST_F(DoorsTmpTest, DosStylePathAndCaseReachTheFile) {
  // The folder and the file get lower-case names, while the code asks for /NWORK/DOORS.TMP.
  std::filesystem::rename(bbs_.dir() / "NWORK", bbs_.dir() / "nwork");
  ScratchBbs::Write(bbs_.dir() / "nwork" / "doors.tmp", Pattern(42));
  // Drive C stands for the parent of the scratch folder, so "C:\" and the folder's own name lead
  // back to it.
  setenv("WELCOMER_DRIVE_C", bbs_.dir().parent_path().c_str(), 1);
  ASSERT_EQ(DoorsTmpLoad("C:\\" + bbs_.dir().filename().string()), 1);
  EXPECT_EQ(Memory(), Pattern(42));
  unsetenv("WELCOMER_DRIVE_C");
}

}  // namespace

namespace {

namespace fs = std::filesystem;

// One starting state and what is expected of it. The same row is held against the quick check, the
// plan and the real call, so these cannot drift apart.
struct CreateCase {
  const char* what;
  const char* node;                   // below the scratch folder
  void (*setup)(const fs::path& dir);
  // Covers the node folder alone, so it can be true in a row whose error lies further down, at
  // NWORK or the file.
  bool makeable;                      // DoorsTmpNodeFolderMakeable before the call
  int error;                          // 0: made
  bool node_folder_made;              // the plan makes the node folder
  bool nwork_made;                    // the plan makes NWORK
};

void Nothing(const fs::path&) {}
// "elsewhere" is never made, so the link leads nowhere; the test later checks that nothing was
// created under that name.
void NodeLinkToNowhere(const fs::path& dir) { fs::create_symlink(dir / "elsewhere", dir / "node1"); }
void FileAsNode(const fs::path& dir) { ScratchBbs::Write(dir / "node1", Pattern(3)); }
// Both folders are real here, so the file's own name is the one obstacle.
void DoorsTmpLinkToNowhere(const fs::path& dir) {
  fs::create_directories(dir / "node1" / "NWORK");
  fs::create_symlink(dir / "elsewhere", dir / "node1" / "NWORK" / "DOORS.TMP");
}
void FileAsNwork(const fs::path& dir) {
  fs::create_directory(dir / "node1");
  ScratchBbs::Write(dir / "node1" / "NWORK", Pattern(3));
}
void NworkLinkToNowhere(const fs::path& dir) {
  fs::create_directory(dir / "node1");
  fs::create_symlink(dir / "elsewhere", dir / "node1" / "NWORK");
}
// A link to an existing folder is followed and used as NWORK, unlike one that leads nowhere.
void NworkLinkToFolder(const fs::path& dir) {
  fs::create_directories(dir / "node1" / "real");
  fs::create_directory_symlink(dir / "node1" / "real", dir / "node1" / "NWORK");
}
// The file stands at "nodes", the parent of the node folder in the rows that use "nodes/node1".
void FileAsParent(const fs::path& dir) { ScratchBbs::Write(dir / "nodes", Pattern(3)); }
void DoorsTmpThere(const fs::path& dir) {
  fs::create_directories(dir / "node1" / "NWORK");
  ScratchBbs::Write(dir / "node1" / "NWORK" / "DOORS.TMP", Pattern(42));
}

// The node folder, NWORK and DOORS.TMP are made where they are missing and
// the node folder's parent is there, as the plan foresees with the very
// error the call meets; nothing is made through a link, and a file already
// there (another door's) is left as it is, with EEXIST.
TEST(DoorsTmpCreateTest, MakesTheNodeFolderAndTheFileOnlyAsThemselves) {
  const CreateCase cases[] = {
      {"all_missing", "node1", Nothing, true, 0, true, true},
      {"node_folder_there", "node1", [](const fs::path& d) { fs::create_directory(d / "node1"); }, true, 0, false,
       true},
      {"nwork_a_link_to_a_folder", "node1", NworkLinkToFolder, true, 0, false, false},
      {"parent_missing", "nodes/node1", Nothing, false, ENOENT, false, false},
      {"file_as_parent", "nodes/node1", FileAsParent, false, ENOTDIR, false, false},
      {"link_to_nowhere_as_node_folder", "node1", NodeLinkToNowhere, false, ELOOP, false, false},
      {"file_as_node_folder", "node1", FileAsNode, false, ENOTDIR, false, false},
      {"file_as_nwork", "node1", FileAsNwork, true, ENOTDIR, false, false},
      {"link_to_nowhere_as_nwork", "node1", NworkLinkToNowhere, true, ELOOP, false, false},
      {"link_to_nowhere_as_doors_tmp", "node1", DoorsTmpLinkToNowhere, true, ELOOP, false, false},
      {"doors_tmp_there", "node1", DoorsTmpThere, true, EEXIST, false, false},
  };
  for (const CreateCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A new scratch folder for each row keeps one row's files out of the next.
    ScratchBbs bbs;
    c.setup(bbs.dir());
    const std::string node = (bbs.dir() / c.node).string();
    EXPECT_EQ(DoorsTmpNodeFolderMakeable(node), c.makeable);
    // The check's foresight is the call's outcome.
    const DoorsTmpPlan plan = PlanDoorsTmp(node);
    EXPECT_EQ(plan.error == 0, c.error == 0);
    EXPECT_EQ(plan.error, c.error);
    EXPECT_EQ(plan.make_node_folder, c.node_folder_made);
    EXPECT_EQ(plan.make_nwork, c.nwork_made);
    int error = 0;
    // 300 needs both low bytes of the user record: 44 + 1 * 256.
    const bool made = DoorsTmpCreate(node, 300, &error);
    EXPECT_EQ(made, c.error == 0);
    if (c.error != 0) {
      EXPECT_EQ(error, c.error);
    }
    EXPECT_FALSE(fs::exists(bbs.dir() / "elsewhere"));
    const fs::path file = bbs.dir() / c.node / "NWORK" / "DOORS.TMP";
    if (made) {
      Bytes expected(42, 0);
      // -1 as a 16-bit integer is two 0xFF bytes.
      expected[8] = expected[9] = 0xFF;  // nothing chosen
      expected[16] = 300 & 0xFF;
      expected[17] = 300 >> 8;
      EXPECT_EQ(ScratchBbs::Read(file), expected);
    } else if (c.error == EEXIST) {
      // The other door's record must still be there byte for byte.
      EXPECT_EQ(ScratchBbs::Read(file), Pattern(42));
    }
  }
}

}  // namespace
