#include "platform/log_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace fs = std::filesystem;

namespace {

class LogFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "log_file_testXXXXXX").string();
    dir_ = mkdtemp(tmpl.data());
    path_ = dir_ + "/LOG.ERR";
  }
  void TearDown() override { fs::remove_all(dir_); }
  void Write(const std::string& body) { std::ofstream(path_, std::ios::binary) << body; }
  std::string Read() {
    std::ifstream in(path_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::string dir_;
  std::string path_;
};

// Numbered lines of 16 bytes each, CR LF included, `count` of them.
std::string Lines(int first, int count) {
  std::string text;
  char line[32];
  for (int i = first; i < first + count; ++i) {
    std::snprintf(line, sizeof line, "line %09d\r\n", i);
    text += line;
  }
  return text;
}

// Past the bound only the newest whole lines within half of it stay, with
// the text just appended; within it nothing is cut. A text longer than the
// half stays whole.
TEST_F(LogFileTest, AppendKeepsTheNewestWholeLinesPastTheBound) {
  constexpr int kLinesInBound = static_cast<int>(log_file::kBound / 16);
  struct Case {
    const char* what;
    int before;             // lines already there
    std::string appended;
    std::string expected_tail;
    size_t expected_size;
  } cases[] = {
      {"within_the_bound", kLinesInBound - 1, Lines(kLinesInBound - 1, 1), Lines(kLinesInBound - 1, 1),
       static_cast<size_t>(log_file::kBound)},
      {"past_it", kLinesInBound, Lines(kLinesInBound, 1), Lines(kLinesInBound - 10, 11),
       static_cast<size_t>(log_file::kBound / 2)},
      {"text_longer_than_the_half", 10, std::string(log_file::kBound, 'x') + "\r\n",
       std::string(log_file::kBound, 'x') + "\r\n", static_cast<size_t>(log_file::kBound) + 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Write(Lines(0, c.before));
    ASSERT_TRUE(log_file::Append(path_, c.appended));
    const std::string log = Read();
    EXPECT_EQ(log.size(), c.expected_size);
    ASSERT_GE(log.size(), c.expected_tail.size());
    EXPECT_EQ(log.substr(log.size() - c.expected_tail.size()), c.expected_tail);
    if (log.size() % 16 == 0) {
      EXPECT_EQ(log.rfind("line ", 0), 0u);  // starts with a whole line
    }
  }
}

// Replace drops the old lines only for the new one; a link in the log's
// place is refused by both, its target untouched.
TEST_F(LogFileTest, ReplaceAndAppendNeverWriteThroughALink) {
  Write("old line one\r\nold line two\r\n");
  ASSERT_TRUE(log_file::Replace(path_, "new\r\n"));
  EXPECT_EQ(Read(), "new\r\n");
  const std::string target = dir_ + "/target";
  std::ofstream(target) << "kept";
  fs::remove(path_);
  fs::create_symlink(target, path_);
  int error = 0;
  EXPECT_FALSE(log_file::Append(path_, "x\r\n", &error));
  EXPECT_EQ(error, ELOOP);
  error = 0;
  EXPECT_FALSE(log_file::Replace(path_, "x\r\n", &error));
  EXPECT_EQ(error, ELOOP);
  std::ifstream in(target);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), "kept");
}

}  // namespace
