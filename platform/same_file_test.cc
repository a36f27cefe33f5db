/*
 * Checks SameFileOrDevice against real files and a real pseudo-terminal, passing descriptors and
 * paths in several pairings. All the files, links and descriptors are set up first, because the
 * comparisons share them.
 */
#include "platform/same_file.h"

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

// One test of sameness for files, links to them and devices under several
// names; two distinct files or the two ends of a pty are not one.
TEST(SameFileOrDeviceTest, OneFileOrDeviceWhateverTheName) {
  // The process id keeps test processes running at the same time out of each other's directory.
  const fs::path dir = fs::temp_directory_path() / ("same_file_test_" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string file = (dir / "a").string();
  const std::string other = (dir / "b").string();
  const int fd = open(file.c_str(), O_RDWR | O_CREAT, 0600);
  // Both files stay empty, so matching size and contents must not make them one.
  const int other_fd = open(other.c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_GE(other_fd, 0);
  fs::create_hard_link(file, dir / "hard");
  // Unlike the hard link, a symlink has an inode of its own, so a match requires following it.
  fs::create_symlink(file, dir / "soft");
  int master = -1;
  int slave = -1;
  char name[256];
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  fs::create_symlink(name, dir / "tty");
  // O_NOCTTY keeps this open from making the pty the process's controlling terminal.
  const int slave_again = open(name, O_RDWR | O_NOCTTY);
  ASSERT_GE(slave_again, 0);

  EXPECT_TRUE(SameFileOrDevice(fd, file));
  EXPECT_TRUE(SameFileOrDevice(fd, (dir / "hard").string()));
  EXPECT_TRUE(SameFileOrDevice(fd, (dir / "soft").string()));
  EXPECT_TRUE(SameFileOrDevice(file, (dir / "soft").string()));
  EXPECT_FALSE(SameFileOrDevice(fd, other_fd));
  EXPECT_FALSE(SameFileOrDevice(file, other));
  EXPECT_TRUE(SameFileOrDevice(slave, slave_again));
  EXPECT_TRUE(SameFileOrDevice(slave, (dir / "tty").string()));
  EXPECT_FALSE(SameFileOrDevice(master, slave));
  // A path that doesn't exist or a descriptor of -1 matches nothing.
  EXPECT_FALSE(SameFileOrDevice(fd, (dir / "missing").string()));
  EXPECT_FALSE(SameFileOrDevice(-1, fd));

  for (int f : {fd, other_fd, master, slave, slave_again}) close(f);
  fs::remove_all(dir);
}

}  // namespace
