// Key polling and the door's line editor.

#include <cstdlib>
#include <string>

#include "door/door.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/dostext.h"
#include "platform/keydecode.h"
#include "platform/sleep.h"
#include "serial/serial.h"

namespace {

constexpr char kBackspace = 0x08;
constexpr char kEnter = 0x0D;
constexpr char kEscape = 0x1B;
const std::string kF8 = ExtendedKey(scan::kF8);
const std::string kF10 = ExtendedKey(scan::kF10);

void RenewDeadline() { door.KbDeadline = ClockSeconds() + door.KbTimeout; }

// Keeps what the editor can still take from stacked answers: the allowed
// keys and the CR that ends each answer. Anything else would be ignored
// when typed, so dropping it up front changes nothing but the wait.
void FilterTypeAhead(const std::string& allowed) {
  std::string kept;
  for (char c : door.TypeAhead) {
    if (c == kEnter || allowed.find(c) != std::string::npos) kept += c;
  }
  door.TypeAhead = kept;
}

// The next key for the editor: stacked answers first, then the keyboard
// and the caller, sleeping between empty polls.
std::string NextKey(bool masked, const std::string& allowed) {
  if (masked) door.TypeAhead.clear();
  if (!allowed.empty()) FilterTypeAhead(allowed);
  if (!door.TypeAhead.empty()) {
    std::string key(1, door.TypeAhead[0]);
    door.TypeAhead.erase(0, 1);
    return key;
  }
  for (;;) {
    CarrierCheck();
    std::string key = GetKey();
    if (key.empty()) {
      WaitForInput(kMaxWaitMs);
      continue;
    }
    // Several ordinary bytes in one read are several keys: take the first
    // now and leave the rest for the next poll, so nothing typed is lost.
    if (key.size() > 1 && door.KeySource == 1 && key[0] != 0 && key[0] != kEscape) {
      door.CallerPending = key.substr(1);
      key.erase(1);
    }
    return key;
  }
}

// In chat each side types in its own colour: the sysop bright white, the
// caller yellow.
void ChatColour(int16_t source) {
  int16_t attribute = source == -1 ? 0x0F : 0x0E;
  DoorPrint(0, kFalse, AnsiColor(attribute));
  SetLocalColorAttribute(attribute);
}

}  // namespace

std::string GetKey() {
  SignalCheck();
  if (door.PollCounter >= 25) {
    CheckTime();
    CarrierCheck();
    door.PollCounter = 0;
  } else {
    ++door.PollCounter;
  }

  door.KeySource = 0;
  std::string local;
  if (!door.LocalKeysHeld.empty()) {
    local = std::move(door.LocalKeysHeld.front());
    door.LocalKeysHeld.pop_front();
  } else {
    local = LocalConsole().ReadKey();
  }
  if (!local.empty()) {
    // The local key wins. The caller's bytes are left waiting on the line
    // for the next poll rather than read and thrown away.
    door.KeySource = -1;
    return local;
  }
  if (door.LocalMode != kFalse) return {};
  if (!door.CallerPending.empty()) {
    door.KeySource = 1;
    RenewDeadline();
    std::string pending;
    pending.swap(door.CallerPending);
    return pending;
  }

  std::string remote;
  if (door.Fossil != 0) {
    int byte = FossilReceive(door.FossPort);
    if (byte >= 0) remote.assign(1, static_cast<char>(byte));
  } else {
    size_t waiting = ComCount();
    if (waiting > 0) remote = ComRead(waiting);
  }
  if (!remote.empty()) {
    door.KeySource = 1;
    RenewDeadline();
  }
  return remote;
}

