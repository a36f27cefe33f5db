#include "serial/caller_line.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/fakes/tcp_pair.h"

namespace {

// Descriptors made for one test, closed at its end; standard input and
// output put back as they were.
class CallerLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_in_ = dup(0);
    saved_out_ = dup(1);
  }
  void TearDown() override {
    dup2(saved_in_, 0);
    dup2(saved_out_, 1);
    close(saved_in_);
    close(saved_out_);
    for (int fd : fds_) close(fd);
  }
  int Keep(int fd) {
    fds_.push_back(fd);
    return fd;
  }
  // A descriptor number that is not open.
  int Closed() {
    int fd = open("/dev/null", O_RDONLY);
    close(fd);
    return fd + 40;
  }
  int RegularFile() {
    std::string name = (std::filesystem::temp_directory_path() / "caller_line_test_XXXXXX").string();
    int fd = mkstemp(name.data());
    unlink(name.c_str());
    return Keep(fd);
  }
  void Pair(int type, int* a, int* b) {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, type, 0, sv), 0);
    *a = Keep(sv[0]);
    *b = Keep(sv[1]);
  }
  int Listening() {
    int fd = Keep(socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(listen(fd, 1), 0);
    return fd;
  }
  // A pty in the line discipline's cooked mode; returns the slave.
  int CookedPty(int* master) {
    int slave = -1;
    EXPECT_EQ(openpty(master, &slave, nullptr, nullptr, nullptr), 0);
    Keep(*master);
    termios t{};
    tcgetattr(slave, &t);
    t.c_iflag |= ICRNL | IXON | ISTRIP;
    t.c_lflag |= ICANON | ECHO | ISIG | IEXTEN;
    t.c_oflag |= OPOST;
    // The speed one host sets for the run; raw mode must keep it.
    cfsetispeed(&t, B38400);
    cfsetospeed(&t, B38400);
    tcsetattr(slave, TCSANOW, &t);
    return Keep(slave);
  }
  void OnStdio(int in, int out) {
    dup2(in, 0);
    dup2(out, 1);
  }
  int DevNull() { return Keep(open("/dev/null", O_RDWR)); }

  std::vector<int> fds_;
  int saved_in_ = -1;
  int saved_out_ = -1;
};

CallerLineRequest Named(const std::string& value) {
  CallerLineRequest r;
  r.named = value;
  r.named_by = "--caller";
  return r;
}

CallerLineRequest Search(int offered = -1, int door32_type = -1,
                         const std::string& by = "DOOR32.SYS") {
  CallerLineRequest r;
  r.search = true;
  r.offered = offered;
  r.offered_by = offered >= 0 ? by : "";
  r.door32_type = door32_type;
  return r;
}

}  // namespace

TEST_F(CallerLineTest, DescribeDescriptorNamesEachKind) {
  int a = -1, b = -1, d1 = -1, d2 = -1, master = -1;
  Pair(SOCK_STREAM, &a, &b);
  Pair(SOCK_DGRAM, &d1, &d2);
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  Keep(p[0]);
  Keep(p[1]);
  struct Case {
    int fd;
    const char* words;
  } cases[] = {
      {Closed(), "not open"},
      {-1, "not open"},
      {DevNull(), "/dev/null"},
      {Keep(open("/dev/zero", O_RDONLY)), "a device"},
      {RegularFile(), "a regular file"},
      {Keep(open("/", O_RDONLY | O_DIRECTORY)), "a directory"},
      {p[0], "a pipe"},
      {CookedPty(&master), "a terminal"},
      {a, "a connected socket"},
      {Listening(), "a listening socket"},
      {Keep(socket(AF_INET, SOCK_STREAM, 0)), "a socket with no peer"},
      {d1, "a socket that is not a stream"},
  };
  for (const Case& c : cases) EXPECT_EQ(DescribeDescriptor(c.fd), c.words) << c.fd;
}

