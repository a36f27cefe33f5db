#include "platform/keydecode.h"

#include "platform/cp437.h"

namespace {

constexpr char kEsc = 0x1B;

// Scan code for a cursor-pad or F1..F4 letter (CSI or SS3 final), 0 if none.
unsigned char LetterKey(char c) {
  switch (c) {
    case 'A': return scan::kUp;
    case 'B': return scan::kDown;
    case 'C': return scan::kRight;
    case 'D': return scan::kLeft;
    case 'H': return scan::kHome;
    case 'F': return scan::kEnd;
    case 'P': return scan::kF1;
    case 'Q': return scan::kF1 + 1;
    case 'R': return scan::kF1 + 2;
    case 'S': return scan::kF1 + 3;
    default: return 0;
  }
}

// Scan code for the number of an ESC [ n ~ key (xterm, VT220, Linux
// console, rxvt), 0 if none.
unsigned char TildeKey(int n) {
  switch (n) {
    case 1: case 7: return scan::kHome;
    case 2: return scan::kIns;
    case 3: return scan::kDel;
    case 4: case 8: return scan::kEnd;
    case 5: return scan::kPgUp;
    case 6: return scan::kPgDn;
    case 11: case 12: case 13: case 14: case 15:
      return static_cast<unsigned char>(scan::kF1 + (n - 11));
    case 17: case 18: case 19: case 20: case 21:
      return static_cast<unsigned char>(scan::kF1 + 5 + (n - 17));
    default: return 0;
  }
}

// The numbers of a parameter text such as "1;5" (missing ones are 0).
void Params(std::string_view text, int* first, int* second) {
  *first = 0;
  *second = 0;
  int* target = first;
  for (char c : text) {
    if (c == ';') {
      if (target == second) break;
      target = second;
    } else if (c >= '0' && c <= '9' && *target < 10000) {
      *target = *target * 10 + (c - '0');
    }
  }
}

// Keypad keys in application mode (ESC O letter) as the digits and signs
// they stand for.
char KeypadChar(char c) {
  if (c >= 'p' && c <= 'y') return static_cast<char>('0' + (c - 'p'));
  switch (c) {
    case 'M': return '\r';
    case 'j': return '*';
    case 'k': return '+';
    case 'l': return ',';
    case 'm': return '-';
    case 'n': return '.';
    case 'o': return '/';
    case 'X': return '=';
    default: return 0;
  }
}

// Bounds a CSI sequence so that garbage cannot hold the keyboard forever.
constexpr size_t kMaxSequence = 32;

// ESC [ ... : returns bytes used, 0 when incomplete.
size_t DecodeCsi(std::string_view in, std::string* key) {
  // The Linux console's F1..F5: ESC [ [ A..E.
  if (in.size() >= 3 && in[2] == '[') {
    if (in.size() < 4) return 0;
    if (in[3] >= 'A' && in[3] <= 'E') *key = ExtendedKey(static_cast<unsigned char>(scan::kF1 + (in[3] - 'A')));
    return 4;
  }
  size_t i = 2;
  while (i < in.size() && i < kMaxSequence) {
    unsigned char c = static_cast<unsigned char>(in[i]);
    // rxvt ends shifted keys with '$', which is otherwise an intermediate.
    if ((c >= 0x40 && c <= 0x7E) || c == '$') break;
    if (c < 0x20 || c > 0x3F) {
      // Not a sequence byte: the sequence was cut short; drop what came.
      return i;
    }
    ++i;
  }
  if (i >= kMaxSequence) return i;
  if (i >= in.size()) return 0;
  char final_byte = in[i];
  std::string_view params = in.substr(2, i - 2);
  int first = 0;
  int modifier = 0;
  Params(params, &first, &modifier);
  bool plain = modifier <= 1 && params.find_first_not_of("0123456789;") == std::string_view::npos;
  unsigned char code = 0;
  if (final_byte == '~') {
    code = TildeKey(first);
  } else if (first <= 1) {
    code = LetterKey(final_byte);
  }
  if (code != 0 && plain) *key = ExtendedKey(code);
  return i + 1;
}

// ESC O ... : returns bytes used, 0 when incomplete.
size_t DecodeSs3(std::string_view in, std::string* key) {
  size_t i = 2;
  // Old xterms send modifiers as digits between O and the letter.
  while (i < in.size() && i < 8 && ((in[i] >= '0' && in[i] <= '9') || in[i] == ';')) ++i;
  if (i >= in.size()) return 0;
  char c = in[i];
  if (i == 2) {
    if (unsigned char code = LetterKey(c)) {
      *key = ExtendedKey(code);
    } else if (char k = KeypadChar(c)) {
      *key = std::string(1, k);
    }
  }
  return i + 1;
}

size_t DecodeUtf8(std::string_view in, bool at_end, std::string* key) {
  unsigned char lead = static_cast<unsigned char>(in[0]);
  size_t len = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 && lead < 0xE0 ? 2 : 0;
  if (len == 0 || lead > 0xF4) return 1;  // not a lead byte
  char32_t cp = lead & (0x7F >> len);
  for (size_t i = 1; i < len; ++i) {
    if (i >= in.size()) return at_end ? i : 0;
    unsigned char c = static_cast<unsigned char>(in[i]);
    if ((c & 0xC0) != 0x80) return i;  // broken sequence: drop it
    cp = (cp << 6) | (c & 0x3F);
  }
  if (auto b = UnicodeToCp437(cp)) *key = std::string(1, static_cast<char>(*b));
  return len;
}

}  // namespace

size_t DecodeKey(std::string_view in, bool at_end, std::string* key) {
  key->clear();
  if (in.empty()) return 0;
  unsigned char b = static_cast<unsigned char>(in[0]);
  if (b == kEsc) {
    if (in.size() < 2) {
      if (!at_end) return 0;
      *key = std::string(1, kEsc);
      return 1;
    }
    size_t used = 0;
    if (in[1] == '[') {
      used = DecodeCsi(in, key);
    } else if (in[1] == 'O') {
      used = in.size() >= 3 ? DecodeSs3(in, key) : 0;
    } else {
      // ESC then some other key (Alt-key, or ESC typed twice): ESC alone.
      *key = std::string(1, kEsc);
      return 1;
    }
    if (used == 0 && at_end) {
      key->clear();
      *key = std::string(1, kEsc);
      return 1;
    }
    return used;
  }
  if (b == 0x7F || b == 0x08) {
    key->assign(1, '\x08');
    return 1;
  }
  if (b == '\n' || b == '\r') {
    key->assign(1, '\r');
    return 1;
  }
  // A bare 00h would read as half an extended key.
  if (b == 0) return 1;
  if (b < 0x80) {
    *key = std::string(1, static_cast<char>(b));
    return 1;
  }
  return DecodeUtf8(in, at_end, key);
}
