// The three work-file readers with every accessor: the input is split into
// DOORS.TMP, USERS.DAT and NETWORK.DAT, which are then read the way the menu
// reads them and shown, as text and as JSON, by the bbsfiles tool, whose
// commands call every getter of the three modules.
#include <sys/stat.h>

#include <string>
#include <vector>

#include "bbsfiles/doors_tmp.h"
#include "bbsfiles/users_dat.h"
#include "tests/fuzz/fuzz_support.h"
#include "tools/bbsfiles_tool.h"

namespace {

// Caret notation and JSON both keep every line one line.
void CheckOneLinePerField(const std::string& out) {
  for (char c : out) {
    const auto b = static_cast<unsigned char>(c);
    FUZZ_CHECK(c == '\n' || c == '\t' || (b >= 0x20 && b != 0x7F));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::FreshDoor();  // every input starts as a run does
  static const bool made = [] {
    mkdir("NODE", 0700);
    mkdir("NODE/NWORK", 0700);
    mkdir("NODE/MWORK", 0700);
    return true;
  }();
  (void)made;
  const uint8_t record = fuzz::TakeByte(data, size);
  const uint8_t cut = fuzz::TakeByte(data, size);
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // DOORS.TMP gets the first bytes, USERS.DAT and NETWORK.DAT share the rest.
  const size_t doors = std::min<size_t>(bytes.size(), 42 + (cut & 7));
  const std::string_view rest = bytes.substr(doors);
  const size_t users = rest.size() * (cut >> 3) / 31;
  fuzz::WriteFile("NODE/NWORK/DOORS.TMP", bytes.substr(0, doors));
  fuzz::WriteFile("NODE/MWORK/USERS.DAT", rest.substr(0, users));
  fuzz::WriteFile("NODE/MWORK/NETWORK.DAT", rest.substr(users));

  // The menu's reads.
  const std::string bbs = "NODE";
  FUZZ_CHECK(DoorsTmpOpenRead(bbs) == 1);
  const int32_t user_record = GetDoorsUserRecord();
  DoorsTmpClose();
  if (user_record >= 0 && user_record <= 65535) {
    UsersDatOpenRead(bbs, static_cast<uint16_t>(user_record));
    GetUserSecurityLevel();
    UsersDatClose();
  }

  const std::string n = std::to_string(1 + record % 6);
  const std::vector<std::vector<std::string>> commands = {
      {"doors", "NODE"}, {"user", "NODE", n}, {"users", "NODE"}, {"network", "NODE", n}};
  for (const auto& command : commands) {
    for (bool json : {false, true}) {
      std::vector<std::string> args = command;
      if (json) args.insert(args.begin(), "--json");
      std::string out, err;
      const int status = bbsfiles_tool::Run(args, out, err);
      FUZZ_CHECK(status == bbsfiles_tool::kOk);
      CheckOneLinePerField(out);
    }
  }
  return 0;
}
