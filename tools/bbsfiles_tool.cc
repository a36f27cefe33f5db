/*
 * Parses a command line into a record command, optionally edits that record, and prints it as text
 * or JSON into the caller's output strings. The work-file modules hold the current record in their
 * own state: their getters and setters take no record, so a load or open has to come before a
 * value is shown or set. Tables of Field objects bind names to those accessors, and one parser,
 * one setter loop and one printer serve the three commands that edit a record. Those commands
 * check every argument first, then open, apply and write back, and finally load the record again
 * so that the output reflects the file rather than the request.
 */
#include "tools/bbsfiles_tool.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>

#include "bbsfiles/doors_tmp.h"
#include "bbsfiles/file_exists.h"
#include "bbsfiles/network_dat.h"
#include "bbsfiles/users_dat.h"
#include "platform/dosfs.h"
#include "platform/dostext.h"
#include "welcomer_version.h"

namespace bbsfiles_tool {
namespace {

// The kind picks the accepted range and the printed form. kFlag is parsed and printed just like
// kInt16, so a flag takes any 16-bit number here and its setter decides what is kept. kList is
// refused as an assignment target.
enum class Kind { kInt16, kInt32, kFlag, kText, kList };

// One field as the tool shows and sets it. Numbers go through get_number and
// set_number, texts through get_text and set_text; a list is shown only.
struct Field {
  // Matched exactly, case included, against the part of an argument before its first equals sign.
  std::string name;
  Kind kind;
  std::function<long long()> get_number;
  std::function<void(long long)> set_number;
  std::function<std::string()> get_text;
  // Takes the string by reference because the setter may shorten it in place; Apply compares
  // lengths afterwards to notice that.
  std::function<void(std::string&)> set_text;
  size_t width = 0;  // text fields: the bytes on disk, NUL included
};

// Wraps a 16-bit accessor pair as a long long field. The narrowing cast loses nothing as long as
// the number came through ParseAssignments, which refuses values outside -32768 to 32767 for this
// kind.
Field Int16(std::string name, int16_t (*get)(), void (*set)(int16_t)) {
  return Field{std::move(name), Kind::kInt16, [get] { return static_cast<long long>(get()); },
               [set](long long v) { set(static_cast<int16_t>(v)); }, nullptr, nullptr};
}
Field Int32(std::string name, int32_t (*get)(), void (*set)(int32_t)) {
  return Field{std::move(name), Kind::kInt32, [get] { return static_cast<long long>(get()); },
               [set](long long v) { set(static_cast<int32_t>(v)); }, nullptr, nullptr};
}
Field Flag(std::string name, int16_t (*get)(), void (*set)(int16_t)) {
  Field f = Int16(std::move(name), get, set);
  f.kind = Kind::kFlag;
  return f;
}
// A text field leaves both number functions null, so code must look at kind before it calls an
// accessor.
Field Text(std::string name, size_t width, std::string (*get)(), void (*set)(std::string&)) {
  Field f{std::move(name), Kind::kText, nullptr, nullptr, get, set};
  f.width = width;
  return f;
}

// The order here is the order of output, in text and in JSON. The names are what users type in
// FIELD=VALUE, so renaming one changes the command line as well as the display.
std::vector<Field> DoorsFields() {
  return {
      Int16("DoorsInt1", GetDoorsInt1, SetDoorsInt1),
      Int16("DoorsInt2", GetDoorsInt2, SetDoorsInt2),
      Int16("DoorsInt3", GetDoorsInt3, SetDoorsInt3),
      Int16("DoorsInt4", GetDoorsInt4, SetDoorsInt4),
      Int16("DoorsActionCode", GetDoorsActionCode, SetDoorsActionCode),
      Int16("DoorsInt6", GetDoorsInt6, SetDoorsInt6),
      Int16("DoorsInt7", GetDoorsInt7, SetDoorsInt7),
      Int16("DoorsInt8", GetDoorsInt8, SetDoorsInt8),
      Int32("DoorsUserRecord", GetDoorsUserRecord, SetDoorsUserRecord),
      Int32("DoorsLong2", GetDoorsLong2, SetDoorsLong2),
      Int32("DoorsLong3", GetDoorsLong3, SetDoorsLong3),
      Int32("DoorsLong4", GetDoorsLong4, SetDoorsLong4),
      Flag("DoorsFlag1", GetDoorsFlag1, SetDoorsFlag1),
      Flag("DoorsFlag2", GetDoorsFlag2, SetDoorsFlag2),
      Flag("DoorsFlag3", GetDoorsFlag3, SetDoorsFlag3),
      Flag("DoorsFlag4", GetDoorsFlag4, SetDoorsFlag4),
      Flag("DoorsFlag5", GetDoorsFlag5, SetDoorsFlag5),
      Flag("DoorsFlag6", GetDoorsFlag6, SetDoorsFlag6),
      Flag("DoorsFlag7", GetDoorsFlag7, SetDoorsFlag7),
      Flag("DoorsFlag8", GetDoorsFlag8, SetDoorsFlag8),
      Flag("DoorsFlag9", GetDoorsFlag9, SetDoorsFlag9),
      Flag("DoorsFlag10", GetDoorsFlag10, SetDoorsFlag10),
      Flag("DoorsFlag11", GetDoorsFlag11, SetDoorsFlag11),
  };
}

// Network memberships have no per-field setter in the module; the tool
// names them UserNetwork1 .. UserNetwork16 over the indexed pair.
Field Network(int n) {
  // The lambdas capture this copy by value, so each of the fields made in a loop keeps its own
  // index after the loop variable has moved on.
  auto index = static_cast<int16_t>(n);
  return Field{"UserNetwork" + std::to_string(n), Kind::kFlag, [index] { return GetUserNetwork(index); },
               [index](long long v) { SetUserNetwork(index, static_cast<int16_t>(v)); }, nullptr, nullptr};
}

// `bbs` is the BBS directory of NETWORK.DAT; empty when it has none.
std::vector<Field> UserFields(const std::string& bbs) {
  using namespace users_dat;
  // kTexts counts from 0 while the field names count from 1, so UserText1 takes its width from
  // kTexts[0] and UserText15 from kTexts[14]. A wrong pairing would misstate the limit in the
  // message Apply prints.
  std::vector<Field> f = {
      Text("UserText1", kTexts[0].width, GetUserText1, SetUserText1),
      Text("UserText2", kTexts[1].width, GetUserText2, SetUserText2),
      Text("UserText3", kTexts[2].width, GetUserText3, SetUserText3),
      Text("UserText4", kTexts[3].width, GetUserText4, SetUserText4),
      Text("UserText5", kTexts[4].width, GetUserText5, SetUserText5),
      Text("UserText6", kTexts[5].width, GetUserText6, SetUserText6),
      Text("UserText7", kTexts[6].width, GetUserText7, SetUserText7),
      Text("UserText8", kTexts[7].width, GetUserText8, SetUserText8),
      Text("UserText9", kTexts[8].width, GetUserText9, SetUserText9),
      Text("UserText10", kTexts[9].width, GetUserText10, SetUserText10),
      Text("UserText11", kTexts[10].width, GetUserText11, SetUserText11),
      Text("UserText12", kTexts[11].width, GetUserText12, SetUserText12),
      Text("UserText13", kTexts[12].width, GetUserText13, SetUserText13),
      Text("UserText14", kTexts[13].width, GetUserText14, SetUserText14),
      Text("UserText15", kTexts[14].width, GetUserText15, SetUserText15),
      Int16("UserInt1", GetUserInt1, SetUserInt1),
      Int16("UserSecurityLevel", GetUserSecurityLevel, SetUserSecurityLevel),
      Int16("UserInt3", GetUserInt3, SetUserInt3),
      Int16("UserInt4", GetUserInt4, SetUserInt4),
      Int16("UserInt5", GetUserInt5, SetUserInt5),
      Int16("UserInt6", GetUserInt6, SetUserInt6),
      Int16("UserInt7", GetUserInt7, SetUserInt7),
      Int16("UserInt8", GetUserInt8, SetUserInt8),
      Int16("UserInt9", GetUserInt9, SetUserInt9),
      Int16("UserInt10", GetUserInt10, SetUserInt10),
      Int16("UserInt11", GetUserInt11, SetUserInt11),
      Int16("UserInt12", GetUserInt12, SetUserInt12),
      Int16("UserInt13", GetUserInt13, SetUserInt13),
      Int32("UserLong1", GetUserLong1, SetUserLong1),
      Int32("UserLong2", GetUserLong2, SetUserLong2),
      Int32("UserLong3", GetUserLong3, SetUserLong3),
      Int32("UserLong4", GetUserLong4, SetUserLong4),
      Int32("UserLong5", GetUserLong5, SetUserLong5),
      Int32("UserLong6", GetUserLong6, SetUserLong6),
      Flag("UserFlag1", GetUserFlag1, SetUserFlag1),
      Flag("UserFlag2", GetUserFlag2, SetUserFlag2),
      Flag("UserFlag3", GetUserFlag3, SetUserFlag3),
      Flag("UserFlag4", GetUserFlag4, SetUserFlag4),
      Flag("UserFlag5", GetUserFlag5, SetUserFlag5),
      Flag("UserFlag6", GetUserFlag6, SetUserFlag6),
      Flag("UserFlag7", GetUserFlag7, SetUserFlag7),
      Flag("UserFlag8", GetUserFlag8, SetUserFlag8),
      Flag("UserFlag9", GetUserFlag9, SetUserFlag9),
      Flag("UserFlag10", GetUserFlag10, SetUserFlag10),
  };
  for (int n = 1; n <= 16; ++n) f.push_back(Network(n));
  // The list opens NETWORK.DAT, which creates it when missing; an inspection
  // must not leave files behind, so a missing file shows an empty list.
  Field list{"UserNetworkList", Kind::kList, nullptr, nullptr,
             [bbs] { return !bbs.empty() ? GetUserNetworkList(bbs) : std::string(); }, nullptr};
  // The list is read when the field is shown, not when the table is built. Its lambda owns a copy
  // of the directory name, so it doesn't depend on the caller's string.
  f.push_back(list);
  return f;
}

std::vector<Field> NetworkFields() {
  return {Text("NetworkName", network_dat::kNameWidth, GetNetworkName, SetNetworkName)};
}

std::string JsonString(const std::string& bytes) {
  std::string out = "\"";
  for (char byte : bytes) {
    // Where plain char is signed, byte 0xE9 would be negative and would print as ffffffe9 in the
    // escape below; going through unsigned char keeps it at 233.
    const auto c = static_cast<unsigned char>(byte);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      // Every other byte as the code point of the same number, so that the
      // bytes can be told back exactly.
      char buf[8];
      // The escape needs six characters and a NUL, seven bytes in all, which fits the buffer.
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    }
  }
  return out + "\"";
}

// Lists count as text and become a JSON string, not an array; numbers and flags print as bare
// decimals in both forms.
std::string ValueText(const Field& f, bool json) {
  // As text a record's own control bytes are shown in caret notation, so
  // printing a record never sends the terminal an escape sequence.
  if (f.kind == Kind::kText || f.kind == Kind::kList) return json ? JsonString(f.get_text()) : CaretText(f.get_text());
  return std::to_string(f.get_number());
}

// Calls every getter at this moment, so the record wanted must already be the loaded one. An empty
// table would give {} in JSON and nothing as text.
std::string Show(const std::vector<Field>& fields, bool json) {
  std::string out;
  if (json) {
    out = "{";
    for (size_t i = 0; i < fields.size(); ++i) {
      if (i > 0) out += ",";
      out += JsonString(fields[i].name) + ":" + ValueText(fields[i], true);
    }
    return out + "}\n";
  }
  for (const Field& f : fields) out += f.name + "=" + ValueText(f, false) + "\n";
  return out;
}

// Reads an optional sign followed by decimal digits only; blanks, hex and a lone sign give no
// value. Callers apply the range of their own field, so "70000" parses here and is then refused
// for a 16-bit field.
std::optional<long long> ParseInteger(const std::string& text) {
  if (text.empty() || text.size() > 20) return std::nullopt;
  size_t i = (text[0] == '-' || text[0] == '+') ? 1 : 0;
  if (i == text.size()) return std::nullopt;
  long long v = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    v = v * 10 + (text[i] - '0');
    // Checked after each digit, so v is at most 4294967295 before the next step and v * 10 + 9
    // stays far inside long long. The limit applies before the sign, and still lets -2147483648
    // through for 32-bit fields.
    if (v > 0xFFFFFFFFLL) return std::nullopt;
  }
  return text[0] == '-' ? -v : v;
}

