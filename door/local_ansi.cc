// The local ANSI interpreter: renders what the caller is sent on the local
// screen, inside rows 1-23 so the status line on rows 24 and 25 survives.
// It works one byte at a time with all of its state in door.local_ansi, so
// a sequence split across two calls completes in the second.
#include "door/local_ansi.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "door/door_state.h"
#include "door/sysop_console.h"
#include "platform/console.h"
#include "platform/dostext.h"
#include "platform/screen.h"

namespace {

constexpr int kWindowBottom = 23;
constexpr size_t kMaxSequence = 60;  // more collected than this abandons it
constexpr uint8_t kEsc = 0x1B;

// PC colour number of an ANSI colour digit.
constexpr int kPcOfAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

bool IsLetter(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The decimal number at the start of `text` (0 when none). Saturates so a
// hostile run of digits cannot overflow.
constexpr int kMostNumber = 9999;
int LeadingNumber(std::string_view text) {
  return static_cast<int>(ReadLeadingDigits(text, kMostNumber).value);
}

// The parameter text: what follows the "[" that normally starts a sequence.
std::string_view Params(const std::string& sequence) {
  std::string_view p(sequence);
  if (!p.empty() && p.front() == '[') p.remove_prefix(1);
  return p;
}

// Tabs advance to the next multiple-of-8 stop; a bell is not drawn. Every
// other byte shows as its code page 437 glyph.
void WritePlain(ScreenBuffer& s, uint8_t c) {
  switch (c) {
    case 0x0D: s.CarriageReturn(); break;
    case 0x0A: s.LineFeed(); break;
    case 0x08: s.Backspace(); break;
    case 0x07: break;
    case 0x09: {
      int stop = std::min(((s.CursorCol() - 1) / 8 + 1) * 8 + 1, ScreenBuffer::kCols);
      do {
        s.WriteChar(' ');
      } while (s.CursorCol() < stop && s.CursorCol() < ScreenBuffer::kCols);
      break;
    }
    default: s.WriteChar(c); break;
  }
}

// An abandoned or unknown sequence shows its collected text as characters.
void WriteText(ScreenBuffer& s, const std::string& text) {
  s.WriteRun(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// Bytes that end a run of plain characters: they do more than show a glyph.
constexpr std::array<bool, 256> kEndsRun = [] {
  std::array<bool, 256> t{};
  for (uint8_t c : {kEsc, uint8_t{0x0D}, uint8_t{0x0A}, uint8_t{0x08}, uint8_t{0x07}, uint8_t{0x09}}) t[c] = true;
  return t;
}();

void ApplyColours(ScreenBuffer& s, LocalAnsiMemory& m) {
  std::string_view p = Params(m.sequence);
  if (p.empty()) return;  // ESC[m changes nothing
  int f = m.foreground;
  int b = m.background;
  size_t at = 0;
  for (;;) {
    // Each item between semicolons counts by the number it starts with
    // (0 when none), as LeadingNumber reads it; the rest of the item is
    // skipped.
    int n = 0;
    for (; at < p.size() && p[at] >= '0' && p[at] <= '9'; ++at) n = std::min(n * 10 + (p[at] - '0'), kMostNumber);
    while (at < p.size() && p[at] != ';') ++at;
    if (n == 0) {
      f = 7;
      b = 0;
    } else if (n == 1) {
      f |= 8;
    } else if (n == 2) {
      f &= 23;
    } else if (n == 5) {
      f |= 16;
    } else if (n == 7) {
      f = 0;
      b = 7;
    } else if (n == 8) {
      f = 0;
      b = 0;
    } else if (n >= 30 && n <= 37) {
      f = (f & 24) | kPcOfAnsi[n - 30];
    } else if (n >= 40 && n <= 47) {
      b = kPcOfAnsi[n - 40];
    }
    if (at == p.size()) break;
    ++at;  // the semicolon
  }
  m.foreground = static_cast<int16_t>(f);
  m.background = static_cast<int16_t>(b);
  s.SetColor(f, b);
}

void Execute(ScreenBuffer& s, LocalAnsiMemory& m, uint8_t final_letter) {
  std::string_view p = Params(m.sequence);
  int n = std::max(LeadingNumber(p), 1);
  int row = s.CursorRow();
  int col = s.CursorCol();
  switch (final_letter) {
    case 'A': s.Locate(std::max(row - n, 1), col); break;
    // Down stops at the window's last row: below it lies the status line.
    case 'B': s.Locate(std::min(row + n, kWindowBottom), col); break;
    case 'C': s.Locate(row, std::min(col + n, ScreenBuffer::kCols)); break;
    case 'D': s.Locate(row, std::max(col - n, 1)); break;
    case 'H':
    case 'f': {
      int r = std::clamp(LeadingNumber(p), 1, ScreenBuffer::kRows);
      size_t semi = p.find(';');
      int c = semi == std::string_view::npos ? 1 : LeadingNumber(p.substr(semi + 1));
      c = std::clamp(c, 1, ScreenBuffer::kCols);
      if (r > kWindowBottom) {
        s.ScrollWindowUp();
        r = kWindowBottom;
      }
      s.Locate(r, c);
      break;
    }
    case 's':
      m.saved_row = static_cast<int16_t>(row);
      m.saved_col = static_cast<int16_t>(col);
      break;
    case 'u':
      if (m.saved_row > 0) s.Locate(m.saved_row, m.saved_col);
      break;
    case 'J': s.ClearWindow(); break;
    case 'K':
      for (int c = col; c < ScreenBuffer::kCols; ++c) s.Put(row, c, Cell{' ', s.Attr()});
      break;
    case 'm': ApplyColours(s, m); break;
    default: WriteText(s, m.sequence); break;
  }
}

}  // namespace

void LocalAnsiRender(Door& door, const std::string& text) {
  ScreenBuffer& s = door.screen;
  LocalAnsiMemory& m = door.local_ansi;
  s.SetWindow(1, kWindowBottom);
  // Put the cursor back only when another writer moved it, so a wrap left
  // pending at column 80 by the previous call is kept.
  if (m.resume_row > 0 && (s.CursorRow() != m.resume_row || s.CursorCol() != m.resume_col)) {
    s.Locate(m.resume_row, m.resume_col);
  }

  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    if (m.in_sequence == kFalse) {
      // A run of plain characters is written at once.
      size_t end = i;
      while (end < n && !kEndsRun[bytes[end]]) ++end;
      if (end > i) {
        s.WriteRun(bytes + i, end - i);
        i = end;
        if (i == n) break;
      }
      const uint8_t c = bytes[i++];
      if (c == kEsc) {
        m.in_sequence = kTrue;
        m.sequence.clear();
      } else {
        WritePlain(s, c);
      }
      continue;
    }
    // Inside a sequence: collect up to the byte that ends it, a letter, or
    // one that abandons it (a blank or control byte, or one past the most
    // a sequence holds); that byte is not collected.
    size_t end = i;
    while (end < n && !IsLetter(bytes[end]) && bytes[end] > 0x20 &&
           m.sequence.size() + (end - i) <= kMaxSequence) {
      ++end;
    }
    m.sequence.append(text, i, end - i);
    i = end;
    if (i == n) break;
    const uint8_t c = bytes[i++];
    if (IsLetter(c)) {
      Execute(s, m, c);
    } else {
      WriteText(s, m.sequence);
    }
    m.sequence.clear();
    m.in_sequence = kFalse;
  }

  m.resume_row = static_cast<int16_t>(s.CursorRow());
  m.resume_col = static_cast<int16_t>(s.CursorCol());
  s.SetWindow(1, ScreenBuffer::kRows);
}

void LocalAnsiWrite(Door& door, const std::string& text) {
  LocalAnsiRender(door, text);
  PresentLocalScreen(door);
}
