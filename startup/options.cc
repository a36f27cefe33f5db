/*
 * Turns the words of the command line into a DoorOptions and builds the usage text.
 * ParseDoorOptions takes the leading "--" options first, looking each up in one table and storing
 * it through Set, then reads what is left as a configuration name or mode word with up to two
 * numbers behind it. Where no such word is left but an option or number was given, the default
 * configuration is looked for on disk. A bad option stops the parse with false and a message in
 * `error`.
 */
#include "startup/options.h"

#include <cctype>

#include "platform/dosfs.h"

namespace {

struct OptionSpec {
  const char* name;
  const char* argument;  // nullptr: a flag; "" after '[': optional
  bool optional_argument;
  const char* help;
};

// The parser and DoorUsage both read this table, but a new row also needs its line in Set, or the
// option is accepted and stored nowhere. The spaces after a line break in a help text match the 24
// columns DoorUsage pads to.
constexpr OptionSpec kOptions[] = {
    {"--caller", "LINE", false,
     "the caller's line: stdio, a descriptor number, offered,\n"
     "                        tcp:HOST:PORT or unix:PATH; then ,raw or ,telnet"},
    {"--dropfile", "PATH", false, "the drop file, instead of the configuration's DOORFILE="},
    {"--node", "N", false, "the node number (%NODE% in file names and paths)"},
    {"--console", "DEVICE", false, "the sysop's console: a terminal device, or none"},
    {"--charset", "CHARSET", false, "the caller's character set: cp437, utf-8 or auto"},
    {"--exit-action", nullptr, false, "end with status 100 plus the action code of the hot key"},
    {"--check", "CONFIG", true, "check the configuration and the node, say what is wrong"},
    {"--help", nullptr, false, "show this text"},
    {"--version", nullptr, false, "show the version"},
};

const OptionSpec* FindOption(const std::string& name) {
  for (const OptionSpec& o : kOptions) {
    if (name == o.name) return &o;
  }
  return nullptr;
}

bool Decimal(const std::string& word) {
  // Five digits at most, and at least one, also keep the std::stoi in ParseDoorOptions from
  // throwing: the largest value is 99999.
  if (word.empty() || word.size() > 5) return false;
  for (char c : word) {
    // std::isdigit is defined only for unsigned char values and EOF, and a plain char above 127
    // may be negative.
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

std::string Join(const std::vector<std::string>& words, size_t from, size_t to) {
  std::string out;
  for (size_t i = from; i < to; ++i) {
    if (i > from) out += ' ';
    out += words[i];
  }
  return out;
}

bool IsRegularFile(const std::string& dos_name) {
  if (dos_name.empty()) return false;
  auto entry = dosfs::FindEntry(dos_name, 0);
  // A folder of that name does not count as a configuration.
  return entry && (entry->attribute & dosfs::kDirectory) == 0;
}

// WELCOMER.CFG in the current folder, else in the program's own folder.
std::string DefaultConfiguration() {
  const std::string here = "WELCOMER.CFG";
  if (IsRegularFile(here)) return here;
  std::string exe = dosfs::ExecutablePath();
  size_t slash = exe.rfind('/');
  if (slash != std::string::npos) {
    // The slash stays in the folder part: "/opt/door/welcomer" gives "/opt/door/WELCOMER.CFG".
    std::string there = exe.substr(0, slash + 1) + here;
    if (IsRegularFile(there)) return there;
  }
  // With neither file there, the plain name is still returned, so the caller of this function has
  // to cope with a file that does not exist.
  return here;
}

void Set(DoorOptions* o, const OptionSpec& spec, const std::string& value) {
  const std::string name = spec.name;
  if (name == "--caller") o->caller = value;
  if (name == "--dropfile") o->dropfile = value;
  if (name == "--node") o->node = value;
  if (name == "--console") o->console = value;
  if (name == "--charset") o->charset = value;
  if (name == "--exit-action") o->exit_action = true;
  // Only the flag is kept here; ParseDoorOptions holds the value of --check itself and puts it
  // among the words.
  if (name == "--check") o->check = true;
  if (name == "--help") o->help = true;
  if (name == "--version") o->version = true;
}

}  // namespace

std::vector<std::string> ArgumentWords(int argc, char** argv) {
  std::vector<std::string> words;
  for (int i = 1; i < argc; ++i) words.emplace_back(argv[i]);
  return words;
}

namespace {

// Whether the options ask for --check, read as the parser reads them (a
// value after an option that takes one is no option); bad options around
// it do not matter.
bool AsksForCheck(const std::vector<std::string>& args) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--" || arg.size() < 2 || arg.compare(0, 2, "--") != 0) return false;
    const std::string name = arg.substr(0, arg.find('='));
    if (name == "--check") return true;
    const OptionSpec* spec = FindOption(name);
    // `name == arg` means there was no "=value", so the next word is the value and is skipped: in
    // "--node --check" the second word is no request for a check.
    if (spec != nullptr && spec->argument != nullptr && !spec->optional_argument && name == arg) ++i;
  }
  return false;
}

}  // namespace

