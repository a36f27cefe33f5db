// The ANSI colour and cursor builders, the filter for callers without
// ANSI, and the screen copy that puts the caller's screen back after a chat.

#include "door/ansi_text.h"

#include <string>
#include <string_view>

#include "door/door_state.h"
#include "platform/dostext.h"
#include "platform/screen.h"

namespace {

constexpr char kEsc = '\x1b';
// Index is a PC colour 0..7: PC blue 1 becomes ANSI 4 and PC red 4 becomes ANSI 1, while 0, 2, 5
// and 7 stay the same.
constexpr const char* kAnsiDigits = "04261537";  // ANSI digit of PC colour n

}  // namespace

// Bit 7 is blink and counts as 16 here, so 0x94 gives 16 + 4 = 20; bits 4 to 6 are the background,
// in this case 1.
int ForegroundOf(int attribute) { return (attribute / 128) * 16 + (attribute & 15); }
int BackgroundOf(int attribute) { return (attribute / 16) & 7; }

// Builds only the difference from the remembered colour and updates that memory as it goes, so
// results must reach the caller in call order.
std::string AnsiColor(Door& door, int16_t attribute) {
  AnsiColorMemory& m = door.output.ansi_color;
  if (!door.caller().Ansi) return {};
  if (attribute == 0) {
    m = AnsiColorMemory{};
    return {};
  }

  const int fg_in = ForegroundOf(attribute);
  const int bg_in = BackgroundOf(attribute);
  std::string_view reset, bold, blink;
  std::string fg, bg;
  int f = m.last_foreground;
  int b = m.last_background;

  if ((m.last_foreground >= 7 && fg_in < 7) || m.last_sequence.empty()) {
    reset = "0";
    m.blink_on = false;
    m.bold_on = false;
  }

  const bool send_fg = fg_in != m.last_foreground;
  if (send_fg) {
    f = fg_in;
    if (f > 15) {
      if (!m.blink_on) {
        blink = ";5";
        m.blink_on = true;
        // The reset sent with blink also switches bold off, so a bright colour must ask for bold
        // again below. From a fresh memory 0x8C is 28: blink, then 12 gives bold, then 4 gives
        // digit 1, in all "[0;1;5;31m".
        m.bold_on = false;
        reset = "0";
      }
      f -= 16;
    }
    if (f > 7) {
      if (!m.bold_on) {
        bold = ";1";
        m.bold_on = true;
        m.blink_on = false;
        reset = "0";
      }
      f -= 8;
    }
    // Catches bright or blinking to plain grey 7, which the first test skips because it looks only
    // for colours below 7.
    if (fg_in <= 7 && (m.bold_on || m.blink_on)) {
      m.bold_on = false;
      m.blink_on = false;
      reset = "0";
    }
  }

  // A reset would otherwise lose a coloured background.
  const bool send_bg =
      bg_in != m.last_background || (m.last_background != 0 && reset == "0");
  if (send_bg) b = bg_in;

  if (send_fg) fg = std::string(";3") + kAnsiDigits[f];
  if (send_bg) bg = std::string(";4") + kAnsiDigits[b];

  std::string seq{kEsc, '['};
  seq.append(reset).append(bold).append(blink).append(fg).append(bg).push_back('m');
  // Each part brings its own leading semicolon, so without a reset "[;33;44m" has to become
  // "[33;44m".
  seq = ReplaceAll(seq, "[;", "[");
  seq = ReplaceAll(seq, ";m", "m");
  seq = ReplaceAll(seq, "[0;4", "[4");

  // Terminals read an empty parameter list as a reset, so no change must give no text at all.
  if (seq == "\x1b[m") {
    seq.clear();
  } else if (seq == "\x1b[37;40m" && !m.bold_on) {
    seq = "\x1b[0m";
  }
  if (seq == m.last_sequence) seq.clear();

  // An empty result leaves the last sequence alone, because an empty one marks a fresh start and
  // would force a reset on the next call.
  if (!seq.empty()) m.last_sequence = seq;
  m.last_foreground = static_cast<int16_t>(fg_in);
  m.last_background = static_cast<int16_t>(bg_in);
  return seq;
}

int16_t ColorAttribute(int16_t foreground, int16_t background) {
  // Foreground 16 would run into the background bits; adding 112 lifts it to 128, the blink bit:
  // 16 + 20 + 112 = 0x94.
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
    // Cursor placement and screen clearing pass through whole, even for callers without ANSI; the
    // other listed final letters discard what was gathered.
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

// Both corners are included. The colour memory is left at the last colour copied, not restored.
std::string ScreenToAnsi(Door& door, int16_t top, int16_t left, int16_t bottom, int16_t right) {
  const ScreenBuffer& screen = door.screen;
  // The copy is replayed later, when the caller's colour state is unknown:
  // starting from a reset makes its first colour sequence complete.
  AnsiColor(door, 0);
  std::string out;
  int remembered = 0;
  for (int row = top; row <= bottom; ++row) {
    out += "\x1b[" + std::to_string(row) + ";" + std::to_string(left) + "H";
    for (int col = left; col <= right; ++col) {
      Cell cell = screen.At(row, col);
      if (cell.attr != remembered) {
        out += AnsiColor(door, cell.attr);
        remembered = cell.attr;
      }
      out += static_cast<char>(cell.ch);
    }
  }
  return out;
}
