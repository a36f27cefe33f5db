#include "tests/host_launcher.h"

#include <dirent.h>
#include <glob.h>
#include <sys/inotify.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace host {

namespace {

int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Reads what is there within `ms`; false once the other side is gone.
bool ReadSome(int fd, std::string* out, int ms) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, ms) <= 0) return true;
  char buf[4096];
  ssize_t n = read(fd, buf, sizeof buf);
  if (n > 0) {
    out->append(buf, static_cast<size_t>(n));
    return true;
  }
  return n < 0 && (errno == EAGAIN || errno == EINTR);
}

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

void OpenPty(bool raw, tcflag_t extra_iflag, int* master, int* slave) {
  if (openpty(master, slave, nullptr, nullptr, nullptr) != 0) throw std::runtime_error("openpty");
  termios t{};
  tcgetattr(*slave, &t);
  if (raw) {
    cfmakeraw(&t);
  } else {
    // The line discipline's usual settings: a cooked, echoing terminal
    // whose Ctrl-C and Ctrl-\ raise signals.
    t.c_iflag = ICRNL | IXON | IMAXBEL | IUTF8;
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
  tcsetattr(*slave, TCSANOW, &t);
}

// Samples /proc/PID/fd until told to stop.
class FdSampler {
 public:
  explicit FdSampler(int pid) : pid_(pid), thread_([this] { Loop(); }) {}
  ~FdSampler() { Stop(); }
  void SampleOnce() {
    const std::string dir = "/proc/" + std::to_string(pid_) + "/fd";
    if (DIR* d = opendir(dir.c_str())) {
      while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        char target[PATH_MAX];
        const std::string link = dir + "/" + e->d_name;
        ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
        if (n <= 0) continue;
        std::lock_guard<std::mutex> lock(mutex_);
        seen_.insert(std::string(target, static_cast<size_t>(n)));
      }
      closedir(d);
    }
  }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  std::set<std::string> Seen() {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
  }

 private:
  void Loop() {
    while (!stop_) {
      SampleOnce();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  int pid_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::set<std::string> seen_;
  std::thread thread_;
};

// Watches every device matching `pattern` for opens; -1 when there is none.
int WatchDevices(const std::string& pattern) {
  glob_t g{};
  int fd = -1;
  if (glob(pattern.c_str(), 0, nullptr, &g) == 0) {
    fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    for (size_t i = 0; fd >= 0 && i < g.gl_pathc; ++i) inotify_add_watch(fd, g.gl_pathv[i], IN_OPEN);
  }
  globfree(&g);
  return fd;
}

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
      off += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
    }
  }
  close(fd);
  return count;
}

struct Prepared {
  int door_fd = -1;     // the door's end (closed in the host after the fork unless kept)
  bool keep = false;    // the host keeps the door's end too (quiet sockets)
  int held = -1;        // a pty slave the host holds until the end
};

}  // namespace

bool Channel::WaitFor(const std::string& text, int ms) {
  const int64_t end = NowMs() + ms;
  while (received.find(text) == std::string::npos) {
    const int64_t left = end - NowMs();
    if (left <= 0 || read_fd < 0) return false;
    if (!ReadSome(read_fd, &received, static_cast<int>(left < 50 ? left : 50))) return false;
  }
  return true;
}

