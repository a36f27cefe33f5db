// The door-facing serial functions over the fake serial system: table,
// open string, FOSSIL calls, COM device and UART queries.
#include "serial/serial.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <cerrno>

#include "tests/fakes/fake_serial.h"
#include "tests/fakes/input_wait_fds.h"

namespace {

// Fresh ports over a fake serial system for every test.
class SerialFakeTest : public ::testing::Test {
 protected:
  // Declared before ports because SerialPorts keeps a bare pointer to it: members are built in
  // this order and destroyed in reverse, so the system outlives the ports.
  FakeSerialSystem serial_;
  SerialPorts ports{serial_};
};

TEST(ComOpenStringTest, ParsesFieldsAndOptionWords) {
  struct Case {
    const char* text;
    int port;
    int32_t speed;
    char parity;
    int data, stop;
    bool cs, cd;
    int irq;
  };
  // Each row lists the expected port, speed, parity, data bits, stop bits, CS flag, CD flag and
  // IRQ. Lowercase input still yields an uppercase parity, and CS0 or CD0 leaves its flag false.
  const Case cases[] = {
      {"COM2:2400,N,8,1", 2, 2400, 'N', 8, 1, false, false, 0},
      {"COM1:38400,N,8,1,CS,DS,CD,PE,DT,ME,FE", 1, 38400, 'N', 8, 1, true, true, 0},
      {"COM3:1200,E,7,2,CD,IR5", 3, 1200, 'E', 7, 2, false, true, 5},
      {"com4:300,o,7,1,ir11", 4, 300, 'O', 7, 1, false, false, 11},
      {"COM1:9600,N,8,1,CS0,CD0", 1, 9600, 'N', 8, 1, false, false, 0},
      // Missing or nonsense fields keep their defaults.
      {"COM2:", 2, 0, 'N', 8, 1, false, false, 0},
      {"COM2:19200,X,9,3", 2, 19200, 'N', 8, 1, false, false, 0},
      {"LOCAL", 0, 0, 'N', 8, 1, false, false, 0},
      {"", 0, 0, 'N', 8, 1, false, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ComOpenString s = ParseComOpenString(c.text);
    EXPECT_EQ(s.port, c.port);
    EXPECT_EQ(s.speed, c.speed);
    EXPECT_EQ(s.parity, c.parity);
    EXPECT_EQ(s.data_bits, c.data);
    EXPECT_EQ(s.stop_bits, c.stop);
    EXPECT_EQ(s.rts_cts, c.cs);
    EXPECT_EQ(s.carrier_detect, c.cd);
    EXPECT_EQ(s.irq, c.irq);
  }
}

TEST(SerialTablesTest, SpeedCodesAndDivisors) {
  // 2400 shares A3h with every speed the switch does not know, here 57600 and 0. FossilSetSpeed
  // relies on that: A3h for anything but 2400 means the line keeps its speed.
  const std::pair<int32_t, uint8_t> codes[] = {{300, 0x43},   {1200, 0x83},  {2400, 0xA3},
                                               {9600, 0xE3},  {19200, 0x03}, {38400, 0x23},
                                               {57600, 0xA3}, {0, 0xA3}};
  for (auto [speed, code] : codes) EXPECT_EQ(FossilSpeedCode(speed), code) << speed;
  // Each known speed is 115200 divided by the divisor, in whole numbers: 417h is 1047, which gives
  // 110. Divisor 1 would be 115200, but it is not in the table and so answers 0.
  const std::pair<uint16_t, int32_t> divisors[] = {
      {0x417, 110}, {0x180, 300}, {0x60, 1200}, {0x30, 2400}, {0x18, 4800},
      {0x0C, 9600}, {6, 19200},   {3, 38400},   {1, 0},       {0, 0}};
  for (auto [divisor, speed] : divisors) EXPECT_EQ(SpeedOfDivisor(divisor), speed) << divisor;
}

TEST_F(SerialFakeTest, BiosTableIsLittleEndianWordsAndMapsStandardBases) {
  ports.SetBiosComBase(2, 0x2F8);
  // Port 2 starts at offset 2 * (2 - 1) = 2, low byte first.
  EXPECT_EQ(ports.BiosComTableByte(2), 0xF8);
  EXPECT_EQ(ports.BiosComTableByte(3), 0x02);
  ports.SetBiosComTableByte(6, 0x34);
  ports.SetBiosComTableByte(7, 0x12);
  EXPECT_EQ(ports.BiosComBase(4), 0x1234);
  EXPECT_EQ(ports.BiosComBase(0), 0);
  EXPECT_EQ(ports.BiosComBase(5), 0);
  // Offset 8 is one past the table, so the bounds check answers 0 without touching the array.
  EXPECT_EQ(ports.BiosComTableByte(8), 0);

  EXPECT_EQ(StandardPortOfBase(0x3F8), 1);
  EXPECT_EQ(StandardPortOfBase(0x2F8), 2);
  EXPECT_EQ(StandardPortOfBase(0x3E8), 3);
  EXPECT_EQ(StandardPortOfBase(0x2E8), 4);
  EXPECT_EQ(StandardPortOfBase(0x3F0), 0);
  EXPECT_EQ(StandardPortOfBase(0), 0);
}

TEST_F(SerialFakeTest, TableStartsWithTheStandardAddresses) {
  EXPECT_EQ(ports.BiosComBase(1), 0x3F8);
  EXPECT_EQ(ports.BiosComBase(2), 0x2F8);
  EXPECT_EQ(ports.BiosComBase(3), 0x3E8);
  EXPECT_EQ(ports.BiosComBase(4), 0x2E8);
}

// Port 1 gets a device too, so an open that skipped the table would succeed on the wrong line and
// leave line4 without the bytes.
TEST_F(SerialFakeTest, ComOpenGoesThroughTheTable) {
  FakeLine& line4 = serial_.AddDevice(4);
  serial_.AddDevice(1);
  // COM1 with port 1 at 2E8h (the H form of COMPORT) reaches COM4's device.
  ports.SetBiosComBase(1, 0x2E8);
  // ComOpen reads base 2E8h for port 1, StandardPortOfBase turns it into 4, and device 4 is opened
  // with the string's settings.
  ASSERT_TRUE(ports.ComOpen("COM1:9600,E,7,2,CS", 8192));
  ASSERT_TRUE(serial_.last_open().has_value());
  EXPECT_EQ(serial_.last_open()->parity, 'E');
  EXPECT_TRUE(serial_.last_open()->rts_cts);
  ports.ComWrite("ATZ\r");
  EXPECT_EQ(line4.sent(), "ATZ\r");
  ports.ComClose();
  EXPECT_FALSE(ports.ComIsOpen());

  // A base that names no device, and a port outside 1..4.
  ports.SetBiosComBase(1, 0x3F0);
  LineTrouble trouble;
  // The base maps to port 0, so ComOpen reports ENODEV before it asks the system to open anything.
  EXPECT_FALSE(ports.ComOpen("COM1:2400,N,8,1", 8192, &trouble));
  EXPECT_NE(trouble.error_number, 0);
  EXPECT_FALSE(ports.ComOpen("COM5:2400,N,8,1", 8192));
  EXPECT_FALSE(ports.ComIsOpen());
}

TEST_F(SerialFakeTest, ComOpenFailureGivesTheDevicesError) {
  serial_.AddDevice(2);
  // A nonzero error from OpenDevice is passed on as it is; only a zero would be replaced by
  // ENODEV.
  serial_.set_open_error(EACCES);
  LineTrouble trouble;
  EXPECT_FALSE(ports.ComOpen("COM2:2400,N,8,1", 8192, &trouble));
  EXPECT_EQ(trouble.error_number, EACCES);
  EXPECT_FALSE(ports.ComIsOpen());
  // Operations on a closed device do nothing.
  ports.ComWrite("x");
  EXPECT_EQ(ports.ComCount(), 0u);
  EXPECT_EQ(ports.ComCount(), 0u);
  EXPECT_EQ(ports.ComRead(5), "");
}

TEST_F(SerialFakeTest, ComReadsTakeOnlyWhatIsWaiting) {
  FakeLine& line = serial_.AddDevice(2);
  ASSERT_TRUE(ports.ComOpen("COM2:2400,N,8,1", 8192));
  EXPECT_EQ(ports.ComCount(), 0u);
  line.Deliver("hello");
  EXPECT_GT(ports.ComCount(), 0u);
  EXPECT_EQ(ports.ComCount(), 5u);
  EXPECT_EQ(ports.ComRead(2), "he");
  // Asking for more than is waiting returns the three bytes left over from the first read.
  EXPECT_EQ(ports.ComRead(10), "llo");
  EXPECT_EQ(ports.ComRead(10), "");
}

TEST_F(SerialFakeTest, FossilAbsentNeverAnswers) {
  EXPECT_FALSE(ports.FossilInit(0));
  EXPECT_EQ(ports.FossilReceive(0), -1);
  EXPECT_FALSE(ports.FossilCarrier(0));
  ports.FossilSend(0, 'x');  // nothing to send to, and no crash
  // The driver never started and no COM device is open, so ForEachCallerLine has no line to visit.
  EXPECT_TRUE(InputWaitFds(ports).empty());
}

TEST_F(SerialFakeTest, FossilBytesCarrierAnd255) {
  FakeLine& line = serial_.InstallFossil();
  EXPECT_TRUE(ports.FossilInit(0));
  // The port number is looked at only when the system has no FOSSIL line, so port 4 answers here
  // without a device.
  EXPECT_TRUE(ports.FossilInit(3));  // every port answers
  ports.FossilSend(0, 'A');
  ports.FossilSend(0, 0xFF);
  EXPECT_EQ(line.sent(), "A\xFF");
  // The escape ends at y because that is no hex digit; a letter from a to f there would be read as
  // part of it.
  line.Deliver("z\xFFy");
  EXPECT_EQ(ports.FossilReceive(0), 'z');
  // The -1 alone cannot tell this from an empty line; the optional took argument of FossilReceive
  // does.
  EXPECT_EQ(ports.FossilReceive(0), -1);  // the 255 is taken and counts as nothing
  EXPECT_EQ(ports.FossilReceive(0), 'y');
  EXPECT_EQ(ports.FossilReceive(0), -1);
  EXPECT_TRUE(ports.FossilCarrier(0));
  EXPECT_EQ(ports.FossilStatus(0) & 0x80, 0x80);
  line.DropCarrier();
  EXPECT_FALSE(ports.FossilCarrier(0));
}

TEST_F(SerialFakeTest, UartQueriesFollowTheTableAndTheOpenDevice) {
  FakeLine& dev = serial_.AddDevice(2);
  // The order is speed, data bits, parity (2 is even), stop bits.
  dev.set_settings({19200, 7, 2, 2});
  EXPECT_TRUE(ports.UartCarrier(2));
  EXPECT_EQ(ports.UartSpeed(2), 19200);
  EXPECT_EQ(ports.UartDataBits(2), 7);
  EXPECT_EQ(ports.UartParity(2), 2);
  EXPECT_EQ(ports.UartStopBits(2), 2);
  // No device, port 0, port 5, a zero base and a foreign base all give 0.
  for (int port : {1, 0, 5}) {
    EXPECT_FALSE(ports.UartCarrier(port)) << port;
    EXPECT_EQ(ports.UartSpeed(port), 0) << port;
    EXPECT_EQ(ports.UartDataBits(port), 0) << port;
  }
  ports.SetBiosComBase(2, 0);
  EXPECT_EQ(ports.UartSpeed(2), 0);
  ports.SetBiosComBase(2, 0x300);
  EXPECT_FALSE(ports.UartCarrier(2));
  ports.SetBiosComBase(2, 0x2F8);

  ASSERT_TRUE(ports.ComOpen("COM2:2400,N,8,1", 8192));
  // Counted after ComOpen, so that its own open is not mistaken for one made by the queries below.
  int opens = serial_.opens();
  dev.DropCarrier();
  EXPECT_FALSE(ports.UartCarrier(2));
  // The speed comes from the line's Settings(), not from the 2400 in the open string.
  EXPECT_EQ(ports.UartSpeed(2), 19200);
  EXPECT_EQ(serial_.opens(), opens);  // answered from the open line
}

TEST_F(SerialFakeTest, UartSpeedIsOnlyADivisorTableSpeed) {
  FakeLine& dev = serial_.AddDevice(3);
  // UartSpeed divides 115200 by the speed and looks the result up: 9600 gives 12 (0Ch) and is
  // reported, 57600 gives 2 and 1800 gives 64, neither in the table, so both answer 0. Speed 0
  // returns before the division.
  const std::pair<int32_t, int32_t> speeds[] = {
      {110, 110},   {300, 300},     {1200, 1200},  {2400, 2400}, {4800, 4800}, {9600, 9600},
      {19200, 19200}, {38400, 38400}, {57600, 0},  {115200, 0},  {600, 0},     {1800, 0},
      {50, 0},      {0, 0}};
  for (auto [line_speed, reported] : speeds) {
    dev.set_settings({line_speed, 8, 0, 1});
    EXPECT_EQ(ports.UartSpeed(3), reported) << line_speed;
  }
}

}  // namespace
