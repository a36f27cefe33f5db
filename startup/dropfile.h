// The drop files: DoorInfo reads the one the configuration names (or asks
// the port, UartQuery) into the 80-byte DropInfo record. Each reader takes
// a whole file's bytes and returns the record (PCBOARD.SYS and DOOR32.SYS
// say when they cannot). Missing lines read as empty, missing bytes as
// zero.
#pragma once

#include <optional>

#include "startup/text_file.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "serial/line_kinds.h"

struct Door;

/// DropInfo layout: name 30, ANSI flag 1, minutes 2 (int16 LE), ComInit 47.
constexpr size_t kDropInfoSize = 80;
constexpr size_t kDropNameWidth = 30;
constexpr size_t kDropComInitWidth = 47;
/// The rest of an open string after "COMn:speed,": 8N1 or 7E1 and the
/// port's fixed options.
inline constexpr const char* kTail8N1 = "N,8,1,CS,DS,CD,PE,DT,ME,FE";
inline constexpr const char* kTail7E1 = "E,7,1,CS,DS,CD,PE,DT,ME,FE";

/// Packs the four fields, each blank-padded or cut to its width.
std::string PackDropInfo(std::string_view name, std::string_view ansi, int16_t minutes,
                         std::string_view com_init);
std::string DropInfoName(const std::string& info);
int16_t DropInfoMinutes(const std::string& info);
/// The time a drop file gives the call, in seconds: its own seconds where
/// it gives them (`seconds`; -1 when not), else its minutes. A run with no
/// time at all ends at once (status 3).
int32_t DropFileSeconds(const std::string& info, int32_t seconds);
std::string DropInfoComInit(const std::string& info);

/// What a DropInfo record says of the call: the caller's name, trimmed;
/// whether the caller is asked for it on the line (a '*' in the name field);
/// ANSI; and the port's open string, trimmed (LOCAL: a local logon).
struct CallFacts {
  std::string name;
  bool asks_name;
  bool ansi;
  std::string com_init;
};
CallFacts ReadCallFacts(const std::string& info);

/// "::" becomes ":"; an open string naming COM0 becomes LOCAL.
std::string FinishComInit(std::string com_init);

/// PCBOARD.SYS; "" when its port byte is no digit (the file names no port:
/// DoorInfo then asks the UART, as for DIRECT).
std::string ReadPcboardSys(std::string_view bytes);
std::string ReadDorinfoDef(std::string_view text);
std::string ReadCallinfoBbs(std::string_view text);
std::string ReadDoorSys(std::string_view text);
std::string ReadChainTxt(std::string_view text);
std::string ReadUbbsSys(std::string_view bytes);
std::string ReadSfdoorsDat(std::string_view text);
std::string ReadTribbsSys(std::string_view text);
std::string ReadStandardSys(std::string_view text);

/// What DOOR32.SYS says beyond the DropInfo record.
struct Door32Facts {
  int comm_type = kDoor32Local;  // kDoor32Local, kDoor32Serial or kDoor32Telnet
  int handle = -1;        // the comm or socket handle; below 0 offers nothing
  int32_t level = -1;     // line 8; -1 when empty
  int32_t record = -1;    // line 5, the caller's user record; -1 when it holds none
  int32_t seconds = -1;   // line 9 when the host writes it in seconds; -1 otherwise
  std::string bbs;        // line 4: the BBS software that wrote it
  std::string problem;    // a line that makes the file unusable, in words
};
/// DOOR32.SYS: comm type, handle, speed, BBS, record, real name, alias,
/// level, minutes, emulation, node. "" with facts->problem set when the
/// comm type or handle cannot be used.
std::string ReadDoor32Sys(std::string_view text, Door32Facts* facts);

/// The caller's security level a drop file of `kind` holds ("DOOR.SYS",
/// "DORINFOn.DEF", "CHAIN.TXT", "TRIBBS.SYS"), or -1 when its layout has none.
int32_t DropFileLevel(const std::string& kind, std::string_view text);

/// A drop-file format: its kind (as README names it) and its reader.
struct DropFileFormat {
  const char* part;         // the name contains this
  const char* second_part;  // ... and this (nullptr: nothing more)
  const char* kind;
  std::string (*reader)(std::string_view);
};
/// The format an upper-cased drop-file name picks, first rule that applies;
/// nullptr for DIRECT and for a name of no known format (the port is read).
const DropFileFormat* DropFileFormatOf(const std::string& upper_name);
/// Reads the whole text of a drop file of `format`: the DropInfo record, or
/// "" when it names no port (PCBOARD.SYS) or cannot be used (DOOR32.SYS,
/// facts->problem says why). `facts` is filled for DOOR32.SYS only.
std::string ReadDropFile(const DropFileFormat& format, std::string_view text, Door32Facts* facts);

/// Whether the port is read in the place of a drop file of `format`
/// whose record is `info`: DIRECT and a name of no known kind (nullptr), or
/// a file that names no port (info empty; a DOOR32.SYS without a record is
/// unusable, never read past).
bool PortReadInPlace(const DropFileFormat* format, const std::string& info);

/// What a drop file's text gives the door: its DropInfo record and the
/// caller's level and user record beside it.
struct DropFileFacts {
  std::string info;     // as ReadDropFile returns it
  int32_t level = -1;   // -1 when its layout or the file holds none
  int32_t record = -1;  // DOOR32.SYS only; -1 when it holds none
  Door32Facts door32;   // filled for DOOR32.SYS only
};
DropFileFacts ReadDropFileFacts(const DropFileFormat& format, std::string_view text);

/// What keeps a drop file from being used: not found, not read (its error number),
/// or unusable (what is wrong).
struct DropTrouble {
  enum class Kind { kNotFound, kNotRead, kUnusable };
  Kind kind;
  int error_number = 0;
  std::string problem = {};
  /// The status a run ends with.
  int Status() const { return kind == Kind::kNotRead ? 1 : 2; }
};

/// The drop file `upper_name` (upper-cased, USERS.SYS read as
/// PCBOARD.SYS), found as FileFound finds it and, when it is of `format`
/// (nullptr: of no kind the door reads, and not read), read whole through
/// `open` into *facts: nothing, or what keeps it from being used. An
/// unusable file's facts are filled all the same.
std::optional<DropTrouble> ReadDropFileStep(const std::string& upper_name, const DropFileFormat* format,
                                            const FileOpener& open, DropFileFacts* facts);

/// The drop file a configured name picks: the name as the door looks it up
/// (upper-cased, USERS.SYS read as PCBOARD.SYS), its format (nullptr: the
/// port is read), and its kind as the door names it: DIRECT, UNKNOWN for a
/// name of no known format, else the format's.
struct DropFileChoice {
  std::string name;
  const DropFileFormat* format;
  std::string kind;
};
DropFileChoice ChooseDropFile(const std::string& file_name);

/// Reads the drop file `file_name` names (upper-cased on return) into the
/// DropInfo record, noting its kind, level, user record and DOOR32.SYS
/// facts in the door; DIRECT, a name of no known kind and a file that names
/// no port ask the port (UartQuery). A missing file is the report of code
/// -2, an unusable one ends with status 2.
std::string DoorInfo(Door& door, std::string& file_name);
/// The DropInfo record from the port itself (COMPORT's device): its speed
/// and framing, ANSI when the terminal answers a cursor request, 30
/// minutes, the name left to be asked; LOCAL when the port has no carrier.
std::string UartQuery(Door& door);
