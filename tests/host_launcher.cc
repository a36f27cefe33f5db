/*
 * Starts the door as a child process the way some host would, with a chosen kind of standard input
 * and output, further open descriptors and a tree of parent processes, and gathers what it did.
 * Run makes the descriptors before the fork; the child puts them in place, sets signals and limits
 * and executes the door, while the host finds the door's process and hands the caller's script a
 * set of channels to talk through. After the script, Run keeps reading those channels until the
 * child ends or the deadline passes. A sampling thread notes the door's open files and any
 * job-control stop meanwhile, and all of it ends up in the Outcome.
 */
#include "tests/host_launcher.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <glob.h>
#include <sys/inotify.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace host {

namespace {

int64_t NowMs() {
  using namespace std::chrono;
  // The steady clock does not follow changes of the system time, so a deadline made from it keeps
  // its length.
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Reads what is there within `ms`; false once the other side is gone.
bool ReadSome(int fd, std::string* out, int ms) {
  pollfd p{fd, POLLIN, 0};
  // A timeout gives true as well, so true does not mean that bytes came; callers that care compare
  // the size of `out`.
  if (poll(&p, 1, ms) <= 0) return true;
  char buf[4096];
  ssize_t n = read(fd, buf, sizeof buf);
  if (n > 0) {
    out->append(buf, static_cast<size_t>(n));
    return true;
  }
  // A read of 0 bytes is end of file. A pty master whose slave side is closed fails with EIO
  // instead, which also counts as gone.
  return n < 0 && (errno == EAGAIN || errno == EINTR);
}

// Appends all that is waiting without blocking: with a wait of 0, an unchanged size means nothing
// is left.
void Drain(int fd, std::string* out) {
  if (fd < 0) return;
  for (;;) {
    size_t before = out->size();
    if (!ReadSome(fd, out, 0) || out->size() == before) return;
  }
}

void SocketPair(int* ours, int* theirs) {
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) throw std::runtime_error("socketpair");
  *ours = sv[0];
  *theirs = sv[1];
}

// Makes a terminal pair with its settings in place before the door is started. `extra_iflag` is
// added on top of either set, so it survives raw mode, and a speed of 0 leaves the speed alone.
void OpenPty(bool raw, tcflag_t extra_iflag, speed_t speed, int* master, int* slave) {
  if (openpty(master, slave, nullptr, nullptr, nullptr) != 0) throw std::runtime_error("openpty");
  termios t{};
  tcgetattr(*slave, &t);
  if (raw) {
    cfmakeraw(&t);
  } else {
    // The line discipline's usual settings: a cooked, echoing terminal
    // whose Ctrl-C and Ctrl-\ raise signals.
    t.c_iflag = ICRNL | IXON | IMAXBEL | IUTF8;
    // Each newline written to the slave reaches the master as CR LF.
    t.c_oflag = OPOST | ONLCR;
    t.c_lflag = ISIG | ICANON | ECHO | ECHOE | ECHOK | ECHOCTL | ECHOKE | IEXTEN;
    t.c_cflag = (t.c_cflag & ~static_cast<tcflag_t>(CSIZE | PARENB)) | CS8 | CREAD;
    t.c_cc[VINTR] = 3;
    t.c_cc[VQUIT] = 28;
    t.c_cc[VSUSP] = 26;
    t.c_cc[VSTOP] = 19;
    t.c_cc[VSTART] = 17;
  }
  t.c_iflag |= extra_iflag;
  if (speed != 0) {
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
  }
  // The settings belong to the terminal, not to the descriptor, so the door finds them on its own
  // copy.
  tcsetattr(*slave, TCSANOW, &t);
}

// The fields after the command name in /proc/PID/stat ("" when gone).
std::string StatTail(int pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", pid);
  FILE* f = std::fopen(path, "r");
  if (!f) return {};
  char buf[1024];
  const size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  const std::string text(buf, n);
  // The command name stands in parentheses and may hold spaces or a ')' itself, so the last ')' is
  // the one that ends it. From "42 (a) b) S 7" this gives "S 7".
  const size_t close_paren = text.rfind(')');
  return close_paren == std::string::npos ? std::string() : text.substr(close_paren + 2);
}

// R, S, T (stopped), Z (ended, not yet waited for), ... or 0 when gone.
char RunState(int pid) {
  const std::string tail = StatTail(pid);
  return tail.empty() ? 0 : tail[0];
}

// Every process below `root`, nearest first.
std::vector<int> Descendants(int root) {
  // One pass over /proc maps each parent to its children; the walk from `root` then adds a process
  // before anything below it. `root` itself is not in the result.
  std::map<int, std::vector<int>> children;
  if (DIR* d = opendir("/proc")) {
    while (dirent* e = readdir(d)) {
      const int pid = std::atoi(e->d_name);
      // Names that are not numbers, such as "self", turn into 0 here.
      if (pid <= 0) continue;
      int ppid = 0;
      // Skips the state letter and takes the parent's number. A process that ended meanwhile gives
      // an empty text, matches nothing and is left out.
      if (std::sscanf(StatTail(pid).c_str(), "%*c %d", &ppid) == 1) children[ppid].push_back(pid);
    }
    closedir(d);
  }
  std::vector<int> found;
  std::vector<int> next = {root};
  while (!next.empty()) {
    const int pid = next.back();
    next.pop_back();
    for (int child : children[pid]) {
      found.push_back(child);
      next.push_back(child);
    }
  }
  return found;
}

// The process running `exe` at or below `root`, within `ms`; -1 when none
// appeared (the tree ended first, or the door did).
int FindDoor(int root, const std::string& exe, int ms) {
  // `exe` must be a path with its links resolved, since it is compared with what /proc reports.
  // The search is repeated about every millisecond because the shells in between need time to
  // start the door.
  const int64_t end = NowMs() + ms;
  while (NowMs() < end) {
    std::vector<int> all = Descendants(root);
    all.insert(all.begin(), root);
    for (int pid : all) {
      char link[64];
      char target[PATH_MAX];
      std::snprintf(link, sizeof link, "/proc/%d/exe", pid);
      const ssize_t n = readlink(link, target, sizeof target - 1);
      if (n > 0 && std::string(target, static_cast<size_t>(n)) == exe) return pid;
    }
    // An ended root stays as 'Z' until Run waits for it, so both states mean that the search is
    // over.
    const char root_state = RunState(root);
    if (root_state == 0 || root_state == 'Z') return -1;
    usleep(1000);
  }
  return -1;
}

// The list is complete before the first kill: once a parent dies its children pass to another
// parent and could not be found below `root` any more.
void KillTree(int root) {
  for (int pid : Descendants(root)) kill(pid, SIGKILL);
  kill(root, SIGKILL);
}

// A word for `sh -c`, quoted so the shell passes it as it is.
std::string ShellWord(const std::string& word) {
  // Within single quotes the shell takes everything literally but the quote itself, so each one
  // closes the word, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
  std::string out = "'";
  for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Waits for `child` and ends this process with its status as a shell would
// pass it on (128 + the signal that ended it).
[[noreturn]] void ExitAs(pid_t child) {
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // _exit leaves out the exit handlers and stdio buffers copied from the host by the fork. A child
  // ended by SIGKILL (9) gives 137.
  _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
}

// Numbers that are not open just make close fail, which does no harm here.
void CloseAbove(int last_kept) {
  for (int fd = last_kept + 1; fd < 1024; ++fd) close(fd);
}

// Samples /proc/PID/fd until told to stop.
class FdSampler {
 public:
  explicit FdSampler(int pid) : pid_(pid), thread_([this] { Loop(); }) {}
  ~FdSampler() { Stop(); }
  // Runs on the sampling thread and, through Running::sample, on the script's thread too, hence
  // the lock around the set.
  void SampleOnce() {
    const std::string dir = "/proc/" + std::to_string(pid_) + "/fd";
    if (DIR* d = opendir(dir.c_str())) {
      while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        char target[PATH_MAX];
        const std::string link = dir + "/" + e->d_name;
        ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
        // The descriptor may have been closed since the directory was read.
        if (n <= 0) continue;
        std::lock_guard<std::mutex> lock(mutex_);
        seen_.insert(std::string(target, static_cast<size_t>(n)));
      }
      closedir(d);
    }
  }
  // Run calls this and the destructor calls it again; the joinable test makes the second call do
  // nothing.
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  bool SeenStopped() const { return stopped_; }
  std::set<std::string> Seen() {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
  }

 private:
  void Loop() {
    while (!stop_) {
      SampleOnce();
      const char state = RunState(pid_);
      // A job-control stop; a tracing stop ('t') is a debugger or the leak
      // checker of a sanitized build looking at the door as it ends.
      if (state == 'T') stopped_ = true;
      // A file opened and closed between two samples is missed here; for serial devices the
      // inotify count fills that gap.
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  int pid_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> stopped_{false};
  std::mutex mutex_;
  std::set<std::string> seen_;
  // Declared last so that the flags, the mutex and the set exist before Loop starts to use them.
  std::thread thread_;
};

// Watches every device matching `pattern` for opens; -1 when there is none.
int WatchDevices(const std::string& pattern) {
  glob_t g{};
  int fd = -1;
  if (glob(pattern.c_str(), 0, nullptr, &g) == 0) {
    // Non-blocking, so that CountEvents can read until the queue is empty.
    fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    for (size_t i = 0; fd >= 0 && i < g.gl_pathc; ++i) inotify_add_watch(fd, g.gl_pathv[i], IN_OPEN);
  }
  globfree(&g);
  return fd;
}

// Takes over the descriptor and closes it. A result of -1 means nothing was watched, which is not
// the same as 0 opens.
int CountEvents(int fd) {
  if (fd < 0) return -1;
  int count = 0;
  alignas(inotify_event) char buf[4096];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    for (ssize_t off = 0; off < n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buf + off);
      if (e->mask & IN_OPEN) ++count;
      // Events differ in length: the fixed part is followed by `len` bytes of name, and the next
      // event starts after both.
      off += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
    }
  }
  close(fd);
  return count;
}

// For a pty, `door_fd` and `held` are the same descriptor, so it must be closed through only one
// of them.
struct Prepared {
  int door_fd = -1;     // the door's end (closed in the host after the fork unless kept)
  bool keep = false;    // the host keeps the door's end too (quiet sockets)
  int held = -1;        // a pty slave the host holds until the end
};

}  // namespace

