// Test helper: a scratch BBS directory with NWORK and MWORK for the life of
// the object; path() is what the work-file opens take.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

class ScratchBbs {
 public:
  ScratchBbs() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "bbsfiles_testXXXXXX").string();
    dir_ = mkdtemp(tmpl.data());
    std::filesystem::create_directory(dir_ / "NWORK");
    std::filesystem::create_directory(dir_ / "MWORK");
  }
  ~ScratchBbs() {
    std::error_code ec;
    std::filesystem::permissions(dir_ / "MWORK", std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(dir_, ec);
  }
  std::filesystem::path dir() const { return dir_; }
  std::string path() const { return dir_.string(); }
  std::filesystem::path doors_tmp() const { return dir_ / "NWORK" / "DOORS.TMP"; }
  std::filesystem::path users_dat() const { return dir_ / "MWORK" / "USERS.DAT"; }
  std::filesystem::path network_dat() const { return dir_ / "MWORK" / "NETWORK.DAT"; }

  static void Write(const std::filesystem::path& p, const Bytes& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  static Bytes Read(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  std::filesystem::path dir_;
};

/// A deterministic byte pattern with no zero bytes, so that zero fill shows.
inline Bytes Pattern(size_t n, uint8_t seed = 1) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>((i * 7 + seed) % 255 + 1);
  return b;
}
