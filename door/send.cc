// The bytes of a print: the colour before them, the caller's port in
// pieces, the local screen paced for the console.

#include "door/send.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "door/ansi_text.h"
#include "door/door_state.h"
#include "door/local_ansi.h"
#include "door/status.h"
#include "door/sysop_console.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/dostext.h"
#include "serial/serial.h"

namespace {

constexpr char kEsc = '\x1b';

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
  if (now - door.output.LastConsoleDrawMs >= kConsolePaceMs) {
    door.output.LastConsoleDrawMs = now;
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

}  // namespace

void SendToPort(Door& door, std::string_view bytes) {
  if (door.port().Fossil) {
    for (char c : bytes) door.serial.FossilSend(door.port().FossPort, static_cast<uint8_t>(c));
  } else {
    door.serial.ComWrite(bytes);
  }
}

void SendToCaller(Door& door, const std::string& bytes, AfterPiece after_piece) {
  for (size_t at = 0; at < bytes.size(); at += kSendPiece) {
    const std::string_view piece = std::string_view(bytes).substr(at, kSendPiece);
    if (door.port().Fossil) {
      door.serial.FossilWriteBlock(door.port().FossPort, piece);
    } else {
      door.serial.ComWrite(piece);
    }
    door.output.SendWaited = door.serial.CallerBacklogged();
    if (after_piece != nullptr) after_piece(door);
  }
}

std::string PrintBytes(Door& door, int16_t color, bool line_end, const std::string& text) {
  std::string out = !door.caller().Ansi ? StripAnsi(text) : text;

  std::string sequence;
  if (color >= 0) {
    sequence = AnsiColor(door, color);
  } else if (color == kLastColor) {
    sequence = door.output.LastColorSequence;
  }
  if (sequence != door.output.LastColorSequence) {
    door.output.LastColorSequence = sequence;
    out = sequence + out;
  }
  if (line_end) out += door.CrLf;
  return out;
}

void PutOut(Door& door, const std::string& bytes, AfterPiece after_piece) {
  if (!door.port().LocalMode) SendToCaller(door, bytes, after_piece);
  // A local screen nothing can read is not drawn (Door::LocalScreenUnread):
  // on a long screen the drawing is most of the door's own time.
  if (door.LocalScreenUnread) return;
  ShowLocally(door, FindCursorLeft(bytes) == std::string_view::npos ? bytes
                                                                     : ReplaceAll(bytes, "\x1b[D", "\x08"));
}

void PrintWhileEnding(Door& door, int16_t color, bool line_end, const std::string& text) {
  PutOut(door, PrintBytes(door, color, line_end, text), nullptr);
}

void ClearBothScreens(Door& door, AfterPiece after_piece) {
  LocalAnsiWrite(door, "\x1b[2J");
  if (!door.port().LocalMode) SendToCaller(door, "\x0c", after_piece);
  StatusLine(door);
}