// Searches all that was received so far, so text that came before the call counts. A match is not
// removed: a second wait for the same text returns at once.
bool Channel::WaitFor(const std::string& text, int ms) {
  const int64_t end = NowMs() + ms;
  while (received.find(text) == std::string::npos) {
    const int64_t left = end - NowMs();
    if (left <= 0 || read_fd < 0) return false;
    // Waits in steps of at most 50 ms, and gives up early when the other side has gone.
    if (!ReadSome(read_fd, &received, static_cast<int>(left < 50 ? left : 50))) return false;
  }
  return true;
}

void Channel::Send(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // A write may take only part of the bytes, so the loop goes on from there. On an error the
    // rest is dropped and the caller is not told.
    ssize_t n = write(write_fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// Ends at end of file or after `ms`, which the last wait of 50 ms can overrun a little.
void Channel::ReadToEnd(int ms) {
  const int64_t end = NowMs() + ms;
  while (read_fd >= 0 && NowMs() < end && ReadSome(read_fd, &received, 50)) {
  }
}

void Channel::Close() {
  if (read_fd >= 0) close(read_fd);
  // Sockets and pty masters use one descriptor for both directions, which must be closed once
  // only. The -1 afterwards makes a second Close do nothing.
  if (write_fd >= 0 && write_fd != read_fd) close(write_fd);
  read_fd = write_fd = -1;
}

// The port is left 0 for bind, so the system picks a free one and getsockname tells which. The
// caller owns the descriptor; on failure both the result and `port` are -1.
int ListenLoopback(int* port) {
  *port = -1;
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 4) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    if (fd >= 0) close(fd);
    return -1;
  }
  *port = ntohs(a.sin_port);
  return fd;
}