bool ParseDoorOptions(const std::vector<std::string>& args, DoorOptions* options,
                      std::string* error) {
  *options = DoorOptions{};
  // A bad command line of --check is still a check: it writes nothing.
  options->check = AsksForCheck(args);
  size_t i = 0;
  std::string check_config;
  for (; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") {
      options->any = true;
      // Stepping past "--" leaves the words after it as plain words, even those that begin with
      // "--".
      ++i;
      break;
    }
    if (arg.size() < 2 || arg.compare(0, 2, "--") != 0) break;
    options->any = true;
    std::string name = arg;
    std::string value;
    bool has_value = false;
    size_t eq = arg.find('=');
    // Only the first '=' splits: "--dropfile=a=b" has the value "a=b".
    if (eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      has_value = true;
    }
    const OptionSpec* spec = FindOption(name);
    if (spec == nullptr) {
      *error = "unknown option '" + name + "' (welcomer --help lists the options)";
      return false;
    }
    if (spec->argument == nullptr) {
      if (has_value) {
        *error = "option '" + name + "' takes no value";
        return false;
      }
    } else if (!has_value && !spec->optional_argument) {
      if (i + 1 >= args.size()) {
        *error = "option '" + name + "' needs a value: " + name + " " + spec->argument;
        return false;
      }
      // A required value is the next word whatever it looks like, whereas an optional one is taken
      // below only if it does not begin with "--".
      value = args[++i];
    } else if (!has_value && spec->optional_argument && i + 1 < args.size() &&
               args[i + 1].compare(0, 2, "--") != 0) {
      value = args[++i];
    }
    // Catches "--caller=" as well as an empty word given as the value.
    if (spec->argument != nullptr && !spec->optional_argument && value.empty()) {
      *error = "option '" + name + "' needs a value: " + name + " " + spec->argument;
      return false;
    }
    if (name == "--node" && !Decimal(value)) {
      *error = "option '--node' needs a node number, not '" + value + "'";
      return false;
    }
    if (name == "--check") check_config = value;
    Set(options, *spec, value);
  }

  std::vector<std::string> words(args.begin() + static_cast<long>(i), args.end());
  // The value goes in front of the other words, so "--check my.cfg 3" is read on as "my.cfg 3" and
  // the 3 can still become the node.
  if (options->check && !check_config.empty()) words.insert(words.begin(), check_config);
  if (words.empty()) {
    if (options->any) options->word = DefaultConfiguration();
    return true;
  }
  // The words are joined by single spaces and tried as a file before any number is split off, so
  // an existing file "menu 2" is not taken for "menu" on node 2.
  const std::string whole = Join(words, 0, words.size());
  // A name that is a file is the configuration, whatever it looks like.
  if (IsRegularFile(whole)) {
    options->word = whole;
    return true;
  }
  size_t numbers = 0;
  // Counts decimal words from the end, two at most: "LOCAL 3 7" gives 2, so `first` is 1, the node
  // "3", the handle 7 and the word "LOCAL".
  while (numbers < 2 && numbers < words.size() && Decimal(words[words.size() - 1 - numbers])) {
    ++numbers;
  }
  if (numbers == 0) {
    options->word = whole;
    return true;
  }
  const size_t first = words.size() - numbers;
  // A node from --node wins, but the number is still cut from the configuration's name.
  if (options->node.empty()) options->node = words[first];
  if (numbers == 2) options->offered_handle = std::stoi(words[first + 1]);
  options->any = true;
  options->word = first > 0 ? Join(words, 0, first) : DefaultConfiguration();
  return true;
}

std::string DoorUsage() {
  std::string text =
      "Usage: welcomer [OPTION]... [CONFIG | LOCAL | NONE | DEBUG | ?] [NODE [HANDLE]]\n"
      "The logon menu door: shows the caller a screen, waits for a hot key and\n"
      "writes the chosen action into the node's DOORS.TMP.\n\nOptions:\n";
  for (const OptionSpec& o : kOptions) {
    std::string head = std::string("  ") + o.name;
    if (o.argument != nullptr) {
      head += o.optional_argument ? std::string(" [") + o.argument + "]"
                                  : std::string(" ") + o.argument;
    }
    // Resizing a longer head would cut it off, so one of 24 characters or more gets two spaces
    // instead.
    if (head.size() < 24) head.resize(24, ' ');
    else head += "  ";
    text += head + o.help + "\n";
  }
  text +=
      "\nWith no option and no word: a local logon with the first *.CFG of this folder.\n"
      "See welcomer(1) and welcomer.cfg(5).\n";
  return text;
}
