// Key polling and the door's line editor.

#include "door/input.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "door/ansi_text.h"
#include "door/door_state.h"
#include "door/local_screen.h"
#include "door/output.h"
#include "door/report.h"
#include "door/send.h"
#include "door/status.h"
#include "door/wait.h"
#include "door/watch.h"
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

// Keeps what the editor can still take from stacked answers: the allowed
// keys and the CR that ends each answer. Anything else would be ignored
// when typed, so dropping it up front changes nothing but the wait.
void FilterTypeAhead(Door& door, const std::string& allowed) {
  std::string kept;
  for (char c : door.input.TypeAhead) {
    if (c == kEnter || allowed.find(c) != std::string::npos) kept += c;
  }
  door.input.TypeAhead = kept;
}

// The next key for the editor: stacked answers first, then the keyboard
// and the caller, sleeping between empty polls.
std::string NextKey(Door& door, bool masked, const std::string& allowed) {
  if (masked) door.input.TypeAhead.clear();
  if (!allowed.empty()) FilterTypeAhead(door, allowed);
  if (!door.input.TypeAhead.empty()) {
    std::string key(1, door.input.TypeAhead[0]);
    door.input.TypeAhead.erase(0, 1);
    return key;
  }
  for (;;) {
    CarrierCheck(door);
    std::string key = GetKey(door);
    if (key.empty()) {
      WaitForInput(door, kMaxWaitMs);
      continue;
    }
    return key;
  }
}

// In chat each side types in its own colour: the sysop bright white, the
// caller yellow.
void ChatColour(Door& door, KeyOrigin source) {
  int16_t attribute = source == KeyOrigin::kLocal ? 0x0F : 0x0E;
  DoorPrint(door, 0, false, AnsiColor(door, attribute));
  SetLocalColorAttribute(door, attribute);
}

}  // namespace

std::string GetKey(Door& door) {
  SignalCheck(door);
  if (door.input.PollCounter >= 25) {
    CheckTime(door);
    CarrierCheck(door);
    door.input.PollCounter = 0;
  } else {
    ++door.input.PollCounter;
  }

  door.input.KeySource = KeyOrigin::kNone;
  std::string local;
  if (!door.input.LocalKeysHeld.empty()) {
    local = std::move(door.input.LocalKeysHeld.front());
    door.input.LocalKeysHeld.pop_front();
  } else {
    local = door.console->ReadKey();
  }
  if (!local.empty()) {
    // The local key wins. The caller's bytes are left waiting on the line
    // for the next poll rather than read and thrown away.
    door.input.KeySource = KeyOrigin::kLocal;
    return local;
  }
  if (door.port().LocalMode) return {};
  // The caller's keys come one byte at a time on every line, however many
  // arrived together: `zA`, CR LF A or an arrow key's sequence before a hot
  // key are several keys, and the hot key among them is seen.
  if (!door.input.CallerPending.empty()) {
    door.input.KeySource = KeyOrigin::kCaller;
    RenewInactivityLimit(door);
    std::string key(1, door.input.CallerPending[0]);
    door.input.CallerPending.erase(0, 1);
    return key;
  }

  std::string remote;
  if (door.port().Fossil) {
    // A byte 255 is no key, but the caller sent it: it renews his limit.
    bool took = false;
    int byte = door.serial.FossilReceive(door.port().FossPort, &took);
    if (took) RenewInactivityLimit(door);
    if (byte >= 0) remote.assign(1, static_cast<char>(byte));
  } else {
    remote = door.serial.ComRead(1);
  }
  if (!remote.empty()) {
    door.input.KeySource = KeyOrigin::kCaller;
    RenewInactivityLimit(door);
  }
  return remote;
}

std::string WaitKey(Door& door) {
  for (;;) {
    std::string key = GetKey(door);
    if (!key.empty()) return key;
    WaitForInput(door, kMaxWaitMs);
  }
}