void Channel::Send(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(write_fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

void Channel::Close() {
  if (read_fd >= 0) close(read_fd);
  if (write_fd >= 0 && write_fd != read_fd) close(write_fd);
  read_fd = write_fd = -1;
}

Outcome Run(const Launch& launch, const std::function<void(Running&)>& script) {
  Running running;
  Outcome outcome;

  // Standard input and output.
  int door_in = -1;
  int door_out = -1;
  int held_slave = -1;
  int err_pipe[2] = {-1, -1};
  switch (launch.stdio) {
    case Stdio::kDevNull:
      door_in = door_out = open("/dev/null", O_RDWR);
      break;
    case Stdio::kPty: {
      int master = -1;
      OpenPty(launch.pty_raw, launch.pty_extra_iflag, &master, &held_slave);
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
  if (launch.stdio != Stdio::kPty && pipe(err_pipe) != 0) throw std::runtime_error("pipe");

  // The descriptors the host leaves open.
  std::map<int, Prepared> prepared;
  std::map<int, int> quiet_host_end;
  for (const Inherited& h : launch.inherited) {
    Prepared p;
    switch (h.kind) {
      case Inherited::Kind::kSocket: {
        int ours = -1;
        SocketPair(&ours, &p.door_fd);
        running.inherited[h.fd].read_fd = running.inherited[h.fd].write_fd = ours;
        break;
      }
      case Inherited::Kind::kQuietSocket: {
        int ours = -1;
        SocketPair(&ours, &p.door_fd);
        p.keep = true;
        if (write(ours, kDecoy, std::strlen(kDecoy)) < 0) throw std::runtime_error("write");
        quiet_host_end[h.fd] = ours;
        break;
      }
      case Inherited::Kind::kPty: {
        int master = -1;
        OpenPty(true, 0, &master, &p.held);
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
    prepared[h.fd] = p;
  }

  std::vector<std::string> argv_text;
  argv_text.push_back(launch.program);
  for (const auto& a : launch.args) argv_text.push_back(a);
  std::vector<std::string> env_text;
  for (const auto& [k, v] : launch.env) env_text.push_back(k + "=" + v);

  const std::string exe = launch.executable.empty() ? WELCOMER_BIN : launch.executable;
  const int serial_watch = WatchDevices(launch.watched_devices);
  const pid_t pid = fork();
  if (pid == 0) {
    // Every door-side descriptor goes high first, so none is overwritten
    // while they are put in place.
    int next = 200;
    auto lift = [&next](int fd) { return fd < 0 ? -1 : fcntl(fd, F_DUPFD, next++); };
    const int in = lift(door_in);
    const int out = door_out == door_in ? in : lift(door_out);
    const int err = launch.stdio == Stdio::kPty ? in : lift(err_pipe[1]);
    std::map<int, int> lifted;
    for (auto& [target, p] : prepared) lifted[target] = lift(p.door_fd);
    if (launch.stdio == Stdio::kPty) {
      setsid();
      ioctl(in, TIOCSCTTY, 0);
    }
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    for (auto& [target, fd] : lifted) dup2(fd, target);
    for (int fd = 3; fd < 1024; ++fd) {
      if (lifted.count(fd) == 0) close(fd);
    }
    if (chdir(launch.cwd.c_str()) != 0) _exit(120);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig = 1; sig < NSIG; ++sig) signal(sig, SIG_DFL);
    if (launch.ignore_sigpipe) signal(SIGPIPE, SIG_IGN);
    if (launch.ignore_sigchld) signal(SIGCHLD, SIG_IGN);
    sigset_t blocked;
    sigemptyset(&blocked);
    for (int sig : launch.ignored_and_blocked) {
      signal(sig, SIG_IGN);
      sigaddset(&blocked, sig);
    }
    sigprocmask(SIG_BLOCK, &blocked, nullptr);
    std::vector<char*> argv;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    execve(exe.c_str(), argv.data(), envp.data());
    _exit(127);
  }

  FdSampler sampler(pid);
  running.pid = pid;
  running.sample = [&sampler] { sampler.SampleOnce(); };
  // The host's copies of the door's ends go, except what it keeps on
  // purpose: a pty slave (a host keeps its terminal) and quiet sockets.
  if (launch.stdio != Stdio::kPty) {
    close(door_in);
    if (door_out != door_in) close(door_out);
    close(err_pipe[1]);
  }
  for (auto& [target, p] : prepared) {
    if (!p.keep && p.held < 0) close(p.door_fd);
  }

  const int64_t deadline = NowMs() + launch.timeout_ms;
  script(running);

  std::string err_text;
  int status = 0;
  for (;;) {
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (NowMs() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      outcome.timed_out = true;
      break;
    }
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
  sampler.Stop();
  outcome.open_targets = sampler.Seen();
  outcome.serial_opens = CountEvents(serial_watch);

  Drain(running.stdio.read_fd, &running.stdio.received);
  for (auto& [n, c] : running.inherited) Drain(c.read_fd, &c.received);
  Drain(err_pipe[0], &err_text);
  if (outcome.pty_before) {
    termios t{};
    tcgetattr(held_slave, &t);
    outcome.pty_after = t;
  }

  for (auto& [target, p] : prepared) {
    if (p.keep) {
      // What the door left unread in the quiet socket, and what it wrote.
      fcntl(p.door_fd, F_SETFL, O_NONBLOCK);
      std::string left;
      Drain(p.door_fd, &left);
      outcome.quiet_left[target] = left;
      std::string wrote;
      fcntl(quiet_host_end[target], F_SETFL, O_NONBLOCK);
      Drain(quiet_host_end[target], &wrote);
      outcome.inherited[target] = wrote;
      close(p.door_fd);
      close(quiet_host_end[target]);
    }
    if (p.held >= 0) close(p.held);
  }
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
  if (WIFSIGNALED(status)) outcome.status = 128 + WTERMSIG(status);
  return outcome;
}

bool OpenedSerialDevice(const Outcome& outcome) {
  for (const std::string& target : outcome.open_targets) {
    if (target.rfind("/dev/ttyS", 0) == 0) return true;
  }
  return outcome.serial_opens > 0;
}

}  // namespace host
