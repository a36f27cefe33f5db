// The local ANSI interpreter: renders what the caller is sent on the local
// screen, inside rows 1-23 so the status line on rows 24 and 25 survives.
// All of its state between calls is in door.output.local_ansi, so a sequence
// split across two calls completes in the second.
#include "door/local_ansi.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

constexpr bool IsLetter(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The decimal number at the start of `text` (0 when none). Saturates so a
// hostile run of digits cannot overflow.
constexpr int kMostNumber = 9999;
int LeadingNumber(std::string_view text) {
  return static_cast<int>(ReadLeadingDigits(text, kMostNumber).value);
}

// The parameter text: what follows the "[" that normally starts a sequence.
std::string_view Params(std::string_view sequence) {
  if (!sequence.empty() && sequence.front() == '[') sequence.remove_prefix(1);
  return sequence;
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
void WriteText(ScreenBuffer& s, std::string_view text) {
  s.WriteRun(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// Bytes that end a run of plain characters: they do more than show a glyph.
constexpr std::array<bool, 256> kEndsRun = [] {
  std::array<bool, 256> t{};
  for (uint8_t c : {kEsc, uint8_t{0x0D}, uint8_t{0x0A}, uint8_t{0x08}, uint8_t{0x07}, uint8_t{0x09}}) t[c] = true;
  return t;
}();

// Bytes collected into a sequence after its ESC: all but letters (which end
// it) and blanks or control bytes (which abandon it).
constexpr std::array<bool, 256> kCollected = [] {
  std::array<bool, 256> t{};
  for (int c = 0x21; c < 256; ++c) t[static_cast<size_t>(c)] = !IsLetter(static_cast<uint8_t>(c));
  return t;
}();

// What one colour parameter does to the foreground (0..31) and background
// (0..7): f = (f & f_keep) | f_set, b = (b & b_keep) | b_set. Numbers
// without a meaning change nothing.
struct ColourStep {
  uint8_t f_keep = 31;
  uint8_t f_set = 0;
  uint8_t b_keep = 7;
  uint8_t b_set = 0;
};
constexpr int kColourSteps = 48;
constexpr std::array<ColourStep, kColourSteps> kColourStep = [] {
  std::array<ColourStep, kColourSteps> t{};
  t[0] = {0, 7, 0, 0};    // all off: grey on black
  t[1] = {31, 8, 7, 0};   // bright
  t[2] = {23, 0, 7, 0};   // not bright
  t[5] = {31, 16, 7, 0};  // blinking
  t[7] = {0, 0, 0, 7};    // reverse: black on grey
  t[8] = {0, 0, 0, 0};    // hidden: black on black
  for (int i = 0; i < 8; ++i) {
    t[static_cast<size_t>(30 + i)] = {24, static_cast<uint8_t>(kPcOfAnsi[i]), 7, 0};
    t[static_cast<size_t>(40 + i)] = {31, 0, 0, static_cast<uint8_t>(kPcOfAnsi[i])};
  }
  return t;
}();

void ApplyColours(ScreenBuffer& s, LocalAnsiMemory& m, std::string_view p) {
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
    if (n < kColourSteps) {
      const ColourStep& step = kColourStep[static_cast<size_t>(n)];
      f = (f & step.f_keep) | step.f_set;
      b = (b & step.b_keep) | step.b_set;
    }
    if (at == p.size()) break;
    ++at;  // the semicolon
  }
  m.foreground = static_cast<int16_t>(f);
  m.background = static_cast<int16_t>(b);
  s.SetColor(f, b);
}

// Carries out the sequence `sequence` (its text after ESC) ended by
// `final_letter`.
void Execute(ScreenBuffer& s, LocalAnsiMemory& m, std::string_view sequence, uint8_t final_letter) {
  const std::string_view p = Params(sequence);
  if (final_letter == 'm') {
    ApplyColours(s, m, p);
    return;
  }
  const int n = std::max(LeadingNumber(p), 1);
  const int row = s.CursorRow();
  const int col = s.CursorCol();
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
    default: WriteText(s, sequence); break;
  }
}

// The text is read 64 bytes at a time: the classes of a block's bytes are
// found together, one bit per byte (bit 0 the first), and its runs and
// sequences are walked on those bits, so where one ends and the next
// begins is found without a test, or a wait for a load, per byte.
constexpr size_t kBlock = 64;
// A block's runs and sequences are read while they start this far before
// its end, so a short colour sequence lies wholly inside it.
constexpr size_t kBlockLead = kBlock - 16;

constexpr size_t kChunk = 16;
using Chunk = uint8_t __attribute__((vector_size(kChunk)));
using ChunkMask = int8_t __attribute__((vector_size(kChunk)));

uint64_t BitsOf(ChunkMask mask) {
#if defined(__SSE2__)
  return static_cast<uint16_t>(_mm_movemask_epi8(reinterpret_cast<__m128i>(mask)));
#else
  uint64_t bits = 0;
  for (size_t k = 0; k < kChunk; ++k) bits |= (mask[k] != 0 ? uint64_t{1} : 0) << k;
  return bits;
#endif
}

struct BlockClasses {
  uint64_t stops = 0;   // kEndsRun: ESC, CR, LF, BS, BEL and TAB
  uint64_t params = 0;  // digits and semicolons
};

BlockClasses ClassesOf(const uint8_t* at) {
  BlockClasses b;
  for (size_t k = 0; k < kBlock; k += kChunk) {
    Chunk c;
    std::memcpy(&c, at + k, kChunk);
    const ChunkMask stops =
        reinterpret_cast<ChunkMask>(static_cast<Chunk>(c - 7) <= 3) | (c == 0x0D) | (c == kEsc);
    const ChunkMask params = reinterpret_cast<ChunkMask>(static_cast<Chunk>(c - '0') <= 9) | (c == ';');
    b.stops |= BitsOf(stops) << k;
    b.params |= BitsOf(params) << k;
  }
  return b;
}

// The colour steps of every one- and two-digit number (those from
// kColourSteps on change nothing), packed as foreground | background << 8.
struct PackedStep {
  uint16_t keep;
  uint16_t set;
};
constexpr std::array<PackedStep, 100> kPackedStep = [] {
  std::array<PackedStep, 100> t{};
  for (size_t k = 0; k < t.size(); ++k) {
    const ColourStep step = k < kColourSteps ? kColourStep[k] : ColourStep{};
    t[k] = {static_cast<uint16_t>(step.f_keep | step.b_keep << 8), static_cast<uint16_t>(step.f_set | step.b_set << 8)};
  }
  return t;
}();

// What the items of one colour sequence do together, as one step: an item
// does x = (x & keep) | set to the pair foreground | background << 8, and
// two in a row are one with keep1 & keep2 and (set1 & keep2) | set2.
struct ColourComposite {
  uint64_t text_low = ~uint64_t{0};  // the sequence's text from its "[",
  uint64_t text_high = ~uint64_t{0}; // zero-padded to 16 bytes
  uint32_t keep = 0;
  uint32_t set = 0;
};
// The composites of the sequences met lately, by their texts: art uses a
// few colour sequences all over, and a sequence is then one look-up.
std::array<ColourComposite, 1024> colour_composites;

// 16 bytes of ones, then 16 of zeros: from 16 - n on, the mask of n bytes.
constexpr uint8_t kFirstBytes[32] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                     0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// The composite of the colour sequence at `at` (from its "[", 16 bytes
// readable) whose final m is at at[final_at]: digits and semicolons only
// between. Each item between semicolons is the number of its digits, 0
// when it has none, saturating as LeadingNumber does.
const ColourComposite& CompositeOf(const uint8_t* at, int final_at) {
  uint64_t text[2];
  uint64_t mask[2];
  std::memcpy(text, at, sizeof text);
  std::memcpy(mask, kFirstBytes + 16 - final_at, sizeof mask);
  const uint64_t low = text[0] & mask[0];
  const uint64_t high = text[1] & mask[1];
  const size_t slot =
      static_cast<size_t>(((low ^ (high * 0xC2B2AE3D27D4EB4Full)) * 0x9E3779B97F4A7C15ull) >> 54);
  ColourComposite& c = colour_composites[slot];
  if (c.text_low == low && c.text_high == high) return c;
  uint32_t keep = 0xFFFF;
  uint32_t set = 0;
  int start = 1;
  for (int stop = 1; stop <= final_at; ++stop) {
    if (stop < final_at && at[stop] != ';') continue;
    int value = 0;
    for (int k = start; k < stop; ++k) value = std::min(value * 10 + (at[k] - '0'), kMostNumber);
    const PackedStep& step = kPackedStep[static_cast<size_t>(std::min(value, 99))];
    set = (set & step.keep) | step.set;
    keep &= step.keep;
    start = stop + 1;
  }
  c = ColourComposite{low, high, keep, set};
  return c;
}

// A colour sequence of digits and semicolons, the commonest sequence of
// all, carried out where it lies on the colour pair `fb` (foreground |
// background << 8). `at` follows the ESC; `params` has the classes of its
// bytes from at[0] on, of which 16 are read. What it read (the final m
// included); 0 when the sequence is of any other shape or longer, for the
// general path to read.
size_t ColoursInPlace(RowWriter& w, uint32_t& fb, const uint8_t* at, uint64_t params) {
  if (at[0] != '[') return 0;
  // The first byte after the "[" that is no digit or semicolon must be
  // the final m: any other byte is collected or ends it in another way.
  const uint32_t others = ~static_cast<uint32_t>(params) & 0xFFFEu;
  if (others == 0) return 0;
  const int final_at = std::countr_zero(others);
  if (at[final_at] != 'm') return 0;
  if (final_at == 1) return 2;  // ESC[m changes nothing
  const ColourComposite& step = CompositeOf(at, final_at);
  fb = (fb & step.keep) | step.set;
  w.SetColor(static_cast<int>(fb & 0xFF), static_cast<int>(fb >> 8));
  return static_cast<size_t>(final_at) + 1;
}

// The sequence whose ESC came just before text[i], collected where it
// lies in the text; one the text ends inside is kept for the next call.
// Where the text goes on after it.
size_t Sequence(ScreenBuffer& s, LocalAnsiMemory& m, const std::string& text, size_t i) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const size_t n = text.size();
  const size_t limit = std::min(n, i + kMaxSequence + 1);
  size_t end = i;
  while (end < limit && kCollected[bytes[end]]) ++end;
  if (end == n) {
    m.in_sequence = true;
    m.sequence.assign(text, i, end - i);
    return n;
  }
  const std::string_view sequence(text.data() + i, end - i);
  const uint8_t last = bytes[end];
  if (IsLetter(last)) {
    Execute(s, m, sequence, last);
  } else {
    WriteText(s, sequence);
  }
  return end + 1;
}

// Whole blocks of `text` from i on: runs of plain characters that end
// inside the row, CRs, LFs and short colour sequences are done by a RowWriter
// and on a local colour pair; everything else hands the screen and the
// colours back for as long as the general path takes. Where it stopped:
// less than a block before the end.
size_t RenderBlocks(ScreenBuffer& s, LocalAnsiMemory& m, const std::string& text, size_t i) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const size_t n = text.size();
  RowWriter w(s);
  uint32_t fb = static_cast<uint32_t>(m.foreground) | static_cast<uint32_t>(m.background) << 8;
  auto hand_back = [&] {
    w.Store();
    m.foreground = static_cast<int16_t>(fb & 0xFF);
    m.background = static_cast<int16_t>(fb >> 8);
  };
  auto take = [&] {
    w.Load();
    fb = static_cast<uint32_t>(m.foreground) | static_cast<uint32_t>(m.background) << 8;
  };
  while (n - i >= kBlock) {
    const size_t base = i;
    const BlockClasses b = ClassesOf(bytes + base);
    while (i - base < kBlockLead) {
      const uint64_t ahead = b.stops >> (i - base);
      if (ahead == 0) {
        // Plain to the block's end.
        hand_back();
        s.WriteRun(bytes + i, base + kBlock - i);
        take();
        i = base + kBlock;
        break;
      }
      const size_t run = static_cast<size_t>(std::countr_zero(ahead));
      if (run > 0) {
        if (run >= RowWriter::kLongestRun || !w.WriteRun(bytes + i, run)) {
          hand_back();
          s.WriteRun(bytes + i, run);
          take();
        }
        i += run;
        if (i - base >= kBlockLead) break;
      }
      const uint8_t c = bytes[i++];
      if (c == 0x0D) {
        w.CarriageReturn();
        continue;
      }
      if (c == 0x0A) {
        w.LineFeed();
        continue;
      }
      if (c == kEsc) {
        const size_t at = i - base;
        const size_t used = ColoursInPlace(w, fb, bytes + i, b.params >> at);
        if (used > 0) {
          i += used;
          continue;
        }
      }
      hand_back();
      if (c == kEsc) {
        i = Sequence(s, m, text, i);
      } else {
        WritePlain(s, c);
      }
      take();
    }
  }
  hand_back();
  return i;
}

}  // namespace

