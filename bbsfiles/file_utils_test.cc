/*
 * Checks the file, path and text functions of the library against real files and fixed tables of
 * cases. The file tests run inside a scratch directory made current for the test, so the DOS names
 * they pass are relative to it, and they confirm results by reading the files back or through the
 * shared search state of dosfs. The path and text tests need no disk and use plain TEST. The
 * free-space probe, the current directory and the environment are process-wide, so a test that
 * changes one has to put it back.
 */
#include "bbsfiles/file_utils.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <utility>

#include "bbsfiles/date_utils.h"
#include "bbsfiles/file_exists.h"
#include "bbsfiles/scratch_bbs.h"

namespace {

namespace fs = std::filesystem;

// A scratch directory that is the current directory for the test.
class FileUtilsTest : public ::testing::Test {
 protected:
  // The old directory is saved before the change, since TearDown has nothing else to return to.
  // bbs_ is already constructed when gtest calls this.
  void SetUp() override {
    old_ = fs::current_path();
    fs::current_path(bbs_.dir());
  }
  // The probe is a global of file_utils.cc: a fake left in place would decide CopyFile's answer in
  // later tests. The current directory is restored while bbs_ still exists, because members are
  // destroyed only after TearDown.
  void TearDown() override {
    SetFreeSpaceProbe(nullptr);
    fs::current_path(old_);
  }
  ScratchBbs bbs_;
  fs::path old_;
};

TEST_F(FileUtilsTest, FileExistsCases) {
  ScratchBbs::Write("one.txt", Pattern(3));
  ScratchBbs::Write(".hidden", Pattern(3));
  fs::create_directory("empty");
  struct Case {
    const char* pattern;
    bool result;
  };
  // A pattern ending in a separator looks inside the directory, so "EMPTY\" fails although the
  // directory exists, while ".\" finds the entries of the current one.
  const Case cases[] = {
      {"ONE.TXT", true}, {"NWORK", true},         {"O?E.*", true}, {"nothing.txt", false},
      {"NOPE\\X", false}, {".hidden", false},      {"EMPTY\\", false}, {"NWORK\\..\\ONE.TXT", true},
      {".\\", true},      {"Q:\\NO\\SUCH", false}, {"", false},    {"*.*", true},
  };
  for (const Case& c : cases) EXPECT_EQ(FileExists(c.pattern), c.result) << c.pattern;
}

TEST_F(FileUtilsTest, SearchInProgressContinuesAfterFileExistsAndFileSize) {
  for (const char* n : {"a.txt", "b.txt", "c.txt"}) ScratchBbs::Write(n, Pattern(5));
  ASSERT_TRUE(dosfs::FindFirst("*.TXT", 0));
  EXPECT_TRUE(FileExists("NWORK"));
  EXPECT_EQ(FileSize("C.TXT"), 5);
  EXPECT_FALSE(FileExists("missing"));
  // The lookups above use a search state of their own, so this step goes on from a.txt to b.txt,
  // although FileSize has just found C.TXT.
  ASSERT_TRUE(dosfs::FindNext());
  EXPECT_EQ(dosfs::CurrentSearch().found.name, "b.txt");
  EXPECT_EQ(FoundFileSize(), 5);
  dosfs::SearchState* dta = nullptr;
  GetDtaAddress(dta);
  EXPECT_EQ(dta, &dosfs::CurrentSearch());
}

TEST_F(FileUtilsTest, FoundFileStampAndAttribute) {
  ScratchBbs::Write("stamp.dat", Pattern(10));
  ASSERT_TRUE(SetFileDateTime("STAMP.DAT", "01-15-2005", "13:05:06"));
  ASSERT_TRUE(dosfs::FindFirst("STAMP.DAT", 0));
  EXPECT_EQ(FoundFileDate(), "01-15-2005");
  // The text is a 12-hour time without seconds: 13:05:06 reads back as 01:05p.
  EXPECT_EQ(FoundFileTime(), "01:05p");
  EXPECT_EQ(FoundFileAttribute(), 0);
  ASSERT_TRUE(dosfs::FindFirst("NWORK", dosfs::kDirectory));
  EXPECT_EQ(FoundFileAttribute(), dosfs::kDirectory);
  EXPECT_FALSE(SetFileDateTime("none.dat", "01-15-2005", "13:05:06"));
  EXPECT_EQ(FileSize("none.dat"), -1);
}

TEST_F(FileUtilsTest, CopyFileCopiesBytesAndStamp) {
  Bytes big = Pattern(100000);  // several copy blocks
  ScratchBbs::Write("src.bin", big);
  ASSERT_TRUE(SetFileDateTime("src.bin", "12-31-1999", "23:58:00"));
  // The target starts out shorter than the source, so the copy has to replace it and not just
  // create it.
  ScratchBbs::Write("dst.bin", Pattern(7));
  ASSERT_TRUE(CopyFile("SRC.BIN", "dst.bin"));
  EXPECT_EQ(ScratchBbs::Read("dst.bin"), big);
  ASSERT_TRUE(dosfs::FindFirst("DST.BIN", 0));
  EXPECT_EQ(FoundFileDate(), "12-31-1999");
  EXPECT_EQ(FoundFileTime(), "11:58p");
  EXPECT_FALSE(CopyFile("missing.bin", "x.bin"));
  EXPECT_FALSE(fs::exists("x.bin"));
}

TEST_F(FileUtilsTest, CopyFileNeverDestroysWhatItCannotReplace) {
  ScratchBbs::Write("src.bin", Pattern(1000));
  ScratchBbs::Write("old.bin", Pattern(10, 5));
  // 500 free bytes plus the 10 of the old target make 510, less than the 1000 needed, so CopyFile
  // refuses before it deletes anything.
  SetFreeSpaceProbe([](const std::string&) -> int64_t { return 500; });
  EXPECT_FALSE(CopyFile("src.bin", "old.bin"));
  EXPECT_EQ(ScratchBbs::Read("old.bin"), Pattern(10, 5));  // kept, not deleted
  // 995 alone would be too little; with the old target's 10 bytes it is 1005, enough for 1000.
  SetFreeSpaceProbe([](const std::string&) -> int64_t { return 995; });
  EXPECT_TRUE(CopyFile("src.bin", "old.bin"));  // the old target's room counts
  // One file under two spellings, or through a link: never copied onto itself.
  EXPECT_FALSE(CopyFile("src.bin", "SRC.BIN"));
  // The link has a path of its own, so comparing path texts cannot catch it; SameFile has to.
  fs::create_symlink("src.bin", "link.bin");
  EXPECT_FALSE(CopyFile("src.bin", "link.bin"));
  EXPECT_EQ(ScratchBbs::Read("src.bin"), Pattern(1000));
}

TEST_F(FileUtilsTest, BackupFileNames) {
  struct Case {
    const char* name;
    const char* backup;
  };
  const Case cases[] = {
      {"USERS.DAT", "USERS.BAK"},
      {"README", "README.BAK"},
      {"a.b.c", "a.BAK"},
      {"NWORK\\x.y", "NWORK\\x.BAK"},
  };
  for (const Case& c : cases) {
    // The two lengths tell the files apart: afterwards the backup must hold the 4 bytes of the
    // renamed file, not the 2 of the older backup.
    ScratchBbs::Write(dosfs::PosixPath(c.name), Pattern(4));
    ScratchBbs::Write(dosfs::PosixPath(c.backup), Pattern(2));  // an older backup goes
    EXPECT_EQ(BackupFile(c.name), c.backup);
    EXPECT_EQ(ScratchBbs::Read(dosfs::PosixPath(c.backup)), Pattern(4)) << c.name;
    EXPECT_FALSE(FileExists(c.name)) << c.name;
  }
  fs::create_directory("dir.d");
  ScratchBbs::Write("dir.d/f.txt", Pattern(3));
  EXPECT_EQ(BackupFile("dir.d\\f.txt"), "dir.d\\f.BAK");  // a dotted directory stays
  ScratchBbs::Write("missing.BAK", Pattern(6));
  int error = 0;
  EXPECT_EQ(BackupFile("missing.txt", &error), "");
  EXPECT_EQ(error, ENOENT);
  EXPECT_EQ(ScratchBbs::Read("missing.BAK"), Pattern(6));  // a failed backup keeps the older one
  ScratchBbs::Write("self.BAK", Pattern(8));
  EXPECT_EQ(BackupFile("self.BAK"), "self.BAK");  // its own backup: kept, not deleted
  EXPECT_EQ(ScratchBbs::Read("self.BAK"), Pattern(8));
}

TEST_F(FileUtilsTest, DosOnlyServices) {
  EXPECT_GT(DiskFree(""), 0);
  EXPECT_GT(DiskFree("c"), 0);  // an unset drive is the root directory
  // "[" follows "Z" in ASCII: it passes the test for "A" or above, then fails the letter range and
  // gives 0 without asking a file system.
  EXPECT_EQ(DiskFree("["), 0);
  setenv("WELCOMER_DRIVE_X", "/no/such/dir", 1);
  EXPECT_EQ(DiskFree("X:"), 0);
  unsetenv("WELCOMER_DRIVE_X");
  EXPECT_TRUE(SetHandleCount(20));
  EXPECT_TRUE(ShareLoaded());
  std::string path = ProgramPath();
  // Holds only while the test program's path contains this name.
  EXPECT_NE(path.find("bbsfiles_tests"), std::string::npos) << path;
  EXPECT_EQ(ProgramPathZ(), path + '\0');
}

TEST(PathUtils, SplitPathAssignsOnlyWhatIsThere) {
  std::string drive = "keep", dir = "keep", name = "keep";
  SplitPath("C:\\BBS\\NODE1\\DOORS.TMP", drive, dir, name);
  EXPECT_EQ(drive, "C:");
  EXPECT_EQ(dir, "\\BBS\\NODE1\\");
  EXPECT_EQ(name, "DOORS.TMP");
  // name is not reset, because SplitPath writes it on every call; drive and dir must keep their
  // marker when the path lacks them.
  drive = dir = "keep";
  SplitPath("FILE.TXT", drive, dir, name);
  EXPECT_EQ(drive, "keep");
  EXPECT_EQ(dir, "keep");
  EXPECT_EQ(name, "FILE.TXT");
  SplitPath("/srv/bbs/x", drive, dir, name);
  EXPECT_EQ(dir, "/srv/bbs/");
  EXPECT_EQ(name, "x");

  // Unlike SplitPath, this one counts the colon as a separator and empties directory when there is
  // none.
  SplitDirectory("C:FILE", dir, name);
  EXPECT_EQ(dir, "C:");
  EXPECT_EQ(name, "FILE");
  SplitDirectory("FILE", dir, name);
  EXPECT_EQ(dir, "");
  EXPECT_EQ(name, "FILE");
  SplitDirectory("A\\B\\", dir, name);
  EXPECT_EQ(dir, "A\\B\\");
  EXPECT_EQ(name, "");
}

// The folder a path stands in: separators at its end are not a name.
TEST(PathUtils, ParentFolder) {
  // In "a//b/" the end separator is dropped first, then "b", then both separators before it, which
  // leaves "a". For "/x" nothing would remain, so the root separator is kept.
  const std::pair<const char*, const char*> cases[] = {
      {"FILE", ""},          {"C:FILE", "C:"},       {"/x", "/"},       {"/", "/"},
      {"a/b", "a"},          {"a//b/", "a"},         {"A\\B\\", "A"},   {"/srv/bbs/x", "/srv/bbs"},
  };
  for (const auto& [path, folder] : cases) EXPECT_EQ(ParentFolder(path), folder) << path;
}

TEST(PathUtils, WildMatch) {
  struct Case {
    const char* name;
    const char* mask;
    bool result;
  };
  // For "REA*E" the star moves from "D" to the final "E" and stops there, so the mask's "E" can
  // match it. A lone "*" halts at the dot of "README.TXT" with characters left over, hence false.
  const Case cases[] = {
      {"README.TXT", "*.TXT", true}, {"README.TXT", "read?e.txt", true}, {"README.TXT", "*.DOC", false},
      {"anything", "*.*", true},     {"README.TXT", "README.TX", false},   {"README.TX", "README.TXT", false},
      {"README", "*", true},         {"README.TXT", "*", false},           {"A", "A*", true},
      {"ABC", "A*", true},           {"ABC", "?B?", true},               {"ABC", "??", false},
      {"README.TXT", "R*.T*", true}, {"\x84pfel", "\x8e" "PFEL", true},   {"", "", true},
      // A star leaves the name's last character to the rest of the mask.
      {"AB", "*B", true},            {"README", "REA*E", true},          {"AB", "*?", true},
      {"AB", "**", true},            {"README", "*X", false},              {"ABC.", "*", false},
      {"README.TXT", "*.TX", false},       {"A", "", false},
  };
  for (const Case& c : cases) EXPECT_EQ(WildMatch(c.name, c.mask), c.result) << c.name << " " << c.mask;
}

TEST(PathUtils, Tokens) {
  const std::string text = "/A \"two words\" more";
  EXPECT_EQ(WordCount(text), 3);
  EXPECT_EQ(WordAt(1, text), "/A");
  EXPECT_EQ(WordAt(2, text), "\"two words\"");
  EXPECT_EQ(WordAt(3, text), "more");
  EXPECT_EQ(WordAt(4, text), "");
  EXPECT_EQ(WordAt(0, text), "");
  struct Case {
    const char* text;
    int16_t count;
    const char* second;
  };
  // A slash ends the token before it and begins the next, so "a/b/c" gives "a", "/b", "/c". A
  // leading blank counts as a token, blanks after a token do not, and an unclosed quote runs to
  // the end of the text.
  const Case cases[] = {
      {"", 0, ""},
      {" lead", 2, "lead"},
      {"a/b/c", 3, "/b"},
      {"x \"open quote", 2, "\"open quote"},
      {"ab\"cd\"", 2, "\"cd\""},
      {"one   two", 2, "two"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WordCount(c.text), c.count) << c.text;
    EXPECT_EQ(WordAt(2, c.text), c.second) << c.text;
  }
  EXPECT_EQ(WordAt(1, " lead"), " ");
}

}  // namespace
