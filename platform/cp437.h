// Code page 437 as the PC shows it: every byte is a glyph, the control range
// included, so the console can draw any cell on a Unicode terminal.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

/// The Unicode code point of the glyph the PC shows for a CP437 byte.
char32_t Cp437ToUnicode(uint8_t byte);
/// The CP437 byte whose glyph is the code point (space for U+0020, never the
/// NUL byte), or nothing when the code page has no such glyph.
std::optional<uint8_t> UnicodeToCp437(char32_t code_point);

/// The UTF-8 bytes of a code point of the Basic Multilingual Plane (every
/// glyph of the code page is one).
std::string Utf8Of(char32_t code_point);