// One FIELD=VALUE argument, checked before anything is read or written.
struct Assignment {
  // Points into the table given to ParseAssignments. That vector must outlive the assignment and
  // must not grow or move its elements in between.
  const Field* field;
  // The value as typed, kept for number fields too so that messages can quote it.
  std::string text;
  long long number = 0;
};

// Turns the arguments into assignments in the order given and stops at the first bad one. The
// callers run it before they open the record for writing, which is how a bad name or value leaves
// the file unwritten. On failure out may already hold earlier assignments, so it is not to be
// applied.
bool ParseAssignments(const std::vector<Field>& fields, const std::vector<std::string>& args,
                      std::vector<Assignment>& out, std::string& err) {
  for (const std::string& arg : args) {
    // Only the first equals sign separates, so NetworkName=A=B sets the text A=B, and NetworkName=
    // sets an empty text.
    size_t eq = arg.find('=');
    if (eq == std::string::npos) {
      err += "bbsfiles: expected FIELD=VALUE, got \"" + arg + "\"\n";
      return false;
    }
    std::string name = arg.substr(0, eq);
    const Field* field = nullptr;
    for (const Field& f : fields) {
      if (f.name == name) field = &f;
    }
    if (field == nullptr || field->kind == Kind::kList) {
      err += "bbsfiles: no field \"" + name + "\" can be set in this record\n";
      return false;
    }
    Assignment a{field, arg.substr(eq + 1)};
    if (field->kind != Kind::kText) {
      std::optional<long long> v = ParseInteger(a.text);
      // Flags take the 16-bit limits along with kInt16.
      long long lo = field->kind == Kind::kInt32 ? INT32_MIN : INT16_MIN;
      long long hi = field->kind == Kind::kInt32 ? INT32_MAX : INT16_MAX;
      if (!v || *v < lo || *v > hi) {
        err += "bbsfiles: " + name + " needs a whole number from " + std::to_string(lo) + " to " +
               std::to_string(hi) + ", got \"" + a.text + "\"\n";
        return false;
      }
      a.number = *v;
    }
    out.push_back(std::move(a));
  }
  return true;
}