TEST_F(CallerLineTest, NamedDescriptorMustBeOpenForBoth) {
  int a = -1, b = -1;
  Pair(SOCK_STREAM, &a, &b);
  CallerLine ok = OpenCallerLine(Named(std::to_string(a)));
  ASSERT_NE(ok.line, nullptr) << ok.why;
  EXPECT_EQ(ok.in_fd, a);
  EXPECT_EQ(ok.out_fd, a);
  EXPECT_FALSE(ok.tty);
  EXPECT_EQ(ok.what, "descriptor " + std::to_string(a) + " (a connected socket, named by --caller)");

  const int closed = Closed();
  CallerLine none = OpenCallerLine(Named(std::to_string(closed)));
  EXPECT_EQ(none.line, nullptr);
  EXPECT_EQ(none.error_number, EBADF);
  EXPECT_EQ(none.why, "line '" + std::to_string(closed) + "' (--caller): descriptor is not open");

  int p[2];
  ASSERT_EQ(pipe(p), 0);
  Keep(p[0]);
  Keep(p[1]);
  CallerLine one_way = OpenCallerLine(Named(std::to_string(p[0])));
  EXPECT_EQ(one_way.line, nullptr);
  EXPECT_EQ(one_way.error_number, EBADF);
  EXPECT_NE(one_way.why.find("not open for reading and writing"), std::string::npos) << one_way.why;

  // A file or a directory named as the line is refused before it is
  // read or written; a pipe pair or a device on stdio is a line.
  const int file = RegularFile();
  CallerLine on_file = OpenCallerLine(Named(std::to_string(file)));
  EXPECT_EQ(on_file.line, nullptr);
  EXPECT_EQ(on_file.why, "line '" + std::to_string(file) + "' (--caller): descriptor " +
                             std::to_string(file) + " is a regular file");
  const int dir = Keep(open("/", O_RDONLY | O_DIRECTORY));
  EXPECT_NE(OpenCallerLine(Named(std::to_string(dir))).why.find(" is a directory"), std::string::npos);
  OnStdio(file, p[1]);
  CallerLine stdio_file = OpenCallerLine(Named("stdio"));
  EXPECT_EQ(stdio_file.line, nullptr);
  EXPECT_EQ(stdio_file.why, "line 'stdio' (--caller): standard input is a regular file");
  OnStdio(p[0], p[1]);
  EXPECT_NE(OpenCallerLine(Named("stdio")).line, nullptr);
  OnStdio(DevNull(), DevNull());
  EXPECT_NE(OpenCallerLine(Named("stdio")).line, nullptr);

  CallerLine garbled = OpenCallerLine(Named("com1"));
  EXPECT_EQ(garbled.line, nullptr);
  EXPECT_NE(garbled.why.find("(--caller)"), std::string::npos) << garbled.why;
}

TEST_F(CallerLineTest, OfferedTakesOnlyAConnectedSocket) {
  int a = -1, b = -1;
  Pair(SOCK_STREAM, &a, &b);
  int master = -1;
  const int tty = CookedPty(&master);
  OnStdio(tty, tty);  // never taken by "offered"

  CallerLineRequest r = Named("offered");
  CallerLine none = OpenCallerLine(r);
  EXPECT_EQ(none.line, nullptr);
  EXPECT_EQ(none.why, "line 'offered' (--caller): no handle is offered");

  r.offered = a;
  r.offered_by = "the command line";
  CallerLine ok = OpenCallerLine(r);
  ASSERT_NE(ok.line, nullptr) << ok.why;
  EXPECT_EQ(ok.in_fd, a);

  r.offered = RegularFile();
  CallerLine file = OpenCallerLine(r);
  EXPECT_EQ(file.line, nullptr);
  EXPECT_EQ(file.why, "line 'offered' (--caller): handle " + std::to_string(r.offered) +
                          " (the command line) is a regular file");
}

