// Launchers that start the real build/welcomer the way BBS hosts do: the
// caller on a pseudo-terminal (raw or line mode), on pipes or a socket on
// standard input and output, or on an inherited descriptor (a socket pair,
// or a loopback TCP connection accepted from a listener the host keeps
// open); /dev/null on stdio; decoy sockets the door must leave alone; an
// emptied environment; ignored signals; the process tree above the door (a
// session leader on a pty, `sh -c`, a shell leading the sysop's terminal
// with a BBS in a process group of its own, a foreground job). While the
// door runs, its open descriptors and its run state are sampled from /proc.
#pragma once

#include <termios.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace host {

namespace fs = std::filesystem;

/// What the host puts on the door's standard input and output.
enum class Stdio {
  kDevNull,  // /dev/null on 0, 1 and 2
  kPty,      // one pseudo-terminal slave on 0, 1 and 2, the door's controlling terminal
  kPipes,    // a pipe into 0, a pipe out of 1
  kSocket,   // one connected stream socket on 0 and 1
};

/// The processes above the door. With a kPty stdio the pty is the
/// controlling terminal of the session the tree's first process leads.
enum class Tree {
  kDirect,         // the door is the launcher's child (on a kPty stdio it leads the session: forkpty)
  kPtyLeader,      // a session leader on the pty with the door its child
  kPtyLeaderShell, // a session leader runs `sh -c`, the shell starts the door as its child
  // A "shell" leads the sysop's terminal (the kPty stdio, 80 x 25, which the
  // door inherits as stdin, stdout and stderr) and starts:
  kBbsForeground,  // a "BBS" in a process group of its own, the terminal's foreground
                   // group, which starts the door through `sh -c`
  kBbsBackground,  // the same BBS in a background group (`./bbsd &`)
  kShellJob,       // the door as a foreground job: its own group, the terminal's foreground group
};

/// A descriptor the host leaves open in the door beyond stdio.
struct Inherited {
  enum class Kind {
    kSocket,       // a connected stream socket whose other end the test holds
    kTcpCaller,    // a TCP connection over loopback accepted from a listener that
                   // stays open for the run; the caller's end is the test's
    kQuietSocket,  // a socket the host keeps reading itself: holds decoy bytes
    kPty,          // a pseudo-terminal slave (raw)
    kRegularFile,  // a regular file
    kListening,    // a listening socket
  };
  int fd;
  Kind kind;
};

struct Launch {
  fs::path cwd;
  /// The program path given to execve and the argv[0] the door sees (a
  /// bare path host runs the program with no words at all).
  std::string program;
  std::vector<std::string> args;
  /// The door's whole environment (nothing inherited from the test).
  std::map<std::string, std::string> env;
  Stdio stdio = Stdio::kDevNull;
  Tree tree = Tree::kDirect;
  /// The terminal settings of a kPty stdio: raw, or the line discipline's
  /// defaults (line mode, echo, signals) with these extra input flags.
  bool pty_raw = true;
  tcflag_t pty_extra_iflag = 0;
  /// The kPty stdio's speed as the host sets it (0: the pty's own).
  speed_t pty_speed = 0;
  std::vector<Inherited> inherited;
  bool ignore_sigpipe = false;
  /// SIGCHLD ignored in the door (a Tree::kDirect door: the processes of a
  /// tree wait for their children).
  bool ignore_sigchld = false;
  /// Signals the host leaves ignored and blocked in the door.
  std::vector<int> ignored_and_blocked;
  /// A file-size limit (RLIMIT_FSIZE, bytes) set in the door before exec.
  std::optional<unsigned long> file_size_limit;
  /// The program file to run ("" for build/welcomer).
  std::string executable;
  int timeout_ms = 15000;
  /// The devices whose opens are counted (a glob pattern).
  std::string watched_devices = "/dev/ttyS*";
};

/// The host's end of one of the door's channels.
struct Channel {
  int read_fd = -1;       // the host's ends (-1: none); the same for a pty or socket
  int write_fd = -1;
  std::string received;   // what the door wrote to it
  bool WaitFor(const std::string& text, int ms = 5000);
  void Send(const std::string& bytes);
  /// Reads until the other side is gone or `ms` pass (a channel the script
  /// holds itself, after the run).
  void ReadToEnd(int ms = 3000);
  void Close();
};

struct Running {
  int pid = -1;  // the door's process (under a tree, found among the descendants)
  /// Reads the door's /proc/PID/fd now (as the background sampling does),
  /// and the kPty stdio's settings into Outcome::pty_during, for a script
  /// that knows the door is waiting with its files open.
  std::function<void()> sample;
  Channel stdio;                    // stdin/stdout (a pty master, a pipe pair or a socket)
  std::map<int, Channel> inherited; // by the door's descriptor number
};

struct Outcome {
  int status = -1;  // exit status, or 128 + signal
  bool timed_out = false;
  std::string stdio;                     // what the door wrote on stdio
  std::string stderr_text;               // stderr when it is not the pty
  std::map<int, std::string> inherited;  // what each inherited channel received
  /// Bytes still unread in each quiet socket's door end after the run.
  std::map<int, std::string> quiet_left;
  /// Every target of /proc/PID/fd seen while the door ran.
  std::set<std::string> open_targets;
  /// Opens of the watched devices (/dev/ttyS*) seen by an inotify watch
  /// while the door ran (it catches opens too short for the sampling); -1
  /// when there is no such device.
  int serial_opens = -1;
  /// The pty's settings before the run, when the script last sampled, and
  /// after it (kPty stdio only).
  std::optional<termios> pty_before;
  std::optional<termios> pty_during;
  std::optional<termios> pty_after;
  /// Bytes typed on the kPty stdio that nobody read (FIONREAD after the run).
  int pty_unread = -1;
  /// The door was seen stopped (by SIGTTIN, SIGTTOU or SIGTSTP); it is then
  /// killed at once.
  bool stopped = false;
};

/// The decoy bytes written into every quiet socket before the door starts.
constexpr const char* kDecoy = "HOST-KEEPS-THESE";

/// Starts the door, runs `script` while it runs, drains every channel until
/// the door ends (killed after timeout_ms).
Outcome Run(const Launch& launch, const std::function<void(Running&)>& script);

/// A listener on 127.0.0.1 for a door that connects back (`tcp:PORT`);
/// its port in *port, -1 when it cannot be made. The test closes it.
int ListenLoopback(int* port);
/// The connection a door made to `listener` within `ms` (read_fd -1: none).
Channel AcceptCaller(int listener, int ms = 5000);

/// True when any sampled descriptor names a serial device /dev/ttyS*, or
/// the watch saw a watched device opened.
bool OpenedSerialDevice(const Outcome& outcome);

}  // namespace host