// Sets each field through the module's own setter and says on err when the
// setter's rules kept or cut the value.
void Apply(const std::vector<Assignment>& assignments, std::string& err) {
  // Runs in command-line order, so when a field is named twice its setter is called twice and the
  // later call has the last word.
  for (const Assignment& a : assignments) {
    const Field& f = *a.field;
    if (f.kind == Kind::kText) {
      // A copy goes to the setter, leaving the typed text intact for the length comparison below.
      std::string value = a.text;
      f.set_text(value);
      if (value.size() != a.text.size()) {
        // The width includes the NUL, so a field of 31 bytes would be reported as holding 30
        // characters.
        err += "bbsfiles: " + f.name + " holds at most " + std::to_string(f.width - 1) +
               " characters; stored \"" + CaretText(value) + "\"\n";
      }
      continue;
    }
    f.set_number(a.number);
    // Reading the value back is how a refusal is noticed, since the number setters return nothing.
    // It is reported as a message only: the command goes on, writes the record and can still exit
    // with kOk.
    if (f.get_number() != a.number) {
      err += "bbsfiles: " + f.name + "=" + a.text + " ignored: the field keeps " +
             std::to_string(f.get_number()) + "\n";
    }
  }
}

// A zero error means the failing call left no errno value, and strerror(0) would describe success.
std::string Describe(int error) { return error == 0 ? "failed" : std::strerror(error); }

