// The drop files of the BBS families and the direct reading of the port:
// what the door needs to know about the caller, in one DropInfo record.

#include "startup/dropfile.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "door/cursor_reply.h"
#include "door/door_files.h"
#include "door/door_state.h"
#include "door/report.h"
#include "platform/clock.h"
#include "platform/dostext.h"
#include "serial/host_facts.h"
#include "serial/serial.h"
#include "startup/cfgvar.h"
#include "startup/text_file.h"

namespace {

constexpr const char* kOptionWords = ",CS,DS,CD,PE,DT,ME,FE";

// Text readers look lines up by their 1-based number; a line the file does
// not have reads as empty.
class TextLines {
 public:
  explicit TextLines(std::string_view text) : lines_(SplitTextLines(text)) {}
  std::string operator()(size_t number) const {
    // The range test also covers number 0, where number - 1 would wrap to a huge index. Readers
    // can ask for any line of a cut-off file without checking its length first.
    return number >= 1 && number <= lines_.size() ? lines_[number - 1] : std::string();
  }

 private:
  std::vector<std::string> lines_;
};

// Fixed-record readers: bytes past the end of the file read as zero.
uint8_t ByteAt(std::string_view bytes, size_t offset) {
  // The cast to uint8_t prevents sign extension where char is signed: 0xE1 stays 225 instead of
  // becoming -31, whose high bits would spoil the values Int16At and Int32At put together.
  return offset < bytes.size() ? static_cast<uint8_t>(bytes[offset]) : 0;
}
// The result has exactly `width` characters. Bytes past the end come back as zeros, which the
// padding trims below take off again, so a cut file gives a shorter name without stray zeros.
std::string FieldAt(std::string_view bytes, size_t offset, size_t width) {
  std::string out(width, '\0');
  for (size_t i = 0; i < width; ++i) out[i] = static_cast<char>(ByteAt(bytes, offset + i));
  return out;
}
int16_t Int16At(std::string_view bytes, size_t offset) {
  // Low byte first; the sign comes from the final cast, so FF FF is 65535 as an int and -1 as an
  // int16_t.
  return static_cast<int16_t>(ByteAt(bytes, offset) | (ByteAt(bytes, offset + 1) << 8));
}
int32_t Int32At(std::string_view bytes, size_t offset) {
  // Collected unsigned so that the fourth byte can be shifted into the top bit without signed
  // overflow. The bytes 00 E1 00 00 give 0xE100, which is 57600.
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i) v |= static_cast<uint32_t>(ByteAt(bytes, offset + i)) << (8 * i);
  return static_cast<int32_t>(v);
}

// Blanks and zero bytes both pad a fixed-record text.
std::string TrimPaddingRight(std::string_view text) {
  // The explicit length 2 is needed: a view made from the plain literal would end at the zero
  // byte, and only blanks would be trimmed.
  size_t b = text.find_last_not_of(std::string_view(" \0", 2));
  return b == std::string_view::npos ? std::string() : std::string(text.substr(0, b + 1));
}
std::string TrimPadding(std::string_view text) {
  size_t a = text.find_first_not_of(std::string_view(" \0", 2));
  return a == std::string_view::npos ? std::string() : TrimPaddingRight(text.substr(a));
}

int16_t ClampMinutes(double minutes) {
  // NaN compares false against both bounds and would reach the cast, so it goes first. The bounds
  // must also precede the cast, because converting a double outside the int16_t range is
  // undefined.
  if (std::isnan(minutes)) return 0;
  if (minutes > 32767) return 32767;
  if (minutes < -32768) return -32768;
  return static_cast<int16_t>(minutes);
}
// Rounds before clamping, unlike ReadChainTxt and ReadSfdoorsDat, which drop the fraction.
// "99999999" ends as 32767.
int16_t MinutesOf(std::string_view text) {
  return ClampMinutes(static_cast<double>(RoundToInteger(NumericValue(text))));
}

std::string YesNo(bool yes) { return yes ? "Y" : "N"; }

