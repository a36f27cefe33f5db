#include "platform/dosfs.h"

#include "platform/dostext.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A scratch directory that is also the current directory, so that relative
// paths and drive letters can be tested against a known tree.
class DosFsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "dosfs_testXXXXXX").string();
    root_ = mkdtemp(tmpl.data());
    old_cwd_ = fs::current_path();
    fs::current_path(root_);
    setenv("WELCOMER_DRIVE_C", root_.c_str(), 1);
  }
  void TearDown() override {
    dosfs::ForgetWrittenNames();
    unsetenv("WELCOMER_DRIVE_C");
    fs::current_path(old_cwd_);
    fs::remove_all(root_);
  }
  void Touch(const std::string& rel, const std::string& body = "x") {
    fs::path p = fs::path(root_) / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << body;
  }
  std::vector<std::string> Names(const std::string& pattern, int attributes) {
    std::vector<std::string> out;
    dosfs::SearchState s;
    for (bool ok = dosfs::FindFirst(pattern, attributes, s); ok; ok = dosfs::FindNext(s)) out.push_back(s.found.name);
    return out;
  }
  std::string root_;
  fs::path old_cwd_;
};

TEST_F(DosFsTest, DriveLetterAndCaseReachExistingFiles) {
  Touch("node1/nwork/doors.tmp");
  EXPECT_EQ(dosfs::PosixPath("C:\\NODE1\\NWORK\\DOORS.TMP"), root_ + "/node1/nwork/doors.tmp");
  EXPECT_EQ(dosfs::PosixPath("c:/Node1/NWork/Doors.Tmp"), root_ + "/node1/nwork/doors.tmp");
  EXPECT_EQ(dosfs::PosixPath("NODE1\\NWORK\\DOORS.TMP"), "node1/nwork/doors.tmp");
  // Missing components keep their spelling, after the part that exists.
  EXPECT_EQ(dosfs::PosixPath("C:\\NODE1\\NEW\\FILE.TXT"), root_ + "/node1/NEW/FILE.TXT");
  // A drive with no setting is the root directory.
  EXPECT_EQ(dosfs::PosixPath("Q:\\TMP"), fs::exists("/tmp") ? "/tmp" : "/TMP");
  EXPECT_EQ(dosfs::PosixPath(root_ + "/node1/"), root_ + "/node1/");
}

// A path is spelled the same whether it is there as written or is matched
// component by component: doubled and trailing slashes, "." and "..", a
// trailing slash after a file, a folder reached through a link.
TEST_F(DosFsTest, PathsAsWrittenAndMatchedAreSpelledAlike) {
  Touch("sub/file.txt");
  Touch("Data/x.txt");
  fs::create_directory_symlink(root_ + "/sub", root_ + "/Link");
  struct Case {
    const char* dos;
    const char* posix;
  } cases[] = {
      {"sub//file.txt", "sub/file.txt"},           // there as written
      {"SUB//FILE.TXT", "sub/file.txt"},           // matched
      {"sub/./file.txt", "sub/./file.txt"},
      {"SUB/./FILE.TXT", "sub/./file.txt"},
      {"Data/../sub/file.txt", "Data/../sub/file.txt"},
      {"DATA/../SUB/FILE.TXT", "Data/../sub/file.txt"},
      {"sub/file.txt/", "sub/file.txt/"},          // a file is no folder: still spelled
      {"SUB/FILE.TXT/", "sub/file.txt/"},
      {"Link/file.txt", "Link/file.txt"},
      {"LINK/FILE.TXT", "Link/file.txt"},
      {"Data/", "Data/"},
      {"DATA\\", "Data/"},
      {"sub/missing/file.txt", "sub/missing/file.txt"},
      {"SUB/MISSING/FILE.TXT", "sub/MISSING/FILE.TXT"},
  };
  for (const Case& c : cases) EXPECT_EQ(dosfs::PosixPath(c.dos), c.posix) << c.dos;
}

