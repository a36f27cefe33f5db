// ANSI text the door builds and filters: colour and cursor sequences, the
// stripper for callers without ANSI, and a piece of the local screen as
// ANSI text. Nothing here sends or draws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct Door;

/// The colour sequence that takes the caller from the colour AnsiColor last
/// gave him to `attribute` ("" when nothing changes or the caller has no
/// ANSI); attribute 0 forgets the last colour and gives "".
std::string AnsiColor(Door& door, int16_t attribute);
int16_t ColorAttribute(int16_t foreground, int16_t background);
/// foreground' of an attribute: 0..31, 16..31 meaning blinking.
int ForegroundOf(int attribute);
/// The background of an attribute: 0..7.
int BackgroundOf(int attribute);
std::string AnsiLocate(int16_t row, int16_t col);
std::string StripAnsi(const std::string& text);
/// StripAnsi over a text that comes in pieces (a long line of a file): a
/// sequence split between two pieces is stripped as if it were whole. End()
/// closes the text, dropping an unfinished sequence as StripAnsi does at the
/// end of its text. A sequence longer than kMaxPending keeps only its first
/// kMaxPending bytes.
class AnsiStripper {
 public:
  static constexpr size_t kMaxPending = 16384;
  std::string Feed(std::string_view text);
  void End();

 private:
  std::string pending_;
  bool inside_ = false;
};
/// The local screen from row `top`, column `left` to row `bottom`, column
/// `right` as ANSI text that redraws it, starting from a reset colour.
std::string ScreenToAnsi(Door& door, int16_t top, int16_t left, int16_t bottom, int16_t right);
