// The two local-only writers: text for the sysop's eyes on the local screen,
// never sent to the caller.
#pragma once

#include <cstdint>
#include <string>

struct Door;

/// Renders `text` (ANSI allowed) on the local screen and shows it.
void LocalPrint(Door& door, const std::string& text);
/// Writes `text` at `row`, `col` (the cursor's place when either is 0) in
/// `attribute`'s colour, without interpreting it, and shows it. Writing the
/// last cell of the screen does not scroll.
void LocalPrintAt(Door& door, int16_t row, int16_t col, const std::string& text, int16_t attribute);
/// Sets the local colour from an attribute (foreground' and background).
void SetLocalColorAttribute(Door& door, int16_t attribute);