// Last step of the readers that express a local call as port 0: they build "COM0:..." like any
// other port, and FinishComInit turns it into LOCAL before packing cuts the string to its width.
std::string Finished(std::string_view name, std::string_view ansi, int16_t minutes,
                     std::string com_init) {
  return PackDropInfo(name, ansi, minutes, FinishComInit(std::move(com_init)));
}

// TRIBBS.SYS and STANDARD.SYS share the speed and local rules.
std::string ReadTribbsLike(const TextLines& line, size_t name, size_t ansi, size_t minutes,
                           size_t port, size_t speed_line, size_t locked_line) {
  std::string speed = line(speed_line);
  // Decided from the speed line before the next statement can replace it. Speed "0" with a locked
  // speed of "19200" gives "COM0:19200,...", which still ends as LOCAL.
  const bool local = speed == "0";
  // The larger speed wins and a tie takes the locked line: 2400 locked at 19200 gives 19200, while
  // 2400 locked at 1200 stays 2400.
  if (NumericValue(line(locked_line)) >= NumericValue(speed)) speed = line(locked_line);
  // Only the first letter counts. An empty line gives an empty flag, which PackDropInfo leaves
  // blank.
  std::string flag = UpperCase(line(ansi)).substr(0, 1);
  return Finished(UpperCase(line(name)), flag, MinutesOf(line(minutes)),
                  "COM" + (local ? std::string("0") : Trim(line(port))) + ":" + speed + "," +
                      kTail8N1);
}

}  // namespace

// Starts from 80 blanks and replaces as many characters as it inserts, so the length never changes
// and the offsets hold: name at 0, flag at 30, minutes at 31 and 32, open string at 33.
// DropInfoMinutes, DropInfoComInit and ReadCallFacts read by these same offsets.
std::string PackDropInfo(std::string_view name, std::string_view ansi, int16_t minutes,
                         std::string_view com_init) {
  std::string info(kDropInfoSize, ' ');
  info.replace(0, std::min(name.size(), kDropNameWidth), name.substr(0, kDropNameWidth));
  // Takes the first character only; an empty `ansi` keeps the blank, which is neither Y nor N.
  if (!ansi.empty()) info[30] = ansi[0];
  // Goes through uint16_t so that negative minutes split into plain bytes. 300 is 0x012C: 0x2C is
  // stored at 31 and 0x01 at 32.
  info[31] = static_cast<char>(static_cast<uint16_t>(minutes) & 0xFF);
  info[32] = static_cast<char>(static_cast<uint16_t>(minutes) >> 8);
  info.replace(33, std::min(com_init.size(), kDropComInitWidth),
               com_init.substr(0, kDropComInitWidth));
  return info;
}

std::string DropInfoName(const std::string& info) { return info.substr(0, kDropNameWidth); }

// Int16At reads missing bytes as zero, so an empty record gives 0 minutes here.
int16_t DropInfoMinutes(const std::string& info) { return Int16At(info, 31); }
// Zero counts as given seconds and is not replaced by the minutes; only a negative value falls
// back, 45 minutes giving 2700. The largest product, 32767 * 60, fits easily in int32_t.
int32_t DropFileSeconds(const std::string& info, int32_t seconds) {
  // A drop file that gives seconds is taken to the second: 59 s are 59 s.
  return seconds >= 0 ? seconds : DropInfoMinutes(info) * 60;
}

// Needs a packed record: substr throws std::out_of_range when `info` is shorter than 33, so the
// empty string a reader may return must be sorted out before this call.
std::string DropInfoComInit(const std::string& info) { return info.substr(33, kDropComInitWidth); }

CallFacts ReadCallFacts(const std::string& info) {
  const std::string name = DropInfoName(info);
  // The '*' may stand anywhere in the name field. A blank ANSI flag, left by a terminal that gave
  // no answer, counts as no ANSI.
  return {Trim(name), name.find('*') != std::string::npos, info[30] == 'Y', Trim(DropInfoComInit(info))};
}

