/*
 * Checks the drop-file readers against records put together by hand, so the byte layout is stated
 * here a second time and not borrowed from PackDropInfo. Fixture files supply the input for the
 * older formats; helpers change a line or a few bytes, and the reader's whole record is compared.
 * DOOR32.SYS text is built in memory, and its tests also look at the facts returned beside the
 * record. The port tests script a fake serial line and check the bytes sent and the time slept as
 * well as the record. Further tests cut the inputs at every length, where a reader must still give
 * a well-formed record or refuse.
 */
#include "startup/dropfile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "door/door_state.h"
#include "door/door_test_fixture.h"
#include "platform/dostext.h"

namespace {

// The fixtures beside this file, found from the directory the tests start
// in (a test may move to a scratch directory of its own).
const std::filesystem::path kTestData =
    std::filesystem::absolute(std::filesystem::path(__FILE__).parent_path() / "testdata");

// Builds on the absolute path fixed at start-up, so it still works after a test has changed
// directory.
std::string TestData(const std::string& name) { return (kTestData / name).string(); }

std::string Slurp(const std::string& name) {
  // Binary mode keeps CR LF pairs and the bytes of the fixed-record files as they are. A file that
  // cannot be opened gives an empty string, which the prefix test checks for before it uses the
  // data.
  std::ifstream in(TestData(name), std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The record built by hand: name 30, flag 1, minutes int16 LE, ComInit 47.
std::string Record(std::string name, char ansi, int16_t minutes, std::string com) {
  // resize cuts as well as pads, so an expected name or open string may be written longer than its
  // field.
  name.resize(30, ' ');
  com.resize(47, ' ');
  std::string r = name;
  r += ansi;
  // Low byte first: 45 gives 2D 00. The zero byte is part of the record, which is why it is built
  // by appending characters and not from a C string.
  r += static_cast<char>(minutes & 0xFF);
  r += static_cast<char>((minutes >> 8) & 0xFF);
  return r + com;
}

// Replaces line `number` (1-based) of a CR LF text.
std::string WithLine(const std::string& text, size_t number, const std::string& value) {
  std::vector<std::string> lines;
  std::string line;
  std::istringstream in(text);
  while (std::getline(in, line)) lines.push_back(line.substr(0, line.find('\r')));
  // A text with fewer lines is filled up with empty ones, so a test can set a line the fixture
  // does not reach.
  if (lines.size() < number) lines.resize(number);
  lines[number - 1] = value;
  std::string out;
  // Every line is written back with CR LF, including a last line that had no line end before.
  for (const auto& l : lines) out += l + "\r\n";
  return out;
}

// Overwrites in place, so the length and all later offsets stay the same. The offset must lie
// within the data, or replace throws. Values with zero bytes have to be passed as a std::string
// with an explicit length.
std::string WithBytes(std::string bytes, size_t offset, const std::string& value) {
  bytes.replace(offset, value.size(), value);
  return bytes;
}

using Reader = std::string (*)(std::string_view);

// One reader call: `input` is the whole file and `expected` the full 80 bytes. The label appears
// in the failure message through SCOPED_TRACE.
struct ReaderCase {
  const char* label;
  Reader reader;
  std::string input;
  std::string expected;
};

// Spelled out here rather than taken from kTail8N1, so a change to that constant shows up as a
// failure. The leading comma lets it follow the speed directly.
const std::string k8N1 = ",N,8,1,CS,DS,CD,PE,DT,ME,FE";
const std::string k7E1 = ",E,7,1,CS,DS,CD,PE,DT,ME,FE";

// Each fixture comes first as it stands, then in copies with one rule changed at a time, so a
// failing label points to the rule. A new case needs only a new row.
std::vector<ReaderCase> Cases() {
  // Byte 11 set to '7' must change two fields at once, the framing to 7E1 and the flag to N. A
  // local call is reached in two ways: an L in the field at 18, and port digit 0 at 125.
  const std::string pcb = Slurp("PCBOARD.SYS");
  // The long name is 22 characters, a blank and 13 more, so only "FITZGER" fits before position
  // 30. The long open string fills its 47 characters at "ME"; Record drops the comma written after
  // it in the expected text.
  const std::string dorinfo = Slurp("DORINFO1.DEF");
  const std::string door_sys = Slurp("DOOR.SYS");
  // 1830 seconds are 30.5 minutes and must be stored as 30. "KB" replaces the speed, and the call
  // becomes local although the port line is unchanged.
  const std::string chain = Slurp("CHAIN.TXT");
  // The bytes 00 E1 00 00 are 57600, larger than the fixture's 14400, so the first speed slot is
  // seen to count too. Port index 2 must come out as COM3, since the file counts from 0.
  const std::string ubbs = Slurp("UBBS.SYS");
  // The fixture's locked 19200 beats its speed of 2400; lowered to 1200 it must lose. The local
  // case sets both lines to 0, so the string is built from port 0.
  const std::string tribbs = Slurp("TRIBBS.SYS");
  return {
      {"pcboard", ReadPcboardSys, pcb, Record("JOHN Q PUBLIC", 'Y', 45, "COM2:2400" + k8N1)},
      {"pcboard 7 bits", ReadPcboardSys, WithBytes(pcb, 11, "7"),
       Record("JOHN Q PUBLIC", 'N', 45, "COM2:2400" + k7E1)},
      {"pcboard local", ReadPcboardSys, WithBytes(pcb, 18, "LOCAL"),
       Record("JOHN Q PUBLIC", 'Y', 45, "LOCAL")},
      {"pcboard port 0 is local", ReadPcboardSys, WithBytes(pcb, 125, "0"),
       Record("JOHN Q PUBLIC", 'Y', 45, "LOCAL")},
      {"dorinfo", ReadDorinfoDef, dorinfo, Record("JANE DOE", 'Y', 57, "COM1:2400,N,8,1,CS,DS,CD,PE,DT,ME,FE")},
      {"dorinfo COM0", ReadDorinfoDef, WithLine(dorinfo, 4, "COM0"), Record("JANE DOE", 'Y', 57, "LOCAL")},
      {"dorinfo colon port", ReadDorinfoDef, WithLine(WithLine(dorinfo, 4, "COM3:"), 10, "0"),
       Record("JANE DOE", 'N', 57, "COM3:2400,N,8,1,CS,DS,CD,PE,DT,ME,FE")},
      {"dorinfo long name cut to 30", ReadDorinfoDef,
       WithLine(WithLine(dorinfo, 7, "Bartholomew-Maximilian"), 8, "Fitzgeraldson"),
       Record("BARTHOLOMEW-MAXIMILIAN FITZGER", 'Y', 57, "COM1:2400,N,8,1,CS,DS,CD,PE,DT,ME,FE")},
      {"dorinfo long open string cut to 47", ReadDorinfoDef,
       WithLine(dorinfo, 5, "115200 BAUD,N,8,1,RTS,XONXOFF"),
       Record("JANE DOE", 'Y', 57, "COM1:115200,N,8,1,RTS,XONXOFF,CS,DS,CD,PE,DT,ME,")},
      {"callinfo", ReadCallinfoBbs, Slurp("CALLINFO.BBS"), Record("JOHN SMITH", 'Y', 30, "COM2:9600" + k8N1)},
      {"callinfo mono 7 bits", ReadCallinfoBbs,
       WithLine(WithLine(Slurp("CALLINFO.BBS"), 6, "MONO"), 27, "7"),
       Record("JOHN SMITH", 'N', 30, "COM2:9600" + k7E1)},
      {"door.sys", ReadDoorSys, door_sys, Record("BOB JONES", 'Y', 25, "COM1:2400" + k8N1)},
      {"door.sys locked Y", ReadDoorSys, WithLine(door_sys, 5, "Y"), Record("BOB JONES", 'Y', 25, "COM1:19200" + k8N1)},
      {"door.sys locked 38400", ReadDoorSys, WithLine(door_sys, 5, "38400"),
       Record("BOB JONES", 'Y', 25, "COM1:38400" + k8N1)},
      {"door.sys port without colon, 7 bits, RIP", ReadDoorSys,
       WithLine(WithLine(WithLine(door_sys, 1, "COM4 "), 3, "7"), 20, "RIP"),
       Record("BOB JONES", 'Y', 25, "COM4:2400" + k7E1)},
      {"door.sys GR with trailing blanks and a tab", ReadDoorSys, WithLine(door_sys, 20, "GR \t "),
       Record("BOB JONES", 'Y', 25, "COM1:2400" + k8N1)},
      {"door.sys written with a byte-order mark", ReadDoorSys, "\xEF\xBB\xBF" + door_sys,
       Record("BOB JONES", 'Y', 25, "COM1:2400" + k8N1)},
      {"door.sys NG is no graphics", ReadDoorSys, WithLine(door_sys, 20, "NG"),
       Record("BOB JONES", 'N', 25, "COM1:2400" + k8N1)},
      {"door.sys local", ReadDoorSys, WithLine(door_sys, 1, "COM0:"), Record("BOB JONES", 'Y', 25, "LOCAL")},
      {"chain 1830 seconds", ReadChainTxt, chain, Record("ALICE WONDER", 'Y', 30, "COM2:14400" + k8N1)},
      {"chain KB is local", ReadChainTxt, WithLine(chain, 20, "KB"), Record("ALICE WONDER", 'Y', 30, "LOCAL")},
      {"chain 7 bits, no graphics", ReadChainTxt, WithLine(WithLine(chain, 30, "7"), 14, "0"),
       Record("ALICE WONDER", 'N', 30, "COM2:14400" + k7E1)},
      {"ubbs larger speed", ReadUbbsSys, ubbs, Record("CAROL KING", 'Y', 40, "COM1:14400" + k8N1)},
      {"ubbs speed A larger, port index 2", ReadUbbsSys,
       WithBytes(WithBytes(ubbs, 0, std::string("\x00\xE1\x00\x00", 4)), 1654, std::string("\x02\x00", 2)),
       Record("CAROL KING", 'Y', 40, "COM3:57600" + k8N1)},
      {"ubbs local flag, 7 bits, no ansi", ReadUbbsSys,
       WithBytes(WithBytes(WithBytes(ubbs, 39, std::string("\x01\x00", 2)), 8, std::string("\0\0", 2)), 33,
                 std::string("\0\0", 2)),
       Record("CAROL KING", 'N', 40, "LOCAL")},
      // Only the padding after the name goes; a leading blank stays.
      {"ubbs leading blank kept", ReadUbbsSys, WithBytes(ubbs, 1656, " Carol King"),
       Record(" CAROL KING", 'Y', 40, "COM1:14400" + k8N1)},
      {"sfdoors", ReadSfdoorsDat, Slurp("SFDOORS.DAT"), Record("DAVE BROWN", 'Y', 20, "COM3:2400" + k8N1)},
      {"sfdoors local", ReadSfdoorsDat, WithLine(Slurp("SFDOORS.DAT"), 5, "0"), Record("DAVE BROWN", 'Y', 20, "LOCAL")},
      {"tribbs locked speed", ReadTribbsSys, tribbs, Record("ERIN GRAY", 'Y', 15, "COM4:19200" + k8N1)},
      {"tribbs locked below speed", ReadTribbsSys, WithLine(tribbs, 13, "1200"),
       Record("ERIN GRAY", 'Y', 15, "COM4:2400" + k8N1)},
      {"tribbs local", ReadTribbsSys, WithLine(WithLine(tribbs, 12, "0"), 13, "0"), Record("ERIN GRAY", 'Y', 15, "LOCAL")},
      {"standard", ReadStandardSys, Slurp("STANDARD.SYS"), Record("FRANK HILL", 'N', 10, "COM1:9600" + k8N1)},
  };
}

using DropFileReaders = DoorTest;
using UartQueryTest = DoorTest;

TEST_F(DropFileReaders, GiveTheRecordByteForByte) {
  for (const ReaderCase& c : Cases()) {
    SCOPED_TRACE(c.label);
    // Compares whole std::strings, so lengths and the zero byte in the minutes count too.
    EXPECT_EQ(c.reader(c.input), c.expected);
  }
}

// Follows the empty record through DoorInfo: the reader refuses, PortReadInPlace says yes, and
// UartQuery supplies the record. The 45 minutes of the file must therefore give way to the 30 of
// the port.
TEST_F(DropFileReaders, PcboardPortByteNotADigitAsksTheUart) {
  const std::string no_port = WithBytes(Slurp("PCBOARD.SYS"), 125, "x");
  EXPECT_EQ(ReadPcboardSys(no_port), "");  // the file names no port
  WriteFile("PCBOARD.SYS", no_port);
  // With no port set UartQuery takes its local branch, so the test needs no fake device.
  door.mutable_port().Comport = 0;
  std::string name = "PCBOARD.SYS";
  EXPECT_EQ(DoorInfo(door, name), Record("*", 'Y', 30, "LOCAL"));
}

// Every prefix of every fixture: the reader neither crashes nor reads past
// the data, and what it gives is part of what the whole file gives.
TEST_F(DropFileReaders, SurviveEveryTruncatedPrefix) {
  struct File {
    const char* name;
    Reader reader;
  };
  // DOOR32.SYS is missing on purpose: its reader has another signature and refuses short files, so
  // it has a prefix test of its own below.
  const File files[] = {{"PCBOARD.SYS", ReadPcboardSys}, {"DORINFO1.DEF", ReadDorinfoDef},
                        {"CALLINFO.BBS", ReadCallinfoBbs}, {"DOOR.SYS", ReadDoorSys},
                        {"CHAIN.TXT", ReadChainTxt},     {"UBBS.SYS", ReadUbbsSys},
                        {"SFDOORS.DAT", ReadSfdoorsDat}, {"TRIBBS.SYS", ReadTribbsSys},
                        {"STANDARD.SYS", ReadStandardSys}};
  for (const File& f : files) {
    const std::string whole = Slurp(f.name);
    // Without this an unreadable fixture would leave just the empty prefix to test, and the loop
    // would pass with hardly any work.
    ASSERT_FALSE(whole.empty()) << f.name;
    const std::string full_name = Trim(f.reader(whole).substr(0, 30));
    // Runs from the empty file up to and including the whole one.
    for (size_t n = 0; n <= whole.size(); ++n) {
      const std::string record = f.reader(std::string_view(whole).substr(0, n));
      // A PCBOARD.SYS cut before its port byte names no port: the door
      // asks the UART instead.
      if (record.empty() && f.reader == ReadPcboardSys && n <= 125) continue;
      ASSERT_EQ(record.size(), 80u) << f.name << " prefix " << n;
      const std::string name = Trim(record.substr(0, 30));
      // A cut file may give a shorter name but not a different one; the empty name passes as a
      // prefix of length 0.
      EXPECT_TRUE(name == "*" || full_name.compare(0, name.size(), name) == 0)
          << f.name << " prefix " << n << ": " << name;
      // Looks from offset 33 on and, below, only at the first 30 characters. The minutes at 31 and
      // 32 are left out because their zero bytes are legitimate: 45 is stored as 2D 00.
      EXPECT_EQ(record.substr(33).find('\0'), std::string::npos) << f.name << " prefix " << n;
      EXPECT_EQ(record.substr(0, 30).find('\0'), std::string::npos) << f.name << " prefix " << n;
    }
  }
}

TEST_F(UartQueryTest, NoCarrierIsALocalLogonWithAnsiAndANamePrompt) {
  serial.AddDevice(2).set_carrier(false);
  door.mutable_port().Comport = 2;
  EXPECT_EQ(UartQuery(door), Record("*", 'Y', 30, "LOCAL"));
  // The query must clear the port in the door as well as return LOCAL.
  EXPECT_EQ(door.port().Comport, 0);

  door.mutable_port().Comport = 0;  // DIRECT with COMPORT not set
  EXPECT_EQ(UartQuery(door), Record("*", 'Y', 30, "LOCAL"));
}

TEST_F(UartQueryTest, BuildsTheOpenStringAndAsksTheTerminalForAnsi) {
  FakeLine& line = serial.AddDevice(2);
  // Speed 9600, 7 data bits, parity 2, 1 stop bit. UartQuery writes parity 2 as E, which gives
  // "9600,E,7,1".
  line.set_settings(LineSettings{9600, 7, 2, 1});
  // The fake terminal answers the cursor request with a complete position report, row 1 and column
  // 1, which is what sets the flag to Y.
  line.AnswerOn("\x1b[6n", "\x1b[1;1R");
  door.mutable_port().Comport = 2;
  EXPECT_EQ(UartQuery(door), Record("*", 'Y', 30, "COM2:9600,E,7,1,CS,DS,CD,PE,DT,ME,FE"));
  EXPECT_EQ(line.sent(), "\x1b[6n");  // answered at once: asked only once
  // ASSERT rather than EXPECT, since the next line dereferences the optional.
  ASSERT_TRUE(serial.last_open().has_value());
  EXPECT_EQ(serial.last_open()->speed, 9600);
  // The query opens the port only to ask its question and must leave it closed for whoever opens
  // it next.
  EXPECT_FALSE(door.serial.ComIsOpen());
}

TEST_F(UartQueryTest, SilentTerminalIsAskedFiveTimesAndStaysUnknown) {
  FakeLine& line = serial.AddDevice(1);
  line.set_settings(LineSettings{2400, 8, 0, 1});
  door.mutable_port().Comport = 1;
  // No answer leaves the flag blank, which differs from the N of the second half of this test.
  EXPECT_EQ(UartQuery(door), Record("*", ' ', 30, "COM1:2400,N,8,1,CS,DS,CD,PE,DT,ME,FE"));
  // The request ESC [ 6 n is 4 bytes long, and five of them make 20.
  EXPECT_EQ(line.sent().size(), 5 * 4u);
  // Five full waits of 250 ms add up to 1250 ms, counted by the test clock.
  EXPECT_EQ(clock.slept_ms(), 5 * 250);

  // An answer with ESC but no R says: no ANSI.
  line.clear_sent();
  // The reply starts like a report but never ends, so each attempt fails while the escape is
  // noticed.
  line.AnswerOn("\x1b[6n", "\x1b[");
  EXPECT_EQ(UartQuery(door), Record("*", 'N', 30, "COM1:2400,N,8,1,CS,DS,CD,PE,DT,ME,FE"));
}

}  // namespace

namespace {

// DOOR32.SYS: comm type, handle, speed, BBS, record, real name, alias,
// level, minutes, emulation, node.
std::vector<std::string> Door32Lines() {
  // Each line has its own value, so a reader that takes the wrong line gives a visibly wrong
  // field. Type 2 and handle 5 make the base text usable as it is.
  return {"2", "5", "38400", "Host BBS 1.0", "7", "Jane Caller", "jane", "100", "45", "1", "3"};
}

// Ends every line, the last included, with `eol`, so one list serves for all three kinds of line
// end.
std::string Joined(const std::vector<std::string>& lines, const std::string& eol) {
  std::string out;
  for (const auto& l : lines) out += l + eol;
  return out;
}

std::string Door32With(size_t number, const std::string& value) {
  std::vector<std::string> lines = Door32Lines();
  // `number` counts from 1, as the reader and its messages do.
  lines[number - 1] = value;
  return Joined(lines, "\r\n");
}

// The port is COM1 although the base text says type 2: the reader does not derive a port from the
// type.
const std::string kCom38400 = "COM1:38400,N,8,1,CS,DS,CD,PE,DT,ME,FE";

}  // namespace

TEST(Door32Sys, EveryLineEndGivesTheSameRecordAndFacts) {
  for (const char* eol : {"\r\n", "\n", "\r"}) {
    SCOPED_TRACE(::testing::PrintToString(std::string(eol)));
    Door32Facts facts;
    EXPECT_EQ(ReadDoor32Sys(Joined(Door32Lines(), eol), &facts),
              Record("JANE CALLER", 'Y', 45, kCom38400));
    EXPECT_EQ(facts.comm_type, 2);
    EXPECT_EQ(facts.handle, 5);
    EXPECT_EQ(facts.level, 100);
    EXPECT_EQ(facts.problem, "");
    // The last line without its line end reads the same.
    std::string text = Joined(Door32Lines(), eol);
    // Removes exactly one line end, two characters for CR LF and one for the others.
    text.resize(text.size() - std::string(eol).size());
    // Passes the `facts` of the first read again, which works because the reader resets them on
    // entry.
    EXPECT_EQ(ReadDoor32Sys(text, &facts), Record("JANE CALLER", 'Y', 45, kCom38400));
  }
}

TEST(Door32Sys, FieldsAsTheOtherReadersTakeThem) {
  // Each row changes one line of the base text and gives the complete record expected. The
  // emulation rows probe both edges of the range 1 to 4 from outside with 0 and 5.
  struct Case {
    const char* what;
    size_t line;
    std::string value;
    std::string record;
  } cases[] = {
      {"alias_when_no_real_name", 6, "", Record("JANE", 'Y', 45, kCom38400)},
      {"blank_real_name", 6, "   ", Record("JANE", 'Y', 45, kCom38400)},
      {"ascii", 10, "0", Record("JANE CALLER", 'N', 45, kCom38400)},
      {"avatar_counts_as_ansi", 10, "2", Record("JANE CALLER", 'Y', 45, kCom38400)},
      {"max_graphics_counts_as_ansi", 10, "4", Record("JANE CALLER", 'Y', 45, kCom38400)},
      {"unknown_emulation", 10, "5", Record("JANE CALLER", 'N', 45, kCom38400)},
      {"huge_minutes_clamp", 9, "99999999", Record("JANE CALLER", 'Y', 32767, kCom38400)},
      {"no_speed", 3, "", Record("JANE CALLER", 'Y', 45, "COM1:0,N,8,1,CS,DS,CD,PE,DT,ME,FE")},
      {"type_0_is_port_1_too", 1, "0", Record("JANE CALLER", 'Y', 45, kCom38400)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Door32Facts facts;
    EXPECT_EQ(ReadDoor32Sys(Door32With(c.line, c.value), &facts), c.record);
    EXPECT_EQ(facts.problem, "");
  }
  // Minutes are taken as DOOR.SYS takes them, whatever the text.
  for (const char* minutes : {"-5", "99999999", "-99999999", "12.6", "abc", ""}) {
    SCOPED_TRACE(minutes);
    Door32Facts facts;
    const std::string door32 = ReadDoor32Sys(Door32With(9, minutes), &facts);
    // The DOOR.SYS reader serves as the reference, so no expected numbers are listed: both must
    // agree on signs, fractions, overflow and text that is no number. This holds because the base
    // text names a host that writes minutes.
    const std::string door_sys = ReadDoorSys(WithLine(Slurp("DOOR.SYS"), 19, minutes));
    EXPECT_EQ(DropInfoMinutes(door32), DropInfoMinutes(door_sys));
  }
}

// Line 4 names the BBS software; under WWIV line 9 holds seconds left,
// kept as the limit, with their whole minutes in the record.
TEST(Door32Sys, LineFourIsKeptAndWwivMinutesAreSeconds) {
  // Minutes and seconds are checked separately because they are limited differently. "-5" floors
  // to -1 minute but is held at 0 seconds. "99999999" seconds are over 1.6 million minutes, so
  // both values stop at their ceilings, 32767 and 1966020.
  struct Case {
    const char* line4;
    const char* line9;
    int minutes;
    int32_t seconds;  // -1: the file gives minutes
  } cases[] = {
      {"WWIV 5.7", "2700", 45, 2700},  // 45 minutes, written as seconds
      {"wwiv", "119", 1, 119},         // whole minutes in the record, every second kept
      {"WWIV 5.7", "59", 0, 59},       // under a minute is still time left
      {"WWIV 5.7", "-5", -1, 0},
      {"WWIV 5.7", "99999999", 32767, 32767 * 60},
      {"Host BBS 1.0", "45", 45, -1},  // any other host writes minutes
      {"Synchronet", "45", 45, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line4);
    std::vector<std::string> lines = Door32Lines();
    lines[3] = c.line4;
    lines[8] = c.line9;
    Door32Facts facts;
    const std::string info = ReadDoor32Sys(Joined(lines, "\r\n"), &facts);
    EXPECT_EQ(DropInfoMinutes(info), c.minutes) << c.line9;
    EXPECT_EQ(facts.seconds, c.seconds) << c.line9;
    EXPECT_EQ(facts.bbs, c.line4);
  }
}

TEST(Door32Sys, AnUnusableTypeOrHandleNamesTheLine) {
  // `type` and `handle` matter only in rows without a problem. A row that changes one of the two
  // lines expects the other from the base text, so " 1 " comes with handle 5. The eleven-digit
  // values must be refused by the length limit and not by an exception from std::stoi.
  struct Case {
    size_t line;
    std::string value;
    std::string problem;  // "" when the file is usable
    int type = 0;
    int handle = 0;
  } cases[] = {
      {1, "3", "line 1 (comm type) is '3', not 0, 1 or 2"},
      {1, "-1", "line 1 (comm type) is '-1', not 0, 1 or 2"},
      {1, "telnet", "line 1 (comm type) is 'telnet', not 0, 1 or 2"},
      {1, "1.5", "line 1 (comm type) is '1.5', not 0, 1 or 2"},
      {1, "", "line 1 (comm type) is '', not 0, 1 or 2"},
      {1, "99999999999", "line 1 (comm type) is '99999999999', not 0, 1 or 2"},
      {1, " 1 ", "", 1, 5},
      {2, "5x", "line 2 (comm handle) is '5x', not a number"},
      {2, "", "line 2 (comm handle) is '', not a number"},
      {2, "--1", "line 2 (comm handle) is '--1', not a number"},
      {2, "99999999999", "line 2 (comm handle) is '99999999999', not a number"},
      {2, "-1", "", 2, -1},
      {2, "0", "", 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    Door32Facts facts;
    // The message quotes the line as the file has it, so the expected texts contain the raw value.
    const std::string record = ReadDoor32Sys(Door32With(c.line, c.value), &facts);
    EXPECT_EQ(facts.problem, c.problem);
    if (c.problem.empty()) {
      EXPECT_EQ(record.size(), 80u);
      EXPECT_EQ(facts.comm_type, c.type);
      EXPECT_EQ(facts.handle, c.handle);
    } else {
      EXPECT_EQ(record, "");
    }
  }
}

TEST(Door32Sys, SurvivesEveryTruncatedPrefixAndEmptyLines) {
  for (const char* eol : {"\r\n", "\n", "\r"}) {
    const std::string whole = Joined(Door32Lines(), eol);
    for (size_t n = 0; n <= whole.size(); ++n) {
      SCOPED_TRACE(::testing::PrintToString(whole.substr(0, n)));
      Door32Facts facts;
      const std::string record = ReadDoor32Sys(std::string_view(whole).substr(0, n), &facts);
      // Until the handle is there the file cannot be used; after it, every
      // prefix gives a record whose fields are parts of the whole's.
      const size_t handle_end = whole.find(eol, whole.find(eol) + 1);
      EXPECT_EQ(facts.problem.empty(), n >= handle_end) << facts.problem;
      if (n < handle_end) {
        EXPECT_EQ(record, "");
        // The remaining checks need a record, and a refused prefix has none.
        continue;
      }
      ASSERT_EQ(record.size(), 80u);
      const std::string name = Trim(record.substr(0, 30));
      EXPECT_EQ(std::string("JANE CALLER").compare(0, name.size(), name), 0) << name;
      // Starts at 33 to pass over the minutes, whose high byte is zero here.
      EXPECT_EQ(record.find('\0', 33), std::string::npos);
    }
  }
  // Empty lines everywhere but the type and handle: a caller with no name,
  // no ANSI and no minutes, never a failure.
  Door32Facts facts;
  // Eleven lines, of which only the first two hold anything. Handle -1 is accepted, so the file is
  // usable.
  const std::string record = ReadDoor32Sys("1\r\n-1\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n", &facts);
  EXPECT_EQ(facts.problem, "");
  EXPECT_EQ(facts.level, -1);
  // An empty speed line appears as 0 in the open string, and the name field is all blanks without
  // a '*', so the caller is not asked for a name.
  EXPECT_EQ(record, Record("", 'N', 0, "COM1:0,N,8,1,CS,DS,CD,PE,DT,ME,FE"));
}

TEST(DropFileLevels, EachFormatsLevelLine) {
  // The DOOR.SYS rows cover the limits: 99999 stops at 32767 and -3 at 0, while an empty line and
  // a file of two lines both give -1. The last five kinds must give -1 whatever their text holds.
  struct Case {
    const char* kind;
    std::string text;
    int32_t level;
  } cases[] = {
      {"DOOR.SYS", WithLine(Slurp("DOOR.SYS"), 15, "100"), 100},
      {"DOOR.SYS", WithLine(Slurp("DOOR.SYS"), 15, ""), -1},
      {"DOOR.SYS", WithLine(Slurp("DOOR.SYS"), 15, " 20 "), 20},
      {"DOOR.SYS", WithLine(Slurp("DOOR.SYS"), 15, "99999"), 32767},
      {"DOOR.SYS", WithLine(Slurp("DOOR.SYS"), 15, "-3"), 0},
      {"DOOR.SYS", "COM1:\r\n2400\r\n", -1},
      {"DORINFOn.DEF", Slurp("DORINFO1.DEF"), 100},
      {"CHAIN.TXT", WithLine(Slurp("CHAIN.TXT"), 11, "55"), 55},
      {"TRIBBS.SYS", WithLine(Slurp("TRIBBS.SYS"), 4, "250"), 250},
      // Formats whose layout holds no level, as the door reads them.
      {"PCBOARD.SYS", Slurp("PCBOARD.SYS"), -1},
      {"CALLINFO.BBS", Slurp("CALLINFO.BBS"), -1},
      {"UBBS.SYS", Slurp("UBBS.SYS"), -1},
      {"SFDOORS.DAT", Slurp("SFDOORS.DAT"), -1},
      {"STANDARD.SYS", Slurp("STANDARD.SYS"), -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(c.level));
    EXPECT_EQ(DropFileLevel(c.kind, c.text), c.level);
  }
  // DOOR32.SYS: line 8.
  Door32Facts facts;
  // Goes through the facts because DropFileLevel has no rule for this kind and would return -1.
  ReadDoor32Sys(Door32With(8, "250"), &facts);
  EXPECT_EQ(facts.level, 250);
  ReadDoor32Sys(Door32With(8, ""), &facts);
  EXPECT_EQ(facts.level, -1);
}

// The name a configured drop file is looked up by, and its kind.
TEST(ChooseDropFile, NamesTheKindTheDoorReads) {
  // `asks_the_port` stands for a null format. "direct" and "caller.txt" share it and differ only
  // in kind, while the Users.Sys row shows that directories are upper-cased along with the file
  // name.
  struct Case {
    const char* configured;
    const char* name;
    const char* kind;
    bool asks_the_port;
  } cases[] = {
      {"direct", "DIRECT", "DIRECT", true},
      {"/bbs/Users.Sys", "/BBS/PCBOARD.SYS", "PCBOARD.SYS", false},
      {"temp/door32.sys", "TEMP/DOOR32.SYS", "DOOR32.SYS", false},
      {"dorinfo1.def", "DORINFO1.DEF", "DORINFOn.DEF", false},
      {"caller.txt", "CALLER.TXT", "UNKNOWN", true},
  };
  for (const Case& c : cases) {
    const DropFileChoice choice = ChooseDropFile(c.configured);
    EXPECT_EQ(choice.name, c.name) << c.configured;
    EXPECT_EQ(choice.kind, c.kind) << c.configured;
    EXPECT_EQ(choice.format == nullptr, c.asks_the_port) << c.configured;
  }
}

TEST(ReadCallFacts, TrimsTheNameAndTheLineAndSeesTheNamePrompt) {
  // Packed first, so the trims have real padding to remove: the name is filled to 30 characters
  // and the line to 47. The two leading blanks must go as well.
  const CallFacts named = ReadCallFacts(PackDropInfo("  JOHN CALLER", "Y", 60, "COM2:9600,N,8,1"));
  EXPECT_EQ(named.name, "JOHN CALLER");
  EXPECT_FALSE(named.asks_name);
  EXPECT_TRUE(named.ansi);
  EXPECT_EQ(named.com_init, "COM2:9600,N,8,1");
  const CallFacts asked = ReadCallFacts(PackDropInfo("*", "N", 30, "LOCAL"));
  // The '*' sets the prompt flag; the N and LOCAL beside it show that the other fields are still
  // read.
  EXPECT_TRUE(asked.asks_name);
  EXPECT_FALSE(asked.ansi);
  EXPECT_EQ(asked.com_init, "LOCAL");
}
