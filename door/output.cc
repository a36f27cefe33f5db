// Output to the caller and the local screen: the one print path, the ANSI
// colour and cursor builders, the filter for callers without ANSI, the
// clear screen and the two local-only writers.
#include "door/output.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "door/chat.h"
#include "door/door_state.h"
#include "door/local_ansi.h"
#include "door/report.h"
#include "door/status.h"
#include "door/sysop_console.h"
#include "door/wait.h"
#include "door/watch.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/dostext.h"
#include "platform/keydecode.h"
#include "platform/screen.h"
#include "serial/serial.h"

namespace {

constexpr char kEsc = '\x1b';
constexpr const char* kAnsiDigits = "04261537";  // ANSI digit of PC colour n
constexpr size_t kMaxHeldKeys = 64;  // a held-down key cannot grow this without end

// foreground' of an attribute: 0..31, 16..31 meaning blinking.
int ForegroundOf(int attribute) { return (attribute / 128) * 16 + (attribute & 15); }
int BackgroundOf(int attribute) { return (attribute / 16) & 7; }

// The most one piece of a long text adds to the caller's queue before the
// door waits for him to take what is there.
constexpr size_t kSendPiece = 4096;
// While a screen streams out, the console is drawn at most this often; any
// wait draws it at once, so the sysop sees what the caller was sent.
constexpr int64_t kConsolePaceMs = 20;

// Writes the caller's text on the local screen; the console is drawn when
// its pace allows.
void ShowLocally(Door& door, const std::string& text) {
  LocalAnsiRender(door, text);
  // Nobody watching: no drawing to pace (every wait presents the screen).
  if (!door.console->Attached()) return;
  const int64_t now = door.clock->MonotonicMs();
  if (now - door.LastConsoleDrawMs >= kConsolePaceMs) {
    door.LastConsoleDrawMs = now;
    PresentLocalScreen(door);
  }
}

// Where the first ESC [ D is in `text`, npos when nowhere. The final D is
// looked for first: sequence starts are everywhere in art, a D seldom.
size_t FindCursorLeft(std::string_view text) {
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  for (const char* at = begin + std::min<size_t>(2, text.size()); at < end; ++at) {
    at = static_cast<const char*>(std::memchr(at, 'D', static_cast<size_t>(end - at)));
    if (at == nullptr) break;
    if (at[-2] == kEsc && at[-1] == '[') return static_cast<size_t>(at - 2 - begin);
  }
  return std::string_view::npos;
}

// Sends bytes to the caller the way the port is driven, each piece in one
// write: the driver's block write under FOSSIL. The line queues them; the
// door waits whenever the caller is a whole block behind.
void SendToCaller(Door& door, const std::string& bytes) {
  for (size_t at = 0; at < bytes.size(); at += kSendPiece) {
    const std::string_view piece = std::string_view(bytes).substr(at, kSendPiece);
    if (door.Fossil != kFalse) {
      door.serial.FossilWriteBlock(door.FossPort, piece);
    } else {
      door.serial.ComWrite(piece);
    }
    door.SendWaited = door.serial.CallerBacklogged();
    WaitForCallerRoom(door);
  }
}

}  // namespace

void SendToPort(Door& door, std::string_view bytes) {
  if (door.Fossil != kFalse) {
    for (char c : bytes) door.serial.FossilSend(door.FossPort, static_cast<uint8_t>(c));
  } else {
    door.serial.ComWrite(bytes);
  }
}

namespace {

bool IsExtendedKey(const std::string& key, unsigned char scan) {
  return key.size() == 2 && key[0] == '\0' && static_cast<unsigned char>(key[1]) == scan;
}

}  // namespace

void DoorPrint(Door& door, int16_t color, int16_t line_end, const std::string& text) {
  std::string out = door.Ansi == kFalse ? StripAnsi(text) : text;

  std::string sequence;
  if (color >= 0) {
    sequence = AnsiColor(door, color);
  } else if (color == -2) {
    sequence = door.LastColorSequence;
  }
  if (sequence != door.LastColorSequence) {
    door.LastColorSequence = sequence;
    out = sequence + out;
  }

  // The exit banner goes out through here; nothing may end the door again
  // while it is already ending.
  if (door.Exiting == kFalse) CarrierCheck(door);
  if (line_end != 0) out += door.CrLf;

  if (door.Exiting == kFalse) SysopKeyCheck(door);

  if (door.LocalMode == kFalse) SendToCaller(door, out);

  ShowLocally(door, FindCursorLeft(out) == std::string_view::npos ? out : ReplaceAll(out, "\x1b[D", "\x08"));
}

