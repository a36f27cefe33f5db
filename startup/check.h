// The sysop's configuration check: reads the configuration and the files
// it names the way a run would, without a caller and without writing
// anything, and names every problem a run would meet.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "startup/finding.h"
#include "startup/options.h"

struct Door;

struct HostOffer;
/// The check of the caller's line a run would open, given the door the
/// check read the configuration into, the open string the drop file gives
/// (COMn:..., or LOCAL) and what its DOOR32.SYS offers. Without one the
/// line is not checked.
using CallerLineCheck = std::function<std::vector<CheckFinding>(Door& door, const std::string& com_init,
                                                                const HostOffer& offer)>;
/// The caller-line check of a run with this command line.
CallerLineCheck CallerLineCheckFor(const DoorOptions& options);

/// Every finding for the configuration file `config_name` (as the sysop
/// wrote it; empty: the first *.CFG of the current directory, as a run
/// with a mode word takes it), in the order a run meets them.
/// `options` are the command line's: --dropfile stands in place of the
/// configuration's DOORFILE=, and a line named for the run or the HANDLE
/// word makes the call remote whatever the drop file says, as in a run.
/// With %NODE% in a path and no node given, node 1 is checked. Before the
/// first call the drop file the host writes at each call, and the node
/// folders a run makes, are notes; *awaits_drop_file then tells whether the
/// drop file is still to come.
std::vector<CheckFinding> CheckConfiguration(const std::string& config_name,
                                             const CallerLineCheck& line_check = {},
                                             const DoorOptions& options = {},
                                             bool* awaits_drop_file = nullptr);

/// What the configuration holds that the door cannot use as written
/// (unknown keys, a key without "=", values that are no number, no port or
/// neither Y nor N, lines overridden or read from inside another key), one
/// line of text each, for the error file of a run that ended badly. Reads
/// the file only.
std::vector<std::string> UnusableConfigurationLines(const std::string& config_name);

/// Prints the findings, one line each ("error: THISNODE: ..."), then a
/// closing line. Returns 0 when a run would reach the menu, also once the
/// host has written the drop file of the call; 1 otherwise.
int RunConfigCheck(const std::string& config_name, std::FILE* out,
                   const CallerLineCheck& line_check = {}, const DoorOptions& options = {});
