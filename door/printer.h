// The display-file printer: a screen file shown to the caller page by page.
#pragma once

#include <cstdint>
#include <string>

struct Door;

void PrintFile(Door& door, int16_t page_mode, const std::string& file_name);
/// Returns -1 (continue, "Y"), 0 (stop, "N"), 1 (non-stop, any other answer).
int16_t MorePrompt(Door& door);