// Reports the path in its translated POSIX form, the one to look for on the host, and returns the
// exit status so that callers can return the call directly.
int FileFailure(const std::string& what, const std::string& dos_path, int error, std::string& err) {
  err += "bbsfiles: cannot " + what + " " + dosfs::PosixPath(dos_path) + ": " + Describe(error) + "\n";
  return kFileError;
}

// The rest of --help, after the usage lines.
constexpr const char* kHelp =
    "\n"
    "Shows the records of the BBS work files one Field=value a line, and sets\n"
    "the fields named by FIELD=VALUE with a read-modify-write. NODEDIR is a\n"
    "node directory (its NWORK\\DOORS.TMP), MAINDIR the main BBS directory\n"
    "(its MWORK\\USERS.DAT and MWORK\\NETWORK.DAT); DOS paths are translated.\n"
    "\n"
    "Options:\n"
    "  --json     print each record as JSON (users: an array of records)\n"
    "  --help     show this help and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "Exit status: 0 done; 1 a file could not be read or written; 2 a bad\n"
    "command line, field name or value (nothing is written then).\n"
    "See bbsfiles(1).\n";

// Appends to whichever string it is given: the error text for a bad command line, or a local
// string when --help reuses the same lines for standard output.
int Usage(std::string& err) {
  err +=
      "usage: bbsfiles [--json] doors NODEDIR [FIELD=VALUE ...]\n"
      "       bbsfiles [--json] user MAINDIR N [FIELD=VALUE ...]\n"
      "       bbsfiles [--json] users MAINDIR\n"
      "       bbsfiles [--json] network MAINDIR N [NetworkName=TEXT]\n";
  return kUsageError;
}