TEST_F(DosFsTest, ExactNameWinsThenFirstFoldedInByteOrder) {
  Touch("Readme");
  Touch("README");
  Touch("readme");
  EXPECT_EQ(dosfs::PosixPath("readme"), "readme");
  EXPECT_EQ(dosfs::PosixPath("ReadMe"), "README");  // "README" < "Readme" < "readme"
}

// The door upper-cases the names it is given; a name is still found as it
// was written when an upper-case twin stands beside it.
TEST_F(DosFsTest, NameAsWrittenWinsOverItsUpperCaseTwin) {
  Touch("door.sys", "fresh");
  Touch("DOOR.SYS", "old");
  Touch("welcomer.cfg");
  Touch("WELCOMER.CFG");
  Touch("bbs/node1/door.sys");
  Touch("bbs/NODE1/door.sys");
  dosfs::NoteWrittenName("door.sys");
  dosfs::NoteWrittenName("welcomer.cfg");
  dosfs::NoteWrittenName("bbs\\node1\\door.sys");
  EXPECT_EQ(dosfs::PosixPath("DOOR.SYS"), "door.sys");
  EXPECT_EQ(dosfs::PosixPath("WELCOMER.CFG"), "welcomer.cfg");
  EXPECT_EQ(dosfs::PosixPath("BBS\\NODE1\\DOOR.SYS"), "bbs/node1/door.sys");
  // The leading components of a written name: the folder a search looks in.
  EXPECT_EQ(dosfs::PosixPath("BBS\\NODE1\\"), "bbs/node1/");
  auto entry = dosfs::FindEntry("BBS\\NODE1\\DOOR.SYS", 0);
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(entry->posix_path, "bbs/node1/door.sys");
  // Only the text made from the written name is steered; another spelling
  // keeps the usual rules, and a written name that is gone yields to the
  // text as given.
  EXPECT_EQ(dosfs::PosixPath("Door.Sys"), "DOOR.SYS");
  fs::remove(root_ + "/door.sys");
  EXPECT_EQ(dosfs::PosixPath("DOOR.SYS"), "DOOR.SYS");
  // A file to be created gets the name as written.
  dosfs::NoteWrittenName("new/Report.txt");
  EXPECT_EQ(dosfs::PosixPath("NEW\\REPORT.TXT"), "new/Report.txt");
  // Reports show the name as written, with the text's own separators.
  EXPECT_EQ(dosfs::WrittenAs("BBS\\NODE1\\DOOR.SYS"), "bbs\\node1\\door.sys");
  EXPECT_EQ(dosfs::WrittenAs("NEW/REPORT.TXT"), "new/Report.txt");
  EXPECT_EQ(dosfs::WrittenAs("BBS\\NODE1"), "BBS\\NODE1");
}

// Folders named with UTF-8 letters, reached through the door's upper-cased
// text of their names (CP437 upper-casing rewrites the continuation bytes).
TEST_F(DosFsTest, Utf8FolderFoundFromTheDoorsUpperCasedName) {
  for (const char* dir : {"B\xc3\xa4r", "\xc3\x84pfel", "\xc3\x87" "a"}) {
    Touch(std::string(dir) + "/door.sys");
    std::string upper = std::string(dir) + "/DOOR.SYS";
    for (char& c : upper) c = static_cast<char>(UpperChar(static_cast<uint8_t>(c)));
    EXPECT_EQ(dosfs::PosixPath(upper), std::string(dir) + "/door.sys") << dir;
    EXPECT_TRUE(dosfs::FindEntry(upper, 0).has_value()) << dir;
  }
}

TEST_F(DosFsTest, ErrorFileNamesReachOneFile) {
  int fd = dosfs::OpenFile("WELCOMER.ERR", O_WRONLY | O_CREAT | O_TRUNC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "A", 1), 1);
  close(fd);
  fd = dosfs::OpenFile("welcomer.err", O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "B", 1), 1);
  close(fd);
  EXPECT_EQ(Names("*.*", 0), (std::vector<std::string>{"WELCOMER.ERR"}));
  EXPECT_EQ(fs::file_size(root_ + "/WELCOMER.ERR"), 2u);
}

