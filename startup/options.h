// The door's command line: options in the conventions of a Unix program,
// then the one word of old (a configuration file, LOCAL, NONE, DEBUG, ?),
// and the NODE [HANDLE] numbers some hosts append.
#pragma once

#include <string>
#include <vector>

struct DoorOptions {
  std::string caller;       // --caller LINE ("" when not given)
  std::string dropfile;     // --dropfile PATH
  std::string node;         // --node N, or the NODE word a host appended
  std::string console;      // --console DEVICE|none
  std::string charset;      // --charset cp437|utf-8|auto
  bool exit_action = false; // --exit-action
  bool check = false;       // --check [CONFIG]
  bool help = false;        // --help
  bool version = false;     // --version
  int offered_handle = -1;  // the HANDLE word a host appended; -1 for none
  /// The configuration word as written (a file name, LOCAL, NONE, DEBUG or
  /// ?); "" for the empty command line.
  std::string word;
  /// Options or host words were given: the run never falls back to the
  /// empty command line's local logon.
  bool any = false;
};

/// The words of argv after the program's name.
std::vector<std::string> ArgumentWords(int argc, char** argv);

/// Parses the command line. false with a one-line message in *error for a
/// bad option (the door then ends with status 64); options->check then
/// still says whether --check was asked for.
bool ParseDoorOptions(const std::vector<std::string>& args, DoorOptions* options,
                      std::string* error);

/// The usage text of --help: each option on a line of its own, starting
/// with two blanks and its name.
std::string DoorUsage();

/// The status of a bad command line.
constexpr int kUsageStatus = 64;