// Both limits are inclusive, and n is left untouched on failure. Callers rely on the range when
// they narrow n to a 16-bit type afterwards.
bool ParseRecordNumber(const std::string& text, long long lo, long long hi, long long& n, std::string& err) {
  std::optional<long long> v = ParseInteger(text);
  if (!v || *v < lo || *v > hi) {
    err += "bbsfiles: record number must be " + std::to_string(lo) + " to " + std::to_string(hi) + ", got \"" +
           text + "\"\n";
    return false;
  }
  n = *v;
  return true;
}

// Without assignments this only loads and shows. With them it goes through open, apply and write
// first, then takes the same load and show path.
int Doors(const std::vector<std::string>& args, bool json, std::string& out, std::string& err) {
  if (args.empty()) return Usage(err);
  std::vector<Field> fields = DoorsFields();
  std::vector<Assignment> assignments;
  if (!ParseAssignments(fields, {args.begin() + 1, args.end()}, assignments, err)) return kUsageError;
  const std::string& bbs = args[0];
  const std::string path = bbs + "/NWORK/DOORS.TMP";
  int error = 0;
  if (!assignments.empty()) {
    if (!FileExists(path)) {
      // The door never creates DOORS.TMP; building a fixture does.
      int fd = dosfs::OpenFile(path, O_WRONLY | O_CREAT, &error);
      if (fd < 0) return FileFailure("create", path, error, err);
      dosfs::CloseFile(fd);
    }
    // Any result but 1 ends the edit, with a close before the error is reported, so no setter runs
    // on a record that wasn't read.
    if (DoorsTmpOpenRead(bbs, &error) != 1) {
      DoorsTmpClose();
      return FileFailure("read", path, error, err);
    }
    Apply(assignments, err);
    if (!DoorsTmpWriteClose(&error)) return FileFailure("write", path, error, err);
  }
  // Loaded afresh even after a write, so what is printed is what the file now holds.
  int16_t loaded = DoorsTmpLoad(bbs, &error);
  // A zero result is reported as a missing file without consulting error; other results than 1 use
  // the error the module set.
  if (loaded == 0) return FileFailure("read", path, ENOENT, err);
  if (loaded != 1) return FileFailure("read", path, error, err);
  out += Show(fields, json);
  return kOk;
}

int User(const std::vector<std::string>& args, bool json, std::string& out, std::string& err) {
  if (args.size() < 2) return Usage(err);
  long long n = 0;
  // The upper limit is the largest value of the uint16_t that n is cast to below; 65536 would wrap
  // to record 0.
  if (!ParseRecordNumber(args[1], 1, 65535, n, err)) return kUsageError;
  const std::string& bbs = args[0];
  const std::string path = bbs + "/MWORK/USERS.DAT";
  const std::string networks = bbs + "/MWORK/NETWORK.DAT";
  std::vector<Field> fields = UserFields(FileExists(networks) ? bbs : std::string());
  std::vector<Assignment> assignments;
  if (!ParseAssignments(fields, {args.begin() + 2, args.end()}, assignments, err)) return kUsageError;
  auto number = static_cast<uint16_t>(n);
  int error = 0;
  if (assignments.empty()) {
    // A plain look at a missing file ends here with ENOENT, before any module call touches the
    // path. An edit skips this check and leaves a missing file to the open call.
    if (!FileExists(path)) return FileFailure("read", path, ENOENT, err);
  } else {
    if (!UsersDatOpenRead(bbs, number, &error)) {
      UsersDatClose();
      return FileFailure("open", path, error, err);
    }
    Apply(assignments, err);
    if (!UsersDatWriteClose(number, &error)) return FileFailure("write", path, error, err);
  }
  if (!UsersDatLoad(bbs, number, &error)) return FileFailure("read", path, error, err);
  out += Show(fields, json);
  return kOk;
}