namespace {

// What InputLine's arguments ask of the field.
struct FieldRules {
  size_t limit = 0;            // the most characters the answer takes
  bool wrap = false;           // kWrapField: the rest of the line, the last word carried over
  bool masked = false;         // a negative maximum: a password
  std::string mask;            // masked: what each key echoes as ("" shows nothing)
  std::string default_answer;  // what Enter on an empty field takes (never for a password)
  bool enter_required = false; // Enter ends the answer; otherwise a full field does
  bool line_end = false;       // CR LF follows the answer
};

FieldRules RulesOf(int16_t max_length, int16_t field_mode, const std::string& default_text,
                   const std::string& prompt) {
  FieldRules r;
  int max = max_length;
  if (max == kWrapField) {
    // A prompt of 77 characters or more leaves no room; one character keeps
    // the editor usable instead of turning the field into masked entry.
    max = static_cast<int>(prompt.size()) < 77 ? 77 - static_cast<int>(prompt.size()) : 1;
    r.wrap = true;
  }
  r.masked = max < 0;
  if (r.masked) {
    r.mask = default_text.substr(0, 1);
  } else {
    r.default_answer = default_text;
  }
  r.enter_required =
      (field_mode == kFieldEnterEnds || field_mode == kFieldEnterEndsOnTheLine) && !r.wrap;
  r.line_end = field_mode >= 0 && field_mode != kFieldEnterEndsOnTheLine;
  r.limit = static_cast<size_t>(std::abs(max));
  return r;
}

// One answer being typed: the echoes, the erasing and the Enter.
class LineEditor {
 public:
  LineEditor(Door& door, const FieldRules& rules, int16_t prompt_color, int16_t input_color)
      : door_(door),
        rules_(rules),
        input_color_(input_color),
        // In chat the typing colour is set by the key's side; echoes then
        // carry no colour of their own, or they would undo it.
        chat_(door.input.ChatFlag),
        echo_color_(chat_ ? kNoColor : input_color),
        erase_color_(chat_ ? kNoColor : prompt_color),
        line_end_(rules.line_end ? door.CrLf : std::string()) {}

  bool chat() const { return chat_; }
  std::string& answer() { return answer_; }
  char last_code() const { return last_code_; }
  void set_last_code(char c) { last_code_ = c; }

  void Backspace() {
    last_code_ = kBackspace;
    if (answer_.empty()) return;
    answer_.pop_back();
    // With no mask character nothing was shown, so nothing is erased.
    if (!rules_.masked || !rules_.mask.empty()) DoorPrint(door_, erase_color_, false, door_.RemoteBackspace);
  }

  // A printable key the field allows. Returns true when it ends the answer
  // (it filled a field that needs no Enter); it is then not shown yet.
  bool Type(const std::string& key) {
    last_code_ = key[0];
    answer_ += key[0];
    if (answer_.size() == rules_.limit && !rules_.enter_required) return true;
    if (answer_.size() == rules_.limit + 1 && rules_.enter_required) {
      answer_.pop_back();  // the field is full; only Enter ends it
      return false;
    }
    DoorPrint(door_, echo_color_, false, rules_.masked ? rules_.mask : key);
    return false;
  }

  // Ends the answer; `enter_key` is what made the Enter: CR, or the key that
  // filled the field.
  void Enter(const std::string& enter_key) {
    if (answer_.empty() && !rules_.default_answer.empty()) {
      answer_ = rules_.default_answer;
      DoorPrint(door_, input_color_, false, rules_.default_answer + line_end_);
      return;
    }
    if (rules_.wrap && answer_.size() == rules_.limit) {
      WrapLastWord(enter_key);
      return;
    }
    const bool by_key = enter_key[0] != kEnter;
    if (rules_.masked && !rules_.enter_required) {
      DoorPrint(door_, echo_color_, false, (by_key ? rules_.mask : std::string()) + line_end_);
    } else {
      DoorPrint(door_, echo_color_, false, (rules_.masked && by_key ? rules_.mask : enter_key) + line_end_);
    }
  }

