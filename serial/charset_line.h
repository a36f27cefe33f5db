// The caller's character set on the line: the door works in CP437 bytes,
// and a UTF-8 caller gets each glyph as UTF-8 and types UTF-8 that arrives
// as CP437. Control bytes (00h-1Fh) pass unchanged both ways, so escape
// sequences, CR, LF and backspace keep their meaning. Every count the door
// sees (Waiting, Receive) is in CP437 bytes.
#pragma once

#include <memory>
#include <string>

#include "serial/line_layer.h"
#include "serial/line_kinds.h"

class CharsetLine : public LineLayer {
 public:
  CharsetLine(std::unique_ptr<Line> inner, CallerCharset charset);

  /// Switches the conversion from now on. Bytes of a UTF-8 character that
  /// arrived only in part are dropped by a switch to CP437.
  void SetCharset(CallerCharset charset);
  CallerCharset charset() const { return charset_; }

  bool Send(std::string_view bytes) override;
  std::string Receive(size_t max) override;
  size_t Waiting() override;

 private:
  void Pull();

  CallerCharset charset_;
  std::string input_;     // CP437 bytes not yet taken
  std::string partial_;   // the first bytes of a UTF-8 character still arriving
};

/// CP437 bytes as a UTF-8 caller receives them (20h-FFh converted).
std::string Cp437ToUtf8(std::string_view bytes);

/// Decodes UTF-8 typed by a caller into CP437 bytes. A character split
/// across calls is held in *partial; characters with no CP437 glyph, and
/// glyphs the code page keeps for control bytes, are dropped; so are bytes
/// that are not UTF-8.
std::string Utf8ToCp437(std::string_view bytes, std::string* partial);