std::string InputLine(int16_t prompt_color, int16_t max_length, int16_t field_mode,
                      std::string& default_text, int16_t input_color,
                      const std::string& allowed_keys, const std::string& prompt) {
  YieldProcessor();

  if (door.Ansi == kFalse) prompt_color = 7;
  int max = max_length;
  bool wrap = false;
  if (max == 0) {
    // A prompt of 77 characters or more leaves no room; one character keeps
    // the editor usable instead of turning the field into masked entry.
    max = static_cast<int>(prompt.size()) < 77 ? 77 - static_cast<int>(prompt.size()) : 1;
    wrap = true;
  }
  std::string deflt = default_text;
  bool masked = max < 0;
  std::string mask;
  if (masked) {
    mask = deflt.substr(0, 1);
    deflt.clear();
  }
  const bool enter_required = (field_mode == 0 || field_mode == 9876) && !wrap;
  const bool line_feed = field_mode >= 0 && field_mode != 9876;
  const size_t limit = static_cast<size_t>(std::abs(max));
  // In chat the typing colour is set by the key's side; echoes then carry
  // no colour of their own, or they would undo it.
  const bool chat = door.ChatFlag != kFalse;
  const int16_t echo_color = chat ? int16_t{-1} : input_color;
  const int16_t erase_color = chat ? int16_t{-1} : prompt_color;

  DoorPrint(prompt_color, kFalse, prompt);
  if (!deflt.empty()) DoorPrint(input_color, kFalse, deflt + std::string(deflt.size(), kBackspace));
  RenewDeadline();
  StatusLine();

  std::string answer;
  char last_code = 0;
  int16_t previous_source = 0;
  const std::string line_end = line_feed ? door.CrLf : std::string();

  for (;;) {
    std::string key = NextKey(masked, allowed_keys);
    int16_t source = door.KeySource;

    if (chat && source != previous_source) {
      ChatColour(source);
      previous_source = source;
    }

    if (source == -1 && key == kF8) DoorExit(0);
    if (source == -1 && key == kF10) SysopChat();

    if (key.size() == 1 && key[0] == kEscape) {
      if (chat && source == 1) continue;
      last_code = kEscape;
      break;
    }
    if (key.size() >= 2 && (key[0] == 0 || key[0] == kEscape)) {
      answer = key;
      break;
    }
    RenewDeadline();

    const char c = key[0];
    if (c == kBackspace) {
      last_code = c;
      if (!answer.empty()) {
        answer.pop_back();
        // With no mask character nothing was shown, so nothing is erased.
        if (!masked || !mask.empty()) DoorPrint(erase_color, kFalse, door.RemoteBackspace);
      }
      continue;
    }

    std::string enter_key;  // what made the Enter: CR, or the key that filled the field
    if (c == kEnter) {
      last_code = c;
      enter_key.assign(1, kEnter);
    } else {
      const auto byte = static_cast<unsigned char>(c);
      if (byte < 0x20 || byte >= 0x7F) continue;
      if (!allowed_keys.empty() && allowed_keys.find(c) == std::string::npos) continue;
      last_code = c;
      answer += c;
      const std::string echo = masked ? mask : key;
      if (answer.size() == limit && !enter_required) {
        enter_key = key;
      } else if (answer.size() == limit + 1 && enter_required) {
        answer.pop_back();
        continue;
      } else {
        DoorPrint(echo_color, kFalse, echo);
        continue;
      }
    }

    // Enter.
    if (answer.empty() && !deflt.empty()) {
      answer = deflt;
      DoorPrint(input_color, kFalse, deflt + line_end);
      break;
    }
    if (wrap && answer.size() == limit) {
      size_t blank = answer.rfind(' ');
      if (blank != std::string::npos) {
        std::string moved = answer.substr(blank + 1);
        door.TypeAhead = moved;
        answer.erase(blank);
        std::string erase;
        for (size_t i = 0; i < moved.size(); ++i) erase += door.RemoteBackspace;
        DoorPrint(erase_color, kFalse, erase + line_end);
      } else {
        // The key that filled the line has not been shown yet.
        DoorPrint(echo_color, kFalse, (masked ? mask : enter_key) + door.CrLf);
      }
      break;
    }
    if (masked && !enter_required) {
      DoorPrint(echo_color, kFalse, (enter_key[0] == kEnter ? std::string() : mask) + line_end);
    } else {
      DoorPrint(echo_color, kFalse, (masked && enter_key[0] != kEnter ? mask : enter_key) + line_end);
    }
    break;
  }

  // A password is never cut at a ";".
  size_t semicolon = answer.find(';');
  if (!wrap && !masked && semicolon != std::string::npos) {
    door.TypeAhead += answer.substr(semicolon + 1) + ";";
    door.TypeAhead = ReplaceAll(door.TypeAhead, ";", "\r");
    answer.erase(semicolon);
  }

  default_text.assign(1, last_code);
  StatusLine();
  return answer;
}
