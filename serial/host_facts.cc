#include "serial/host_facts.h"

#include <strings.h>

#include "platform/environment.h"

namespace {

// One row for each pair of host and quirk, so a host with two quirks, as WWIV here, has two rows.
constexpr HostFact kFacts[] = {
    {BbsHost::kSynchronet, HostQuirk::kRawSocketRelay, "Synchronet",
     "SBBSNODE in the environment (set for every program it starts), or DOOR32.SYS line 4 "
     "starting 'Synchronet'",
     "in socket mode hands over the accepted end of a loopback relay of its own, with FFh "
     "already escaped for the caller",
     "a socket it hands over is raw, not telnet",
     "its external-program code and runs of its socket mode"},
    {BbsHost::kWwiv, HostQuirk::kMinutesInSeconds, "WWIV", "DOOR32.SYS line 4 starting 'WWIV'",
     "writes DOOR32.SYS line 9 (minutes left) in seconds",
     "reads line 9 as seconds (whole minutes, rounded down)",
     "its drop-file writer; a caller got 60 times his time"},
    {BbsHost::kWwiv, HostQuirk::kPtyPassesFFh, "WWIV", "DOOR32.SYS line 4 starting 'WWIV'",
     "in STDIO mode copies the pty to the caller's telnet socket without doubling FFh, and "
     "has no binary option",
     "on a terminal line doubles FFh on output; nothing else (no negotiation, input as it "
     "comes)",
     "its STDIO door relay and runs of it"},
};

// Line 4 prefixes that name a host, compared without regard to case.
struct Mark {
  const char* prefix;
  BbsHost host;
  const char* name;
};
constexpr Mark kLine4Marks[] = {
    {"Synchronet", BbsHost::kSynchronet, "Synchronet"},
    {"WWIV", BbsHost::kWwiv, "WWIV"},
};

// The length test comes first because a string_view need not end in a zero byte for strncasecmp to
// stop at.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

}  // namespace

std::span<const HostFact> HostFactTable() { return kFacts; }

RecognisedHost RecogniseHost(std::string_view door32_bbs, bool sbbsnode_set) {
  size_t start = door32_bbs.find_first_not_of(" \t");
  // substr throws for a start past the end, so a blank or empty line becomes an empty view, which
  // no mark matches.
  std::string_view line4 = start == std::string_view::npos ? std::string_view() : door32_bbs.substr(start);
  for (const Mark& m : kLine4Marks) {
    if (!StartsWithNoCase(line4, m.prefix)) continue;
    return RecognisedHost{m.host, m.name, "DOOR32.SYS line 4 is '" + std::string(line4) + "'"};
  }
  if (sbbsnode_set) return RecognisedHost{BbsHost::kSynchronet, "Synchronet", "SBBSNODE is set"};
  return RecognisedHost{};
}

RecognisedHost RecogniseHost(std::string_view door32_bbs) {
  return RecogniseHost(door32_bbs, EnvironmentSetting("SBBSNODE") != nullptr);
}

bool HostHas(BbsHost host, HostQuirk quirk) {
  for (const HostFact& f : kFacts) {
    if (f.host == host && f.quirk == quirk) return true;
  }
  return false;
}