// The double colon arises when a file's port line already ends in one: "COM3:" plus the reader's
// own ":" plus "2400". Finding COM0 drops the whole string, speed and framing included.
std::string FinishComInit(std::string com_init) {
  com_init = ReplaceAll(com_init, "::", ":");
  if (com_init.find("COM0") != std::string::npos) return "LOCAL";
  return com_init;
}

std::string ReadPcboardSys(std::string_view bytes) {
  char port = static_cast<char>(ByteAt(bytes, 125));
  // Checked before anything else, so a file cut before offset 125 also ends here: its port byte
  // reads as zero, which is no digit.
  if (port < '0' || port > '9') return {};
  // Byte 11 has two uses: '7' selects 7E1 and forces the ANSI flag to N, while any other value
  // selects 8N1 and is itself the flag.
  const bool seven_bits = ByteAt(bytes, 11) == '7';
  const std::string ansi = seven_bits ? "N" : std::string(1, static_cast<char>(ByteAt(bytes, 11)));
  const std::string local_field = FieldAt(bytes, 18, 5);
  // An L anywhere in the five bytes from offset 18, as in "LOCAL", overrides the port digit. Port
  // '0' then becomes LOCAL in Finished.
  if (UpperCase(Trim(local_field)).find('L') != std::string::npos) port = '0';
  const std::string speed = port == '0' ? local_field : FieldAt(bytes, 13, 5);
  return Finished(UpperCase(TrimPadding(FieldAt(bytes, 84, 25))), ansi, Int16At(bytes, 109),
                  std::string("COM") + port + ":" + TrimPadding(speed) + "," +
                      (seven_bits ? kTail7E1 : kTail8N1));
}

std::string ReadDorinfoDef(std::string_view text) {
  TextLines line(text);
  std::string com = line(4) + ":" + ReplaceAll(UpperCase(line(5)), " BAUD", "") + kOptionWords;
  return Finished(UpperCase(line(7) + " " + line(8)), YesNo(NumericValue(line(10)) != 0),
                  MinutesOf(line(12)), com);
}

std::string ReadCallinfoBbs(std::string_view text) {
  TextLines line(text);
  const char* tail = line(27).find('8') != std::string::npos ? kTail8N1 : kTail7E1;
  return Finished(UpperCase(line(1)), YesNo(line(6).find("COL") != std::string::npos),
                  MinutesOf(line(5)), line(29) + ":" + line(31) + "," + tail);
}

std::string ReadDoorSys(std::string_view text) {
  TextLines line(text);
  std::string port = line(1);
  // Adds the colon only where the file has none: "COM4 " becomes "COM4:", while "COM0:" stays and
  // is turned into LOCAL by Finished.
  if (port.find(':') == std::string::npos) port = Trim(port) + ":";
  std::string speed = line(2);
  const std::string locked = line(5);
  if (Trim(locked) == "Y") {
    speed = "19200";
  } else if (NumericValue(locked) > NumericValue(speed)) {
    speed = Trim(locked);
  }
  const char* tail = NumericValue(line(3)) == 8 ? kTail8N1 : kTail7E1;
  // The comparison below is exact, so trailing blanks and tabs must go first: "GR \t " has to
  // match "GR".
  const std::string graphics = TrimValueEnd(line(20));
  return Finished(UpperCase(line(10)), YesNo(graphics == "GR" || graphics == "RIP"),
                  MinutesOf(line(19)), port + speed + "," + tail);
}

std::string ReadChainTxt(std::string_view text) {
  TextLines line(text);
  const std::string speed = line(20);
  // "KB" in the speed line marks a local call. Port 0 passes that on, and the "KB" vanishes when
  // FinishComInit returns LOCAL.
  const std::string port = speed == "KB" ? std::string("0") : Trim(line(21));
  const char* tail = NumericValue(line(30)) == 8 ? kTail8N1 : kTail7E1;
  return Finished(UpperCase(line(2)), YesNo(NumericValue(line(14)) != 0),
                  ClampMinutes(std::floor(NumericValue(line(16)) / 60.0)),
                  "COM" + port + ":" + speed + "," + tail);
}

