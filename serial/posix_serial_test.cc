// The POSIX serial system on real descriptors: COM devices on
// pseudo-terminals, the FOSSIL handle on a socketpair, on stdio pipes and
// on a loopback telnet connection.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <cstring>
#include <string>
#include <thread>

#include "platform/signals.h"
#include "serial/caller_line.h"
#include "serial/fd_line.h"
#include "serial/posix_serial.h"
#include "serial/serial.h"
#include "tests/fakes/cooked_terminal.h"
#include "tests/fakes/input_wait_fds.h"
#include "tests/fakes/tcp_pair.h"

namespace {

using Clock = std::chrono::steady_clock;

// True once `done` holds, polled for up to two seconds.
bool Eventually(const std::function<bool()>& done) {
  auto until = Clock::now() + std::chrono::seconds(2);
  while (!done()) {
    if (Clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// What arrives on `fd` within `ms` of quiet.
std::string Drain(int fd, int ms = 100) {
  std::string out;
  char buf[4096];
  pollfd p{fd, POLLIN, 0};
  while (poll(&p, 1, ms) > 0) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

void WriteAll(int fd, const std::string& bytes) {
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

// Everything FossilReceive gives until `count` bytes came (255s count as
// nothing and are skipped) or two seconds passed.
std::string ReceiveFossil(SerialPorts& ports, size_t count) {
  std::string got;
  Eventually([&] {
    for (int b = ports.FossilReceive(0); b >= 0; b = ports.FossilReceive(0)) got.push_back(static_cast<char>(b));
    return got.size() >= count;
  });
  return got;
}

class PosixSerialTest : public ::testing::Test {
 protected:
  static constexpr const char* kVars[] = {"WELCOMER_COM1", "WELCOMER_COM2", "WELCOMER_COM3",
                                          "WELCOMER_COM4", "WELCOMER_FOSSIL"};
  void SetUp() override {
    for (int i = 0; i < 5; ++i) {
      const char* v = std::getenv(kVars[i]);
      saved_env_[i] = v ? std::optional<std::string>(v) : std::nullopt;
      // Nothing of the machine's own ports takes part.
      setenv(kVars[i], i < 4 ? "/nonexistent/tty" : "", 1);
    }
    unsetenv("WELCOMER_FOSSIL");
  }
  void TearDown() override {
    ports.SerialShutdown();
    for (int i = 0; i < 5; ++i) {
      if (saved_env_[i]) setenv(kVars[i], saved_env_[i]->c_str(), 1);
      else unsetenv(kVars[i]);
    }
    for (int fd : fds_) close(fd);
  }

  // A pseudo-terminal pair; the slave's name becomes WELCOMER_COMn.
  void MakePty(int port) {
    char name[256];
    ASSERT_EQ(openpty(&master_, &slave_, name, nullptr, nullptr), 0);
    fds_.push_back(slave_);
    setenv(("WELCOMER_COM" + std::to_string(port)).c_str(), name, 1);
  }
  void CloseMaster() {
    close(master_);
    master_ = -1;
  }
  void UseFossil(int fd, const std::string& suffix = "") {
    setenv("WELCOMER_FOSSIL", (std::to_string(fd) + suffix).c_str(), 1);
    ports.SerialShutdown();
  }
  int Track(int fd) {
    fds_.push_back(fd);
    return fd;
  }

  int master_ = -1;
  int slave_ = -1;
  std::vector<int> fds_;
  std::optional<std::string> saved_env_[5];
  PosixSerialSystem system_;
  SerialPorts ports{system_};

 public:
  ~PosixSerialTest() override {
    if (master_ >= 0) close(master_);
  }
};

// Data bits and parity as the open string gives them (a pty forces 8N, so
// they are checked on the termios the open would apply).
TEST(ComTermiosTest, OpenStringBecomesTermios) {
  struct Case {
    const char* text;
    tcflag_t on, off;
    LineSettings read_back;
  };
  const Case cases[] = {
      {"COM1:1200,E,7,2,CS,CD", CS7 | PARENB | CSTOPB | CRTSCTS, PARODD | CLOCAL | HUPCL,
       {1200, 7, 2, 2}},
      {"COM1:38400,O,8,1", CS8 | PARENB | PARODD | CLOCAL, CSTOPB | CRTSCTS | HUPCL,
       {38400, 8, 1, 1}},
      {"COM1:2400,N,5,1", CS5 | CLOCAL, PARENB | CSTOPB, {2400, 5, 0, 1}},
      {"COM1:9600,M,7,1", CS7 | PARENB | PARODD | CMSPAR, CSTOPB, {9600, 7, 1, 1}},
      {"COM1:9600,S,7,1", CS7 | PARENB | CMSPAR, PARODD, {9600, 7, 2, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    termios t{};
    t.c_cflag = HUPCL | CRTSCTS | CS6 | CSTOPB;  // left over from before
    t.c_lflag = ICANON | ECHO;
    SetComTermios(t, ParseComOpenString(c.text));
    const tcflag_t on = c.on & ~static_cast<tcflag_t>(CSIZE);
    EXPECT_EQ(t.c_cflag & on, on);
    EXPECT_EQ(t.c_cflag & c.off, 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO), 0u);
    LineSettings s = SettingsOfTermios(t);
    EXPECT_EQ(s.speed, c.read_back.speed);
    EXPECT_EQ(s.data_bits, c.read_back.data_bits);
    EXPECT_EQ(s.parity, c.read_back.parity);
    EXPECT_EQ(s.stop_bits, c.read_back.stop_bits);
  }
}

TEST_F(PosixSerialTest, ComDeviceTakesTheOpenStringSettings) {
  MakePty(1);
  LineTrouble trouble;
  ASSERT_TRUE(ports.ComOpen("COM1:1200,E,7,2,CS,DS,CD,PE", 8192, &trouble)) << strerror(trouble.error_number);
  termios t{};
  ASSERT_EQ(tcgetattr(slave_, &t), 0);
  EXPECT_EQ(cfgetospeed(&t), B1200);
  EXPECT_TRUE(t.c_cflag & CSTOPB);
  EXPECT_TRUE(t.c_cflag & CRTSCTS);
  EXPECT_FALSE(t.c_cflag & CLOCAL);  // CD: modem lines honoured
  EXPECT_FALSE(t.c_cflag & HUPCL);   // closing must not hang up the caller
  EXPECT_FALSE(t.c_lflag & (ICANON | ECHO));
  // The open line answers the UART queries.
  EXPECT_EQ(ports.UartSpeed(1), 1200);
  EXPECT_EQ(ports.UartStopBits(1), 2);
  ports.ComClose();

  ASSERT_TRUE(ports.ComOpen("COM1:38400,N,8,1", 8192));
  ASSERT_EQ(tcgetattr(slave_, &t), 0);
  EXPECT_EQ(cfgetospeed(&t), B38400);
  EXPECT_FALSE(t.c_cflag & (CSTOPB | CRTSCTS));
  EXPECT_TRUE(t.c_cflag & CLOCAL);
  ports.ComClose();

  // A speed termios lacks keeps the device's speed instead of failing.
  ASSERT_TRUE(ports.ComOpen("COM1:14400,N,8,1", 8192));
  ASSERT_EQ(tcgetattr(slave_, &t), 0);
  EXPECT_EQ(cfgetospeed(&t), B38400);
}

TEST_F(PosixSerialTest, ComDeviceBytesBothWaysWithoutWaiting) {
  MakePty(2);
  ASSERT_TRUE(ports.ComOpen("COM2:9600,N,8,1", 8192));
  EXPECT_EQ(ports.ComRead(10), "");  // nothing waiting: returns at once
  EXPECT_EQ(ports.ComCount(), 0u);
  ports.ComWrite(std::string("hi\r\n\xff\x00", 6));
  EXPECT_EQ(Drain(master_), std::string("hi\r\n\xff\x00", 6));
  WriteAll(master_, std::string("ab\r\xff", 4));
  ASSERT_TRUE(Eventually([&] { return ports.ComCount() == 4; }));
  EXPECT_GT(ports.ComCount(), 0u);
  EXPECT_EQ(ports.ComRead(3), "ab\r");
  EXPECT_EQ(ports.ComRead(3), "\xff");
  EXPECT_EQ(ports.ComRead(3), "");
}

TEST_F(PosixSerialTest, ComWriteDeliversALargeWriteWholeAndInOrder) {
  MakePty(1);
  ASSERT_TRUE(ports.ComOpen("COM1:38400,N,8,1", 8192));
  std::string big;
  for (int i = 0; i < 200000; ++i) big.push_back(static_cast<char>(i % 251));
  ports.ComWrite(big);  // far more than the pty takes at once: the rest is queued
  // Read only once the write is back: a reader draining the pty meanwhile
  // could let a busy machine's write take the whole string at once.
  EXPECT_TRUE(ports.CallerBacklogged());
  std::string got;
  std::thread reader([&] {
    char buf[4096];
    pollfd p{master_, POLLIN, 0};
    while (got.size() < big.size() && poll(&p, 1, 2000) > 0) {
      ssize_t n = read(master_, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
  });
  EXPECT_TRUE(Eventually([&] {
    ports.CallerFlush();
    return ports.CallerQueued() == 0;
  }));
  reader.join();
  EXPECT_TRUE(got == big) << "got " << got.size() << " of " << big.size() << " bytes";
}

TEST_F(PosixSerialTest, ComCarrierGoesWhenTheOtherSideHangsUp) {
  MakePty(1);
  ASSERT_TRUE(ports.ComOpen("COM1:2400,N,8,1,CD", 8192));
  EXPECT_TRUE(ports.UartCarrier(1));
  EXPECT_EQ(InputWaitFds(ports).size(), 1u);
  CloseMaster();
  EXPECT_TRUE(Eventually([&] { return !ports.UartCarrier(1); }));  // noticed without a read
  ports.ComWrite("anyone there?");    // no crash, no wait
  EXPECT_EQ(ports.ComRead(5), "");
  EXPECT_TRUE(InputWaitFds(ports).empty());
}

TEST_F(PosixSerialTest, UartQueriesReadTheDeviceThroughTheTable) {
  MakePty(2);
  termios t{};
  ASSERT_EQ(tcgetattr(slave_, &t), 0);
  cfmakeraw(&t);
  cfsetospeed(&t, B19200);
  cfsetispeed(&t, B19200);
  t.c_cflag |= CSTOPB;
  ASSERT_EQ(tcsetattr(slave_, TCSANOW, &t), 0);

  EXPECT_TRUE(ports.UartCarrier(2));
  EXPECT_EQ(ports.UartSpeed(2), 19200);
  EXPECT_EQ(ports.UartDataBits(2), 8);
  EXPECT_EQ(ports.UartParity(2), 0);
  EXPECT_EQ(ports.UartStopBits(2), 2);
  // Port 1 moved to 2F8h (COMPORT=H) reaches the same device.
  ports.SetBiosComBase(1, 0x2F8);
  EXPECT_EQ(ports.UartSpeed(1), 19200);
  // A device that cannot be opened answers as a missing port.
  EXPECT_FALSE(ports.UartCarrier(3));
  EXPECT_EQ(ports.UartSpeed(3), 0);
  EXPECT_EQ(ports.UartDataBits(3), 0);
  LineTrouble trouble;
  EXPECT_FALSE(ports.ComOpen("COM3:2400,N,8,1", 8192, &trouble));
  EXPECT_EQ(trouble.error_number, ENOENT);

  CloseMaster();
  EXPECT_FALSE(ports.UartCarrier(2));
}

TEST_F(PosixSerialTest, FossilHandleIsOnlyThereWhenNamed) {
  EXPECT_FALSE(ports.FossilInit(0));
  for (const char* bad : {"", "abc", "12x", "-1", "999"}) {
    setenv("WELCOMER_FOSSIL", bad, 1);
    ports.SerialShutdown();
    EXPECT_FALSE(ports.FossilInit(0)) << bad;
  }
}

TEST_F(PosixSerialTest, FossilOnASocketpair) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  Track(sv[0]);
  UseFossil(sv[0]);
  ASSERT_TRUE(ports.FossilInit(0));
  EXPECT_TRUE(ports.FossilInit(2));
  EXPECT_TRUE(ports.FossilCarrier(0));
  EXPECT_EQ(InputWaitFds(ports), std::vector<int>{sv[0]});

  for (int b : {0x6F, 0x6B, 0xFF, 0x00}) ports.FossilSend(0, static_cast<uint8_t>(b));
  EXPECT_EQ(Drain(sv[1], 20), "");  // queued: less than a block
  EXPECT_EQ(ports.CallerQueued(), 4u);
  ports.CallerFlush();
  EXPECT_EQ(Drain(sv[1]), std::string("ok\xff\x00", 4));  // no telnet on a local socket
  EXPECT_EQ(ports.FossilReceive(0), -1);
  WriteAll(sv[1], "a\xff" "b");
  EXPECT_EQ(ReceiveFossil(ports, 2), "ab");
  EXPECT_NE(ports.FossilStatus(0) & 0x80, 0);

  // Ports without a device of their own are the handle: UART queries and
  // the COM device answer for it.
  unsetenv("WELCOMER_COM1");
  EXPECT_TRUE(ports.UartCarrier(1));
  EXPECT_EQ(ports.UartDataBits(1), 8);
  EXPECT_EQ(ports.UartParity(1), 0);
  EXPECT_EQ(ports.UartStopBits(1), 1);
  EXPECT_EQ(ports.UartSpeed(1), 0);
  ASSERT_TRUE(ports.ComOpen("COM1:19200,N,8,1", 8192));
  ports.ComWrite("via com");
  EXPECT_EQ(Drain(sv[1]), "via com");
  WriteAll(sv[1], "xyz");
  ASSERT_TRUE(Eventually([&] { return ports.ComCount() == 3; }));
  EXPECT_EQ(ports.ComRead(3), "xyz");
  ports.ComClose();
  EXPECT_TRUE(ports.FossilCarrier(0));  // closing the COM device leaves the handle

  close(sv[1]);
  EXPECT_TRUE(Eventually([&] { return !ports.FossilCarrier(0); }));
  EXPECT_FALSE(ports.UartCarrier(1));
  ports.FossilSend(0, 'x');  // a write to a hung-up caller: no SIGPIPE, no wait
  ports.CallerFlush();
  EXPECT_EQ(ports.FossilReceive(0), -1);
}

TEST_F(PosixSerialTest, FossilSendNeverWaitsAndABlockBehindIsABacklog) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  Track(sv[0]);
  UseFossil(sv[0]);
  ASSERT_TRUE(ports.FossilInit(0));
  int sndbuf = 4096;
  setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &sndbuf, sizeof sndbuf);
  // Fill the socket: the caller has stopped reading.
  char fill[4096] = {};
  while (send(sv[0], fill, sizeof fill, MSG_DONTWAIT) > 0) {
  }
  auto start = Clock::now();
  for (size_t i = 0; i + 1 < FdLine::kSocketBlock; ++i) ports.FossilSend(0, 'x');
  EXPECT_FALSE(ports.CallerBacklogged());  // one byte short of a block
  ports.FossilSend(0, 'x');
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500));
  EXPECT_TRUE(ports.CallerBacklogged());
  EXPECT_EQ(ports.CallerQueued(), FdLine::kSocketBlock);
  std::vector<pollfd> fds;
  int timeout = 1000;
  ports.AddCallerPollFds(fds, false, &timeout);
  ASSERT_EQ(fds.size(), 1u);
  EXPECT_EQ(fds[0].fd, sv[0]);
  EXPECT_EQ(fds[0].events, POLLOUT);

  close(sv[1]);  // the caller hangs up: the queue goes with him
  ports.CallerFlush();
  EXPECT_FALSE(ports.FossilCarrier(0));
  EXPECT_FALSE(ports.CallerBacklogged());
  EXPECT_EQ(ports.CallerQueued(), 0u);
}

TEST_F(PosixSerialTest, ABlockingPipeIsNeverWrittenMoreThanItTakes) {
  // The BBS left the caller's output pipe blocking and the caller stopped
  // reading: a full block must still come back at once, and every byte go
  // out, in order, once the caller reads again.
  int in[2], out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  for (int fd : {in[0], in[1], out[0], out[1]}) Track(fd);
  int flags = fcntl(out[1], F_GETFL);
  fcntl(out[1], F_SETFL, flags | O_NONBLOCK);
  char fill[4096] = {};
  while (write(out[1], fill, sizeof fill) > 0) {
  }
  fcntl(out[1], F_SETFL, flags);  // blocking again, and full
  FdLine line(in[0], out[1], false);
  std::string text;
  for (size_t i = 0; i < 3 * FdLine::kSocketBlock; ++i) text.push_back(static_cast<char>('a' + i % 26));
  auto start = Clock::now();
  EXPECT_TRUE(line.Send(text));
  EXPECT_TRUE(line.Flush());
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500));
  EXPECT_TRUE(line.Backlogged());
  EXPECT_EQ(line.SendWaitFd(), out[1]);

  std::string got;
  std::thread reader([&] {
    char buf[8192];
    size_t skipped = 0;
    while (got.size() < text.size()) {
      ssize_t n = read(out[0], buf, sizeof buf);
      if (n <= 0) break;
      size_t from = 0;
      // The filler first, then the line's bytes.
      while (skipped < 65536 && from < static_cast<size_t>(n) && buf[from] == 0) {
        ++skipped;
        ++from;
      }
      got.append(buf + from, static_cast<size_t>(n) - from);
    }
  });
  EXPECT_TRUE(Eventually([&] {
    line.Flush();
    return line.Queued() == 0;
  }));
  reader.join();
  EXPECT_TRUE(got == text) << got.size() << " of " << text.size();
}

TEST_F(PosixSerialTest, AFloodIsHeldInABoundedBufferAndReadingPausesWhenItIsFull) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  Track(sv[0]);
  Track(sv[1]);
  UseFossil(sv[0]);
  ASSERT_TRUE(ports.FossilInit(0));
  std::string flood(3 * FdLine::kInputCapacity, 'f');
  for (size_t i = 0; i < flood.size(); ++i) flood[i] = static_cast<char>('a' + i % 26);
  WriteAll(sv[1], flood);
  std::vector<pollfd> fds;
  int timeout = 1000;
  // The buffer takes what it holds and no more.
  EXPECT_EQ(ports.FossilReceive(0), 'a');
  EXPECT_NE(ports.FossilStatus(0) & 0x0100, 0);
  ports.AddCallerPollFds(fds, true, &timeout);
  EXPECT_TRUE(fds.empty());  // paused: the readable descriptor is left out
  EXPECT_GT(timeout, 0);
  EXPECT_LE(timeout, 10);
  // Every byte arrives, in order, a buffer at a time.
  std::string got = "a";
  EXPECT_TRUE(Eventually([&] {
    for (int b = ports.FossilReceive(0); b >= 0; b = ports.FossilReceive(0)) got.push_back(static_cast<char>(b));
    return got.size() >= flood.size();
  }));
  EXPECT_TRUE(got == flood) << got.size();
}

TEST_F(PosixSerialTest, FossilReceiveOnABlockingTtyNeverWaits) {
  // A tty the BBS left blocking with VMIN 4 and a two-second VTIME: a read
  // for more than is waiting would sit out the timer.
  MakePty(1);
  termios t{};
  ASSERT_EQ(tcgetattr(slave_, &t), 0);
  cfmakeraw(&t);
  t.c_cc[VMIN] = 4;
  t.c_cc[VTIME] = 20;
  ASSERT_EQ(tcsetattr(slave_, TCSANOW, &t), 0);
  UseFossil(slave_);
  ASSERT_TRUE(ports.FossilInit(0));
  WriteAll(master_, "k");
  auto longest = Clock::duration::zero();
  std::string got;
  Eventually([&] {
    auto start = Clock::now();
    int b = ports.FossilReceive(0);
    longest = std::max(longest, Clock::now() - start);
    if (b >= 0) got.push_back(static_cast<char>(b));
    return !got.empty();
  });
  EXPECT_EQ(got, "k");
  EXPECT_LT(longest, std::chrono::milliseconds(500));
}

TEST_F(PosixSerialTest, FossilOnStdioPipes) {
  int in[2], out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  Track(in[1]);
  Track(out[0]);
  int saved_in = dup(0), saved_out = dup(1);
  fflush(stdout);
  dup2(in[0], 0);
  dup2(out[1], 1);
  close(in[0]);
  close(out[1]);
  setenv("WELCOMER_FOSSIL", "stdio", 1);
  ports.SerialShutdown();

  // Gather while stdout is the pipe, assert once the test's own is back.
  bool init = ports.FossilInit(0);
  std::vector<int> wait_fds = InputWaitFds(ports);
  ports.FossilSend(0, 'H');
  ports.FossilSend(0, 'i');
  ports.CallerFlush();
  WriteAll(in[1], "k\xff");
  std::string got = ReceiveFossil(ports, 1);
  bool carrier = ports.FossilCarrier(0);
  std::string sent = Drain(out[0]);
  close(in[1]);
  fds_.erase(fds_.begin());
  bool carrier_after_close = ports.FossilCarrier(0);

  ports.SerialShutdown();
  dup2(saved_in, 0);
  dup2(saved_out, 1);
  close(saved_in);
  close(saved_out);

  EXPECT_TRUE(init);
  EXPECT_EQ(wait_fds, std::vector<int>{0});
  EXPECT_EQ(sent, "Hi");
  EXPECT_EQ(got, "k");
  EXPECT_TRUE(carrier);
  EXPECT_FALSE(carrier_after_close);
}

TEST_F(PosixSerialTest, LoopbackConnectionIsRawWhenNamedRaw) {
  int door_side = -1;
  int client = Track(LoopbackTcpPair(&door_side));
  Track(door_side);
  ASSERT_GE(door_side, 0);
  UseFossil(door_side, ",raw");
  ASSERT_TRUE(ports.FossilInit(0));
  ports.FossilSend(0, 0xFF);
  WriteAll(client, "\xff\xfd\x01");
  ports.CallerFlush();
  EXPECT_EQ(Drain(client), "\xff");  // no request, FFh once
  EXPECT_EQ(ReceiveFossil(ports, 2), "\xfd\x01");  // 255 reads as nothing; the rest are data
}

TEST_F(PosixSerialTest, TelnetOnALoopbackConnection) {
  int door_side = -1;
  int client = LoopbackTcpPair(&door_side);
  Track(door_side);
  ASSERT_GE(door_side, 0);
  UseFossil(door_side, ",telnet");
  ASSERT_TRUE(ports.FossilInit(0));
  // Asked once, as the line is opened.
  ports.CallerFlush();
  EXPECT_EQ(Drain(client), "\xff\xfb\x01\xff\xfb\x03");

  // A command split across reads, a subnegotiation, an escaped FFh (which
  // the door then takes as nothing) and Enter as CR NUL.
  WriteAll(client, "A\xff");
  EXPECT_EQ(ReceiveFossil(ports, 1), "A");
  WriteAll(client, "\xfd\x01" "B\xff\xfa\x18\x01");
  EXPECT_EQ(ReceiveFossil(ports, 1), "B");
  WriteAll(client, std::string("\xff\xf0" "C\xff\xff" "D\r\0E", 9));
  EXPECT_EQ(ReceiveFossil(ports, 4), "CD\rE");

  ports.FossilSend(0, 'x');
  ports.FossilSend(0, 0xFF);
  unsetenv("WELCOMER_COM2");
  ASSERT_TRUE(ports.ComOpen("COM2:2400,N,8,1", 8192));
  ports.ComWrite("y\xffz");
  // FFh doubled, and nothing said back to the DO and the SB.
  ports.CallerFlush();
  EXPECT_EQ(Drain(client), "x\xff\xff" "y\xff\xff" "z");

  close(client);
  EXPECT_FALSE(ports.FossilCarrier(0));
  EXPECT_FALSE(ports.UartCarrier(2));
}

TEST_F(PosixSerialTest, FossilOnATtyHandleKeepsTheHostsSpeedAndTurnsFlowOff) {
  MakePty(4);
  termios t{};
  ASSERT_EQ(tcgetattr(slave_, &t), 0);
  t.c_cflag |= CRTSCTS | PARENB | CSTOPB;
  t.c_iflag |= IXON | IXOFF;
  cfsetospeed(&t, B19200);
  ASSERT_EQ(tcsetattr(slave_, TCSANOW, &t), 0);
  UseFossil(slave_);
  ASSERT_TRUE(ports.FossilInit(0));

  ports.FossilSetSpeed(0, 115200);  // outside the code table
  ASSERT_EQ(tcgetattr(slave_, &t), 0);
  EXPECT_EQ(cfgetospeed(&t), B19200);

  // A terminal the host handed over keeps the speed the host gave it,
  // whatever speed the drop file names; it is 8 bits without parity for
  // the run.
  ports.FossilSetSpeed(0, 9600);
  ports.FossilFlow(0);
  ASSERT_EQ(tcgetattr(slave_, &t), 0);
  EXPECT_EQ(cfgetospeed(&t), B19200);
  EXPECT_EQ(t.c_cflag & (CSIZE | PARENB), static_cast<tcflag_t>(CS8));
  EXPECT_FALSE(t.c_cflag & CRTSCTS);
  EXPECT_FALSE(t.c_iflag & (IXON | IXOFF));

  // The handle's line settings answer for port 1, which has no device.
  unsetenv("WELCOMER_COM1");
  EXPECT_EQ(ports.UartSpeed(1), 19200);
  EXPECT_TRUE(ports.UartCarrier(1));
  CloseMaster();
  EXPECT_FALSE(ports.FossilCarrier(0));
}

// Every setting the door could change, field by field.
void ExpectSameTermios(const termios& want, int fd) {
  termios got{};
  ASSERT_EQ(tcgetattr(fd, &got), 0) << strerror(errno);
  EXPECT_EQ(got.c_iflag, want.c_iflag);
  EXPECT_EQ(got.c_oflag, want.c_oflag);
  EXPECT_EQ(got.c_cflag, want.c_cflag);
  EXPECT_EQ(got.c_lflag, want.c_lflag);
  EXPECT_EQ(cfgetispeed(&got), cfgetispeed(&want));
  EXPECT_EQ(cfgetospeed(&got), cfgetospeed(&want));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(got.c_cc), sizeof got.c_cc),
            std::string(reinterpret_cast<const char*>(want.c_cc), sizeof want.c_cc));
}