  // A full line that wraps: its last word, erased here, starts the next
  // answer.
  void WrapLastWord(const std::string& enter_key) {
    size_t blank = answer_.rfind(' ');
    if (blank == std::string::npos) {
      // The key that filled the line has not been shown yet.
      DoorPrint(door_, echo_color_, false, (rules_.masked ? rules_.mask : enter_key) + door_.CrLf);
      return;
    }
    std::string moved = answer_.substr(blank + 1);
    door_.input.TypeAhead = moved;
    answer_.erase(blank);
    std::string erase;
    for (size_t i = 0; i < moved.size(); ++i) erase += door_.RemoteBackspace;
    DoorPrint(door_, erase_color_, false, erase + line_end_);
  }

  // Stacked answers: what follows a ";" is kept for the next calls, each
  // ";" standing for an Enter. A password is never cut at a ";".
  void StackAfterSemicolon() {
    size_t semicolon = answer_.find(';');
    if (rules_.wrap || rules_.masked || semicolon == std::string::npos) return;
    door_.input.TypeAhead += answer_.substr(semicolon + 1) + ";";
    door_.input.TypeAhead = ReplaceAll(door_.input.TypeAhead, ";", "\r");
    answer_.erase(semicolon);
  }

 private:
  Door& door_;
  const FieldRules& rules_;
  const int16_t input_color_;
  const bool chat_;
  const int16_t echo_color_;
  const int16_t erase_color_;
  const std::string line_end_;
  std::string answer_;
  char last_code_ = 0;
};

bool Printable(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte >= 0x20 && byte < 0x7F;
}

}  // namespace

std::string InputLine(Door& door, int16_t prompt_color, int16_t max_length, int16_t field_mode,
                      std::string& default_text, int16_t input_color,
                      const std::string& allowed_keys, const std::string& prompt) {
  YieldProcessor();

  if (!door.caller().Ansi) prompt_color = 7;
  const FieldRules rules = RulesOf(max_length, field_mode, default_text, prompt);
  LineEditor editor(door, rules, prompt_color, input_color);

  DoorPrint(door, prompt_color, false, prompt);
  const std::string& deflt = rules.default_answer;
  if (!deflt.empty()) DoorPrint(door, input_color, false, deflt + std::string(deflt.size(), kBackspace));
  RenewInactivityLimit(door);
  StatusLine(door);

  KeyOrigin previous_source = KeyOrigin::kNone;
  for (;;) {
    std::string key = NextKey(door, rules.masked, allowed_keys);
    const KeyOrigin source = door.input.KeySource;

    if (editor.chat() && source != previous_source) {
      ChatColour(door, source);
      previous_source = source;
    }

    if (source == KeyOrigin::kLocal && key == kF8) DoorExit(door, kChosenEnd);
    if (source == KeyOrigin::kLocal && key == kF10 && door.StartChat != nullptr) door.StartChat(door);

    if (key.size() == 1 && key[0] == kEscape) {
      if (editor.chat() && source == KeyOrigin::kCaller) continue;
      editor.set_last_code(kEscape);
      break;
    }
    if (key.size() >= 2 && (key[0] == 0 || key[0] == kEscape)) {
      editor.answer() = key;  // an extended key or a cursor key is the answer
      break;
    }
    RenewInactivityLimit(door);

    const char c = key[0];
    if (c == kBackspace) {
      editor.Backspace();
      continue;
    }
    if (c == kEnter) {
      editor.set_last_code(kEnter);
      editor.Enter(std::string(1, kEnter));
      break;
    }
    if (!Printable(c)) continue;
    if (!allowed_keys.empty() && allowed_keys.find(c) == std::string::npos) continue;
    if (editor.Type(key)) {
      editor.Enter(key);
      break;
    }
  }

  editor.StackAfterSemicolon();
  // The in/out default: on return it holds the key that ended the answer
  // (CR, Escape, Backspace or the last character typed), for the caller to
  // tell an Escape from an Enter.
  default_text.assign(1, editor.last_code());
  StatusLine(door);
  return editor.answer();
}