TEST_F(DosFsTest, SearchMasksAndOrder) {
  for (const char* n : {"b.txt", "A.TXT", "c.doc", "README", "readme.txt", "archive.tar.gz", ".hidden"}) Touch(n);
  fs::create_directory(root_ + "/sub.d");
  struct Case {
    const char* pattern;
    int attributes;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"*.TXT", 0, {"A.TXT", "b.txt", "readme.txt"}},
      {"*.*", 0, {"A.TXT", "README", "archive.tar.gz", "b.txt", "c.doc", "readme.txt"}},
      {"*.*", dosfs::kDirectory, {"A.TXT", "README", "archive.tar.gz", "b.txt", "c.doc", "readme.txt", "sub.d"}},
      {"*.*", dosfs::kHidden, {".hidden", "A.TXT", "README", "archive.tar.gz", "b.txt", "c.doc", "readme.txt"}},
      {"README.*", 0, {"README", "readme.txt"}},
      {"read?e.txt", 0, {"readme.txt"}},
      {"README", 0, {"README"}},
      {"*.GZ", 0, {"archive.tar.gz"}},
      {"?.TXT", 0, {"A.TXT", "b.txt"}},
      {"B???.TXT", 0, {"b.txt"}},  // trailing ? match nothing, as in DOS
      {"SUB.D", 0, {}},
      {"SUB.D", dosfs::kDirectory, {"sub.d"}},
      {"C:\\", 0, {"A.TXT", "README", "archive.tar.gz", "b.txt", "c.doc", "readme.txt"}},
      {"C:\\SUB.D\\", 0, {}},
      {"C:\\MISSING\\*.*", 0, {}},
      {"", 0, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Names(c.pattern, c.attributes), c.names) << c.pattern;
}

TEST_F(DosFsTest, FoundEntryAttributesStampAndSize) {
  Touch("ro.txt", "hello");
  chmod((root_ + "/ro.txt").c_str(), 0444);
  dosfs::SearchState s;
  ASSERT_TRUE(dosfs::FindFirst("RO.TXT", 0, s));
  EXPECT_EQ(s.found.size, 5u);
  EXPECT_EQ(s.found.posix_path, "ro.txt");
  if (geteuid() != 0) {
    EXPECT_EQ(s.found.attribute & dosfs::kReadOnly, dosfs::kReadOnly);
  }
  ASSERT_TRUE(dosfs::SetFileStamp("ro.txt", (25 << 9) | (1 << 5) | 15, (13 << 11) | (5 << 5) | 3));
  ASSERT_TRUE(dosfs::FindFirst("RO.TXT", 0, s));
  EXPECT_EQ(s.found.dos_date, (25 << 9) | (1 << 5) | 15);  // 01-15-2005
  EXPECT_EQ(s.found.dos_time, (13 << 11) | (5 << 5) | 3);  // 13:05:06
  std::filesystem::create_directory(root_ + "/sub");
  ASSERT_TRUE(dosfs::FindFirst("SUB", dosfs::kDirectory, s));
  EXPECT_EQ(s.found.attribute & dosfs::kDirectory, dosfs::kDirectory);
  EXPECT_EQ(s.found.size, 0u);
}

TEST_F(DosFsTest, CurrentSearchContinuesAfterFindEntry) {
  for (const char* n : {"a.txt", "b.txt", "c.txt", "x.doc"}) Touch(n);
  ASSERT_TRUE(dosfs::FindFirst("*.TXT", 0));
  EXPECT_EQ(dosfs::CurrentSearch().found.name, "a.txt");
  EXPECT_TRUE(dosfs::FindEntry("X.DOC", 0).has_value());
  EXPECT_FALSE(dosfs::FindEntry("NONE.DOC", 0).has_value());
  ASSERT_TRUE(dosfs::FindNext());
  EXPECT_EQ(dosfs::CurrentSearch().found.name, "b.txt");
  ASSERT_TRUE(dosfs::FindNext());
  EXPECT_EQ(dosfs::CurrentSearch().found.name, "c.txt");
  EXPECT_FALSE(dosfs::FindNext());
}