// Walks the whole file through one open handle and lists three values per record: number,
// UserText1 and UserSecurityLevel.
int Users(const std::vector<std::string>& args, bool json, std::string& out, std::string& err) {
  if (args.size() != 1) return Usage(err);
  const std::string& bbs = args[0];
  const std::string path = bbs + "/MWORK/USERS.DAT";
  if (!FileExists(path)) return FileFailure("read", path, ENOENT, err);
  int error = 0;
  if (!UsersDatOpen(bbs, &error)) return FileFailure("open", path, error, err);
  // A negative count signals failure. The loop then runs zero times, and the check comes after the
  // close so that the file is closed on that path as well.
  int32_t count = UsersDatCount(&error);
  std::string text = json ? "[" : "";
  // The counter is 32 bits wide, so it can pass 65535 and end the loop; a 16-bit one would wrap to
  // 0 instead. Records beyond 65535 are not listed.
  for (int32_t i = 1; i <= count && i <= 65535; ++i) {
    if (!UsersDatRead(static_cast<uint16_t>(i), &error)) {
      UsersDatClose();
      return FileFailure("read", path, error, err);
    }
    if (json) {
      if (i > 1) text += ",";
      text += "{\"Record\":" + std::to_string(i) + ",\"UserText1\":" + JsonString(GetUserText1()) +
              ",\"UserSecurityLevel\":" + std::to_string(GetUserSecurityLevel()) + "}";
    } else {
      text += std::to_string(i) + "\t" + CaretText(GetUserText1()) + "\t" + std::to_string(GetUserSecurityLevel()) + "\n";
    }
  }
  UsersDatClose();
  if (count < 0) return FileFailure("read", path, error, err);
  // The list reaches out only once every record has been read, so a failure halfway leaves no
  // partial output, which in JSON would be an unclosed array. An empty file gives [] in JSON and
  // no text lines.
  out += json ? text + "]\n" : text;
  return kOk;
}

// Follows the same steps as User, on a record with a single settable field.
int NetworkCommand(const std::vector<std::string>& args, bool json, std::string& out, std::string& err) {
  if (args.size() < 2) return Usage(err);
  long long n = 0;
  if (!ParseRecordNumber(args[1], 1, network_dat::kMaxRecord, n, err)) return kUsageError;
  std::vector<Field> fields = NetworkFields();
  std::vector<Assignment> assignments;
  if (!ParseAssignments(fields, {args.begin() + 2, args.end()}, assignments, err)) return kUsageError;
  const std::string& bbs = args[0];
  const std::string path = bbs + "/MWORK/NETWORK.DAT";
  auto number = static_cast<int16_t>(n);
  int error = 0;
  if (assignments.empty()) {
    // Opening NETWORK.DAT creates it when missing, so a plain look has to stop before that.
    if (!FileExists(path)) return FileFailure("read", path, ENOENT, err);
  } else {
    if (!NetworkDatOpenRead(bbs, number, &error)) {
      NetworkDatClose();
      return FileFailure("open", path, error, err);
    }
    Apply(assignments, err);
    if (!NetworkDatWriteClose(number, &error)) return FileFailure("write", path, error, err);
  }
  if (!NetworkDatLoad(bbs, number, &error)) return FileFailure("read", path, error, err);
  out += Show(fields, json);
  return kOk;
}

}  // namespace

// Appends results to out and messages to err, and returns the exit status without printing
// anything itself. Both can be filled on success, for instance when a text was cut.
int Run(const std::vector<std::string>& args, std::string& out, std::string& err) {
  bool json = false;
  std::vector<std::string> rest;
  for (const std::string& a : args) {
    // Accepted at any position, even after the command. An argument that is exactly --json is
    // therefore never passed on to a command.
    if (a == "--json") {
      json = true;
    } else {
      rest.push_back(a);
    }
  }
  if (rest.empty()) return Usage(err);
  std::string command = rest[0];
  std::vector<std::string> tail(rest.begin() + 1, rest.end());
  if (command == "doors") return Doors(tail, json, out, err);
  if (command == "user") return User(tail, json, out, err);
  if (command == "users") return Users(tail, json, out, err);
  if (command == "network") return NetworkCommand(tail, json, out, err);
  // Recognised only as the first argument left once --json is taken out; the status Usage returns
  // is dropped here because asking for help is not an error.
  if (command == "--help" || command == "-h") {
    std::string usage;
    Usage(usage);
    out += usage + kHelp;
    return kOk;
  }
  if (command == "--version") {
    // The macro has to expand to a string literal, since it is joined to its neighbours at compile
    // time.
    out += "bbsfiles " WELCOMER_VERSION_TEXT "\n";
    return kOk;
  }
  err += "bbsfiles: unknown command \"" + command + "\"\n";
  return Usage(err);
}

}  // namespace bbsfiles_tool
