/*
 * Runs the welcomer program in a forked child with a prepared directory, environment and
 * descriptors, while the parent plays the caller and gathers the bytes and exit status. A Node
 * supplies the files and must be fully written before a run, so a change to its settings needs
 * another WriteConfig. RunDoor and RunDoorOnLine each describe their line in a PreparedLine and
 * pass it to Run, which forks, lets the script drive a Caller, then drains the line until the
 * child ends. The Caller and the drain append to the same received string. RunCheck takes a
 * shorter path, with a pipe on standard output and no caller.
 */
#include "tests/program_harness.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#ifndef WELCOMER_BIN
#define WELCOMER_BIN "build/welcomer"
#endif

namespace harness {

namespace {

// Stores the low byte first: 0x1101 becomes 01 11. The record must already reach past off + 1,
// since nothing here grows it.
void Put16(std::string& rec, size_t off, int16_t v) {
  rec[off] = static_cast<char>(v & 0xFF);
  rec[off + 1] = static_cast<char>((v >> 8) & 0xFF);
}

void Put32(std::string& rec, size_t off, int32_t v) {
  // The cast to unsigned makes the shifts plain bit moves for negative values too: -2 is stored as
  // FE FF FF FF.
  for (int i = 0; i < 4; ++i) rec[off + i] = static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF);
}

int64_t NowMs() {
  using namespace std::chrono;
  // The steady clock keeps deadlines right when the system time is changed during a run.
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Reads what is there within `ms`; false once the other side is gone.
bool ReadSome(int fd, std::string* out, int ms) {
  pollfd p{fd, POLLIN, 0};
  int r = poll(&p, 1, ms);
  // A timeout counts as "still there", so a caller that must know whether anything arrived has to
  // compare the size of *out.
  if (r <= 0) return true;
  char buf[4096];
  ssize_t n = read(fd, buf, sizeof buf);
  if (n > 0) {
    out->append(buf, static_cast<size_t>(n));
    return true;
  }
  // What remains is end of stream (0) or an error such as the EIO a pty master gives once no slave
  // is open.
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
  return false;
}

// In a forked child: runs `bin` with `args`; status 127 when it cannot.
[[noreturn]] void ExecProgram(std::string bin, const std::vector<std::string>& args) {
  std::vector<std::string> copy = args;
  // execv takes writable char pointers, so argv points into bin and copy; neither may change after
  // this.
  std::vector<char*> argv{bin.data()};
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  execv(bin.c_str(), argv.data());
  // _exit skips the exit handlers and buffered output the child inherited from the test process,
  // which would otherwise run or be written twice.
  _exit(127);
}

// The child's environment as a run names it: an empty value unsets.
void SetEnvironment(const std::map<std::string, std::string>& env) {
  for (const auto& [k, v] : env) {
    if (v.empty()) {
      unsetenv(k.c_str());
    } else {
      setenv(k.c_str(), v.c_str(), 1);
    }
  }
}

}  // namespace

long ResidentKb(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string word;
  while (status >> word) {
    // The number is the next word after the label. A process that has ended but not been waited
    // for has no such line, which leads to the -1 below.
    if (word == "VmRSS:") {
      long kb = -1;
      status >> kb;
      return kb;
    }
  }
  return -1;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string DoorsTmpRecord(int32_t user_record) {
  std::string rec(42, '\0');
  // Fills bytes 0 to 15 with eight different words, so a shifted field shows. The word for i = 4
  // lands on offset 8 and is replaced by the next line.
  for (int i = 0; i < 8; ++i) Put16(rec, 2 * i, static_cast<int16_t>(0x1100 + i));
  Put16(rec, 8, 99);  // the action field, overwritten by a hot key
  Put32(rec, 16, user_record);
  Put32(rec, 20, 0x01020304);
  // A negative value, and below it one too large for 16 bits, show up a field that loses its sign
  // or its upper half.
  Put32(rec, 24, -2);
  Put32(rec, 28, 77777);
  rec[32] = static_cast<char>(0xA5);
  rec[33] = static_cast<char>(0xFA);
  for (int i = 34; i < 42; ++i) rec[i] = static_cast<char>('r' + (i - 34));
  return rec;
}

std::string UsersDat(const std::vector<int16_t>& levels) {
  std::string all;
  for (size_t i = 0; i < levels.size(); ++i) {
    std::string rec(1024, ' ');
    std::string name = "User " + std::to_string(i + 1);
    // Replaces as many bytes as it inserts, so the record stays 1024 long and the offsets below
    // hold.
    rec.replace(0, name.size(), name);
    rec[name.size()] = '\0';
    Put16(rec, 406, 0);
    // Record n starts at (n - 1) * 1024, so the level of user 2 lies at 1024 + 408 = 1432.
    Put16(rec, 408, levels[i]);
    all += rec;
  }
  return all;
}

std::string DoorSys(const std::string& name, bool ansi, int minutes) {
  // Position gives a line its meaning, so unset entries are still written as blank lines; index 9
  // is the tenth line of the file.
  std::vector<std::string> lines(20, "");
  lines[0] = "COM1:";
  lines[1] = "2400";
  lines[2] = '8';
  lines[3] = '1';
  lines[4] = 'N';
  lines[9] = name;
  lines[18] = std::to_string(minutes);
  lines[19] = ansi ? "GR" : "NG";
  std::string out;
  for (auto& l : lines) out += l + "\r\n";
  return out;
}

std::string ErrorFile(const Node& node) {
  for (const auto& e : fs::directory_iterator(node.root)) {
    std::string name = e.path().filename().string();
    // toupper is undefined for negative values, hence the step through unsigned char.
    for (auto& ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    if (name == "WELCOMER.ERR") return ReadFile(e.path());
  }
  return {};
}

Node::Node() {
  std::string tmpl = (fs::temp_directory_path() / "welcomer-node-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's in tmpl, and dir points into that buffer; root
  // takes its own copy.
  char* dir = mkdtemp(tmpl.data());
  if (!dir) throw std::runtime_error("mkdtemp failed");
  root = dir;
}

Node::~Node() {
  std::error_code ec;
  // The error_code form keeps a failed removal from throwing out of the destructor.
  fs::remove_all(root, ec);
}

void Node::WriteScreens() {
  // Each screen has its own marker word, while "A=files" is in all four, so a script can wait for
  // it whichever screen is shown.
  WriteFile(root / "sysop.ans", "\x1b[1;33mSYSOP-ANSI screen\x1b[0m\r\nA=files S=sysop\r\n");
  WriteFile(root / "sysop.asc", "SYSOP-PLAIN screen\r\nA=files S=sysop\r\n");
  WriteFile(root / "regular.ans", "\x1b[1;32mREGULAR-ANSI screen\x1b[0m\r\nA=files\r\n");
  WriteFile(root / "regular.asc", "REGULAR-PLAIN screen\r\nA=files\r\n");
}

void Node::WriteConfig(const std::string& name) {
  std::string text;
  for (auto& [k, v] : cfg) text += k + "=" + v + "\r\n";
  // These lines follow the sorted keys and can hold what the map cannot, such as a repeated key or
  // a line without "=".
  for (auto& l : extra_cfg_lines) text += l + "\r\n";
  WriteFile(root / name, text);
}

void Node::Standard() {
  WriteScreens();
  WriteFile(doors_tmp(), DoorsTmpRecord(2));
  // User 2 has level 200, above the MINSYSOP of 100, while both neighbours are below it, so
  // reading the wrong record changes the outcome.
  WriteFile(root / "main" / "MWORK" / "USERS.DAT", UsersDat({10, 200, 20}));
  WriteFile(root / "DOOR.SYS", DoorSys("JOHN CALLER", true, 60));
  // Replaces the whole map, so a test's own settings must be made after Standard and written with
  // another WriteConfig.
  cfg = {{"BBSNAME", "Test BBS"}, {"SYSOPF", "sam"},      {"SYSOPL", "sysop"},
         {"DOORFILE", (root / "DOOR.SYS").string()},
         {"THISNODE", "node1"},   {"MAINNODE", "main"},   {"MINSYSOP", "100"},
         {"ENABLESYSOP", "Y"},    {"KEY1", "A"},          {"KEY2", "B"},
         {"KEY3", "C"},           {"KEY4", "D"},          {"KEY5", "E"},
         {"KEY6", "S"}};
  WriteConfig();
}

bool Caller::WaitFor(const std::string& text, int ms) {
  int64_t end = NowMs() + ms;
  // Searches everything received since the run began, so text that came earlier satisfies the wait
  // at once, without a read.
  while (received->find(text) == std::string::npos) {
    int64_t left = end - NowMs();
    if (left <= 0) return false;
    // Waits in slices of at most 50 ms, cut to what is left: with 30 ms to go it polls for 30.
    if (!ReadSome(fd, received, static_cast<int>(left < 50 ? left : 50))) return false;
  }
  return true;
}

void Caller::Send(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return;
    // A write may take just part of the bytes; the next one continues from there.
    done += static_cast<size_t>(n);
  }
}

void Caller::Close() {
  if (fd >= 0) close(fd);
  // The -1 tells Run that the caller has hung up, and makes a second Close harmless.
  fd = -1;
}

namespace {

// The line a run is given: the caller's end (or a listener to accept it
// on), the door's end as descriptor 3, or a pty slave named as COM1.
struct PreparedLine {
  int ours = -1;
  int theirs = -1;
  int listener = -1;
  int held_slave = -1;
  std::string slave_name;
  // Makes the child name descriptor 3 in WELCOMER_FOSSIL. RunDoorOnLine leaves it false, because
  // there the test names the line through env.
  bool name_fossil = false;
};

RunResult Run(const Node& node, const std::vector<std::string>& args, PreparedLine line,
              const std::function<void(Caller&)>& script,
              const std::map<std::string, std::string>& env, int timeout_ms);

}  // namespace

RunResult RunDoorOnLine(const Node& node, const std::vector<std::string>& args, OwnLine own,
                        const std::function<void(Caller&)>& script,
                        const std::map<std::string, std::string>& env, int timeout_ms) {
  PreparedLine line;
  line.ours = own.caller_fd;
  line.theirs = own.door_fd;
  line.listener = own.listener;
  return Run(node, args, line, script, env, timeout_ms);
}

RunResult RunDoor(const Node& node, const std::vector<std::string>& args, LineKind kind,
              const std::function<void(Caller&)>& script,
              const std::map<std::string, std::string>& env, int timeout_ms) {
  int ours = -1;
  int theirs = -1;
  int held_slave = -1;
  std::string slave_name;
  if (kind == LineKind::kSocket) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) throw std::runtime_error("socketpair");
    ours = sv[0];
    theirs = sv[1];
  } else {
    char name[256];
    int slave = -1;
    if (openpty(&ours, &slave, name, nullptr, nullptr) != 0) throw std::runtime_error("openpty");
    termios t{};
    tcgetattr(ours, &t);
    // Without raw mode the terminal would echo the caller's keys back and hold them until a line
    // end.
    cfmakeraw(&t);
    tcsetattr(ours, TCSANOW, &t);
    slave_name = name;
    // Held open until the door has ended: with no slave open the master
    // reads EIO, which would look like a hang-up before the door starts.
    held_slave = slave;
  }
  PreparedLine line;
  line.ours = ours;
  line.theirs = theirs;
  line.held_slave = held_slave;
  line.slave_name = slave_name;
  line.name_fossil = kind == LineKind::kSocket;
  return Run(node, args, line, script, env, timeout_ms);
}

namespace {

RunResult Run(const Node& node, const std::vector<std::string>& args, PreparedLine line,
              const std::function<void(Caller&)>& script,
              const std::map<std::string, std::string>& env, int timeout_ms) {
  int ours = line.ours;
  const int theirs = line.theirs;
  const int held_slave = line.held_slave;
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir((node.start.empty() ? node.root : node.start).c_str()) != 0) _exit(120);
    if (held_slave >= 0) close(held_slave);
    if (ours >= 0) close(ours);  // the caller's end must not stay open in the door
    if (line.listener >= 0) close(line.listener);
    // Drops a value inherited from the shell that runs the tests.
    unsetenv("WELCOMER_FOSSIL");
    if (theirs >= 0) dup2(theirs, 3);
    if (line.name_fossil) {
      setenv("WELCOMER_FOSSIL", "3", 1);
    } else if (!line.slave_name.empty()) {
      setenv("WELCOMER_COM1", line.slave_name.c_str(), 1);
    }
    setenv("WELCOMER_CONSOLE", "none", 1);
    // Comes after the settings above so that the test's own entries win over them.
    SetEnvironment(env);
    int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, 0);
    dup2(devnull, 1);
    // Keep stderr for diagnostics.
    for (int fd = 4; fd < 256; ++fd) close(fd);
    ExecProgram(node.program.empty() ? std::string(WELCOMER_BIN) : node.program, args);
  }
  // While the parent held a copy of the door's end, the door's closing it would not show as end of
  // stream.
  if (theirs >= 0) close(theirs);
  if (line.listener >= 0) {
    // The door connects back: its connection is the caller's end.
    pollfd p{line.listener, POLLIN, 0};
    // If no connection comes in 5 seconds, ours stays as it was, normally -1; poll ignores a
    // negative descriptor, so a WaitFor then runs to its timeout.
    if (poll(&p, 1, 5000) > 0) ours = accept(line.listener, nullptr, nullptr);
  }

  RunResult result;
  Caller caller{ours, &result.received, pid};
  // The script's time counts towards the limit, but the limit is checked after the script returns
  // and does not interrupt it.
  int64_t deadline = NowMs() + timeout_ms;
  script(caller);

  int status = 0;
  while (true) {
    // Checked before the deadline, so a door that ended during a long script is not reported as
    // timed out.
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (NowMs() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      result.timed_out = true;
      break;
    }
    if (caller.fd >= 0) {
      // Reading on while waiting keeps the door from blocking on a full line.
      if (!ReadSome(caller.fd, &result.received, 20)) {
        // The door closed its end; keep waiting for it to exit.
        usleep(5000);
      }
    } else {
      usleep(5000);
    }
  }
  // Whatever was still in flight.
  if (caller.fd >= 0) {
    while (true) {
      size_t before = result.received.size();
      // ReadSome also returns true when nothing is waiting, so an unchanged size is what ends the
      // drain.
      if (!ReadSome(caller.fd, &result.received, 0) || result.received.size() == before) break;
    }
    caller.Close();
  }
  if (held_slave >= 0) close(held_slave);
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  // Follows the shell's convention: a door killed by SIGKILL (9) gives 137.
  if (WIFSIGNALED(status)) result.status = 128 + WTERMSIG(status);
  return result;
}

}  // namespace