Channel AcceptCaller(int listener, int ms) {
  Channel c;
  pollfd p{listener, POLLIN, 0};
  if (poll(&p, 1, ms) > 0) c.read_fd = c.write_fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  return c;
}

// Throws runtime_error when a pipe, socket or terminal cannot be made. The sampling thread starts
// only after the fork, so the child is not copied while that thread holds a lock.
Outcome Run(const Launch& launch, const std::function<void(Running&)>& script) {
  Running running;
  Outcome outcome;
  const bool shell_tree = launch.tree == Tree::kBbsForeground ||
                          launch.tree == Tree::kBbsBackground || launch.tree == Tree::kShellJob;

  // Standard input and output.
  int door_in = -1;
  int door_out = -1;
  // Kept open until the end, so that the master sees no hang-up when the door exits and the
  // terminal's settings can still be read then.
  int held_slave = -1;
  int err_pipe[2] = {-1, -1};
  switch (launch.stdio) {
    case Stdio::kDevNull:
      door_in = door_out = open("/dev/null", O_RDWR);
      break;
    case Stdio::kPty: {
      int master = -1;
      OpenPty(launch.pty_raw, launch.pty_extra_iflag, launch.pty_speed, &master, &held_slave);
      if (shell_tree) {
        // The sysop's terminal has a size, as a terminal window does.
        winsize size{};
        size.ws_row = 25;
        size.ws_col = 80;
        ioctl(held_slave, TIOCSWINSZ, &size);
      }
      running.stdio.read_fd = running.stdio.write_fd = master;
      door_in = door_out = held_slave;
      termios t{};
      tcgetattr(held_slave, &t);
      outcome.pty_before = t;
      break;
    }
    case Stdio::kPipes: {
      int in[2];
      int out[2];
      if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("pipe");
      door_in = in[0];
      running.stdio.write_fd = in[1];
      door_out = out[1];
      running.stdio.read_fd = out[0];
      break;
    }
    case Stdio::kSocket: {
      int ours = -1;
      SocketPair(&ours, &door_in);
      door_out = door_in;
      running.stdio.read_fd = running.stdio.write_fd = ours;
      break;
    }
  }
  // On a pty the door's errors go to the terminal with its output. The pipe then stays -1, which
  // the later steps skip.
  if (launch.stdio != Stdio::kPty && pipe(err_pipe) != 0) throw std::runtime_error("pipe");

  // The descriptors the host leaves open.
  std::map<int, Prepared> prepared;
  std::map<int, int> quiet_host_end;
  std::vector<int> listeners;  // open until the door has ended
  for (const Inherited& h : launch.inherited) {
    Prepared p;
    switch (h.kind) {
      case Inherited::Kind::kSocket: {
        int ours = -1;
        SocketPair(&ours, &p.door_fd);
        running.inherited[h.fd].read_fd = running.inherited[h.fd].write_fd = ours;
        break;
      }
      case Inherited::Kind::kTcpCaller: {
        int port = -1;
        const int listener = ListenLoopback(&port);
        if (listener < 0) throw std::runtime_error("listen");
        listeners.push_back(listener);
        // connect succeeds before accept is called because the kernel completes the connection in
        // the listener's queue, so one thread can play both sides.
        const int caller = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(port));
        if (caller < 0 || connect(caller, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
          throw std::runtime_error("connect");
        }
        p.door_fd = accept(listener, nullptr, nullptr);
        if (p.door_fd < 0) throw std::runtime_error("accept");
        running.inherited[h.fd].read_fd = running.inherited[h.fd].write_fd = caller;
        break;
      }
      case Inherited::Kind::kQuietSocket: {
        int ours = -1;
        SocketPair(&ours, &p.door_fd);
        // With the door's end kept, the host can read back after the run whatever the door did not
        // take of the decoy text.
        p.keep = true;
        if (write(ours, kDecoy, std::strlen(kDecoy)) < 0) throw std::runtime_error("write");
        quiet_host_end[h.fd] = ours;
        break;
      }
      case Inherited::Kind::kPty: {
        int master = -1;
        OpenPty(true, 0, 0, &master, &p.held);
        p.door_fd = p.held;
        running.inherited[h.fd].read_fd = running.inherited[h.fd].write_fd = master;
        break;
      }
      case Inherited::Kind::kRegularFile:
        p.door_fd = open((launch.cwd / "host-file.dat").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
        break;
      case Inherited::Kind::kListening: {
        p.door_fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(p.door_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            listen(p.door_fd, 1) != 0) {
          throw std::runtime_error("listen");
        }
        break;
      }
    }
    // The key is the descriptor number under which the door will find it.
    prepared[h.fd] = p;
  }

  const std::string exe = launch.executable.empty() ? WELCOMER_BIN : launch.executable;
  std::vector<std::string> argv_text;
  // The name the door sees as its own, which may differ from the path that is executed.
  argv_text.push_back(launch.program);
  for (const auto& a : launch.args) argv_text.push_back(a);
  std::vector<std::string> env_text;
  for (const auto& [k, v] : launch.env) env_text.push_back(k + "=" + v);
  // `sh -c` runs the program by its path with the same words; the command
  // after it keeps the shell from replacing itself with the door.
  std::string shell_command = ShellWord(exe);
  // With the argument "a b" the command becomes '/path/door' 'a b'; exit $?
  for (const auto& a : launch.args) shell_command.append(1, ' ').append(ShellWord(a));
  shell_command += "; exit $?";
  std::vector<std::string> shell_text = {"sh", "-c", shell_command};
  // The shell tells the job or the BBS it may go on once the terminal's
  // foreground group is set.
  int go[2] = {-1, -1};
  if (shell_tree && pipe(go) != 0) throw std::runtime_error("pipe");

  // The pointers lead into the strings themselves, so the text vectors must not change between
  // here and the exec.
  auto pointers = [](std::vector<std::string>& texts) {
    std::vector<char*> out;
    for (auto& t : texts) out.push_back(t.data());
    out.push_back(nullptr);
    return out;
  };
  std::vector<char*> argv = pointers(argv_text);
  std::vector<char*> envp = pointers(env_text);
  std::vector<char*> shell_argv = pointers(shell_text);

  // Set before the fork, so that an open in the door's first moments is counted too.
  const int serial_watch = WatchDevices(launch.watched_devices);
  const pid_t pid = fork();
  if (pid == 0) {
    // Every door-side descriptor goes high first, so none is overwritten
    // while they are put in place.
    int next = 200;
    // F_DUPFD gives the lowest free number from `next` up, without close-on-exec. The numbers
    // asked for in `launch.inherited` must stay below 200, or dup2 could overwrite a lifted copy.
    auto lift = [&next](int fd) { return fd < 0 ? -1 : fcntl(fd, F_DUPFD, next++); };
    const int in = lift(door_in);
    const int out = door_out == door_in ? in : lift(door_out);
    const int err = launch.stdio == Stdio::kPty ? in : lift(err_pipe[1]);
    const int go_read = lift(go[0]);
    const int go_write = lift(go[1]);
    std::map<int, int> lifted;
    for (auto& [target, p] : prepared) lifted[target] = lift(p.door_fd);
    if (launch.stdio == Stdio::kPty) {
      // A terminal can be made the controlling one only by a session leader that has none yet, so
      // setsid has to come first.
      setsid();
      ioctl(in, TIOCSCTTY, 0);
    }
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    for (auto& [target, fd] : lifted) dup2(fd, target);
    // This also closes the lifted copies, which leaves 0 to 2, the wanted numbers and the go pipe.
    for (int fd = 3; fd < 1024; ++fd) {
      if (lifted.count(fd) == 0 && fd != go_read && fd != go_write) close(fd);
    }
    if (chdir(launch.cwd.c_str()) != 0) _exit(120);
    // The signal mask and ignored signals pass through exec, so those of the test runner are
    // cleared before the launch's own are set.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig = 1; sig < NSIG; ++sig) signal(sig, SIG_DFL);
    if (launch.ignore_sigpipe) signal(SIGPIPE, SIG_IGN);
    sigset_t blocked;
    sigemptyset(&blocked);
    for (int sig : launch.ignored_and_blocked) {
      signal(sig, SIG_IGN);
      sigaddset(&blocked, sig);
    }
    sigprocmask(SIG_BLOCK, &blocked, nullptr);
    if (launch.file_size_limit) {
      // Soft and hard limit are the same, so an ordinary process cannot raise it again.
      const rlimit limit{*launch.file_size_limit, *launch.file_size_limit};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(121);
    }
    auto exec_door = [&] {
      if (go_read >= 0) close(go_read);
      if (go_write >= 0) close(go_write);
      // Set just before the exec and not with the other signals: in the processes between, an
      // ignored SIGCHLD would discard the child's status before ExitAs could wait for it.
      if (launch.ignore_sigchld) signal(SIGCHLD, SIG_IGN);
      execve(exe.c_str(), argv.data(), envp.data());
      _exit(127);
    };
    auto exec_shell = [&] {
      if (go_read >= 0) close(go_read);
      if (go_write >= 0) close(go_write);
      execve("/bin/sh", shell_argv.data(), envp.data());
      _exit(127);
    };
    // Waits until the shell has given the terminal's foreground.
    auto wait_for_go = [&] {
      char byte;
      while (read(go_read, &byte, 1) < 0 && errno == EINTR) {
      }
    };
    switch (launch.tree) {
      case Tree::kDirect:
        exec_door();
        break;
      case Tree::kPtyLeaderShell:
        exec_shell();
        break;
      case Tree::kPtyLeader: {
        const pid_t door = fork();
        if (door == 0) exec_door();
        // The leader keeps only the terminal. If it held the other descriptors too, their far ends
        // would see no end of file when the door closes them.
        CloseAbove(2);
        ExitAs(door);
      }
      case Tree::kBbsForeground:
      case Tree::kBbsBackground:
      case Tree::kShellJob: {
        const pid_t job = fork();
        if (job == 0) {
          // The shell sets the same group from its side. Whichever runs first, the group exists
          // before it is given the foreground.
          setpgid(0, 0);
          wait_for_go();
          if (launch.tree == Tree::kShellJob) exec_door();
          // In the BBS trees the door runs below a shell of its own, so the chain is shell, BBS,
          // `sh -c`, door.
          const pid_t shell = fork();
          if (shell == 0) exec_shell();
          close(go_read);
          close(go_write);
          ExitAs(shell);  // the BBS keeps its descriptors while the door runs
        }
        // The shell: the job's group, and the terminal's foreground unless
        // the BBS was started in the background.
        setpgid(job, job);
        // Comes before the go byte, so the job does not start its program until the foreground is
        // settled. In the background tree, a read from the terminal can stop the job, which the
        // sampler looks for.
        if (launch.tree != Tree::kBbsBackground) tcsetpgrp(0, job);
        if (write(go_write, "g", 1) != 1) _exit(121);
        CloseAbove(2);
        ExitAs(job);
      }
    }
    _exit(122);
  }

  // The door's own process: the launcher's child, or found below it.
  const pid_t door = launch.tree == Tree::kDirect ? pid : FindDoor(pid, fs::canonical(exe).string(), 5000);
  // When no door was found, the launcher's child stands in, so the sampler and the script still
  // have a process to look at.
  FdSampler sampler(door > 0 ? door : pid);
  running.pid = door > 0 ? door : pid;
  // The script calls this at a moment of its choice. The terminal settings of the last call are
  // the ones kept.
  running.sample = [&sampler, &outcome, held_slave] {
    sampler.SampleOnce();
    if (held_slave >= 0) {
      termios t{};
      tcgetattr(held_slave, &t);
      outcome.pty_during = t;
    }
  };
  // The host's copies of the door's ends go, except what it keeps on
  // purpose: a pty slave (a host keeps its terminal) and quiet sockets.
  if (launch.stdio != Stdio::kPty) {
    // While the host held a copy of the door's writing end, its own reading end would get no end
    // of file.
    close(door_in);
    if (door_out != door_in) close(door_out);
    close(err_pipe[1]);
  }
  for (auto& [target, p] : prepared) {
    if (!p.keep && p.held < 0) close(p.door_fd);
  }
  if (go[0] >= 0) close(go[0]);
  if (go[1] >= 0) close(go[1]);

  // The time starts once the door was found and includes the script, but is checked only after the
  // script returns.
  const int64_t deadline = NowMs() + launch.timeout_ms;
  script(running);

  std::string err_text;
  int status = 0;
  for (;;) {
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    const bool stopped = sampler.SeenStopped();
    if (stopped || NowMs() > deadline) {
      // A stopped door would wait for ever: it is a failure at once.
      KillTree(pid);
      // Collects the killed child, so no zombie is left and `status` is filled in.
      waitpid(pid, &status, 0);
      outcome.timed_out = !stopped;
      outcome.stopped = stopped;
      break;
    }
    // Reading goes on while waiting, because a door that fills a pipe or socket nobody reads would
    // block and not end. The list is built anew each time, as the channels may be closed (-1).
    std::vector<pollfd> fds;
    std::vector<std::string*> into;
    auto watch = [&](int fd, std::string* text) {
      if (fd < 0) return;
      fds.push_back(pollfd{fd, POLLIN, 0});
      into.push_back(text);
    };
    watch(running.stdio.read_fd, &running.stdio.received);
    for (auto& [n, c] : running.inherited) watch(c.read_fd, &c.received);
    watch(err_pipe[0], &err_text);
    if (fds.empty() || poll(fds.data(), fds.size(), 10) <= 0) {
      usleep(2000);
      continue;
    }
    bool idle = true;
    for (size_t i = 0; i < fds.size(); ++i) {
      // A hang-up without data is skipped; the end of the run is told by waitpid, not by the
      // channels.
      if ((fds[i].revents & POLLIN) == 0) continue;
      char buf[4096];
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        into[i]->append(buf, static_cast<size_t>(n));
        idle = false;
      }
    }
    if (idle) usleep(2000);  // hung-up ends keep polling readable
  }
  // Catches a stop seen between the last check in the loop and the end of the child.
  if (sampler.SeenStopped()) outcome.stopped = true;
  sampler.Stop();
  outcome.open_targets = sampler.Seen();
  outcome.serial_opens = CountEvents(serial_watch);

  // Bytes written just before the exit may have arrived after the last poll.
  Drain(running.stdio.read_fd, &running.stdio.received);
  for (auto& [n, c] : running.inherited) Drain(c.read_fd, &c.received);
  Drain(err_pipe[0], &err_text);
  if (outcome.pty_before) {
    termios t{};
    tcgetattr(held_slave, &t);
    outcome.pty_after = t;
    // Counts input that was sent to the terminal and is still waiting there, not taken by the
    // door.
    int unread = -1;
    if (ioctl(held_slave, FIONREAD, &unread) == 0) outcome.pty_unread = unread;
  }

  for (auto& [target, p] : prepared) {
    if (p.keep) {
      // What the door left unread in the quiet socket, and what it wrote.
      fcntl(p.door_fd, F_SETFL, O_NONBLOCK);
      std::string left;
      Drain(p.door_fd, &left);
      // Equal to the decoy text when the door read nothing from this socket.
      outcome.quiet_left[target] = left;
      std::string wrote;
      fcntl(quiet_host_end[target], F_SETFL, O_NONBLOCK);
      Drain(quiet_host_end[target], &wrote);
      outcome.inherited[target] = wrote;
      close(p.door_fd);
      close(quiet_host_end[target]);
    }
    // The loop after the fork left these open; this is their one close.
    if (p.held >= 0) close(p.held);
  }
  for (int fd : listeners) close(fd);
  outcome.stdio = running.stdio.received;
  outcome.stderr_text = err_text;
  for (auto& [n, c] : running.inherited) {
    outcome.inherited[n] = c.received;
    c.Close();
  }
  running.stdio.Close();
  if (held_slave >= 0) close(held_slave);
  if (err_pipe[0] >= 0) close(err_pipe[0]);

  if (WIFEXITED(status)) outcome.status = WEXITSTATUS(status);
  // Follows the shell's rule, as ExitAs does, so the number means the same in each tree: a door
  // ended by SIGTERM (15) gives 143.
  if (WIFSIGNALED(status)) outcome.status = 128 + WTERMSIG(status);
  return outcome;
}

// Joins two kinds of evidence: the sampled open files and the inotify count, which also catches
// brief opens. A count of -1, with nothing watched, is no evidence of an open.
bool OpenedSerialDevice(const Outcome& outcome) {
  for (const std::string& target : outcome.open_targets) {
    // rfind from position 0 is a test for the prefix: "/dev/ttyS0" passes, "/dev/pts/3" does not.
    if (target.rfind("/dev/ttyS", 0) == 0) return true;
  }
  return outcome.serial_opens > 0;
}

}  // namespace host
