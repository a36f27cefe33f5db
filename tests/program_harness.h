// Whole-program test harness: builds a BBS node in a temporary directory and
// runs the real welcomer binary on it with the caller on a socket (the
// FOSSIL handle) or on a pseudo-terminal (a COM device), no console.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace harness {

/// True in a build with AddressSanitizer (scripts/sanitize.sh), which holds
/// freed memory back in quarantine: resident memory then says nothing of
/// what a program keeps, and memory-growth checks are skipped.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

namespace fs = std::filesystem;

/// Reads a whole file ("" when missing).
std::string ReadFile(const fs::path& path);
/// Resident memory of a process in KiB, from /proc; -1 when unknown.
long ResidentKb(int pid);
struct Node;
/// The node's error file, under whatever case it was created with ("" when
/// there is none).
std::string ErrorFile(const Node& node);
void WriteFile(const fs::path& path, const std::string& bytes);

/// A 42-byte DOORS.TMP record with every field set to a recognisable value
/// and the given user record number.
std::string DoorsTmpRecord(int32_t user_record);
/// A USERS.DAT with one record per level (record 1 first).
std::string UsersDat(const std::vector<int16_t>& levels);

/// DOOR.SYS for a caller on COM1 at 2400 bps.
std::string DoorSys(const std::string& name, bool ansi, int minutes);

struct Node {
  Node();
  ~Node();
  fs::path root;                          // the door's current directory
  fs::path start;                         // where the door starts instead, when set
  std::string program;                    // the door's program, when not the built one
  std::map<std::string, std::string> cfg; // KEY -> value, written as KEY=value
  std::vector<std::string> extra_cfg_lines;

  /// The four screens with distinct, recognisable contents.
  void WriteScreens();
  void WriteConfig(const std::string& name = "welcomer.cfg");
  /// A standard node: screens, node1/NWORK/DOORS.TMP for user 2,
  /// main/MWORK/USERS.DAT with levels {10, 200, 20}, DOOR.SYS for an ANSI
  /// caller, configuration with KEY1..KEY6 = A B C D E S.
  void Standard();
  fs::path doors_tmp() const { return root / "node1" / "NWORK" / "DOORS.TMP"; }
};

struct RunResult {
  int status = -1;          // exit status, or 128 + signal
  std::string received;     // everything the caller received
  bool timed_out = false;
};

/// Drives the caller's side while the door runs: write keys, read, close.
/// `fd` is the caller's end; `received` collects what was read so far.
struct Caller {
  int fd;
  std::string* received;
  int pid;  // the door's process
  /// Reads until `text` appears in what was received or `ms` pass.
  bool WaitFor(const std::string& text, int ms = 5000);
  void Send(const std::string& bytes);
  /// Hangs up.
  void Close();
};

enum class LineKind { kSocket, kPty };
inline void PrintTo(LineKind kind, std::ostream* os) { *os << (kind == LineKind::kSocket ? "socket" : "pty"); }

/// Runs build/welcomer in node.root with `args` and extra environment.
/// The caller is a socketpair end passed as WELCOMER_FOSSIL=3, or a pty
/// whose slave is WELCOMER_COM1. After `script` returns, the caller's output
/// is drained until the door ends (killed after `timeout_ms`).
RunResult RunDoor(const Node& node, const std::vector<std::string>& args, LineKind kind,
              const std::function<void(Caller&)>& script,
              const std::map<std::string, std::string>& env = {}, int timeout_ms = 15000);

/// A caller's line the test made itself: `door_fd` (when >= 0) is handed to
/// the door as descriptor 3; the caller's end is `caller_fd`, or, when
/// `listener` >= 0, the connection accepted on it once the door connects
/// back (within 5 s). The test names the line in `env` (WELCOMER_FOSSIL);
/// the harness closes `door_fd` and the caller's end, the test its listener.
struct OwnLine {
  int door_fd = -1;
  int caller_fd = -1;
  int listener = -1;
};
RunResult RunDoorOnLine(const Node& node, const std::vector<std::string>& args, OwnLine line,
                        const std::function<void(Caller&)>& script,
                        const std::map<std::string, std::string>& env = {},
                        int timeout_ms = 15000);

/// What `welcomer --check` printed and its status.
struct CheckResult {
  int status = -1;
  std::string output;  // standard output
};
/// Runs build/welcomer with `args` (which name --check) in node.root with
/// standard input /dev/null, no console and the extra environment;
/// standard output is captured.
CheckResult RunCheck(const Node& node, const std::vector<std::string>& args,
                     const std::map<std::string, std::string>& env = {});

}  // namespace harness