void SysopKeyCheck(Door& door) {
  SignalCheck(door);
  std::string key = door.console->ReadKey();
  if (IsExtendedKey(key, scan::kF8)) DoorExit(door, 0);
  if (IsExtendedKey(key, scan::kF10)) {
    // A chat already under way is not started again from its own echo.
    if (door.ChatFlag == kFalse) SysopChat(door);
  } else if (!key.empty() && door.LocalKeysHeld.size() < kMaxHeldKeys) {
    door.LocalKeysHeld.push_back(key);
  }
}

std::string AnsiColor(Door& door, int16_t attribute) {
  AnsiColorMemory& m = door.ansi_color;
  if (door.Ansi == kFalse) return {};
  if (attribute == 0) {
    m = AnsiColorMemory{};
    return {};
  }

  const int fg_in = ForegroundOf(attribute);
  const int bg_in = BackgroundOf(attribute);
  std::string reset, bold, blink, fg, bg;
  int f = m.last_foreground;
  int b = m.last_background;

  if ((m.last_foreground >= 7 && fg_in < 7) || m.last_sequence.empty()) {
    reset = "0";
    m.blink_on = 0;
    m.bold_on = 0;
  }

  const bool send_fg = fg_in != m.last_foreground;
  if (send_fg) {
    f = fg_in;
    if (f > 15) {
      if (m.blink_on == 0) {
        blink = ";5";
        m.blink_on = 1;
        m.bold_on = 0;
        reset = "0";
      }
      f -= 16;
    }
    if (f > 7) {
      if (m.bold_on == 0) {
        bold = ";1";
        m.bold_on = 1;
        m.blink_on = 0;
        reset = "0";
      }
      f -= 8;
    }
    if (fg_in <= 7 && (m.bold_on != 0 || m.blink_on != 0)) {
      m.bold_on = 0;
      m.blink_on = 0;
      reset = "0";
    }
  }

  // A reset would otherwise lose a coloured background.
  const bool send_bg =
      bg_in != m.last_background || (m.last_background != 0 && reset == "0");
  if (send_bg) b = bg_in;

  if (send_fg) fg = std::string(";3") + kAnsiDigits[f];
  if (send_bg) bg = std::string(";4") + kAnsiDigits[b];

  std::string seq = std::string(1, kEsc) + "[" + reset + bold + blink + fg + bg + "m";
  seq = ReplaceAll(seq, "[;", "[");
  seq = ReplaceAll(seq, ";m", "m");
  seq = ReplaceAll(seq, "[0;4", "[4");

  if (seq == "\x1b[m") {
    seq.clear();
  } else if (seq == "\x1b[37;40m" && m.bold_on == 0) {
    seq = "\x1b[0m";
  }
  if (seq == m.last_sequence) seq.clear();

  if (!seq.empty()) m.last_sequence = seq;
  m.last_foreground = static_cast<int16_t>(fg_in);
  m.last_background = static_cast<int16_t>(bg_in);
  return seq;
}

int16_t ColorAttribute(int16_t foreground, int16_t background) {
  int attribute = background * 16 + foreground + (foreground > 15 ? 112 : 0);
  return static_cast<int16_t>(attribute);
}

std::string AnsiLocate(int16_t row, int16_t col) {
  if (row * col == 0) return "\x1b[H";
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "H";
}

std::string StripAnsi(const std::string& text) {
  AnsiStripper stripper;
  std::string result = stripper.Feed(text);
  stripper.End();
  return result;
}

std::string AnsiStripper::Feed(std::string_view text) {
  std::string result;
  for (char c : text) {
    if (c == kEsc) inside_ = true;
    if (!inside_) {
      result.push_back(c);
      continue;
    }
    if (c == 'H' || c == 'J') {
      result += pending_;
      result.push_back(c);
      pending_.clear();
      inside_ = false;
    } else if (std::string_view("mhlPfABCDsuK").find(c) != std::string_view::npos) {
      pending_.clear();
      inside_ = false;
    } else if (pending_.size() < kMaxPending) {
      pending_.push_back(c);
    }
  }
  return result;
}

void AnsiStripper::End() {
  pending_.clear();
  inside_ = false;
}

void ClearScreen(Door& door) {
  LocalAnsiWrite(door, "\x1b[2J");
  if (door.LocalMode == kFalse) SendToCaller(door, "\x0c");
  StatusLine(door);
}

void LocalPrint(Door& door, const std::string& text) { LocalAnsiWrite(door, text); }

void LocalPrintAt(Door& door, int16_t row, int16_t col, const std::string& text, int16_t attribute) {
  ScreenBuffer& s = door.screen;
  if (row > 0 && col > 0) s.Locate(row, col);
  SetLocalColorAttribute(door, attribute);
  // Writing the last cell leaves a pending wrap rather than scrolling, so
  // row 25 column 80 can be written.
  for (char c : text) s.WriteChar(static_cast<uint8_t>(c));
  PresentLocalScreen(door);
}

void SetLocalColorAttribute(Door& door, int16_t attribute) {
  door.screen.SetColor(ForegroundOf(attribute), BackgroundOf(attribute));
}