void LocalAnsiRender(Door& door, const std::string& text) {
  ScreenBuffer& s = door.screen;
  LocalAnsiMemory& m = door.output.local_ansi;
  s.SetWindow(1, kWindowBottom);
  // Put the cursor back only when another writer moved it, so a wrap left
  // pending at column 80 by the previous call is kept.
  if (m.resume_row > 0 && (s.CursorRow() != m.resume_row || s.CursorCol() != m.resume_col)) {
    s.Locate(m.resume_row, m.resume_col);
  }

  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const size_t n = text.size();
  size_t i = 0;
  if (m.in_sequence) {
    // A sequence begun in an earlier call: collect up to the byte that ends
    // it, a letter, or one that abandons it (a blank or control byte, or
    // one past the most a sequence holds); that byte is not collected.
    while (i < n && kCollected[bytes[i]] && m.sequence.size() + i <= kMaxSequence) ++i;
    m.sequence.append(text, 0, i);
    if (i < n) {
      const uint8_t c = bytes[i++];
      if (IsLetter(c)) {
        Execute(s, m, m.sequence, c);
      } else {
        WriteText(s, m.sequence);
      }
      m.sequence.clear();
      m.in_sequence = false;
    }
  }
  if (n - i >= kBlock) i = RenderBlocks(s, m, text, i);
  // The last bytes, or a text shorter than a block, one test per byte.
  while (i < n) {
    size_t end = i;
    while (end < n && !kEndsRun[bytes[end]]) ++end;
    s.WriteRun(bytes + i, end - i);
    i = end;
    if (i == n) break;
    const uint8_t c = bytes[i++];
    if (c != kEsc) {
      WritePlain(s, c);
      continue;
    }
    i = Sequence(s, m, text, i);
  }

  m.resume_row = static_cast<int16_t>(s.CursorRow());
  m.resume_col = static_cast<int16_t>(s.CursorCol());
  s.SetWindow(1, ScreenBuffer::kRows);
}

void LocalAnsiWrite(Door& door, const std::string& text) {
  LocalAnsiRender(door, text);
  PresentLocalScreen(door);
}
