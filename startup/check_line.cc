// What --check can tell about the caller's line without a caller: whether
// the line the sysop named can be used, and where a run would look.
#include <string>
#include <vector>

#include "door/door_state.h"
#include "platform/console_setup.h"
#include "platform/dosfs.h"
#include "platform/dostext.h"
#include "platform/environment.h"
#include "serial/caller_line.h"
#include "serial/host_facts.h"
#include "serial/line_stack.h"
#include "serial/line_value.h"
#include "serial/serial.h"
#include "startup/check.h"
#include "startup/options.h"
#include "startup/startup.h"

namespace {

// What a run started as this check was would choose, from the descriptors
// and the environment as they are now: the line, its framing, the host and
// the console. Nothing is opened, connected, read or written.
template <typename Add>
void AddRunChoice(const HostOffer& offer, const DoorOptions& options, CallerLineRequest request, Add add) {
  // The offer has to go into the request first, because PlanCallerLine is given nothing but the
  // request. The request is this function's own copy, so the caller's stays as it was.
  OfferedHandle(offer, options, &request);
  const CallerLinePlan plan = PlanCallerLine(request);
  const RecognisedHost host = RecogniseHost(offer.bbs);
  add(CheckLevel::kNote, "host: " + (host.name.empty() ? std::string("none recognised")
                                                       : host.name + " (" + host.how + ")"));
  // Stays empty when no line is found or the plan is to connect back, since the check then holds
  // no descriptors of the line to give the console choice.
  std::vector<int> fds;
  if (!plan.ok) {
    add(CheckLevel::kNote, "as things stand here a run finds no line: " + plan.why +
                               " (the host's descriptors are not these)");
  } else {
    add(CheckLevel::kNote, "as things stand here a run takes " + plan.what +
                               (plan.connect_back ? " (not tried by the check)" : ""));
    add(CheckLevel::kNote, std::string("framing: ") + FramingName(plan.framing) + ": " + plan.framing_why);
    if (!plan.connect_back) fds = {plan.in_fd, plan.out_fd};
  }
  add(CheckLevel::kNote, "console: " + ChooseSysopConsole(fds, true).what);
}

// Takes the first case that applies: a line named for the run, then a WELCOMER_COMn setting for
// the drop file's port, then the search a run makes. Each case returns by itself, so their
// findings never mix.
std::vector<CheckFinding> CheckCallerLine(Door& door, const DoorOptions& options, const std::string& com_init,
                                          const HostOffer& offer) {
  std::vector<CheckFinding> found;
  // Holds `found` by reference, so the copy handed to AddRunChoice still appends to this list.
  auto add = [&found](CheckLevel level, const std::string& text) {
    found.push_back(CheckFinding{level, "caller's line", text});
  };
  CallerLineRequest request;
  NamedCallerLine(door, options, &request);
  const std::string& named = request.named;
  const std::string& by = request.named_by;
  if (!named.empty()) {
    LineValue value;
    std::string why;
    // A name that does not parse ends the check here, before any plan is built on it.
    if (!ParseLineValue(named, &value, &why)) {
      add(CheckLevel::kError, why + " (" + by + ")");
      return found;
    }
    add(CheckLevel::kNote, "'" + named + "' named by " + by + "; it is opened when the host runs the door");
    if (DropFileLocalLogon(com_init, RemoteWhateverDropFile(request, options))) {
      add(CheckLevel::kNote, "the drop file says local, so a run does not use it");
      return found;
    }
    AddRunChoice(offer, options, request, add);
    return found;
  }
  // Comes after the named line, which is reported on even when the drop file says LOCAL.
  if (com_init == "LOCAL" || com_init.empty()) return found;
  const int port = PortDigitOf(com_init);
  // Port 2, for example, looks up WELCOMER_COM2. A port outside 1 to 4 has no setting and goes on
  // to the search below.
  const char* setting =
      port >= 1 && port <= 4 ? EnvironmentSetting(("WELCOMER_COM" + std::to_string(port)).c_str())
                             : nullptr;
  // An unset variable and an empty one are treated alike: both lead to the search.
  const std::string device = setting != nullptr ? setting : "";
  if (!device.empty()) {
    if (!dosfs::FindEntry(device, 0)) {
      add(CheckLevel::kError, "WELCOMER_COM" + std::to_string(port) + " names " + device +
                                  ", which does not exist");
    } else {
      add(CheckLevel::kNote, "the caller is on " + device + " (WELCOMER_COM" +
                                 std::to_string(port) + ")");
    }
    // The device has not been opened, so the console choice gets its path in place of descriptors.
    add(CheckLevel::kNote, "console: " + ChooseSysopConsole({}, false, {device}).what);
    return found;
  }
  add(CheckLevel::kNote,
      "nothing names it: a run takes a terminal made for the door on standard input, else the "
      "handle the host offers, else a socket or pipe on standard input and output, else any "
      "terminal on standard input");
  // Set only when neither a name nor a setting decided the line.
  request.search = true;
  AddRunChoice(offer, options, request, add);
  return found;
}

}  // namespace

CallerLineCheck CallerLineCheckFor(const DoorOptions& options) {
  // Copies the options, as the returned function can outlive the caller's reference.
  return [options](Door& door, const std::string& com_init, const HostOffer& offer) {
    return CheckCallerLine(door, options, com_init, offer);
  };
}