CheckResult RunCheck(const Node& node, const std::vector<std::string>& args,
                     const std::map<std::string, std::string>& env) {
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe");
  pid_t pid = fork();
  if (pid == 0) {
    // Node's start and program are not consulted here: a check runs the built program in root.
    if (chdir(node.root.c_str()) != 0) _exit(120);
    close(out[0]);
    dup2(out[1], 1);
    int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, 0);
    // Starts at 3, since a check has no line; this also closes the pipe's original ends, leaving
    // standard output as the child's writer.
    for (int fd = 3; fd < 256; ++fd) close(fd);
    unsetenv("WELCOMER_FOSSIL");
    setenv("WELCOMER_CONSOLE", "none", 1);
    SetEnvironment(env);
    ExecProgram(WELCOMER_BIN, args);
  }
  // The read loop below meets end of file after every writing end is closed, the parent's
  // included.
  close(out[1]);
  CheckResult result;
  char buf[4096];
  ssize_t n;
  while ((n = read(out[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR)) {
    if (n > 0) result.output.append(buf, static_cast<size_t>(n));
  }
  close(out[0]);
  int status = 0;
  // Waiting comes after reading: a child with more output than the pipe holds would block, and a
  // parent already waiting would block with it.
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.status = 128 + WTERMSIG(status);
  return result;
}

}  // namespace harness
