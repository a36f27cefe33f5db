// What the door knows about the BBS hosts that start it: how each is
// recognised, what it does to the caller's line or the drop file, and what
// the door does about it. One table; the caller search, the line's framing,
// the drop-file reader, the DEBUG block and --check all ask it.
#pragma once

#include <span>
#include <string>
#include <string_view>

/// The hosts the door knows something special about.
enum class BbsHost { kUnknown, kSynchronet, kWwiv };

/// What a host does that the door must allow for.
enum class HostQuirk {
  kRawSocketRelay,    // the socket it hands over is its own raw relay, FFh already escaped
  kMinutesInSeconds,  // DOOR32.SYS line 9 (minutes left) holds seconds
  kPtyPassesFFh,      // its pty relay copies FFh to a telnet caller without doubling it
};

/// One row of the table.
struct HostFact {
  BbsHost host;
  HostQuirk quirk;
  const char* name;        // the host as the sysop knows it
  const char* recognised;  // how the door tells it is there
  const char* does;        // what the host does
  const char* door_does;   // what the door does about it
  const char* source;      // where the fact was seen
};

/// Every row, in the order README lists them.
std::span<const HostFact> HostFactTable();

/// The host of a run and what gave it away.
struct RecognisedHost {
  BbsHost host = BbsHost::kUnknown;
  std::string name;  // "" when no host was recognised
  std::string how;   // "SBBSNODE is set", "DOOR32.SYS line 4 is 'WWIV 5.7'", or ""
};

/// The host named by DOOR32.SYS line 4 (`door32_bbs`, "" when the run has
/// no DOOR32.SYS) or, failing that, by the environment (`sbbsnode_set`:
/// SBBSNODE has a value). A line 4 that names a known host wins.
RecognisedHost RecogniseHost(std::string_view door32_bbs, bool sbbsnode_set);
/// The same, reading SBBSNODE from the environment.
RecognisedHost RecogniseHost(std::string_view door32_bbs);

/// True when the table gives `host` that quirk.
bool HostHas(BbsHost host, HostQuirk quirk);