// Kept names: what another program adds is seen after the next forget (the
// door's wait); what the door itself creates, renames or removes at once.
TEST_F(DosFsTest, KeptFolderNamesFollowTheDoorsOwnChangesAndItsWaits) {
  Touch("a.txt");
  {
    dosfs::FolderNamesKept kept;
    EXPECT_EQ(Names("*.TXT", 0), (std::vector<std::string>{"a.txt"}));
    Touch("b.txt");  // another program
    EXPECT_EQ(Names("*.TXT", 0), (std::vector<std::string>{"a.txt"}));
    EXPECT_EQ(dosfs::PosixPath("B.TXT"), "B.TXT");
    dosfs::ForgetFolderNames();
    EXPECT_EQ(Names("*.TXT", 0), (std::vector<std::string>{"a.txt", "b.txt"}));

    // An open that finds the file there keeps the names; one that creates it
    // does not.
    int fd = dosfs::OpenFile("A.TXT", O_RDWR | O_CREAT);
    ASSERT_GE(fd, 0);
    dosfs::CloseFile(fd);
    fd = dosfs::OpenFile("c.txt", O_RDWR | O_CREAT);
    ASSERT_GE(fd, 0);
    dosfs::CloseFile(fd);
    EXPECT_EQ(Names("*.TXT", 0), (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
    ASSERT_TRUE(dosfs::RenameFile("C.TXT", "d.txt"));
    EXPECT_EQ(Names("*.TXT", 0), (std::vector<std::string>{"a.txt", "b.txt", "d.txt"}));
    ASSERT_TRUE(dosfs::RemoveFile("B.TXT"));
    EXPECT_EQ(Names("*.TXT", 0), (std::vector<std::string>{"a.txt", "d.txt"}));
    ASSERT_TRUE(dosfs::MakeDirectory("SUB"));
    EXPECT_EQ(Names("*.*", dosfs::kDirectory), (std::vector<std::string>{"SUB", "a.txt", "d.txt"}));
    Touch("e.txt");
  }
  // Outside a scope every look reads the folder.
  EXPECT_EQ(Names("*.TXT", 0), (std::vector<std::string>{"a.txt", "d.txt", "e.txt"}));
  Touch("f.txt");
  EXPECT_EQ(Names("*.TXT", 0), (std::vector<std::string>{"a.txt", "d.txt", "e.txt", "f.txt"}));
}

TEST_F(DosFsTest, ReadAtZeroFillsPastEndAndWriteAtGrows) {
  Touch("f.bin", "ABC");
  int fd = dosfs::OpenFile("F.BIN", O_RDWR);
  ASSERT_GE(fd, 0);
  uint8_t buf[6] = {9, 9, 9, 9, 9, 9};
  ASSERT_TRUE(dosfs::ReadAt(fd, buf, sizeof buf, 1));
  EXPECT_EQ(std::vector<uint8_t>(buf, buf + 6), (std::vector<uint8_t>{'B', 'C', 0, 0, 0, 0}));
  const uint8_t data[2] = {'x', 'y'};
  ASSERT_TRUE(dosfs::WriteAt(fd, data, 2, 10));
  EXPECT_EQ(dosfs::FileLength(fd), 12);
  EXPECT_TRUE(dosfs::CloseFile(fd));
  int error = 0;
  EXPECT_FALSE(dosfs::WriteAt(fd, data, 2, 0, &error));  // closed descriptor: an error, not a crash
  EXPECT_EQ(error, EBADF);
}

// Every call that can fail gives the error number of its failure in
// *error and 0 for a success, whatever *error held before.
TEST_F(DosFsTest, CallsGiveTheirErrorNumberAndZeroForASuccess) {
  Touch("f.bin", "ABC");
  Touch("g.bin", "DEF");
  const int fd = dosfs::OpenFile("F.BIN", O_RDWR);
  ASSERT_GE(fd, 0);
  uint8_t byte = 0;
  uint16_t date = 0, time = 0;
  const struct {
    const char* what;
    std::function<bool(int*)> call;
    int error;
  } cases[] = {
      {"open_missing", [](int* e) { return dosfs::OpenFile("MISSING.TXT", O_RDONLY, e) >= 0; }, ENOENT},
      {"open_folder", [](int* e) { return dosfs::OpenFile(".", O_RDONLY, e) >= 0; }, EISDIR},
      {"read_closed", [&](int* e) { return dosfs::ReadAt(-1, &byte, 1, 0, e); }, EBADF},
      {"read", [&](int* e) { return dosfs::ReadAt(fd, &byte, 1, 0, e); }, 0},
      {"write_all", [&](int* e) { return dosfs::WriteAll(fd, "Z", e); }, 0},
      {"length_closed", [](int* e) { return dosfs::FileLength(-1, e) >= 0; }, EBADF},
      {"length", [&](int* e) { return dosfs::FileLength(fd, e) == 3; }, 0},
      {"stamp_of_closed", [&](int* e) { return dosfs::GetFileStamp(-1, date, time, e); }, EBADF},
      {"stamp_missing", [](int* e) { return dosfs::SetFileStamp("MISSING.TXT", 0x21, 0, e); }, ENOENT},
      {"stamp", [](int* e) { return dosfs::SetFileStamp("G.BIN", 0x21, 0, e); }, 0},
      {"make_folder", [](int* e) { return dosfs::MakeDirectory("SUB", e); }, 0},
      {"make_folder_again", [](int* e) { return dosfs::MakeDirectory("SUB", e); }, EEXIST},
      {"rename_missing", [](int* e) { return dosfs::RenameFile("MISSING.TXT", "H.BIN", e); }, ENOENT},
      {"rename", [](int* e) { return dosfs::RenameFile("G.BIN", "H.BIN", e); }, 0},
      {"remove_missing", [](int* e) { return dosfs::RemoveFile("G.BIN", e); }, ENOENT},
      {"remove", [](int* e) { return dosfs::RemoveFile("H.BIN", e); }, 0},
      {"free_bytes_nowhere", [](int* e) { return dosfs::FreeBytes("/nonexistent/x", e) >= 0; }, ENOENT},
      {"free_bytes", [](int* e) { return dosfs::FreeBytes(".", e) >= 0; }, 0},
      {"change_folder_missing", [](int* e) { return dosfs::ChangeDirectory("NOWHERE", e); }, ENOENT},
      {"close_closed", [](int* e) { return dosfs::CloseFile(-1, e); }, EBADF},
      {"close", [&](int* e) { return dosfs::CloseFile(fd, e); }, 0},
  };
  for (const auto& c : cases) {
    int error = -1;
    EXPECT_EQ(c.call(&error), c.error == 0) << c.what;
    EXPECT_EQ(error, c.error) << c.what;
  }
}

// A symbolic link in the place of a file the door writes is never written
// through, whether it leads to a file or nowhere; reading through it stays.
TEST_F(DosFsTest, OpensThatWriteNeverFollowAFinalLink) {
  Touch("private.txt", "secret first line\n");
  fs::create_symlink(root_ + "/private.txt", root_ + "/WELCOMER.ERR");
  fs::create_symlink(root_ + "/nowhere.txt", root_ + "/USERS.DAT");
  for (const char* name : {"WELCOMER.ERR", "USERS.DAT"}) {
    for (int flags : {O_WRONLY | O_APPEND | O_CREAT, O_WRONLY | O_CREAT | O_TRUNC, O_RDWR, O_WRONLY, O_RDONLY | O_CREAT}) {
      int error = 0;
      EXPECT_EQ(dosfs::OpenFile(name, flags, &error), -1) << name << " " << flags;
      EXPECT_EQ(error, ELOOP) << name << " " << flags;
    }
  }
  EXPECT_FALSE(fs::exists(root_ + "/nowhere.txt"));
  std::ifstream in(root_ + "/private.txt", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "secret first line\n");
  int fd = dosfs::OpenFile("welcomer.err", O_RDONLY);
  EXPECT_GE(fd, 0);
  dosfs::CloseFile(fd);
}

// An open hands back a descriptor that blocks unless the caller asked for
// O_NONBLOCK, appending exactly when asked, with the access asked for.
TEST_F(DosFsTest, OpenedDescriptorsKeepTheStatusFlagsAskedFor) {
  Touch("screen.ans");
  struct Case {
    const char* name;
    int flags;
  } cases[] = {
      {"SCREEN.ANS", O_RDONLY},
      {"SCREEN.ANS", O_RDWR},
      {"SCREEN.ANS", O_WRONLY | O_APPEND},
      {"SCREEN.ANS", O_RDONLY | O_NONBLOCK},
      {"NEW.LOG", O_WRONLY | O_APPEND | O_CREAT},
      {"OTHER.LOG", O_RDWR | O_CREAT | O_TRUNC},
  };
  for (const Case& c : cases) {
    const int fd = dosfs::OpenFile(c.name, c.flags);
    ASSERT_GE(fd, 0) << c.name << " " << c.flags;
    const int fl = fcntl(fd, F_GETFL);
    EXPECT_EQ(fl & O_ACCMODE, c.flags & O_ACCMODE) << c.flags;
    EXPECT_EQ(fl & O_NONBLOCK, c.flags & O_NONBLOCK) << c.flags;
    EXPECT_EQ(fl & O_APPEND, c.flags & O_APPEND) << c.flags;
    dosfs::CloseFile(fd);
  }
}

// Under a file-size limit a write that would pass it writes nothing at all
// (EFBIG), whether appended or placed; one that fits is written whole.
TEST_F(DosFsTest, WritesPastTheFileSizeLimitAreRefusedWhole) {
  Touch("log.txt", "0123456789");
  int fd = dosfs::OpenFile("LOG.TXT", O_RDWR | O_APPEND);
  ASSERT_GE(fd, 0);
  struct rlimit old_limit;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  struct rlimit small = old_limit;
  small.rlim_cur = 16;
  void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  int too_long_error = 0;
  const bool too_long = dosfs::WriteAll(fd, "ABCDEFG", &too_long_error);
  const uint8_t record[8] = {'r', 'r', 'r', 'r', 'r', 'r', 'r', 'r'};
  int placed_error = 0;
  const bool placed = dosfs::WriteAt(fd, record, sizeof record, 12, &placed_error);
  const bool fits = dosfs::WriteAll(fd, "ABCDEF");
  setrlimit(RLIMIT_FSIZE, &old_limit);
  signal(SIGXFSZ, old_handler);
  dosfs::CloseFile(fd);
  EXPECT_FALSE(too_long);
  EXPECT_EQ(too_long_error, EFBIG);
  EXPECT_FALSE(placed);
  EXPECT_EQ(placed_error, EFBIG);
  EXPECT_TRUE(fits);
  std::ifstream in(root_ + "/log.txt", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "0123456789ABCDEF");
}

TEST(DosFsPlatform, DosOnlyServicesHaveTheirPosixAnswers) {
  EXPECT_GT(dosfs::FreeBytes("/tmp"), 0);
  EXPECT_EQ(dosfs::FreeBytes("/no/such/dir/at/all"), -1);
  std::string exe = dosfs::ExecutablePath();
  EXPECT_NE(exe.find("platform_tests"), std::string::npos) << exe;
  EXPECT_TRUE(dosfs::SetDescriptorLimit(512));
}

TEST(DosFsPlatform, PackedStampsRoundTripAndClampBefore1980) {
  time_t t = dosfs::UnpackedTime((45 << 9) | (6 << 5) | 5, (23 << 11) | (59 << 5) | 29);  // 06-05-2025 23:59:58
  EXPECT_EQ(dosfs::PackedDate(t), (45 << 9) | (6 << 5) | 5);
  EXPECT_EQ(dosfs::PackedTime(t), (23 << 11) | (59 << 5) | 29);
  EXPECT_EQ(dosfs::PackedDate(86400 * 365), (0 << 9) | (1 << 5) | 1);
}

}  // namespace
