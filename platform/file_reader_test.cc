/*
 * Exercises dosfs::OpenFile together with the two ways of reading its descriptor, ReadWhole and
 * BlockReader, on real files. Each test works in its own temporary directory, made before it and
 * removed after it. The tests cover which kinds of file open at all, the exact edge of the size
 * limit, and the end of a block-wise read.
 */
#include "platform/file_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/dosfs.h"

namespace fs = std::filesystem;

namespace {

class FileReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the six X characters in place, so it needs a writable string rather than
    // a constant.
    std::string tmpl = (fs::temp_directory_path() / "file_reader_testXXXXXX").string();
    dir_ = mkdtemp(tmpl.data());
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const std::string& name) { return dir_ + "/" + name; }
  void Write(const std::string& name, const std::string& body) {
    std::ofstream(Path(name), std::ios::binary) << body;
  }
  std::string dir_;
};

// Every kind of thing that is not a regular file is refused at once, for
// reading and for writing, and never waits for a writer or a reader.
TEST_F(FileReaderTest, OnlyRegularFilesOpenAndNothingWaits) {
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
  fs::create_directory(Path("dir"));
  fs::create_symlink("/dev/zero", Path("zero"));
  int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", Path("sock").c_str());
  // bind creates the socket's name in the directory, which gives the "sock" case something to
  // open.
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  struct Case {
    const char* name;
    int flags;
    int error;
  } cases[] = {
      {"fifo", O_RDONLY, EINVAL},          {"fifo", O_RDWR, EINVAL},
      {"fifo", O_WRONLY | O_APPEND, ENXIO},  // no reader: refused by the open itself
      {"dir", O_RDONLY, EISDIR},           {"zero", O_RDONLY, EINVAL},
      {"zero", O_WRONLY | O_APPEND | O_CREAT, ELOOP},  // a write never goes through a link
      {"sock", O_RDONLY, ENXIO},
  };
  // The clock spans every refusal below, the FIFO with a reader included, so an open that waits
  // shows up as a failure.
  auto start = std::chrono::steady_clock::now();
  for (const Case& c : cases) {
    int error = 0;
    EXPECT_EQ(dosfs::OpenFile(Path(c.name), c.flags, &error), -1) << c.name;
    EXPECT_EQ(error, c.error) << c.name << " " << c.flags;
  }
  // A FIFO with a reader waiting is still no file to write to.
  int reader = open(Path("fifo").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  int error = 0;
  // With a reader present the open itself no longer gives ENXIO, so the refusal has to come from
  // the file's type, as EINVAL.
  EXPECT_EQ(dosfs::OpenFile(Path("fifo"), O_WRONLY | O_APPEND, &error), -1);
  EXPECT_EQ(error, EINVAL);
  close(reader);
  close(sock);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));

  // A regular file opens, and blocking reads and writes are back on.
  Write("plain", "abc");
  // The file was written as "plain"; opening "PLAIN" also shows that the name is matched without
  // regard to case.
  int fd = dosfs::OpenFile(Path("PLAIN"), O_RDWR);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
  close(fd);
}

TEST_F(FileReaderTest, WholeFileUpToTheLimitAndNotOneByteMore) {
  // With limit 10, a size of 10 passes because ReadWhole refuses only what is greater, while 11
  // fails with EFBIG.
  struct Case {
    size_t size;
    size_t limit;
    bool read;
  } cases[] = {{0, 10, true}, {10, 10, true}, {11, 10, false}, {file_reader::kWholeFileLimit, file_reader::kWholeFileLimit, true},
               {file_reader::kWholeFileLimit + 1, file_reader::kWholeFileLimit, false}};
  for (const Case& c : cases) {
    std::string body(c.size, 'x');
    // Every seventh byte takes the low byte of its index, so the body starts with a NUL and would
    // expose a read that treats it as text.
    for (size_t i = 0; i < body.size(); i += 7) body[i] = static_cast<char>(i & 0xFF);
    Write("f", body);
    int fd = dosfs::OpenFile(Path("f"), O_RDONLY);
    ASSERT_GE(fd, 0);
    // The old text and the -1 below must both be overwritten, on success as well as on failure.
    std::string data = "old";
    int error = -1;
    EXPECT_EQ(file_reader::ReadWhole(fd, data, c.limit, &error), c.read) << c.size;
    if (c.read) {
      EXPECT_EQ(data, body);
      EXPECT_EQ(error, 0);
    } else {
      EXPECT_EQ(error, EFBIG);
      EXPECT_TRUE(data.empty());
    }
    close(fd);
  }
}

TEST_F(FileReaderTest, HugeSparseFileIsRefusedBeforeAnythingIsRead) {
  int fd = open(Path("sparse").c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  // Extends the file to 2 GiB without writing data; the size fstat reports is enough for ReadWhole
  // to refuse it.
  ASSERT_EQ(ftruncate(fd, off_t{2} << 30), 0);
  close(fd);
  fd = dosfs::OpenFile(Path("sparse"), O_RDONLY);
  ASSERT_GE(fd, 0);
  std::string data;
  int error = 0;
  EXPECT_FALSE(file_reader::ReadWhole(fd, data, file_reader::kWholeFileLimit, &error));
  EXPECT_EQ(error, EFBIG);
  EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 0);  // not a byte read
  close(fd);
}

TEST_F(FileReaderTest, BlocksCoverTheFileInOrderAndStopAtItsEnd) {
  // Three full blocks and 5 bytes, 49157 in all, so the last block is a short one.
  std::string body(3 * file_reader::kBlockSize + 5, '\0');
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>((i * 31) & 0xFF);
  Write("b", body);
  int fd = dosfs::OpenFile(Path("b"), O_RDONLY);
  ASSERT_GE(fd, 0);
  file_reader::BlockReader blocks(fd);
  std::string joined;
  // Each view points into the reader's own buffer, so it is appended before the next call
  // overwrites it.
  for (std::string_view b = blocks.Next(); !b.empty(); b = blocks.Next()) {
    EXPECT_LE(b.size(), file_reader::kBlockSize);
    joined += b;
  }
  EXPECT_EQ(joined, body);
  int error = -1;
  // A call after the end reads nothing more and reports the stored result again, here 0.
  EXPECT_TRUE(blocks.Next(&error).empty());
  EXPECT_EQ(error, 0);
  close(fd);
}

}  // namespace