std::string ReadUbbsSys(std::string_view bytes) {
  // Two 32-bit speeds lie side by side and the larger is used, in whichever slot it stands.
  const int32_t speed = std::max(Int32At(bytes, 0), Int32At(bytes, 4));
  const char* tail = Int16At(bytes, 8) != 0 ? kTail8N1 : kTail7E1;
  // The stored port counts from 0, so 2 means COM3. A nonzero word at offset 39 marks a local call
  // and gives port 0, which Finished turns into LOCAL.
  const int port = Int16At(bytes, 39) != 0 ? 0 : Int16At(bytes, 1654) + 1;
  // Trims on the right only: a leading blank stays part of the name, unlike in ReadPcboardSys.
  return Finished(UpperCase(TrimPaddingRight(FieldAt(bytes, 1656, 26))), YesNo(Int16At(bytes, 33) != 0),
                  Int16At(bytes, 1682),
                  "COM" + std::to_string(port) + ":" + std::to_string(speed) + "," + tail);
}

std::string ReadSfdoorsDat(std::string_view text) {
  TextLines line(text);
  const std::string speed = line(5);
  const std::string port = speed == "0" ? std::string("0") : Trim(line(6));
  return Finished(UpperCase(line(2)), YesNo(NumericValue(line(10)) != 0),
                  ClampMinutes(std::trunc(NumericValue(line(7)))),
                  "COM" + port + ":" + speed + "," + kTail8N1);
}

std::string ReadTribbsSys(std::string_view text) {
  // The numbers are the lines of name, ANSI, minutes, port, speed and locked speed, in that order.
  return ReadTribbsLike(TextLines(text), 2, 6, 7, 11, 12, 13);
}

std::string ReadStandardSys(std::string_view text) {
  return ReadTribbsLike(TextLines(text), 1, 2, 3, 4, 5, 6);
}

std::string UartQuery(Door& door) {
  // Clears the port in the door itself, not just here, so code that reads Comport afterwards sees
  // a local call too.
  if (!door.serial.UartCarrier(door.port().Comport)) door.mutable_port().Comport = 0;
  std::string ansi = " ";
  std::string com_init = "LOCAL";
  if (door.port().Comport == 0) {
    ansi = "Y";
  } else {
    // Parity 0 is N and 1 is O; every other value is written as E.
    const int parity = door.serial.UartParity(door.port().Comport);
    com_init = "COM" + std::to_string(door.port().Comport) + ":" +
               std::to_string(door.serial.UartSpeed(door.port().Comport)) + "," +
               (parity == 0 ? "N," : parity == 1 ? "O," : "E,") +
               std::to_string(door.serial.UartDataBits(door.port().Comport)) + "," +
               std::to_string(door.serial.UartStopBits(door.port().Comport)) + kOptionWords;
    // The port is opened with the very string that goes into the record. If the open fails, the
    // string is still returned and the ANSI flag stays blank.
    if (door.serial.ComOpen(com_init, 8192)) {
      // An answer says ANSI; an escape sequence that is no answer says the
      // terminal is something else.
      CursorReplyReader reader(door, {[&door](std::string_view bytes) { door.serial.ComWrite(bytes); },
                                      [&door] { return door.serial.ComRead(door.serial.ComCount()); }});
      // Up to five requests with a 250 ms wait each, so a silent terminal costs 1.25 seconds. An N
      // from an early attempt is not final: a proper answer to a later request still sets Y.
      for (int attempt = 0; attempt < 5; ++attempt) {
        reader.Ask();
        if (reader.WaitFor(1, 250)) {
          ansi = "Y";
          break;
        }
        if (reader.escape_seen()) ansi = "N";
      }
      door.serial.ComClose();
    }
  }
  // The '*' makes ReadCallFacts report that the name is to be asked. FinishComInit is not needed,
  // since port 0 has already led to LOCAL above.
  return PackDropInfo("*", ansi, 30, com_init);
}