// The order of the search when the terminal on standard input was not made
// for the door (this test's pty is no controlling terminal): the offered
// handle, then a socket or pipe on stdio, then that terminal, else a report
// of what was there.
TEST_F(CallerLineTest, SearchFindsTheCallerWhereHostsLeaveHim) {
  int a = -1, b = -1;
  Pair(SOCK_STREAM, &a, &b);
  int master = -1;
  const int tty = CookedPty(&master);
  const int null = DevNull();
  const int closed = Closed();
  const int file = RegularFile();
  int p_in[2], p_out[2];
  ASSERT_EQ(pipe(p_in), 0);
  ASSERT_EQ(pipe(p_out), 0);
  for (int fd : {p_in[0], p_in[1], p_out[0], p_out[1]}) Keep(fd);

  struct Case {
    const char* what;
    int in, out;
    CallerLineRequest request;
    int found_in;      // -1: no line
    std::string why;   // the failure's reason
  } cases[] = {
      {"offered_socket_wins_over_a_terminal", tty, tty, Search(a, 2), a, ""},
      {"command_line_socket_wins_over_a_terminal", tty, tty, Search(a, -1, "the command line"), a, ""},
      {"terminal_when_nothing_else", tty, tty, Search(), 0, ""},
      {"terminal_after_a_stale_type0_hint", tty, tty, Search(closed, 0), 0, ""},
      {"terminal_never_covers_a_bad_handle", tty, tty, Search(closed, 2), -1,
       "handle " + std::to_string(closed) + " (DOOR32.SYS) is not open"},
      {"offered_socket", null, null, Search(a, 2), a, ""},
      {"type0_socket", null, null, Search(a, 0), a, ""},
      {"command_line_socket", null, null, Search(a, -1, "the command line"), a, ""},
      {"type0_stale_goes_on_to_stdio", a, a, Search(closed, 0), 0, ""},
      {"no_offer_socket_stdio", a, a, Search(), 0, ""},
      {"pipes_on_stdio", p_in[0], p_out[1], Search(), 0, ""},
      {"type2_not_open", a, a, Search(closed, 2), -1,
       "handle " + std::to_string(closed) + " (DOOR32.SYS) is not open"},
      {"type2_regular_file", a, a, Search(file, 2), -1,
       "handle " + std::to_string(file) + " (DOOR32.SYS) is a regular file"},
      {"type1_terminal_handle", null, null, Search(tty, 1), tty, ""},
      {"type2_terminal_handle", null, null, Search(tty, 2), -1,
       "handle " + std::to_string(tty) + " (DOOR32.SYS) is a terminal"},
      {"command_line_dev_null", a, a, Search(null, -1, "the command line"), -1,
       "handle " + std::to_string(null) + " (the command line) is /dev/null"},
      {"nobody", null, null, Search(), -1, "no caller found: standard input is /dev/null"},
      {"nobody_type0_stale", null, null, Search(closed, 0), -1,
       "no caller found: standard input is /dev/null, handle " + std::to_string(closed) +
           " (DOOR32.SYS) is not open"},
      {"file_on_stdin", file, a, Search(), -1, "no caller found: standard input is a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OnStdio(c.in, c.out);
    CallerLine found = OpenCallerLine(c.request);
    found.raw.reset();
    if (c.found_in < 0) {
      EXPECT_EQ(found.line, nullptr) << found.what;
      EXPECT_EQ(found.why, c.why);
      EXPECT_NE(found.error_number, 0);
    } else {
      ASSERT_NE(found.line, nullptr) << found.why;
      EXPECT_EQ(found.in_fd, c.found_in);
      EXPECT_EQ(found.why, "");
    }
  }
}

TEST_F(CallerLineTest, ATerminalLineIsRawForTheRunAndRestoredAfter) {
  int master = -1;
  const int tty = CookedPty(&master);
  termios before{};
  ASSERT_EQ(tcgetattr(tty, &before), 0);

  CallerLine line = OpenCallerLine(Named(std::to_string(tty)));
  ASSERT_NE(line.line, nullptr) << line.why;
  EXPECT_TRUE(line.tty);
  termios raw{};
  ASSERT_EQ(tcgetattr(tty, &raw), 0);
  EXPECT_EQ(raw.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
  EXPECT_EQ(raw.c_iflag & (ISTRIP | IXON | IXOFF | ICRNL | INLCR | IGNCR | BRKINT), 0u);
  EXPECT_EQ(raw.c_oflag & OPOST, 0u);
  EXPECT_EQ(raw.c_cflag & (CSIZE | PARENB), static_cast<tcflag_t>(CS8));
  EXPECT_EQ(cfgetispeed(&raw), B38400);
  EXPECT_EQ(cfgetospeed(&raw), B38400);

  // Ctrl-C, Ctrl-\, Ctrl-S and an 8-bit byte pass as bytes.
  const std::string keys = "\x03\x1c\x13\x84\r";
  ASSERT_EQ(write(master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  std::string got;
  for (int i = 0; i < 100 && got.size() < keys.size(); ++i) {
    got += line.line->Receive(16);
    if (got.size() < keys.size()) usleep(5000);
  }
  EXPECT_EQ(got, keys);

  line.raw.reset();
  termios after{};
  ASSERT_EQ(tcgetattr(tty, &after), 0);
  EXPECT_EQ(cfgetospeed(&after), B38400);
  EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
}

namespace {

// Runs `probe` in a child whose standard input and output are a fresh pty
// that is the controlling terminal of a session led `depth` processes
// above it (0: the child leads it, as forkpty makes it; 1: its parent, as
// a host's `sh -c` would; 2: a wrapper between). The child exits with what
// `probe` returns (0..255); -1 when the child could not be set up.
int InSessionOfPty(int depth, int (*probe)()) {
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    int master = -1, slave = -1;
    if (setsid() < 0 || openpty(&master, &slave, nullptr, nullptr, nullptr) != 0 ||
        ioctl(slave, TIOCSCTTY, 0) != 0) {
      _exit(250);
    }
    dup2(slave, 0);
    dup2(slave, 1);
    for (int level = 0; level < depth; ++level) {
      pid_t below = fork();
      if (below < 0) _exit(251);
      if (below > 0) {
        int status = 0;
        waitpid(below, &status, 0);
        _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 252);
      }
    }
    _exit(probe());
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// 1: the search took standard input, with a socket offered as well.
int SearchTakesStdin() {
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return 253;
  CallerLineRequest r;
  r.search = true;
  r.offered = sv[0];
  r.offered_by = "DOOR32.SYS";
  r.door32_type = 2;
  CallerLinePlan plan = PlanCallerLine(r);
  return plan.ok && plan.in_fd == 0 ? 1 : 0;
}

}  // namespace

// A pty the host made for the door (the door or its parent leads the
// session the pty controls) is the caller even while a socket is offered;
// one further down is a terminal the host did not make for it.
TEST(CallerLineSessionTest, ATerminalMadeForTheDoorComesFirst) {
  EXPECT_EQ(InSessionOfPty(0, SearchTakesStdin), 1) << "the door leads the session";
  EXPECT_EQ(InSessionOfPty(1, SearchTakesStdin), 1) << "its parent leads the session";
  EXPECT_EQ(InSessionOfPty(2, SearchTakesStdin), 0) << "two processes below the leader";
}

// What --check relies on: a plan touches nothing. The connect-back address
// is not connected to, a telnet socket is sent nothing, a terminal keeps
// its settings; and the host named by DOOR32.SYS line 4 sets the framing.
TEST_F(CallerLineTest, APlanTouchesNoLine) {
  int listener = Listening();
  sockaddr_in at{};
  socklen_t len = sizeof at;
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&at), &len), 0);
  CallerLinePlan back = PlanCallerLine(Named("tcp:" + std::to_string(ntohs(at.sin_port))));
  ASSERT_TRUE(back.ok) << back.why;
  EXPECT_TRUE(back.connect_back);
  EXPECT_EQ(back.value.address, "tcp:127.0.0.1:" + std::to_string(ntohs(at.sin_port)));
  EXPECT_EQ(back.framing, Framing::kRaw);
  pollfd p{listener, POLLIN, 0};
  EXPECT_EQ(poll(&p, 1, 50), 0) << "the plan connected";

  int door = -1;
  int client = Keep(LoopbackTcpPair(&door));
  Keep(door);
  CallerLineRequest offered = Search(door, 2);
  OnStdio(DevNull(), DevNull());
  CallerLinePlan telnet = PlanCallerLine(offered);
  ASSERT_TRUE(telnet.ok) << telnet.why;
  EXPECT_EQ(telnet.framing, Framing::kTelnet);
  offered.door32_bbs = "Synchronet BBS for Linux";
  CallerLinePlan relay = PlanCallerLine(offered);
  EXPECT_EQ(relay.framing, Framing::kRaw);
  EXPECT_EQ(relay.host.host, BbsHost::kSynchronet);
  pollfd c{client, POLLIN, 0};
  EXPECT_EQ(poll(&c, 1, 50), 0) << "the plan sent the telnet request";

  int master = -1;
  const int tty = CookedPty(&master);
  termios before{}, after{};
  ASSERT_EQ(tcgetattr(tty, &before), 0);
  CallerLineRequest wwiv = Named(std::to_string(tty));
  wwiv.door32_bbs = "WWIV 5.7";
  CallerLinePlan pty = PlanCallerLine(wwiv);
  ASSERT_TRUE(pty.ok) << pty.why;
  EXPECT_EQ(pty.framing, Framing::kDoubledFF);
  ASSERT_EQ(tcgetattr(tty, &after), 0);
  EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
}
