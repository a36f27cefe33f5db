/*
 * Wraps another line so that the door keeps working in CP437 while the caller may use UTF-8.
 * Output goes through a 256-entry table and straight down. Input is pulled from the line below,
 * decoded, and kept in input_ until Receive takes it. A character split between two pulls waits in
 * partial_, so that string has to survive from one Pull to the next.
 */
#include "serial/charset_line.h"

#include <array>
#include <optional>
#include <utility>

#include "platform/cp437.h"

namespace {

// Serves both as the fill level at which Pull stops reading and as the most it asks for in one
// read.
constexpr size_t kHeldInput = 4096;


const std::array<std::string, 256>& OutputTable() {
  static const std::array<std::string, 256> table = [] {
    std::array<std::string, 256> t;
    for (int b = 0; b < 256; ++b) {
      const auto byte = static_cast<uint8_t>(b);
      t[byte] = b < 0x20 ? std::string(1, static_cast<char>(byte)) : Utf8Of(Cp437ToUnicode(byte));
    }
    return t;
  }();
  return table;
}

// Length of the UTF-8 sequence a lead byte opens, 0 for a byte that opens none.
size_t SequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  // C0h and C1h could only open overlong forms, and leads above F4h only values past U+10FFFF.
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// The code point of a whole sequence, or nothing for an overlong form, a
// surrogate or a value past U+10FFFF.
std::optional<char32_t> DecodeSequence(std::string_view seq) {
  const auto lead = static_cast<unsigned char>(seq[0]);
  char32_t cp = seq.size() == 2 ? (lead & 0x1F) : seq.size() == 3 ? (lead & 0x0F) : (lead & 0x07);
  for (size_t i = 1; i < seq.size(); ++i) cp = (cp << 6) | (static_cast<unsigned char>(seq[i]) & 0x3F);
  // Indexed by sequence length: the smallest code point that needs that many bytes. E0 80 AF
  // decodes to 2Fh, below 800h, and is refused.
  static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kLeast[seq.size()] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  return cp;
}

}  // namespace

std::string Cp437ToUtf8(std::string_view bytes) {
  const auto& table = OutputTable();
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) out += table[static_cast<unsigned char>(c)];
  return out;
}

std::string Utf8ToCp437(std::string_view bytes, std::string* partial) {
  std::string out;
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (!partial->empty()) {
      if ((b & 0xC0) == 0x80) {
        partial->push_back(c);
        if (partial->size() < SequenceLength(static_cast<unsigned char>((*partial)[0]))) continue;
        std::optional<char32_t> cp = DecodeSequence(*partial);
        partial->clear();
        std::optional<uint8_t> byte = cp ? UnicodeToCp437(*cp) : std::nullopt;
        // A glyph that maps below 20h would reach the door as a control key, so it is dropped.
        if (byte && *byte >= 0x20) out.push_back(static_cast<char>(*byte));
        continue;
      }
      // The current byte is not consumed here. It goes on to be judged as a new lead, so C3h
      // followed by 'b' still yields 'b'.
      partial->clear();  // cut short: what came so far is no character
    }
    size_t length = SequenceLength(b);
    if (length == 1) {
      out.push_back(c);
    } else if (length > 1) {
      partial->push_back(c);
    }
  }
  return out;
}

CharsetLine::CharsetLine(std::unique_ptr<Line> inner, CallerCharset charset)
    : LineLayer(std::move(inner)), charset_(charset) {}

void CharsetLine::SetCharset(CallerCharset charset) {
  // Input already in input_ stays, since it is CP437 under either setting.
  charset_ = charset;
  partial_.clear();
}

bool CharsetLine::Send(std::string_view bytes) {
  if (charset_ == CallerCharset::kCp437) return below().Send(bytes);
  return below().Send(Cp437ToUtf8(bytes));
}

void CharsetLine::Pull() {
  if (input_.size() >= kHeldInput) return;
  std::string raw = below().Receive(kHeldInput);
  if (raw.empty()) return;
  if (charset_ == CallerCharset::kCp437) {
    input_ += raw;
  } else {
    input_ += Utf8ToCp437(raw, &partial_);
  }
}

std::string CharsetLine::Receive(size_t max) {
  // After a switch to CP437 the buffer may still hold earlier input, which must go out first to
  // keep the order.
  if (charset_ == CallerCharset::kCp437 && input_.empty()) return below().Receive(max);
  if (input_.size() < max) Pull();
  std::string out = input_.substr(0, max);
  input_.erase(0, out.size());
  return out;
}

size_t CharsetLine::Waiting() {
  if (charset_ == CallerCharset::kCp437 && input_.empty()) return below().Waiting();
  // The count is known only after decoding, so asking for it reads from the line below.
  Pull();
  return input_.size();
}