namespace {

// At most nine digits, so the value is below 2147483647 and the std::stoi calls that follow cannot
// throw. An empty text and a lone "-" both fail because no digit is left at `i`.
bool IsWholeNumber(const std::string& text, bool allow_minus) {
  size_t i = allow_minus && !text.empty() && text[0] == '-' ? 1 : 0;
  if (i == text.size() || text.size() - i > 9) return false;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

// The security level on line `number`; -1 when the line is missing or empty.
int32_t LevelOnLine(const TextLines& line, size_t number) {
  const std::string text = Trim(line(number));
  if (text.empty()) return -1;
  long long v = RoundToInteger(NumericValue(text));
  // Clamping keeps -1 free to mean an empty line: "-3" becomes 0 and "99999" becomes 32767.
  return static_cast<int32_t>(std::clamp<long long>(v, 0, 32767));
}

// A user record number on line `number`; -1 when the line holds none that
// could be a USERS.DAT record (empty, no number, below 0 or above 65535).
int32_t RecordOnLine(const TextLines& line, size_t number) {
  const std::string text = Trim(line(number));
  if (!IsWholeNumber(text, false)) return -1;
  const long v = std::stol(text);
  return v <= 65535 ? static_cast<int32_t>(v) : -1;
}

}  // namespace

// Type and handle are checked before any fact is stored, so after a failure `facts` holds its
// defaults and the problem text. It is reset on entry and may be reused between calls.
std::string ReadDoor32Sys(std::string_view text, Door32Facts* facts) {
  const TextLines line(text);
  *facts = Door32Facts{};
  const std::string type = Trim(line(1));
  const std::string handle = Trim(line(2));
  // IsWholeNumber must come first: std::stoi would throw on "telnet" or an empty line.
  if (!IsWholeNumber(type, false) || std::stoi(type) > kDoor32Telnet) {
    facts->problem = "line 1 (comm type) is '" + QuotedExcerpt(line(1)) + "', not 0, 1 or 2";
    return std::string();
  }
  // A minus is allowed here because -1 is a usable line that offers no handle.
  if (!IsWholeNumber(handle, true)) {
    facts->problem = "line 2 (comm handle) is '" + QuotedExcerpt(line(2)) + "', not a number";
    return std::string();
  }
  facts->comm_type = std::stoi(type);
  facts->handle = std::stoi(handle);
  facts->level = LevelOnLine(line, 8);
  facts->record = RecordOnLine(line, 5);
  facts->bbs = Trim(line(4));
  std::string name = Trim(line(6));
  if (name.empty()) name = Trim(line(7));
  const double emulation = NumericValue(line(10));
  // Values 1 to 4 count as ANSI; 0, 5 and above do not.
  const bool ansi = emulation >= 1 && emulation <= 4;
  std::string speed = Trim(line(3));
  // Only keeps the open string well formed. Speed 0 does not make the call local here, unlike in
  // ReadSfdoorsDat.
  if (speed.empty()) speed = "0";
  // The hosts that write this file run the door with a caller: port 1,
  // whatever the comm type says.
  // A host that writes seconds on line 9 gives them as the limit, within
  // the range minutes have; the record holds its whole minutes.
  int16_t minutes = MinutesOf(line(9));
  if (HostHas(RecogniseHost(facts->bbs, false).host, HostQuirk::kMinutesInSeconds)) {
    const double seconds = NumericValue(line(9));
    // Floors, so 119 seconds are 1 minute and -5 seconds are -1 minute, while facts->seconds holds
    // 119 and 0 for the same inputs.
    minutes = ClampMinutes(std::floor(seconds / 60));
    facts->seconds = std::isnan(seconds) ? 0
                                         : static_cast<int32_t>(std::clamp(std::floor(seconds), 0.0, 32767.0 * 60));
  }
  // Packs directly rather than through Finished: the port is fixed at COM1, so only the "::" rule
  // is applied.
  return PackDropInfo(UpperCase(name), YesNo(ansi), minutes,
                      ReplaceAll("COM1:" + speed + "," + kTail8N1, "::", ":"));
}

int32_t DropFileLevel(const std::string& kind, std::string_view text) {
  const TextLines line(text);
  if (kind == "DOOR.SYS") return LevelOnLine(line, 15);
  if (kind == "DORINFOn.DEF") return LevelOnLine(line, 11);
  if (kind == "CHAIN.TXT") return LevelOnLine(line, 11);
  if (kind == "TRIBBS.SYS") return LevelOnLine(line, 4);
  // DOOR32.SYS ends here as well; its level is taken from Door32Facts by ReadDropFileFacts.
  return -1;
}

namespace {

// Gives ReadDoor32Sys the signature the format table needs, dropping the facts. Its address also
// identifies the DOOR32.SYS entry: ReadDropFile, ReadDropFileFacts, DoorInfo and PortReadInPlace
// compare against it, so another reader in that row would change them all.
std::string ReadDoor32Info(std::string_view text) {
  Door32Facts facts;
  return ReadDoor32Sys(text, &facts);
}

// In the order the names are tried: the first that matches picks the format.
constexpr DropFileFormat kFormats[] = {
    {"DOOR32.SYS", nullptr, "DOOR32.SYS", ReadDoor32Info},
    {"PCBOARD.SYS", nullptr, "PCBOARD.SYS", ReadPcboardSys},
    {"AUNTIE.SYS", nullptr, "AUNTIE.SYS", ReadPcboardSys},
    {"DORINFO", ".DEF", "DORINFOn.DEF", ReadDorinfoDef},
    {"CALLINFO.BBS", nullptr, "CALLINFO.BBS", ReadCallinfoBbs},
    {"DOOR.SYS", nullptr, "DOOR.SYS", ReadDoorSys},
    {"CHAIN.TXT", nullptr, "CHAIN.TXT", ReadChainTxt},
    {"UBBS.SYS", nullptr, "UBBS.SYS", ReadUbbsSys},
    {"SFDOORS.DAT", nullptr, "SFDOORS.DAT", ReadSfdoorsDat},
    {"TRIBBS.SYS", nullptr, "TRIBBS.SYS", ReadTribbsSys},
    {"STANDARD.SYS", nullptr, "STANDARD.SYS", ReadStandardSys},
};

}  // namespace

const DropFileFormat* DropFileFormatOf(const std::string& upper_name) {
  if (upper_name == "DIRECT") return nullptr;
  for (const DropFileFormat& format : kFormats) {
    // Matches anywhere in the name, directories included, so "TEMP/DOOR32.SYS" is found. The
    // search is case-sensitive, hence the upper-cased argument.
    if (upper_name.find(format.part) == std::string::npos) continue;
    if (format.second_part != nullptr && upper_name.find(format.second_part) == std::string::npos) {
      continue;
    }
    return &format;
  }
  return nullptr;
}

std::string ReadDropFile(const DropFileFormat& format, std::string_view text, Door32Facts* facts) {
  // DOOR32.SYS bypasses its table reader, which would throw the facts away.
  return format.reader == ReadDoor32Info ? ReadDoor32Sys(text, facts) : format.reader(text);
}

DropFileFacts ReadDropFileFacts(const DropFileFormat& format, std::string_view text) {
  DropFileFacts facts;
  facts.info = ReadDropFile(format, text, &facts.door32);
  const bool door32 = format.reader == ReadDoor32Info;
  facts.level = door32 ? facts.door32.level : DropFileLevel(format.kind, text);
  facts.record = door32 ? facts.door32.record : -1;
  return facts;
}

namespace {
constexpr const char* kDoorInfoPlace = "DoorInfo FN.";
}  // namespace

std::optional<DropTrouble> ReadDropFileStep(const std::string& upper_name, const DropFileFormat* format,
                                            const FileOpener& open, DropFileFacts* facts) {
  // Comes before the format test, so a missing file is reported even when its name is of no known
  // format.
  if (!FileFound(upper_name)) return DropTrouble{DropTrouble::Kind::kNotFound};
  if (format == nullptr) return std::nullopt;
  std::string text;
  const int error_number = ReadWholeThrough(open, upper_name, &text);
  if (error_number != 0) return DropTrouble{DropTrouble::Kind::kNotRead, error_number};
  *facts = ReadDropFileFacts(*format, text);
  // Tested after *facts is filled, so the caller can still look at what was read.
  if (!facts->door32.problem.empty()) return DropTrouble{DropTrouble::Kind::kUnusable, 0, facts->door32.problem};
  return std::nullopt;
}

DropFileChoice ChooseDropFile(const std::string& file_name) {
  DropFileChoice choice{ReplaceAll(UpperCase(file_name), "USERS.SYS", "PCBOARD.SYS"), nullptr, "DIRECT"};
  // Leaves before the lookup: DIRECT and an unknown name both have a null format, and only `kind`
  // tells them apart.
  if (choice.name == "DIRECT") return choice;
  choice.format = DropFileFormatOf(choice.name);
  choice.kind = choice.format == nullptr ? "UNKNOWN" : choice.format->kind;
  return choice;
}

std::string DoorInfo(Door& door, std::string& file_name) {
  // Reports name the file as the sysop wrote it; the door looks it up
  // upper-cased.
  const std::string written = file_name;
  const DropFileChoice choice = ChooseDropFile(file_name);
  file_name = choice.name;
  // All drop fields are reset before anything can fail, so nothing from an earlier call remains.
  // The kind stays empty until the file has been read.
  door.mutable_caller().DropKind = file_name == "DIRECT" ? "DIRECT" : "";
  door.mutable_caller().DropLevel = -1;
  door.mutable_caller().Door32Type = -1;
  door.mutable_caller().Door32Handle = -1;
  door.mutable_caller().Door32Bbs.clear();
  door.mutable_caller().DropUserRecord = -1;
  door.mutable_caller().DropSeconds = -1;
  if (file_name == "DIRECT") return UartQuery(door);
  const DropFileFormat* format = choice.format;
  DropFileFacts facts;
  if (const auto trouble = ReadDropFileStep(file_name, format, RunOpener(door, kDoorInfoPlace), &facts)) {
    if (trouble->kind == DropTrouble::Kind::kNotFound) ReportError(door, ReportCode::kDropFileMissing, written);
    if (trouble->kind == DropTrouble::Kind::kUnusable) ReportDropFileUnusable(door, written + ": " + trouble->problem);
    ReportUnread(door, kDoorInfoPlace, trouble->error_number);
  }
  door.mutable_caller().DropKind = choice.kind;
  // An unknown format passes the step above without trouble but leaves `facts` at its defaults, so
  // this test must come before they are used.
  if (format == nullptr) return UartQuery(door);
  door.mutable_caller().DropLevel = facts.level;
  // Returns the record directly; the fields set here keep their reset values for every other
  // format.
  if (format->reader == ReadDoor32Info) {
    door.mutable_caller().Door32Type = static_cast<int16_t>(facts.door32.comm_type);
    door.mutable_caller().Door32Handle = facts.door32.handle;
    door.mutable_caller().DropUserRecord = facts.record;
    door.mutable_caller().DropSeconds = facts.door32.seconds;
    door.mutable_caller().Door32Bbs = facts.door32.bbs;
    return facts.info;
  }
  // A file that names no port leaves the port to the UART, as DIRECT does.
  return PortReadInPlace(format, facts.info) ? UartQuery(door) : facts.info;
}

bool PortReadInPlace(const DropFileFormat* format, const std::string& info) {
  // The null test must stay first, as the second half dereferences `format`.
  return format == nullptr || (format->reader != ReadDoor32Info && info.empty());
}