TEST_F(PosixSerialTest, ADeviceGetsTheSettingsItHadBackWhenTheDoorLetsItGo) {
  struct Case {
    const char* what;
    bool fossil;      // driven through FOSSIL=Y instead of an open string
    bool shutdown;    // let go by the door's exit, not ComClose
  } cases[] = {{"com_close", false, false},
               {"com_at_the_exit", false, true},
               {"fossil_at_the_exit", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MakePty(1);
    const termios before = CookedAt9600(slave_);
    termios during{};
    if (c.fossil) {
      ports.FossilOnDevices();
      LineTrouble trouble;
      ASSERT_TRUE(ports.FossilInit(0, &trouble)) << strerror(trouble.error_number);
      ports.FossilSetSpeed(0, 19200);
      ports.FossilFlow(0);
      ASSERT_EQ(tcgetattr(slave_, &during), 0);
      EXPECT_EQ(cfgetospeed(&during), B19200);
    } else {
      LineTrouble trouble;
      ASSERT_TRUE(ports.ComOpen("COM1:38400,N,8,1,CS", 8192, &trouble)) << strerror(trouble.error_number);
      ASSERT_EQ(tcgetattr(slave_, &during), 0);
      EXPECT_TRUE(during.c_cflag & CRTSCTS);
    }
    EXPECT_FALSE(during.c_lflag & (ICANON | ECHO));
    if (c.shutdown) {
      ports.SerialShutdown();
    } else {
      ports.ComClose();
    }
    ExpectSameTermios(before, slave_);
    CloseMaster();
  }
}

// Without a caller's line a port with a device of its own has a FOSSIL
// driver only when the start-up asks for one (FOSSIL=Y); a device without
// modem lines then has carrier until the other side hangs up.
TEST_F(PosixSerialTest, FossilDrivesANamedDeviceOnlyWhenAskedTo) {
  MakePty(1);
  LineTrouble trouble{-1, ""};
  EXPECT_FALSE(ports.FossilInit(0, &trouble));
  EXPECT_EQ(trouble.error_number, 0);
  ports.FossilOnDevices();
  ASSERT_TRUE(ports.FossilInit(0, &trouble)) << strerror(trouble.error_number);
  EXPECT_TRUE(ports.FossilCarrier(0));
  EXPECT_EQ(InputWaitFds(ports).size(), 1u);
  ports.FossilSend(0, 'h');
  ports.FossilSend(0, 0xFF);
  ports.CallerFlush();
  EXPECT_EQ(Drain(master_), "h\xff");
  WriteAll(master_, "zA");
  EXPECT_EQ(ReceiveFossil(ports, 2), "zA");
  ports.FossilSetSpeed(0, 9600);
  EXPECT_EQ(ports.UartSpeed(1), 9600);  // the UART query answers from the open device
  // A port with no such device has no driver either.
  EXPECT_FALSE(ports.FossilInit(2, &trouble));
  EXPECT_EQ(trouble.error_number, ENOENT);
  CloseMaster();
  EXPECT_TRUE(Eventually([&] { return !ports.FossilCarrier(0); }));
}

// A fatal signal puts the settings back on its way out: the COM device's
// while it is open, and the caller's terminal's again once it was closed.
TEST_F(PosixSerialTest, AFatalSignalGivesTheTerminalsBack) {
  for (bool close_device_first : {false, true}) {
    SCOPED_TRACE(close_device_first ? "device_closed_first" : "device_open");
    MakePty(1);
    const termios device_before = CookedAt9600(slave_);
    int caller_master = -1;
    int caller_slave = -1;
    ASSERT_EQ(openpty(&caller_master, &caller_slave, nullptr, nullptr, nullptr), 0);
    Track(caller_master);
    Track(caller_slave);
    const termios caller_before = CookedAt9600(caller_slave);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      InstallSignalHandlers();
      RawTerminal caller(caller_slave);
      PosixSerialSystem system;
      SerialPorts own{system};
      if (!own.ComOpen("COM1:2400,N,8,1,CS", 8192)) _exit(2);
      if (close_device_first) own.ComClose();
      raise(SIGSEGV);
      _exit(3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    {
      SCOPED_TRACE("device");
      ExpectSameTermios(device_before, slave_);
    }
    if (close_device_first) {
      SCOPED_TRACE("caller's terminal");
      ExpectSameTermios(caller_before, caller_slave);
    }
    CloseMaster();
  }
}

}  // namespace
